// The server program on a registry file exported from Windows (UTF-16LE after
// its byte-order mark, CRLF line ends): the administrator is made and the
// server starts and answers as on the UTF-8 form, the program's own writes
// keep the file's form, and a line it cannot read is named with the file and
// its number.
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelSpawn.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestClient.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace trelWire;

namespace {

std::string ReadNative(const std::string& native)
{
    std::string bytes;
    if (trelFileSystem::ReadFile(trelFileSystem::FromNative(native), bytes) != 0)
        bytes.clear();
    return bytes;
}

// The program with the arguments and extra environment entries, standard
// output and error both to the file; in the working folder when one is
// given, else in the test's.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv, const std::string& out,
            const std::string& workingFolder = {})
{
    args.insert(args.begin(), TREL_SERVERD_PATH);
    return trel_Spawn(args, trel_EnvironmentWith(extraEnv), {out, out, workingFolder});
}

int WaitExit(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ServerOnWindowsRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_vault = m_folder.NativePath() + "/vault";
        const std::string runtime = m_folder.NativePath() + "/run";
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(m_vault)));
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(runtime)));
        m_env = {"TREL_RUNTIME_DIR=" + runtime, "TREL_ADMIN_PASSWORD=Admin-Pass-1234"};
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            EXPECT_EQ(WaitExit(m_pid), 0);
        }
    }

    // The server key of an export, with its first lines: "rootPath" as the
    // line gives it, the three ports 0 (the system picks them).
    std::string Export(const std::string& rootPathLine, const std::string& more) const
    {
        return trel_HexToBytes("ff fe") +
               trel_Ascii16(
                   "Windows Registry Editor Version 5.00\r\n"
                   "\r\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Marbleform\\Marbleform 2007\\Trelwise Workgroup\\Server]\r\n" +
                   rootPathLine +
                   "\r\n"
                   "\"Admin Port\"=dword:00000000\r\n"
                   "\"Data Port\"=dword:00000000\r\n"
                   "\"Request Port\"=dword:00000000\r\n" +
                   more);
    }
    // "rootPath" naming the vault, backslashes doubled as an export writes them.
    std::string RootPathLine() const
    {
        std::string root;
        for (char c : m_vault + "/")
            root += c == '/' ? std::string("\\\\") : std::string(1, c);
        return "\"rootPath\"=\"" + root + "\"";
    }
    void WriteRegistry(const std::string& bytes) { ASSERT_EQ(trelFileSystem::WriteFile(m_registry.Path(), bytes), 0u); }
    std::string RegistryLine(int line, const std::string& text) const
    {
        return "Registry file " + m_registry.NativePath() + ", line " + std::to_string(line) +
               " cannot be read: " + text;
    }
    // The port the server log names after the text, once it does.
    uint16_t LoggedPort(const std::string& before)
    {
        for (int i = 0; i < 3000; ++i) {
            const std::string log = ReadNative(m_vault + "/server.log");
            const size_t at = log.rfind(before);
            if (at != std::string::npos)
                return static_cast<uint16_t>(std::atoi(log.c_str() + at + before.size()));
            // A server that ended writes no more; the exit is left to reap.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == m_pid)
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

    trelTempFolder m_folder;
    trelTempRegistry m_registry;
    std::string m_vault;
    std::vector<std::string> m_env;
    pid_t m_pid = -1;
};

} // namespace

// The run command's two steps on the export: the administrator, then the
// server until it answers. Both name the line they cannot read.
TEST_F(ServerOnWindowsRegistry, MakesTheAdministratorStartsAndAnswersKeepingTheFileUtf16)
{
    const std::string broken = "\"Log Message Types\"=dword:all";
    WriteRegistry(Export(RootPathLine(), broken + "\r\n"));

    const std::string createOut = m_folder.NativePath() + "/create.txt";
    const pid_t creator = Spawn({"--create-admin", "admin"}, m_env, createOut);
    ASSERT_GT(creator, 0);
    ASSERT_EQ(WaitExit(creator), 0) << ReadNative(createOut);
    EXPECT_NE(ReadNative(createOut).find(RegistryLine(8, broken) + "\n"), std::string::npos) << ReadNative(createOut);

    const std::string serverOut = m_folder.NativePath() + "/server.txt";
    m_pid = Spawn({"-d"}, m_env, serverOut);
    ASSERT_GT(m_pid, 0);
    const uint16_t port = LoggedPort("Request Port listening for connections on PORT: ");
    ASSERT_NE(port, 0) << ReadNative(serverOut);
    // Request 118: start-up is over and the server runs.
    EXPECT_EQ(
        trel_BytesToHex(trel_TestExchange(port, RequestHeader(u"a", u"b", u"", 118, trelVersion().GetBuildCode(), 1))),
        trel_BytesToHex(U32(12) + U32(0) + U32(1) + U32(0) + U32(0) + U32(1) + U32(0) + U32(100) + U32(100) + U32(19)));
    ASSERT_EQ(::kill(m_pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(m_pid), 0);
    m_pid = -1;
    EXPECT_NE(ReadNative(serverOut).find(RegistryLine(8, broken) + "\n"), std::string::npos) << ReadNative(serverOut);

    // The start-up wrote its values (the first start validates) and took
    // them back: the file is UTF-16LE with CRLF line ends still, and reads
    // as before.
    const std::string after = ReadNative(m_registry.NativePath());
    ASSERT_EQ(after.substr(0, 2), trel_HexToBytes("ff fe"));
    const std::string text = trel_Utf16ToUtf8(trel_FromUtf16LeBytes(after.substr(2)));
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << text;
    EXPECT_NE(text.find(RootPathLine() + "\r\n"), std::string::npos) << text;
    EXPECT_EQ(trel_GetServerRegString(u"rootPath"), trelFileSystem::FromNative(m_vault) + u"\\");
}

// "rootPath" typed with single backslashes cannot be read: no vault is found,
// and the program names the file and the line.
TEST_F(ServerOnWindowsRegistry, AnUnreadableRootPathIsNamedWithTheFileAndLine)
{
    std::string single = m_vault + "/";
    for (char& c : single)
        if (c == '/')
            c = '\\';
    const std::string line = "\"rootPath\"=\"" + single + "\"";
    WriteRegistry(Export(line, ""));
    const std::string before = ReadNative(m_registry.NativePath());
    const std::string out = m_folder.NativePath() + "/server.txt";
    m_pid = Spawn({"-d"}, m_env, out);
    ASSERT_GT(m_pid, 0);
    EXPECT_EQ(WaitExit(m_pid), 1);
    m_pid = -1;
    EXPECT_NE(ReadNative(out).find(RegistryLine(4, line) + "\n"), std::string::npos) << ReadNative(out);
    EXPECT_NE(ReadNative(out).find("No Trelwise vault installation detected."), std::string::npos) << ReadNative(out);
    EXPECT_EQ(ReadNative(m_registry.NativePath()), before);
}

// The vault root of the Windows server the file came from is no folder
// here: neither the server nor --create-admin takes it (a relative root
// would be made in the working folder), and both say why.
TEST_F(ServerOnWindowsRegistry, AWindowsVaultRootIsRefusedAndNothingIsMadeInTheWorkingFolder)
{
    const std::string line = "\"rootPath\"=\"D:\\\\Vault\\\\\"";
    WriteRegistry(Export(line, ""));
    const std::string before = ReadNative(m_registry.NativePath());
    const std::string work = m_folder.NativePath() + "/work";
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(work)));
    const std::string why = "The registry file " + m_registry.NativePath() +
                            " gives the vault root D:\\Vault\\, which is not an absolute path on this system";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-d"}, std::vector<std::string>{"--create-admin", "admin"}}) {
        SCOPED_TRACE(args[0]);
        const std::string out = m_folder.NativePath() + "/out.txt";
        const pid_t pid = Spawn(args, m_env, out, work);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitExit(pid), 1);
        EXPECT_NE(ReadNative(out).find("No Trelwise vault installation detected. Please install vault again. " + why),
                  std::string::npos)
            << ReadNative(out);
        std::vector<trelFileInfo> made;
        EXPECT_EQ(trelFileSystem::ListDirectory(trelFileSystem::FromNative(work), made), 0u);
        EXPECT_TRUE(made.empty()) << trel_Utf16ToUtf8(made.empty() ? trelString() : made.front().name);
        EXPECT_EQ(ReadNative(m_registry.NativePath()), before);
    }
}
