// The desktop program as its users run it: a real process in a tmux pane of
// 80x24 (LANG=C.UTF-8) on a temporary registry, vault and runtime folder,
// with every port set to 0 (the ports the system picked are read from the
// server log). Each screen the program shows is compared with one drawn here
// by hand from the english resource file. Every wait polls the pane, the log
// or the process until what is expected is there or 30 seconds passed.
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVaultRoot.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "platform/trelProcess.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "server/trelVaultVersion.h"
#include "testsupport/trelDoneOrMissing.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelSpawn.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace trelWire;

constexpr int kRows = 24;
constexpr int kCols = 80;

std::string ReadFile(const std::string& native)
{
    std::string bytes;
    const trelWinError e = trelFileSystem::ReadFile(trelFileSystem::FromNative(native), bytes);
    EXPECT_TRUE(trel_DoneOrMissing(e));
    if (e)
        bytes.clear();
    return bytes;
}

void WriteFile(const std::string& native, const std::string& bytes)
{
    ASSERT_EQ(trelFileSystem::WriteFile(trelFileSystem::FromNative(native), bytes), 0u);
}

// Polls the condition every 20 ms for at most 30 seconds.
bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string Repeat(const std::string& piece, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Rows of cells (24 of 80 unless told), one character a cell (nothing the
// view draws here takes two cells).
class Screen {
public:
    explicit Screen(int rows = kRows, int cols = kCols) : m_rows(static_cast<size_t>(rows)), m_nCols(cols)
    {
        for (std::u32string& row : m_rows)
            row.assign(static_cast<size_t>(cols), U' ');
    }
    static Screen FromCapture(const std::string& captured, int rows = kRows, int cols = kCols)
    {
        Screen screen(rows, cols);
        size_t at = 0;
        for (int row = 0; row < rows && at < captured.size(); ++row) {
            size_t end = captured.find('\n', at);
            if (end == std::string::npos)
                end = captured.size();
            screen.Put(row, 0, captured.substr(at, end - at));
            at = end + 1;
        }
        return screen;
    }
    Screen& Put(int row, int col, const std::string& utf8)
    {
        for (char16_t c : trel_Utf8ToUtf16(utf8)) {
            if (row >= 0 && row < static_cast<int>(m_rows.size()) && col >= 0 && col < m_nCols)
                m_rows[static_cast<size_t>(row)][static_cast<size_t>(col)] = c;
            ++col;
        }
        return *this;
    }
    // A blanked box with its frame, as the view draws every box.
    Screen& Box(int top, int left, int height, int width, const std::string& caption)
    {
        for (int r = top; r < top + height; ++r)
            Put(r, left, std::string(static_cast<size_t>(width), ' '));
        Put(top, left, "┌" + Repeat("─", width - 2) + "┐");
        for (int r = top + 1; r < top + height - 1; ++r)
            Put(r, left, "│").Put(r, left + width - 1, "│");
        Put(top + height - 1, left, "└" + Repeat("─", width - 2) + "┘");
        if (!caption.empty())
            Put(top, left + 2, " " + caption + " ");
        return *this;
    }
    std::string Text() const
    {
        std::string out;
        for (const std::u32string& row : m_rows) {
            std::u16string line(row.begin(), row.end());
            while (!line.empty() && line.back() == u' ')
                line.pop_back();
            out += trel_Utf16ToUtf8(line) + "\n";
        }
        return out;
    }
    bool operator==(const Screen& other) const { return Text() == other.Text(); }

private:
    std::vector<std::u32string> m_rows;
    int m_nCols;
};

// The message box the view draws for the lines (wrapped at 60 columns) and
// buttons (as shown, the first focused), centred; over `under`.
Screen MessageScreen(Screen under, const std::string& caption, const std::vector<std::string>& lines,
                     const std::vector<std::string>& buttons)
{
    auto width = [](const std::string& s) { return static_cast<int>(trel_Utf8ToUtf16(s).size()); };
    int buttonsWidth = 0;
    for (const std::string& b : buttons)
        buttonsWidth += width(b) + 4;
    buttonsWidth += 2 * static_cast<int>(buttons.size() - 1);
    int w = std::max(width(caption) + 6, buttonsWidth + 4);
    for (const std::string& line : lines)
        w = std::max(w, width(line) + 4);
    const int h = static_cast<int>(lines.size()) + 5;
    const int top = (kRows - h) / 2, left = (kCols - w) / 2;
    under.Box(top, left, h, w, caption);
    for (size_t i = 0; i < lines.size(); ++i)
        under.Put(top + 2 + static_cast<int>(i), left + 2, lines[i]);
    int col = left + (w - buttonsWidth) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        under.Put(top + h - 2, col, i == 0 ? "< " + buttons[i] + " >" : "[ " + buttons[i] + " ]");
        col += width(buttons[i]) + 6;
    }
    return under;
}

class DesktopProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_vault = m_env.NativePath() + "/vaulté";
        m_bin = m_env.NativePath() + "/bin";
        m_registry = m_env.NativePath() + "/registry.reg";
        m_runtime = m_env.NativePath() + "/run";
        for (const std::string& folder : {m_vault, m_bin + "/lang/english", m_runtime, m_env.NativePath() + "/tmux"})
            ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(folder)));
        SetResources(ReadFile(TREL_SOURCE_DIR "/hosts/desktop/lang/english/trelVaultRes.txt"));
        ::setenv("TREL_REGISTRY_FILE", m_registry.c_str(), 1);
        ::setenv("TREL_RUNTIME_DIR", m_runtime.c_str(), 1);
        ::setenv("TMUX_TMPDIR", (m_env.NativePath() + "/tmux").c_str(), 1);
        ::setenv("LANG", "C.UTF-8", 1);
        ::unsetenv("TMUX");
        SetServerKey();
        m_conf = m_env.NativePath() + "/tmux.conf";
        WriteFile(m_conf, "set -g status off\nset -g remain-on-exit on\nset -g default-terminal screen\n");
    }
    // Closing the panes stops a program still running (as a closed
    // terminal does); it is waited for before its folders go.
    void TearDown() override
    {
        if (m_nStarts > 0)
            (void)Tmux({"kill-server"});
        if (m_pid > 0) {
            EXPECT_TRUE(Gone(m_pid));
        }
    }

    // rootPath names the vault; every port is left to the system.
    void SetServerKey()
    {
        ASSERT_TRUE(trel_SetServerRegString(u"rootPath", trelFileSystem::FromNative(m_vault) + u"\\"));
        for (const char16_t* port : {u"Admin Port", u"Data Port", u"Request Port"})
            ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), port, 0));
    }
    void SetResources(const std::string& bytes) { WriteFile(m_bin + "/lang/english/trelVaultRes.txt", bytes); }

    int Tmux(std::vector<std::string> args, std::string* out = nullptr)
    {
        args.insert(args.begin(), {"tmux", "-u", "-f", m_conf});
        return trel_RunProcess(args, out);
    }
    std::string Display(const std::string& format)
    {
        std::string out;
        (void)Tmux({"display-message", "-p", "-t", m_session, format}, &out);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // Starts the program in a new pane; the extra environment entries come
    // last. Returns its pid.
    pid_t Start(const std::vector<std::string>& extraEnv = {})
    {
        std::string command = "env";
        std::vector<std::string> env = {"TREL_REGISTRY_FILE=" + m_registry, "TREL_RUNTIME_DIR=" + m_runtime,
                                        "LANG=C.UTF-8", "TREL_TEST_MODULE_PATH=" + m_bin + "/trelvault"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        for (const std::string& e : env)
            command += " '" + e + "'";
        return StartCommand(command + " '" TREL_VAULT_PATH "'");
    }
    // Runs the shell command in a new pane, under a shell that writes its
    // exit status to a file (tmux does not always learn a pane's status);
    // the pid of the command's process.
    pid_t StartCommand(const std::string& command)
    {
        m_session = "v" + std::to_string(++m_nStarts);
        m_status = m_env.NativePath() + "/status" + std::to_string(m_nStarts);
        EXPECT_EQ(Tmux({"new-session", "-d", "-s", m_session, "-x", "80", "-y", "24",
                        command + "; echo $? > '" + m_status + "'"}),
                  0);
        const std::string shell = Display("#{pane_pid}");
        m_pid = -1;
        EXPECT_TRUE(Eventually([&] {
            m_pid = static_cast<pid_t>(std::atoi(ReadFile("/proc/" + shell + "/task/" + shell + "/children").c_str()));
            return m_pid > 0;
        }));
        return m_pid;
    }
    void Keys(const std::vector<std::string>& keys)
    {
        std::vector<std::string> args{"send-keys", "-t", m_session};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_EQ(Tmux(args), 0);
    }
    Screen Capture(int rows, int cols)
    {
        std::string out;
        (void)Tmux({"capture-pane", "-p", "-t", m_session}, &out);
        return Screen::FromCapture(out, rows, cols);
    }
    // Waits until the pane (of the size) shows the screen.
    bool Shows(const Screen& expected, int rows = kRows, int cols = kCols)
    {
        Screen last;
        if (Eventually([&] { return (last = Capture(rows, cols)) == expected; }))
            return true;
        ADD_FAILURE() << "expected:\n" << expected.Text() << "shown:\n" << last.Text();
        return false;
    }
    // Waits until the program has ended; its exit status.
    int ExitStatus()
    {
        if (!Eventually([&] { return !ReadFile(m_status).empty(); }))
            return -1000;
        return std::atoi(ReadFile(m_status).c_str());
    }
    // Waits until the process is gone (reaped by whoever is its parent).
    static bool Gone(pid_t pid)
    {
        return Eventually([&] {
            const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
            return stat.empty() || stat.find(") Z ") != std::string::npos;
        });
    }

    std::string Log() { return ReadFile(m_vault + "/server.log"); }
    bool LogHas(const std::string& text, size_t from = 0)
    {
        return Eventually([&] { return Log().find(text, from) != std::string::npos; });
    }
    // The port the server log names after the text.
    uint16_t LoggedPort(const std::string& before)
    {
        const std::string log = Log();
        const size_t at = log.rfind(before);
        return at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(log.c_str() + at + before.size()));
    }
    uint16_t RequestPort() { return LoggedPort("Request Port listening for connections on PORT: "); }
    uint16_t AdminPort() { return LoggedPort("Admin Port set to 0: the system picked PORT: "); }
    // Request 118 answers that start-up is over and the server runs.
    void ExpectRunning()
    {
        const uint16_t port = RequestPort();
        ASSERT_NE(port, 0);
        EXPECT_EQ(trel_BytesToHex(
                      trel_TestExchange(port, RequestHeader(u"a", u"b", u"", 118, trelVersion().GetBuildCode(), 1))),
                  trel_BytesToHex(U32(12) + U32(0) + U32(1) + U32(0) + U32(0) + U32(1) + U32(0) + U32(100) + U32(100) +
                                  U32(19)));
    }

    // The screens of the english resource file.
    static Screen IconScreen()
    {
        // Nine lines, twelve wide: rows 7 to 15 from column 34.
        Screen s;
        s.Put(7, 34, "  _________");
        s.Put(8, 34, " |  _____  |");
        s.Put(9, 34, " | |VAULT| |");
        s.Put(10, 34, " | |_____| |");
        s.Put(11, 34, " |    o    |");
        s.Put(12, 34, " |_________|");
        s.Put(14, 34, "  Trelwise");
        s.Put(15, 34, "   Vault");
        return s;
    }
    // The dialog: 76 wide, 8 high, centred (on 80x24 from row 8 and column
    // 2); the labels take 15 columns; the buttons (47 wide) start 14 columns
    // in. On a smaller screen it is cut at the edges.
    Screen DialogScreen(int focus = 0, int rows = kRows, int cols = kCols)
    {
        Screen s(rows, cols);
        const int top = (rows - 8) / 2, left = (cols - 76) / 2;
        s.Box(top, left, 8, 76, "Trelwise Vault Server");
        trelString versionText;
        trelVersion().GetVersionText(versionText);
        s.Put(top + 2, left + 2, "Vault folder:  " + m_vault + "/");
        s.Put(top + 3, left + 2, "Version:       " + trel_Utf16ToUtf8(versionText));
        s.Put(top + 4, left + 2, "Build:         " + std::to_string(trelVersion().GetBuildCode()));
        s.Put(top + 6, left + 14, focus == 0 ? "< Stop server >" : "[ Stop server ]");
        s.Put(top + 6, left + 31, focus == 1 ? "< Admin client >" : "[ Admin client ]");
        s.Put(top + 6, left + 49, focus == 2 ? "< Minimize >" : "[ Minimize ]");
        return s;
    }
    Screen StopQuestionScreen(int focus)
    {
        return MessageScreen(DialogScreen(focus), "Trelwise Vault Server",
                             {"Stop the Trelwise Vault Server? Clients lose their", "connection."},
                             {"Yes", "No", "Cancel"});
    }
    Screen ErrorScreen(const std::vector<std::string>& lines)
    {
        return MessageScreen(Screen(), "Trelwise Vault Server", lines, {"OK"});
    }

    trelTempFolder m_env;
    std::string m_vault, m_bin, m_registry, m_runtime, m_conf, m_session, m_status;
    pid_t m_pid = -1;
    int m_nStarts = 0;
};

TEST_F(DesktopProgram, StartsMinimizedAnswersTheStopQuestionAndStopsOnYesFreeingItsPort)
{
    ASSERT_LT(m_vault.size() + 1, 58u) << "the vault folder must fit its field";
    Start();
    ASSERT_TRUE(Shows(IconScreen()));
    EXPECT_TRUE(LogHas("Server is running."));
    ExpectRunning();

    // A key restores; minimize (1014) minimizes again; a key restores with
    // the focus left on minimize.
    Keys({"x"});
    ASSERT_TRUE(Shows(DialogScreen(0)));
    Keys({"m"});
    ASSERT_TRUE(Shows(IconScreen()));
    Keys({"Enter"});
    ASSERT_TRUE(Shows(DialogScreen(2)));
    // Tab and Shift-Tab move the focus.
    Keys({"Tab"});
    ASSERT_TRUE(Shows(DialogScreen(0)));
    Keys({"BTab"});
    ASSERT_TRUE(Shows(DialogScreen(2)));
    // A resize redraws; a terminal smaller than the dialog cuts it.
    ASSERT_EQ(Tmux({"resize-window", "-t", m_session, "-x", "60", "-y", "12"}), 0);
    ASSERT_TRUE(Shows(DialogScreen(2, 12, 60), 12, 60));
    ASSERT_EQ(Tmux({"resize-window", "-t", m_session, "-x", "80", "-y", "24"}), 0);
    ASSERT_TRUE(Shows(DialogScreen(2)));

    // F10: the system menu (minimize, close, the about item) under the
    // dialog's corner; Escape closes it.
    Screen menu = DialogScreen(2);
    menu.Box(9, 3, 6, 36, "");
    menu.Put(10, 4, "> Minimize");
    menu.Put(11, 4, "  Close");
    menu.Put(12, 3, "├" + Repeat("─", 34) + "┤");
    menu.Put(13, 4, "  About Trelwise Vault Server...");
    Keys({"F10"});
    ASSERT_TRUE(Shows(menu));
    Keys({"Escape"});
    ASSERT_TRUE(Shows(DialogScreen(2)));
    // Down twice passes over the separator to the about item; Enter shows
    // the about box (template 100); its OK closes it.
    Screen aboutSelected = menu;
    aboutSelected.Put(10, 4, "  Minimize").Put(13, 4, "> About Trelwise Vault Server...");
    Keys({"F10", "Down", "Down"});
    ASSERT_TRUE(Shows(aboutSelected));
    Keys({"Enter"});
    Screen about = DialogScreen(2);
    about.Box(8, 15, 7, 50, "About Trelwise Vault Server");
    about.Put(10, 17, "Trelwise Vault Server");
    about.Put(11, 17, "The workgroup vault for engineering documents.");
    about.Put(13, 37, "< OK >");
    ASSERT_TRUE(Shows(about));
    Keys({"o"});
    ASSERT_TRUE(Shows(DialogScreen(2)));

    // Stop (1012) asks string 104; No and Cancel leave the server running.
    Keys({"s"});
    ASSERT_TRUE(Shows(StopQuestionScreen(0)));
    Keys({"n"});
    ASSERT_TRUE(Shows(DialogScreen(0)));
    ExpectRunning();
    Keys({"S"});
    ASSERT_TRUE(Shows(StopQuestionScreen(0)));
    Keys({"Right"});
    ASSERT_TRUE(Shows(StopQuestionScreen(0).Put(13, 26, "[ Yes ]  < No >  [ Cancel ]")));
    Keys({"c"});
    ASSERT_TRUE(Shows(DialogScreen(0)));
    ExpectRunning();
    const uint16_t port = RequestPort();

    // Yes stops the server and ends the program with status 0.
    Keys({"s"});
    ASSERT_TRUE(Shows(StopQuestionScreen(0)));
    Keys({"y"});
    EXPECT_EQ(ExitStatus(), 0);
    const std::string log = Log();
    const size_t running = log.find("Server is running.");
    ASSERT_NE(running, std::string::npos);
    EXPECT_NE(log.find("Shutdown all threads. Vault is stopped.", running), std::string::npos) << log;
    // Nothing listens on the request port any more.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << errno;
    EXPECT_EQ(::listen(s, 1), 0) << errno;
    ::close(s);
}

// Escape, SIGTERM and a pane that is closed end the dialog as its close
// box does: without the question, the server shut down.
TEST_F(DesktopProgram, EscapeSigtermAndAClosedPaneStopTheServerWithoutTheQuestion)
{
    for (const char* how : {"Escape", "SIGTERM", "closed pane"}) {
        SCOPED_TRACE(how);
        const size_t from = Log().size();
        const pid_t pid = Start();
        ASSERT_TRUE(Shows(IconScreen()));
        Keys({"x"});
        ASSERT_TRUE(Shows(DialogScreen(0)));
        const std::string end = std::string(how);
        if (end == "Escape") {
            Keys({"Escape"});
            EXPECT_EQ(ExitStatus(), 0);
        } else if (end == "SIGTERM") {
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
            EXPECT_EQ(ExitStatus(), 0);
        } else {
            ASSERT_EQ(Tmux({"kill-pane", "-t", m_session}), 0);
            EXPECT_TRUE(Gone(pid));
        }
        EXPECT_TRUE(LogHas("Shutdown all threads. Vault is stopped.", from)) << Log().substr(from);
    }
}

TEST_F(DesktopProgram, AdministrationClientIsStartedCleanAndReapedOrItsAbsenceShown)
{
    // The about item is left out of the system menu when string 101 is
    // empty.
    std::string res = ReadFile(TREL_SOURCE_DIR "/hosts/desktop/lang/english/trelVaultRes.txt");
    const std::string aboutItem = "string.101=&About Trelwise Vault Server...\n";
    ASSERT_NE(res.find(aboutItem), std::string::npos);
    SetResources(res.replace(res.find(aboutItem), aboutItem.size(), "string.101=\n"));
    // An administrator, for an admin request while the view runs.
    ::setenv("TREL_ADMIN_PASSWORD", "Pw-7h3!basalt", 1);
    ASSERT_EQ(trel_RunProcess({TREL_SERVERD_PATH, "--create-admin", "admin"}), 0);
    ::unsetenv("TREL_ADMIN_PASSWORD");

    const pid_t pid = Start();
    ASSERT_TRUE(Shows(IconScreen()));
    Keys({"x"});
    ASSERT_TRUE(Shows(DialogScreen(0)));
    Screen menu = DialogScreen(0);
    menu.Box(9, 3, 4, 14, "");
    menu.Put(10, 4, "> Minimize");
    menu.Put(11, 4, "  Close");
    Keys({"F10"});
    ASSERT_TRUE(Shows(menu));
    Keys({"Escape"});
    ASSERT_TRUE(Shows(DialogScreen(0)));

    const Screen noClient =
        MessageScreen(DialogScreen(1), "Trelwise Vault Server", {"Unable to find Admin Client installation!"}, {"OK"});
    // No "InstallDirVA": the text; the view stays and the server answers.
    Keys({"a"});
    ASSERT_TRUE(Shows(noClient));
    Keys({"Enter"});
    ASSERT_TRUE(Shows(DialogScreen(1)));
    ExpectRunning();

    // A folder without the program: the same text.
    const std::string clients = m_env.NativePath() + "/clients";
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(clients)));
    const trelString clientsKey = u"Software\\Marbleform\\Marbleform 2007\\Trelwise Workgroup\\Clients";
    ASSERT_TRUE(trel_SetRegString(clientsKey, u"InstallDirVA", trelFileSystem::FromNative(clients) + u"\\"));
    Keys({"a"});
    ASSERT_TRUE(Shows(noClient));
    Keys({"Enter"});
    ASSERT_TRUE(Shows(DialogScreen(1)));

    // A program there: started with its path as its only argument, with no
    // descriptor of the server, and reaped once it ended.
    const std::string program = clients + "/trelVaultAdmin.exe";
    const std::string record = m_env.NativePath() + "/client.txt";
    WriteFile(program, "#!/bin/sh\n{ echo \"$$\"; echo \"$#\"; echo \"$0\"; ls -l /proc/$$/fd; } > '" + record +
                           ".part'\nmv '" + record + ".part' '" + record + "'\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    Keys({"a"});
    ASSERT_TRUE(Eventually([&] { return !ReadFile(record).empty(); }));
    const std::string recorded = ReadFile(record);
    const pid_t client = static_cast<pid_t>(std::atoi(recorded.c_str()));
    EXPECT_EQ(recorded.substr(recorded.find('\n') + 1, 2 + program.size() + 1), "0\n" + program + "\n") << recorded;
    for (const char* held : {"socket:", "server.log", "vault.lock", "TREL_SERVER_MUTEX", "registry"})
        EXPECT_EQ(recorded.find(held), std::string::npos) << held << "\n" << recorded;
    EXPECT_TRUE(Eventually([&] { return ReadFile("/proc/" + std::to_string(client) + "/stat").empty(); }))
        << "the ended client is reaped: " << ReadFile("/proc/" + std::to_string(client) + "/stat");
    EXPECT_TRUE(Shows(DialogScreen(1))) << "the view stays";

    // A message box asked on a server thread (a registry write failing in
    // an admin request) is not shown: it is logged and the request answered
    // at once.
    const std::string lock = m_registry + ".lock";
    ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(trelFileSystem::FromNative(lock))));
    ASSERT_EQ(0u, trelFileSystem::CreateDirectory(trelFileSystem::FromNative(lock)));
    const size_t from = Log().size();
    const uint16_t adminPort = AdminPort();
    ASSERT_NE(adminPort, 0);
    EXPECT_EQ(trel_TestExchange(adminPort,
                                AdminFrame(u"admin", u"Pw-7h3!basalt", u"", 1041, trelVersion().GetBuildCode(), 1) +
                                    U32(1) + U32(0) + U32(1)),
              U32(1));
    EXPECT_TRUE(LogHas("Message box not shown (Error): ", from)) << Log().substr(from);
    ASSERT_EQ(0u, trelFileSystem::RemoveDirectory(trelFileSystem::FromNative(lock)));
    EXPECT_TRUE(Shows(DialogScreen(1)));
    ExpectRunning();

    Keys({"Escape"});
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_TRUE(Gone(pid));
}

// Start-up failures: each shows its text in a box over an empty screen and
// ends the program once answered, with the service program's exit status.
TEST_F(DesktopProgram, StartUpFailuresShowTheirTextAndEndWithTheirStatus)
{
    // No resource file: the loader's error and the path, before anything
    // starts (no server log).
    const std::string resFile = m_bin + "/lang/english/trelVaultRes.txt";
    const std::string resBytes = ReadFile(resFile);
    ASSERT_EQ(0u, trelFileSystem::DeleteFile(trelFileSystem::FromNative(resFile)));
    Start();
    {
        std::vector<std::string> lines = {"LoadLibrary failed on: 2:"};
        // The path is one word: cut where the line is full.
        for (std::string rest = "(" + resFile + ")"; !rest.empty(); rest.erase(0, 60))
            lines.push_back(rest.substr(0, 60));
        ASSERT_TRUE(Shows(MessageScreen(Screen(), "trelvault", lines, {"OK"})));
    }
    Keys({"Enter"});
    EXPECT_EQ(ExitStatus(), 1);
    EXPECT_FALSE(trelFileSystem::Exists(trelFileSystem::FromNative(m_vault + "/server.log")));
    SetResources(resBytes);

    // The key without "rootPath", then no key at all: the installation text.
    const std::vector<std::string> noRoot = {"No Trelwise server installation detected. Please select a",
                                             "data file directory."};
    ASSERT_EQ(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, trel_GetServerRegKey(), u"rootPath"), 0u);
    Start();
    ASSERT_TRUE(Shows(ErrorScreen(noRoot)));
    Keys({"Enter"});
    EXPECT_EQ(ExitStatus(), 1);
    ASSERT_EQ(trelRegistry::DeleteKey(HKEY_LOCAL_MACHINE, trel_GetServerRegKey()), 0u);
    Start();
    ASSERT_TRUE(Shows(ErrorScreen(noRoot)));
    Keys({"Enter"});
    EXPECT_EQ(ExitStatus(), 1);
    EXPECT_FALSE(trelFileSystem::Exists(trelFileSystem::FromNative(m_vault + "/server.log")));
    SetServerKey();

    // The network cannot be started (test hook): the server's text, exit 1.
    Start({"TREL_TEST_FAIL_START_NETWORK=1"});
    ASSERT_TRUE(Shows(ErrorScreen({"Unable to start Trelwise Sever."})));
    Keys({"Enter"});
    EXPECT_EQ(ExitStatus(), 1);
    EXPECT_EQ(Log().find("Server is running."), std::string::npos);

    // A vault written by a newer server: Init's text, exit 1, the version
    // file as it was.
    trel_SetVaultRoot(trelFileSystem::FromNative(m_vault) + u"\\");
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(m_vault + "/tvxrc")));
    ASSERT_TRUE(trelVaultVersion::WriteVaultVersion(2161832801u));
    const std::string version = ReadFile(m_vault + "/tvxrc/version.trel");
    Start();
    ASSERT_TRUE(Shows(ErrorScreen({"Vault data is newer than service. Data corruption is", "possible. Exiting."})));
    Keys({"Enter"});
    EXPECT_EQ(ExitStatus(), 1);
    EXPECT_EQ(ReadFile(m_vault + "/tvxrc/version.trel"), version);
    ASSERT_EQ(0u, trelFileSystem::DeleteFile(trelFileSystem::FromNative(m_vault + "/tvxrc/version.trel")));

    // The service program runs on the same registry: the single-instance
    // text, exit 3.
    pid_t serverd = -1;
    const size_t from = Log().size();
    {
        std::vector<std::string> argv = {TREL_SERVERD_PATH, "-d"};
        std::vector<char*> a;
        for (std::string& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = m_env.NativePath() + "/serverd.txt";
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(posix_spawn(&serverd, a[0], &actions, nullptr, a.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    const trelStopAtScopeEnd stop(serverd);
    ASSERT_TRUE(LogHas("Request Port listening for connections on PORT: ", from));
    Start();
    ASSERT_TRUE(Shows(ErrorScreen({"A Trelwise Server is already running.  Shutting down this", "one."})));
    Keys({"Enter"});
    EXPECT_EQ(ExitStatus(), 3);
}

// The README's command: the run script with --desktop makes the vault, its
// registry and its administrator beside it and starts the program on them.
TEST_F(DesktopProgram, TheRunCommandWithDesktopStartsItOnTheRunCommandsVault)
{
    const std::string here = m_env.NativePath() + "/walk";
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(here)));
    // Ports the system picks, so that no other program meets this one.
    WriteFile(here + "/designs.registry.reg",
              "[HKEY_LOCAL_MACHINE\\Software\\Marbleform\\Marbleform 2007\\Trelwise Workgroup\\Server]\n"
              "\"Admin Port\"=dword:00000000\n\"Data Port\"=dword:00000000\n\"Request Port\"=dword:00000000\n");
    StartCommand("cd '" + here +
                 "' && env TREL_REGISTRY_FILE= TREL_RUNTIME_DIR= TREL_SERVERD='" TREL_SERVERD_PATH
                 "' TREL_VAULT='" TREL_VAULT_PATH "' bash '" TREL_SOURCE_DIR "/scripts/run' --desktop designs");
    // The new administrator's password file is named in the view until a
    // key is pressed (the terminal's earlier lines are cleared away); a
    // path wider than the box is cut into pieces.
    const std::string passwordFile = here + "/designs.initial-admin-password";
    std::vector<std::string> lines{"Administrator \"admin\" created; its password is in"};
    for (size_t at = 0; at < passwordFile.size(); at += 60)
        lines.push_back(passwordFile.substr(at, 60));
    ASSERT_TRUE(Shows(MessageScreen(Screen(), "Trelwise Vault Server", lines, {"OK"})));
    Keys({"Enter"});
    ASSERT_TRUE(Shows(IconScreen()));
    Keys({"Enter"});
    m_vault = here + "/designs";
    ASSERT_TRUE(Shows(DialogScreen(0)));
    Keys({"Escape"});
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(ReadFile(passwordFile).size(), 17u);
    EXPECT_NE(Log().find("Shutdown all threads. Vault is stopped."), std::string::npos);
}

TEST_F(DesktopProgram, WithoutATerminalItSaysSoAndStartsNothing)
{
    const std::string err = m_env.NativePath() + "/stderr.txt";
    const std::string sh = "'" TREL_VAULT_PATH "' < /dev/null > /dev/null 2> '" + err + "'";
    EXPECT_EQ(trel_RunProcess({"/bin/sh", "-c", sh}), 1);
    EXPECT_EQ(ReadFile(err),
              "trelvault needs a terminal (standard input and output are not a terminal); trelserverd -d runs the "
              "server without one.\n");
    // A terminal whose type the system does not know.
    const std::string inTerminal = "'" TREL_VAULT_PATH "' 2> '" + err + "'";
    EXPECT_EQ(trel_RunProcess(
                  {"/bin/sh", "-c", "TERM=no-such-terminal script -qec \"" + inTerminal + "\" /dev/null < /dev/null"}),
              1);
    EXPECT_NE(ReadFile(err).find("the terminal type \"no-such-terminal\" is not known"), std::string::npos)
        << ReadFile(err);
    EXPECT_FALSE(trelFileSystem::Exists(trelFileSystem::FromNative(m_vault + "/server.log")));
}

} // namespace
