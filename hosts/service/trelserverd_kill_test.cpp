// The server program killed with SIGKILL while clients work on it, then
// started again on the same vault, round after round. A few clients check in
// documents of their own and shared ones (taking ownership first), download
// and take and release; at a random moment the server is killed. Each start
// that follows must bring back every check-in answered 0 before the kill,
// byte for byte, find nothing to repair in its structure check and leave no
// journal or backup behind.
//
// The randomness comes from one seed, printed with any failure; set
// TREL_KILL_SEED to run the same operations and kill delays again.
#include "foundation/XMLStore.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVaultRoot.h"
#include "foundation/trelVersion.h"
#include "datamgr/trelUserManager.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelCheckInInfo.h"
#include "records/trelDocRevInfo2.h"
#include "server/trelObjectManager.h"
#include "server/trelVaultVersion.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestVaultGenerator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace trelWire;

namespace {

constexpr int kRounds = 50;
constexpr int kClients = 3;
constexpr char16_t kOwnProject[] = u"prj001";
constexpr char16_t kRevision[] = u"A-01";

std::string ReadNative(const std::string& native)
{
    std::string bytes;
    if (trelFileSystem::ReadFile(trelFileSystem::FromNative(native), bytes) != 0)
        bytes.clear();
    return bytes;
}

// What the clients learnt, shared between them and the checks after a
// start. Own documents are checked in once each; a shared document may end
// with any content a client sent for it (the staging file is named by the
// document, so one client's upload may be checked in by another).
struct Outcome {
    std::mutex lock;
    std::map<std::u16string, std::string> own;                      // answered 0 and not yet looked at after a start
    std::vector<std::pair<std::u16string, std::string>> ownChecked; // looked at after a start
    struct Shared {
        std::u16string project;
        std::set<std::string> sent;
        bool answered = false;
    };
    std::map<std::u16string, Shared> shared;
};

// One client of the three ports: its user, its random source and the
// operations of the mix.
class MixClient {
public:
    MixClient(int index, uint32_t seed, uint16_t basePort, Outcome& outcome, const std::vector<std::u16string>& shared)
        : m_index(index), m_user(u"user" + trel_Utf8ToUtf16(std::to_string(index))), m_random(seed),
          m_dataPort(static_cast<uint16_t>(basePort + 1)), m_requestPort(static_cast<uint16_t>(basePort + 2)),
          m_outcome(outcome), m_shared(shared)
    {
    }
    const std::u16string& User() const { return m_user; }
    std::u16string Password() const { return m_user + u"-pw"; }

    // Runs the mix until stop is set.
    void Run(int round, const std::atomic<bool>& stop)
    {
        for (int n = 0; !stop.load(); ++n) {
            const int pick = static_cast<int>(m_random() % 100);
            if (pick < 40)
                CheckInOwn(round, n);
            else if (pick < 60)
                CheckInShared();
            else if (pick < 85)
                Download();
            else
                (void)Ownership(m_random() % 2 ? 8 : 7, Pick(m_shared));
        }
    }

    // A new document of this client's, stored under the first revision of
    // the vault's scheme, its ownership let go.
    bool CheckInNew(const std::u16string& document, const std::string& content)
    {
        return Upload(document, content) && CheckIn(document, kOwnProject);
    }

    // A raw-style request with a one-string body: its status, or -1 when no
    // whole answer came.
    int64_t Ownership(uint32_t code, const std::u16string& document)
    {
        const std::string reply = Request(code, ArchiveString(document));
        return reply.size() == 4 ? Reader(reply).U32() : -1;
    }

    // The document's latest revision over the data port: its bytes, or
    // false when no whole answer with status 0 came.
    bool Fetch(const std::u16string& document, std::string& content)
    {
        const std::string reply = trel_TestExchange(m_dataPort, U32(2001) + WideString(document) + AnsiString("") +
                                                                    AnsiString(trel_Utf16ToUtf8(m_user)));
        Reader r(reply);
        const uint32_t status = r.U32();
        (void)r.U32(); // modified
        (void)r.U32(); // created
        const uint32_t size = r.U32();
        if (r.Failed() || status != 0 || r.Left() != size)
            return false;
        content = r.Bytes(size);
        return true;
    }

private:
    template <typename T>
    const T& Pick(const std::vector<T>& from)
    {
        return from[m_random() % from.size()];
    }
    std::string Content(size_t most)
    {
        std::string bytes(1 + m_random() % most, '\0');
        for (char& c : bytes)
            c = static_cast<char>(m_random());
        return bytes;
    }
    // Request port: header, acknowledgement, body; everything after the
    // acknowledgement, or empty when the request was not accepted.
    std::string Request(uint32_t code, const std::string& body)
    {
        trelTestClient client(m_requestPort);
        if (!client.IsConnected() ||
            !client.Send(RequestHeader(m_user, Password(), u"", code, trelVersion().GetBuildCode(), 1)))
            return {};
        if (client.Receive(16) != U32(12) + U32(0) + U32(1) + U32(0))
            return {};
        if (!client.Send(body))
            return {};
        std::string reply = client.ReceiveAll();
        return client.SawClose() ? reply : std::string();
    }
    bool Upload(const std::u16string& document, const std::string& content)
    {
        const std::string reply = trel_TestExchange(
            m_dataPort, U32(2000) + WideString(document) + U32(static_cast<uint32_t>(content.size())) + content);
        return reply == U32(0);
    }
    // The check-in's answer: true only for a whole answer with status 0.
    bool CheckIn(const std::u16string& document, const std::u16string& project)
    {
        trelDocRevInfo2 revision;
        trelCheckInInfo record(document, kRevision, project, m_user, u"", 1400000000, 1300000000, &revision,
                               trelCheckInInfo::kCheckIn, 0, u"", true);
        XMLStore out(XMLStore::MODE_WRITE);
        if (!record.Write(out))
            return false;
        const std::string reply = Request(61, Message(out.GetContent()));
        Reader r(reply);
        const uint32_t length = r.U32();
        const uint32_t status = r.U32();
        return !r.Failed() && length + 4 == reply.size() && status == 0;
    }
    void CheckInOwn(int round, int n)
    {
        const std::u16string document = trel_Utf8ToUtf16("k" + std::to_string(m_index) + "r" + std::to_string(round) +
                                                         "n" + std::to_string(n) + ".pdf");
        const std::string content = Content(16000);
        if (!Upload(document, content) || !CheckIn(document, kOwnProject))
            return;
        std::lock_guard<std::mutex> hold(m_outcome.lock);
        m_outcome.own[document] = content;
    }
    void CheckInShared()
    {
        const std::u16string& document = Pick(m_shared);
        const int64_t taken = Ownership(8, document);
        if (taken != 0 && taken != 103) // 103: already this client's
            return;
        const std::string content = Content(4000);
        std::u16string project;
        {
            std::lock_guard<std::mutex> hold(m_outcome.lock);
            Outcome::Shared& entry = m_outcome.shared[document];
            entry.sent.insert(content);
            project = entry.project;
        }
        if (!Upload(document, content) || !CheckIn(document, project))
            return;
        std::lock_guard<std::mutex> hold(m_outcome.lock);
        m_outcome.shared[document].answered = true;
    }
    // A document the clients checked in: own ones must come back exactly,
    // shared ones as some content sent for them.
    void Download()
    {
        std::u16string document;
        std::string expected;
        {
            std::lock_guard<std::mutex> hold(m_outcome.lock);
            if (m_outcome.own.empty() || m_random() % 3 == 0) {
                document = Pick(m_shared);
            } else {
                auto it = m_outcome.own.begin();
                std::advance(it, static_cast<long>(m_random() % m_outcome.own.size()));
                document = it->first;
                expected = it->second;
            }
        }
        std::string content;
        if (!Fetch(document, content))
            return;
        if (!expected.empty()) {
            EXPECT_TRUE(content == expected) << trel_Utf16ToUtf8(document);
            return;
        }
        std::lock_guard<std::mutex> hold(m_outcome.lock);
        EXPECT_EQ(m_outcome.shared[document].sent.count(content), 1u) << trel_Utf16ToUtf8(document);
    }

    int m_index;
    std::u16string m_user;
    std::mt19937 m_random;
    uint16_t m_dataPort, m_requestPort;
    Outcome& m_outcome;
    const std::vector<std::u16string>& m_shared;
};

class ServerKillRounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_runtime = m_env.NativePath() + "/run";
        m_vault = m_env.NativePath() + "/vault";
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(m_vault)));
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(m_runtime)));
        ::setenv("TREL_REGISTRY_FILE", (m_env.NativePath() + "/registry.reg").c_str(), 1);
        ::setenv("TREL_RUNTIME_DIR", m_runtime.c_str(), 1);
        const trelString root = trelFileSystem::FromNative(m_vault) + u"\\";
        ASSERT_TRUE(trel_SetServerRegString(u"rootPath", root));
        trel_SetVaultRoot(root);
        // Ports of this test process alone, below the range the system
        // hands out to outgoing connections and apart from the other tests
        // of the program.
        m_nBasePort = 20000 + static_cast<uint32_t>(getpid() % 4000) * 3;
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Admin Port", m_nBasePort));
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Data Port", m_nBasePort + 1));
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Request Port", m_nBasePort + 2));
        // Every start runs the structure check; uploads need no free space
        // to spare.
        ASSERT_TRUE(trel_SetServerRegString(trelValidationDecision::kValidateVault, u"TRUE"));
        ASSERT_TRUE(trel_SetServerRegString(trelValidationDecision::kValidateEveryStartup, u"TRUE"));
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Upload Free Space Reserve", 0));
        // The structure check's repairs are logged at the detail levels.
        ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Log Message Types", 0x1007D));

        trelTestVaultShape shape;
        shape.seed = 5;
        shape.documents = 10;
        shape.topProjects = 2;
        shape.subProjects = 0;
        shape.subProjectDepth = 0;
        m_model = trel_MakeTestVaultModel(shape);
        ASSERT_TRUE(trel_WriteTestVault(m_model, root));
        ASSERT_TRUE(
            trel_WriteTestFile(root + u"tvxrc\\globals.trel",
                               trel_TableFileBytes("#D2\t2\r\nUSE_LATEST_FOLDER\t1\r\nCHECKIN_REV_PROPERTIES\t1\r\n")));
        // prj001 is under access control (a project without it keeps its
        // documents in a folder of its own, outside revision management):
        // every client may write.
        std::vector<std::vector<trelString>> writers;
        for (int c = 0; c < kClients; ++c)
            writers.push_back({u"user" + trel_Utf8ToUtf16(std::to_string(c)), u"U", u"+"});
        ASSERT_TRUE(trel_WriteTestFile(root + u"projects\\prj001\\tvxrc\\attributes.trel",
                                       trel_TestTableBytes({{u"Project prj001"}, {u""}, {u"1"}, {u""}}, 1, 2)));
        ASSERT_TRUE(
            trel_WriteTestFile(root + u"projects\\prj001\\tvxrc\\access_write.trel", trel_TestTableBytes(writers, 3)));
        ASSERT_TRUE(
            trel_WriteTestFile(root + u"projects\\prj001\\tvxrc\\access_read.trel", trel_TestTableBytes(writers, 3)));
        trelUserManager users;
        ASSERT_TRUE(users.Load());
        for (int c = 0; c < kClients; ++c) {
            const std::u16string user = u"user" + trel_Utf8ToUtf16(std::to_string(c));
            ASSERT_EQ(users.AddUser(user).GetCode(), 0);
            ASSERT_EQ(users.SetPassword(user, user + u"-pw").GetCode(), 0);
        }
        m_shared = {u"shared0.pdf", u"shared1.pdf"};
    }
    void TearDown() override
    {
        if (m_server > 0) {
            kill(m_server, SIGKILL);
            waitpid(m_server, nullptr, 0);
        }
    }

    // Starts the server and waits until it listens; the start's part of
    // the log.
    std::string Start()
    {
        // Each start writes a log of its own: the last one is kept aside.
        const trelString logFile = trelFileSystem::FromNative(m_vault + "/server.log");
        if (trelFileSystem::Exists(logFile)) {
            EXPECT_EQ(trelFileSystem::Move(logFile, logFile + u".previous", true), 0u);
        }
        std::string path = TREL_SERVERD_PATH, debug = "-d";
        char* argv[] = {path.data(), debug.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = m_env.NativePath() + "/out.txt";
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        EXPECT_EQ(posix_spawn(&m_server, argv[0], &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        const std::string listening =
            "Request Port listening for connections on PORT: " + std::to_string(m_nBasePort + 2);
        for (int i = 0; i < 6000; ++i) {
            std::string log = ReadNative(m_vault + "/server.log");
            if (log.find(listening) != std::string::npos)
                return log;
            int status = 0;
            if (waitpid(m_server, &status, WNOHANG) == m_server) {
                m_server = -1;
                ADD_FAILURE() << "the server ended while starting:\n" << log;
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the server did not start";
        return {};
    }
    // The clients are told to stop once the signal is sent.
    void Kill(std::atomic<bool>& stop)
    {
        ASSERT_EQ(kill(m_server, SIGKILL), 0);
        stop = true;
        int status = 0;
        ASSERT_EQ(waitpid(m_server, &status, 0), m_server);
        m_server = -1;
    }

    // What every start after a kill must show: its structure check repaired
    // nothing, the recovery left no journal, and the check-ins answered 0
    // are there.
    void CheckStart(const std::string& log, bool everything)
    {
        const size_t a = log.find("Start: Validating vault folder and file structure.");
        const size_t b = log.find("End: Validating vault folder and file structure.", a);
        ASSERT_NE(a, std::string::npos) << log;
        ASSERT_NE(b, std::string::npos) << log;
        const std::string check = log.substr(a, b - a);
        for (const char* repair : {"Created Directory", "Moved offending file", "Need to fix whereused", "ould not"})
            EXPECT_EQ(check.find(repair), std::string::npos) << check;
        std::vector<trelFileInfo> left;
        const trelString journals = trelFileSystem::FromNative(m_vault) + u"\\_temp\\_transactions";
        if (trelFileSystem::Exists(journals)) {
            ASSERT_EQ(trelFileSystem::ListDirectory(journals, left), 0u);
            EXPECT_TRUE(left.empty()) << trel_Utf16ToUtf8(left.front().name);
        }

        MixClient client(0, 0, static_cast<uint16_t>(m_nBasePort), m_outcome, m_shared);
        std::lock_guard<std::mutex> hold(m_outcome.lock);
        for (auto& [document, content] : m_outcome.own)
            m_outcome.ownChecked.emplace_back(document, content);
        m_outcome.own.clear();
        const size_t first = everything ? 0 : m_nChecked;
        for (size_t i = first; i < m_outcome.ownChecked.size(); ++i) {
            const auto& [document, content] = m_outcome.ownChecked[i];
            SCOPED_TRACE(trel_Utf16ToUtf8(document));
            std::string fetched;
            EXPECT_TRUE(client.Fetch(document, fetched));
            EXPECT_TRUE(fetched == content);
            trelString folder = document;
            folder[folder.rfind(u'.')] = u'_';
            std::string table = trel_ReadTestFile(trelFileSystem::FromNative(m_vault) + u"\\projects\\" + kOwnProject +
                                                  u"\\" + folder + u"\\revisions.trel");
            std::string text;
            for (size_t k = 2; k + 1 < table.size(); k += 2)
                text.push_back(table[k]);
            EXPECT_NE(text.find("\r\n" + trel_Utf16ToUtf8(kRevision) + "\t"), std::string::npos) << text;
        }
        m_nChecked = m_outcome.ownChecked.size();
        for (auto& [document, entry] : m_outcome.shared) {
            if (!entry.answered)
                continue;
            SCOPED_TRACE(trel_Utf16ToUtf8(document));
            std::string fetched;
            EXPECT_TRUE(client.Fetch(document, fetched));
            EXPECT_EQ(entry.sent.count(fetched), 1u);
        }
    }

    trelTempFolder m_env;
    std::string m_runtime, m_vault;
    uint32_t m_nBasePort = 0;
    pid_t m_server = -1;
    trelTestVaultModel m_model;
    Outcome m_outcome;
    std::vector<std::u16string> m_shared;
    size_t m_nChecked = 0;
};

} // namespace

TEST_F(ServerKillRounds, EveryCheckInAnsweredBeforeAKillIsThereAfterTheNextStartWithNothingToRepair)
{
    uint32_t seed = std::random_device{}();
    if (const char* fixed = std::getenv("TREL_KILL_SEED"))
        seed = static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10));
    SCOPED_TRACE("TREL_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);

    // The first start makes the vault's missing folders; after it nothing
    // is repaired any more.
    ASSERT_FALSE(Start().empty());
    {
        MixClient first(0, seed, static_cast<uint16_t>(m_nBasePort), m_outcome, m_shared);
        for (const std::u16string& document : m_shared) {
            const std::string content = "first content of " + trel_Utf16ToUtf8(document);
            ASSERT_TRUE(first.CheckInNew(document, content));
            Outcome::Shared& entry = m_outcome.shared[document];
            entry.project = kOwnProject;
            entry.sent.insert(content);
            entry.answered = true;
        }
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<bool> stop{false};
        std::vector<std::unique_ptr<MixClient>> clients;
        std::vector<std::thread> threads;
        for (int c = 0; c < kClients; ++c)
            clients.push_back(std::make_unique<MixClient>(c, static_cast<uint32_t>(random()),
                                                          static_cast<uint16_t>(m_nBasePort), m_outcome, m_shared));
        // A kill may leave a shared document owned: its owner lets it go.
        for (auto& client : clients)
            for (const std::u16string& document : m_shared)
                (void)client->Ownership(7, document);
        for (auto& client : clients)
            threads.emplace_back([&, c = client.get()] { c->Run(round, stop); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 800));
        Kill(stop);
        for (std::thread& t : threads)
            t.join();
        const std::string log = Start();
        ASSERT_FALSE(log.empty());
        CheckStart(log, round + 1 == kRounds);
        if (HasFailure())
            break;
    }
    // Stopped as its users stop it, the vault keeps no temporary file,
    // backup or journal.
    ASSERT_EQ(kill(m_server, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(m_server, &status, 0), m_server);
    m_server = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const trelFolderSnapshot vault = trelFolderSnapshot::Take(trelFileSystem::FromNative(m_vault));
    for (const auto& [path, entry] : vault.Entries()) {
        const std::string name = trel_Utf16ToUtf8(path);
        EXPECT_EQ(name.find(".trel~"), std::string::npos) << name;
        EXPECT_EQ(name.find("_transactions\\"), std::string::npos) << name;
    }
    std::lock_guard<std::mutex> hold(m_outcome.lock);
    RecordProperty("own_check_ins", static_cast<int>(m_outcome.ownChecked.size()));
}
