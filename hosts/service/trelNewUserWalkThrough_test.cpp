// What a new user does first, against the server program itself: the
// program started on a fresh vault with an administrator made by
// "--create-admin" and ports of its own, then spoken to over loopback as
// the clients speak to it. The administrator makes a project and a user who
// may write it; the user checks a document in, finds it, takes and
// releases it, sets its status and downloads it; the administrator
// archives the revision and restores it. Each answer is checked as it
// comes.
#include "foundation/XMLStore.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "records/trelCheckInInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRequestFind.h"
#include "records/trelResponseGenerateFindReport.h"
#include "testsupport/trelSpawn.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestClient.h"

#include "foundation/trelRegistryAccess.h"
#include "platform/trelRegistry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace trelWire;

namespace {

const uint32_t kBuild = trelVersion().GetBuildCode();

std::string ReadNative(const std::string& native)
{
    std::string bytes;
    if (trelFileSystem::ReadFile(trelFileSystem::FromNative(native), bytes) != 0)
        bytes.clear();
    return bytes;
}

// Three consecutive loopback ports nobody holds now. They lie below the
// range the system hands out to outgoing connections (32768 and up), where a
// client socket of another test could take one of them before the server
// binds it, and below the other server program tests' (10000 and up); each
// test process starts at a place of its own and moves on past ports in use.
std::vector<uint16_t> UnusedPorts()
{
    const auto bindable = [](uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return bound;
    };
    constexpr uint32_t kFirst = 1100, kCount = 2900;
    for (uint32_t step = 0; step < kCount; ++step) {
        const uint16_t base = static_cast<uint16_t>(kFirst + ((getpid() + step) % kCount) * 3);
        if (bindable(base) && bindable(base + 1) && bindable(base + 2))
            return {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)};
    }
    return {};
}

// Runs the server program with the arguments and extra environment entries,
// its output to the file; the process id.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv, const std::string& out)
{
    args.insert(args.begin(), TREL_SERVERD_PATH);
    return trel_Spawn(args, trel_EnvironmentWith(extraEnv), {out, {}, {}});
}

int WaitExit(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A record's message as a client writes it.
std::string MessageOf(XMLObj& record)
{
    XMLStore store(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(store));
    return Message(store.GetContent());
}

// The answer of a request-port handler that sends the error record alone.
std::string Answer(uint32_t code, const std::string& after = {})
{
    return Message(U32(code) + StoreString(u"") + after);
}

std::string Strings(const std::vector<std::u16string>& values)
{
    std::string out = U32(static_cast<uint32_t>(values.size()));
    for (const std::u16string& v : values)
        out += StoreString(v);
    return out;
}

// A running server as its clients reach it: the three ports, the
// administrator's password, and the vault folder (Linux form).
struct RunningServer {
    uint16_t admin = 0, data = 0, request = 0;
    std::u16string adminPassword;
    std::string vault;

    // A raw body goes with its length in the frame (BodyLength).
    std::string Admin(uint32_t code, const std::string& body, bool raw = false) const
    {
        const uint32_t length = raw ? static_cast<uint32_t>(body.size()) : 0;
        return trel_TestExchange(admin, AdminFrame(u"admin", adminPassword, u"", code, kBuild, 1, length) + body,
                                 nullptr, true);
    }
    // One request of ann: the header, the acknowledgement, the body; the
    // answer until the server closes.
    std::string Ask(uint32_t code, const std::string& body) const
    {
        trelTestClient client(request);
        EXPECT_TRUE(client.Send(RequestHeader(u"ann", u"ann's secret", u"", code, kBuild, 1)));
        EXPECT_EQ(trel_BytesToHex(client.Receive(16)), trel_BytesToHex(U32(12) + U32(0) + U32(1) + U32(0)))
            << "code " << code;
        EXPECT_TRUE(client.Send(body));
        std::string answer = client.ReceiveAll();
        EXPECT_TRUE(client.SawClose()) << "code " << code;
        return answer;
    }
    std::string Data(const std::string& bytes) const { return trel_TestExchange(data, bytes, nullptr, false); }
};

// The walk itself, each answer checked as it comes.
void WalkThrough(const RunningServer& server)
{
    auto Admin = [&server](uint32_t code, const std::string& body, bool raw = false) {
        return server.Admin(code, body, raw);
    };
    auto Ask = [&server](uint32_t code, const std::string& body) { return server.Ask(code, body); };
    auto Data = [&server](const std::string& bytes) { return server.Data(bytes); };
    const std::string& vault = server.vault;

    // admin: a project whose documents the vault manages (the restricted
    // flag set; without it the project maps onto a folder of plain files),
    // a user with a password, the project's write list.
    const std::string projectInfo = U32(0) + ArchiveString(u"Gear train") + ArchiveString(u"") + ArchiveString(u"") +
                                    ArchiveString(u"") + U32(1) + ArchiveString(u"") + U32(0);
    EXPECT_EQ(trel_BytesToHex(Admin(1024, ArchiveString(u"Gears") + projectInfo)), trel_BytesToHex(U32(0)));
    EXPECT_EQ(trel_BytesToHex(Admin(1010, ArchiveString(u"ann"))), trel_BytesToHex(U32(0)));
    EXPECT_EQ(trel_BytesToHex(Admin(1013, ArchiveString(u"ann") + ArchiveString(u"ann's secret"))),
              trel_BytesToHex(U32(0)));
    EXPECT_EQ(trel_BytesToHex(Admin(1020, ArchiveString(u"Gears") + ArchiveStringArray({u"ann"}), true)),
              trel_BytesToHex(U32(0)));

    // ann: the file uploaded, then checked in as revision A of Gears.
    const std::string content = "gear, module 2, 40 teeth\n" + std::string(3000, '\x07');
    const std::u16string doc = u"gear.prt";
    EXPECT_EQ(trel_BytesToHex(Data(U32(2000) + WideString(doc) + U32(static_cast<uint32_t>(content.size())) + content)),
              trel_BytesToHex(U32(0)));
    // The first revision label the vault's scheme gives a new document.
    std::u16string label;
    {
        const std::string answer = Ask(11, ArchiveString(doc) + ArchiveString(u""));
        Reader r(answer);
        EXPECT_EQ(r.U32(), 0u);
        const std::vector<std::u16string> next = r.ArchiveStringArray();
        label = r.ArchiveString();
        EXPECT_FALSE(r.Failed()) << trel_BytesToHex(answer);
        EXPECT_FALSE(next.empty());
        ASSERT_FALSE(label.empty());
    }
    {
        trelDocRevInfo2 revision;
        (void)revision.GetPropertyInfo()->SetValue(u"Description", u"spur gear");
        trelCheckInInfo record(doc, label, u"Gears", u"ann", u"first issue", 1400000000, 1300000000, &revision,
                               trelCheckInInfo::kCheckIn, 0, u"", false);
        EXPECT_EQ(trel_BytesToHex(Ask(61, MessageOf(record))), trel_BytesToHex(Answer(0)));
    }

    // ann finds it by its name: one row, in Gears, revision A, hers.
    {
        trelRequestGenerateFindReport find;
        find.m_strSearch = doc;
        find.m_nRestriction = TREL_FIND_NAME;
        find.m_bExactMatch = true;
        const std::string answer = Ask(69, MessageOf(find));
        trelResponseGenerateFindReport rows;
        XMLStore store(XMLStore::MODE_READ);
        ASSERT_GE(answer.size(), 4u);
        EXPECT_EQ(answer.substr(0, 4), U32(static_cast<uint32_t>(answer.size() - 4)));
        store.SetContent(answer.substr(4));
        ASSERT_TRUE(rows.Read(store));
        ASSERT_EQ(rows.GetCount(), 1u);
        const trelResponseGenerateFindReportEntry* row = rows.GetEntry(0);
        EXPECT_EQ(row->m_strName, doc);
        EXPECT_EQ(row->m_strProject, u"Gears");
        EXPECT_EQ(row->m_strRevision, label);
        EXPECT_EQ(row->m_strOwner, u"ann");
    }

    // The check-in left her the owner: she releases it and takes it again.
    EXPECT_EQ(trel_BytesToHex(Ask(7, ArchiveString(doc))), trel_BytesToHex(U32(0)));
    EXPECT_EQ(trel_BytesToHex(Ask(8, ArchiveString(doc))), trel_BytesToHex(U32(0)));

    // admin defines two statuses that an owner may set; ann sets one and
    // reads it back.
    const std::string definition = U32(1) + U32(0) + U32(1) + U32(1) + U32(0) + U32(0) + StoreString(u"") + U32(2) +
                                   StoreString(u"In Work") + U32(0) + StoreString(u"Released") + U32(0);
    EXPECT_EQ(trel_BytesToHex(Admin(1046, Message(U32(1046) + U32(1) + definition))), trel_BytesToHex(Answer(0)));
    EXPECT_EQ(trel_BytesToHex(Ask(67, Message(U32(67) + U32(1) + U32(1) + StoreString(doc) + StoreString(u"") +
                                              StoreString(u"Released") + U32(0)))),
              trel_BytesToHex(Answer(0)));
    EXPECT_EQ(trel_BytesToHex(Ask(82, Message(StoreString(doc) + StoreString(u"")))),
              trel_BytesToHex(Message(StoreString(u"Released") + U32(0))));

    // She downloads the latest revision: status, times, size, the bytes.
    const std::string download = U32(2001) + WideString(doc) + AnsiString("") + AnsiString("ann");
    const std::string downloaded =
        U32(0) + U32(1400000000) + U32(1300000000) + U32(static_cast<uint32_t>(content.size())) + content;
    EXPECT_TRUE(Data(download) == downloaded) << trel_BytesToHex(Data(download).substr(0, 16));

    // admin archives revision A of Gears and restores it; the file is away
    // in between and downloads as before afterwards.
    const std::string list = Strings({doc, u"1", label});
    EXPECT_EQ(
        trel_BytesToHex(Admin(64, Message(U32(64) + StoreString(u"Gears") + StoreString(u"") + Strings({}) + list))),
        trel_BytesToHex(Answer(0)));
    const std::string stored = vault + "/projects/Gears/gear_prt/" + std::string(label.begin(), label.end()) + "/_prt";
    EXPECT_FALSE(trelFileSystem::Exists(trelFileSystem::FromNative(stored)));
    EXPECT_EQ(trel_BytesToHex(Admin(
                  73, Message(U32(73) + StoreString(u"Gears") + StoreString(u"") + Strings({}) + list + Strings({})))),
              trel_BytesToHex(Answer(0, U32(0))));
    EXPECT_EQ(ReadNative(stored), content);
    EXPECT_TRUE(Data(download) == downloaded) << trel_BytesToHex(Data(download).substr(0, 16));
}

// admin: a managed project that ann may write (ann made first when asked).
void MakeWritableProject(const RunningServer& server, std::u16string_view project, bool withAnn)
{
    const std::string info = U32(0) + ArchiveString(u"") + ArchiveString(u"") + ArchiveString(u"") +
                             ArchiveString(u"") + U32(1) + ArchiveString(u"") + U32(0);
    EXPECT_EQ(trel_BytesToHex(server.Admin(1024, ArchiveString(project) + info)), trel_BytesToHex(U32(0)));
    if (withAnn) {
        EXPECT_EQ(trel_BytesToHex(server.Admin(1010, ArchiveString(u"ann"))), trel_BytesToHex(U32(0)));
        EXPECT_EQ(trel_BytesToHex(server.Admin(1013, ArchiveString(u"ann") + ArchiveString(u"ann's secret"))),
                  trel_BytesToHex(U32(0)));
    }
    EXPECT_EQ(trel_BytesToHex(server.Admin(1020, ArchiveString(project) + ArchiveStringArray({u"ann"}), true)),
              trel_BytesToHex(U32(0)));
}

// ann uploads the content and checks it in as the first revision the
// vault's scheme gives a new document; the revision.
std::u16string CheckInNew(const RunningServer& server, std::u16string_view doc, std::u16string_view project,
                          const std::string& content)
{
    EXPECT_EQ(trel_BytesToHex(
                  server.Data(U32(2000) + WideString(doc) + U32(static_cast<uint32_t>(content.size())) + content)),
              trel_BytesToHex(U32(0)));
    const std::string next = server.Ask(11, ArchiveString(doc) + ArchiveString(u""));
    Reader r(next);
    EXPECT_EQ(r.U32(), 0u);
    (void)r.ArchiveStringArray();
    const std::u16string label = r.ArchiveString();
    EXPECT_FALSE(label.empty()) << trel_BytesToHex(next);
    trelDocRevInfo2 revision;
    (void)revision.GetPropertyInfo()->SetValue(u"Description", u"spur gear");
    trelCheckInInfo record(doc, label, project, u"ann", u"", 1400000000, 1300000000, &revision,
                           trelCheckInInfo::kCheckIn, 0, u"", false);
    EXPECT_EQ(trel_BytesToHex(server.Ask(61, MessageOf(record))), trel_BytesToHex(Answer(0)));
    return label;
}

// The download of the latest revision as ann: status, the file's times,
// size and bytes.
std::string Download(const RunningServer& server, std::u16string_view doc)
{
    return server.Data(U32(2001) + WideString(doc) + AnsiString("") + AnsiString("ann"));
}

std::string Downloaded(const std::string& content)
{
    return U32(0) + U32(1400000000) + U32(1300000000) + U32(static_cast<uint32_t>(content.size())) + content;
}

class NewUserWalkThrough : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server.vault = m_folder.NativePath() + "/vault";
        m_server.adminPassword = u"Admin-Pass-1234";
        const std::string runtime = m_folder.NativePath() + "/run";
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(m_server.vault)));
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(runtime)));
        m_env = {"TREL_RUNTIME_DIR=" + runtime, "TREL_REGISTRY_FILE=" + m_registry.NativePath()};
        ASSERT_TRUE(trel_SetServerRegString(u"rootPath", trelFileSystem::FromNative(m_server.vault) + u"\\"));
        const std::vector<uint16_t> ports = UnusedPorts();
        ASSERT_EQ(ports.size(), 3u);
        m_server.admin = ports[0];
        m_server.data = ports[1];
        m_server.request = ports[2];
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Admin Port", m_server.admin));
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Data Port", m_server.data));
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Request Port", m_server.request));
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            EXPECT_EQ(WaitExit(m_pid), 0);
        }
        if (HasFailure()) {
            const std::string log = ReadNative(m_server.vault + "/server.log");
            std::cout << "server.log ends:\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0) << "\n";
        }
    }

    // Waits (a few minutes at most, for slow machines) for the text in the
    // server log.
    bool WaitForLog(const std::string& text)
    {
        for (int i = 0; i < 3000; ++i) {
            if (ReadNative(m_server.vault + "/server.log").find(text) != std::string::npos)
                return true;
            // A server that ended (a port it could not open, say) will
            // write no more: the wait is over. The exit is left to reap.
            siginfo_t info{};
            if (m_pid > 0 && ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == m_pid)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The administrator made as the run command makes it, then the server
    // started and listening.
    void StartServer()
    {
        std::vector<std::string> createEnv = m_env;
        createEnv.push_back("TREL_ADMIN_PASSWORD=Admin-Pass-1234");
        const pid_t creator = Spawn({"--create-admin", "admin"}, createEnv, m_folder.NativePath() + "/create.txt");
        ASSERT_GT(creator, 0);
        ASSERT_EQ(WaitExit(creator), 0) << ReadNative(m_folder.NativePath() + "/create.txt");
        m_pid = Spawn({"-d"}, m_env, m_folder.NativePath() + "/server.txt");
        ASSERT_GT(m_pid, 0);
        ASSERT_TRUE(WaitForLog("Request Port listening for connections on PORT: " + std::to_string(m_server.request)))
            << ReadNative(m_folder.NativePath() + "/server.txt");
    }

    trelTempFolder m_folder;
    trelTempRegistry m_registry;
    std::vector<std::string> m_env;
    RunningServer m_server;
    pid_t m_pid = -1;
};

TEST_F(NewUserWalkThrough, AnAdministratorAndAWriterTakeADocumentFromCheckInToArchiveAndBack)
{
    // The administrator, made as the run command makes it; then the server.
    std::vector<std::string> createEnv = m_env;
    createEnv.push_back("TREL_ADMIN_PASSWORD=Admin-Pass-1234");
    const pid_t creator = Spawn({"--create-admin", "admin"}, createEnv, m_folder.NativePath() + "/create.txt");
    ASSERT_GT(creator, 0);
    ASSERT_EQ(WaitExit(creator), 0) << ReadNative(m_folder.NativePath() + "/create.txt");
    m_pid = Spawn({"-d"}, m_env, m_folder.NativePath() + "/server.txt");
    ASSERT_GT(m_pid, 0);
    ASSERT_TRUE(WaitForLog("Request Port listening for connections on PORT: " + std::to_string(m_server.request)))
        << ReadNative(m_folder.NativePath() + "/server.txt");
    WalkThrough(m_server);
}

// A new vault has no custom-property definitions: a document checked in
// there is renamed all the same, and every read-back answers for the new
// name only.
TEST_F(NewUserWalkThrough, ADocumentCheckedInToTheNewVaultIsRenamedAndReadBackUnderItsNewName)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    MakeWritableProject(m_server, u"Gears", true);
    const std::string content = "pinion, module 2, 12 teeth\n";
    const std::u16string label = CheckInNew(m_server, u"gear.prt", u"Gears", content);
    ASSERT_FALSE(HasFailure());

    const std::string rename =
        Message(U32(70) + StoreString(u"Gears") + StoreString(u"gear.prt") + StoreString(u"pinion.prt"));
    EXPECT_EQ(trel_BytesToHex(m_server.Ask(70, rename)), trel_BytesToHex(Answer(0)));

    // 14: the revisions under the new name; the old name is unknown.
    EXPECT_EQ(trel_BytesToHex(m_server.Ask(14, ArchiveString(u"pinion.prt"))),
              trel_BytesToHex(U32(0) + ArchiveStringArray({label})));
    EXPECT_NE(m_server.Ask(14, ArchiveString(u"gear.prt")).substr(0, 4), U32(0));
    // 60: the record names the document, its project and its owner.
    const std::string record = m_server.Ask(60, Message(StoreString(u"pinion.prt") + U32(1)));
    const std::string begins = U32(0) + StoreString(u"") + U32(1) + StoreString(label);
    const std::string ends = StoreString(u"pinion.prt") + StoreString(u"Gears") + StoreString(u"ann");
    ASSERT_GE(record.size(), 4 + begins.size() + ends.size());
    EXPECT_EQ(trel_BytesToHex(record.substr(4, begins.size())), trel_BytesToHex(begins));
    EXPECT_EQ(trel_BytesToHex(record.substr(record.size() - ends.size())), trel_BytesToHex(ends));
    // The download under the new name is the file as checked in.
    EXPECT_TRUE(Download(m_server, u"pinion.prt") == Downloaded(content))
        << trel_BytesToHex(Download(m_server, u"pinion.prt").substr(0, 16));
}

// Deleting every project loads the vault again; the server answers as a
// running one afterwards: the start-up query says so, and a new project
// takes a check-in at once.
TEST_F(NewUserWalkThrough, AfterEveryProjectIsDeletedTheServerRunsOn)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    MakeWritableProject(m_server, u"Gears", true);
    (void)CheckInNew(m_server, u"gear.prt", u"Gears", "gear\n");
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(trel_BytesToHex(m_server.Admin(1500, "")), trel_BytesToHex(U32(0)));
    // 118: code, running, reserved, range, position, stage.
    EXPECT_EQ(trel_BytesToHex(m_server.Ask(118, "")),
              trel_BytesToHex(U32(0) + U32(1) + U32(0) + U32(100) + U32(100) + U32(19)));

    MakeWritableProject(m_server, u"Shafts", false);
    const std::string content = "shaft, 20 mm\n";
    (void)CheckInNew(m_server, u"shaft.prt", u"Shafts", content);
    EXPECT_TRUE(Download(m_server, u"shaft.prt") == Downloaded(content));
}

} // namespace
