// The request port over real loopback sockets: admission, acknowledgement,
// the handlers that exist, and the pool under load.
#include "foundation/trelTransactionRecovery.h"
#include "foundation/trelVaultChangeHold.h"
#include "foundation/trelVersion.h"
#include "network/trelRequestPortWorker.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "network/trelListenSocket.h"

// The race detector's build (the compilers say so in different ways).
#if defined(__SANITIZE_THREAD__)
#define TREL_UNDER_RACE_DETECTOR 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TREL_UNDER_RACE_DETECTOR 1
#endif
#endif
#ifndef TREL_UNDER_RACE_DETECTOR
#define TREL_UNDER_RACE_DETECTOR 0
#endif

using namespace std::string_literals;

using namespace trelWire;

namespace {

const uint32_t kBuild = trelVersion().GetBuildCode();

std::string Ack(uint32_t code)
{
    return U32(12) + U32(code) + U32(1) + U32(0);
}

std::string Header(uint32_t code, uint32_t build = kBuild, uint32_t clientType = 1, std::u16string_view user = u"ann",
                   std::u16string_view password = u"pw")
{
    return RequestHeader(user, password, u"proj", code, build, clientType);
}

std::string Exchange(uint16_t port, std::string_view bytes, bool* closed = nullptr)
{
    return trel_TestExchange(port, bytes, closed);
}

// A file call on a path that names "fault-here" faults as a wild pointer
// would, on the thread that makes it. (The sanitizers would stop the store
// before the hardware sees it.)
int* volatile g_faultTarget = nullptr;

__attribute__((noinline, no_sanitize("address", "undefined"))) void FaultOnMarkedPath(trelFsCall, trelStringView path,
                                                                                      trelStringView, void*)
{
    if (path.find(u"fault-here") != trelStringView::npos)
        *g_faultTarget = 1;
}

struct FaultObserverScope {
    FaultObserverScope() { trel_FaultSetObserver(&FaultOnMarkedPath, nullptr); }
    ~FaultObserverScope() { trel_FaultSetObserver(nullptr, nullptr); }
};

size_t OpenDescriptors()
{
    std::vector<trelFileInfo> entries;
    EXPECT_EQ(0u, trelFileSystem::ListDirectory(trelFileSystem::FromNative("/proc/self/fd"), entries));
    return entries.size();
}

// Whether the log holds the line of a request of the code that ended on a
// body it could not read.
bool EndedUnread(const std::string& log, int32_t code)
{
    const std::string kind = "trelRequestHandler::ProcessRequest (CArchiveException) Error: ";
    const std::string end = ", Request: " + std::to_string(code) + "\r";
    for (size_t at = log.find(kind); at != std::string::npos; at = log.find(kind, at + 1)) {
        const size_t line = log.find('\n', at);
        if (log.substr(at, line - at).find(end) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(trelRequestPortWorker, AcknowledgementBytesAsTheClientsReadThem)
{
    trelTestPorts ports(2, 1, false);
    // Before start-up finished every request but 118 gets 900, alone.
    bool closed = false;
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(5), &closed), "\x0C\0\0\0\x84\x03\0\0\x01\0\0\0\0\0\0\0"s);
    EXPECT_TRUE(closed);
}

TEST(trelRequestPortWorker, AdmissionTable)
{
    trelServerLogScope log;
    trelTestPorts ports(3);
    const uint32_t newer = kBuild + 10000000u;
    struct Case {
        const char* what;
        std::string header;
        uint32_t status;
    } cases[] = {
        {"client build 0 is major version 0", Header(5, 0), 42},
        {"newer major version", Header(5, newer), 43},
        {"client type 0", Header(5, kBuild, 0), 14},
        {"old client with type 0: the version first", Header(5, 0, 0), 42},
        {"unknown user", Header(5), 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool closed = false;
        EXPECT_EQ(Exchange(ports.RequestPort(), c.header, &closed), Ack(c.status));
        EXPECT_TRUE(closed);
    }
}

TEST(trelRequestPortWorker, LockedVaultRefusesEvenTheStartUpQuery)
{
    trelTestPorts ports(2);
    ASSERT_TRUE(ports.Om().LockVault());
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(118)), Ack(10));
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(29)), Ack(10));
}

TEST(trelRequestPortWorker, StartUpQueryIsServedBeforeStartUpFinished)
{
    trelTestPorts ports(2, 1, false);
    ports.Om().SetStartupStatus(false, 0, 100, 45, 7);
    bool closed = false;
    std::string reply = Exchange(ports.RequestPort(), Header(118, kBuild, 1, u"nobody", u"wrong"), &closed);
    EXPECT_EQ(reply, Ack(0) + U32(0) + U32(0) + U32(0) + U32(100) + U32(45) + U32(7));
    EXPECT_TRUE(closed);
}

TEST(trelRequestPortWorker, HeadersThatCannotBeReceivedAre48)
{
    trelTestPorts ports(2);
    // Announced lengths of 0 and of 64 KiB + 1: refused before anything is
    // read or reserved.
    EXPECT_EQ(Exchange(ports.RequestPort(), U32(0)), Ack(48));
    EXPECT_EQ(Exchange(ports.RequestPort(), U32(65537) + std::string(16, 'x')), Ack(48));
    // A connection closed before the header.
    EXPECT_EQ(trel_TestExchange(ports.RequestPort(), "", nullptr, true), Ack(48));
    // Silence: the 5-second receive time-out ends the wait.
    EXPECT_EQ(Exchange(ports.RequestPort(), ""), Ack(48));
}

TEST(trelRequestPortWorker, SettingsAndUserNamesSkipAuthentication)
{
    trelTestPorts ports(2);
    trelTestClient client(ports.RequestPort());
    ASSERT_TRUE(client.Send(Header(29, kBuild, 1, u"nobody", u"wrong")));
    EXPECT_EQ(client.Receive(16), Ack(0));
    ASSERT_TRUE(client.Send(Message(U32(29))));
    std::string reply = client.ReceiveAll();
    Reader r(reply);
    uint32_t length = r.U32();
    EXPECT_EQ(length, r.Left());
    EXPECT_EQ(r.U32(), 0u); // error 0
    EXPECT_EQ(r.StoreString(), u"");
    EXPECT_EQ(r.U32(), 1u); // the settings follow
    EXPECT_TRUE(client.SawClose());
}

TEST(trelRequestPortWorker, SixtyFourConcurrentClientsOnAPoolOfTenEachGetOneAnswer)
{
    trelServerLogScope log;
    size_t descriptorsBefore = OpenDescriptors();
    uint16_t port = 0;
    {
        trelTestPorts ports(10, 1, false);
        port = ports.RequestPort();
        constexpr int kClients = 64;
        std::vector<std::unique_ptr<trelTestClient>> clients(kClients);
        std::vector<std::string> replies(kClients);
        // One byte per client: std::vector<bool> packs eight clients into a
        // byte, and the threads writing neighbouring bits would race.
        std::vector<char> closed(kClients);
        // Every client connects and stays silent until all have connected,
        // so that most of them hold a worker: the pool has had to grow. Then
        // each sends its header at once (a connection silent for longer
        // than the receive time-out would be closed).
        std::latch allConnected(kClients);
        std::vector<std::thread> talkers;
        for (int i = 0; i < kClients; ++i)
            talkers.emplace_back([&, i] {
                clients[i] = std::make_unique<trelTestClient>(port, 30000);
                allConnected.arrive_and_wait();
                clients[i]->Send(Header(118));
                replies[i] = clients[i]->ReceiveAll();
                closed[i] = clients[i]->SawClose();
            });
        for (auto& t : talkers)
            t.join();
        const std::string expected = Ack(0) + U32(0) + U32(0) + U32(0) + U32(100) + U32(0) + U32(0);
        for (int i = 0; i < kClients; ++i) {
            EXPECT_EQ(replies[i], expected) << "client " << i;
            EXPECT_TRUE(closed[i]) << "client " << i;
        }
        EXPECT_GT(ports.Request().GetWorkerCount(), 10);
        EXPECT_TRUE(log.Contains("trelRequestPortManager::GetOpenThread() -- Created new request port thread 11."));
        clients.clear();
    }
    // The port binds again and nothing is left open.
    trelSocket again;
    uint16_t bound = 0;
    EXPECT_EQ(trel_OpenListenSocket(port, again, bound).failedStep, trelListenResult::kNone);
    again.Close();
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

TEST(trelRequestPortWorker, AuthenticationAndTheExclusiveUser)
{
    trelTestPorts ports(2);
    ports.AddUser(u"ann", u"pw");
    ports.AddUser(u"bob", u"pw2");
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(115, kBuild, 1, u"ann", u"wrong")), Ack(30));
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(115, kBuild, 1, u"nobody", u"pw")), Ack(23));
    int32_t changed = 0;
    ports.Om().GetLastChangeTime(changed);
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(115)), Ack(0) + U32(0) + U32(static_cast<uint32_t>(changed)));
    ASSERT_TRUE(ports.Om().SetExclusiveUser(u"BOB"));
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(115)), Ack(10));
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(115, kBuild, 1, u"bob", u"pw2")).substr(0, 16), Ack(0));
}

// While a journal left pending holds the vault's changes until the next
// start, every row that changes the vault is refused at admission with 10
// (before its body is read), and the others are served; the log says why
// once. The start's recovery releases the hold.
TEST(trelRequestPortWorker, RowsThatChangeTheVaultAre10WhileItsChangesAreHeld)
{
    trelServerLogScope log;
    trelTestPorts ports(2);
    ports.AddUser(u"ann", u"pw");
    const trelString root = ports.Vault().Root();
    trel_HoldVaultChanges(root, root + u"_temp\\_transactions\\trelJournal_1_000001");
    trel_HoldVaultChanges(root, root + u"_temp\\_transactions\\trelJournal_1_000002");
    int changing = 0;
    for (const trelRequestPortWorker::Code& row : trelRequestPortWorker::Codes()) {
        if (row.effect != trelRequestPortWorker::Effect::kChangesVault)
            continue;
        ++changing;
        bool closed = false;
        EXPECT_EQ(Exchange(ports.RequestPort(), Header(static_cast<uint32_t>(row.code)), &closed), Ack(10))
            << "code " << row.code;
        EXPECT_TRUE(closed);
    }
    EXPECT_GT(changing, 20);
    int32_t changed = 0;
    ports.Om().GetLastChangeTime(changed);
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(115)), Ack(0) + U32(0) + U32(static_cast<uint32_t>(changed)));
    EXPECT_EQ(log.Count("Changes of the vault are refused until the next start"), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("trelJournal_1_000001"));

    ASSERT_EQ(trel_RecoverTransactions(root), 0);
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(17)).substr(0, 16), Ack(0)) << "admitted again";
}

TEST(trelRequestPortWorker, GapsAndCodesOutOfRangeAreAcknowledgedAndClosed)
{
    trelServerLogScope log;
    trelTestPorts ports(2);
    ports.AddUser(u"ann", u"pw");
    for (uint32_t code : {2u, 200u}) {
        bool closed = false;
        EXPECT_EQ(Exchange(ports.RequestPort(), Header(code), &closed), Ack(0));
        EXPECT_TRUE(closed);
    }
    EXPECT_TRUE(log.Contains("trelRequestPortWorker() Unknown request: 2."));
    EXPECT_TRUE(log.Contains("trelRequestPortWorker() Unknown request: 200."));
}

// Every row of the code table against its handler, from the header and
// what follows it before the client shuts its side:
// - a raw body row gets nothing: its handler finds the end of the data, and
//   the request is logged as a short body and closed unanswered;
// - a record row gets a message announced one byte over the row's limit:
//   the handler's read refuses it, logged with that limit, unanswered;
// - a row that reads nothing is served from the header alone.
// A read of another kind than the row gives is logged as a fault of the
// table. Each code comes from a loopback address of its own, so that no
// line is held back as a repeat of another code's.
TEST(trelRequestPortWorker, EveryRowsBodyRuleIsWhatItsHandlerReads)
{
    using Body = trelRequestPortWorker::Body;
    trelServerLogScope log;
    trelTestPorts ports(2);
    ports.AddUser(u"ann", u"pw");
    for (const trelRequestPortWorker::Code& row : trelRequestPortWorker::Codes()) {
        SCOPED_TRACE(row.code);
        const std::string source = "127.0.3." + std::to_string(row.code);
        trelTestClient client(ports.RequestPort(), 10000, source.c_str());
        ASSERT_TRUE(client.Send(Header(static_cast<uint32_t>(row.code))));
        const uint32_t overLimit = static_cast<uint32_t>(row.bodyLimit) + 1;
        if (row.body == Body::kRecord) {
            ASSERT_TRUE(client.Send(U32(overLimit)));
        }
        client.ShutdownSend();
        const std::string reply = client.ReceiveAll();
        EXPECT_TRUE(client.SawClose());
        EXPECT_EQ(reply.substr(0, 16), Ack(0));
        const bool unread = EndedUnread(log.Text(), row.code);
        const bool refused = log.Contains("request " + std::to_string(row.code) + " of user ann from " + source +
                                          " announced a body of " + std::to_string(overLimit) +
                                          " bytes, over its limit of " + std::to_string(row.bodyLimit) + " bytes");
        EXPECT_EQ(unread, row.body == Body::kRaw);
        EXPECT_EQ(refused, row.body == Body::kRecord);
        if (row.body != Body::kNone) {
            EXPECT_EQ(reply.size(), 16u);
        }
    }
    EXPECT_FALSE(log.Contains("its row in the code table"));
}

// 86 tells whether a path is a folder: an administrator hears the answer,
// anyone else 0 for every path, so that the server's file system cannot be
// probed.
TEST(trelRequestPortWorker, FolderQueryAnswersAdministratorsOnly)
{
    trelTestPorts ports(2);
    ports.AddUser(u"Ada", u"pw3", true);
    ports.AddUser(u"ann", u"pw");
    auto ask = [&](std::u16string_view user, std::u16string_view password, const trelString& path) {
        trelTestClient client(ports.RequestPort());
        client.Send(Header(86, kBuild, 1, user, password));
        EXPECT_EQ(client.Receive(16), Ack(0));
        client.Send(Message(U32(86) + StoreString(path)));
        return client.ReceiveAll();
    };
    const std::string yes = Message(U32(0) + StoreString(u"") + U32(1));
    const std::string no = Message(U32(0) + StoreString(u"") + U32(0));
    EXPECT_EQ(ask(u"ADA", u"pw3", ports.Vault().Root()), yes);
    EXPECT_EQ(ask(u"ada", u"pw3", u"\\etc"), yes);
    EXPECT_EQ(ask(u"Ada", u"pw3", ports.Vault().Sub(u"missing")), no);
    for (const char16_t* path : {u"\\etc", u"\\root", u"\\proc\\1", u"/etc"})
        EXPECT_EQ(ask(u"ann", u"pw", path), no) << trel_Utf16ToUtf8(path);
    EXPECT_EQ(ask(u"ann", u"pw", ports.Vault().Root()), no);
}

// A hardware fault while a request is served is caught on its worker: the
// report names the request, the connection is closed without an answer,
// and the pool goes on serving, a second fault caught as the first was.
TEST(trelRequestPortWorker, AFaultInARequestIsReportedAndThePoolGoesOn)
{
#if TREL_UNDER_RACE_DETECTOR
    GTEST_SKIP() << "the race detector cannot follow a real fault signal";
#endif
    trelServerLogScope log;
    trelTestPorts ports(1);
    ports.AddUser(u"Ada", u"pw3", true);
    // 86 looks at the path it is given, on the worker's thread.
    auto ask = [&](const trelString& path, bool* closed) {
        trelTestClient client(ports.RequestPort());
        client.Send(Header(86, kBuild, 1, u"Ada", u"pw3"));
        EXPECT_EQ(client.Receive(16), Ack(0));
        client.Send(Message(U32(86) + StoreString(path)));
        std::string reply = client.ReceiveAll();
        *closed = client.SawClose();
        return reply;
    };
    FaultObserverScope faults;
    for (int round = 0; round < 2; ++round) {
        bool closed = false;
        EXPECT_EQ(ask(ports.Vault().Sub(u"fault-here"), &closed), "") << "round " << round;
        EXPECT_TRUE(closed) << "round " << round;
    }
    bool closed = false;
    EXPECT_EQ(ask(ports.Vault().Root(), &closed), Message(U32(0) + StoreString(u"") + U32(1)));
    EXPECT_EQ(log.Count("Optional Header Info: trelRequestPortWorker(): REQ: 86  PROJECT: proj  User: Ada"), 2u);
    EXPECT_EQ(log.Count("Exception: EXCEPTION_ACCESS_VIOLATION"), 2u);
    EXPECT_EQ(log.Count("trelRequestHandler::ProcessRequest(trelSEHException) caught. Data is in stack.log"), 2u);
}

TEST(trelRequestPortWorker, RawHandlers)
{
    trelServerLogScope log;
    trelTestPorts ports(2);
    ports.AddUser(u"Ann", u"pw", true);
    ports.AddUser(u"bob", u"pw2");
    bool closed = false;
    // 10: a ping, logged, nothing answered after the acknowledgement.
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(10), &closed), Ack(0));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(log.Contains("Ping received."));
    // 9, 15, 49: nothing read, nothing answered.
    for (uint32_t code : {9u, 15u, 49u})
        EXPECT_EQ(Exchange(ports.RequestPort(), Header(code)), Ack(0));
    // 46: administrator or not.
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(46)), Ack(0) + U32(0) + U32(1));
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(46, kBuild, 1, u"bob", u"pw2")), Ack(0) + U32(0) + U32(0));
    // 120: the name as the user list stores it.
    EXPECT_EQ(Exchange(ports.RequestPort(), Header(120)), Ack(0) + U32(0) + ArchiveString(u"Ann"));
    // 1: the server's time, alone.
    std::string reply = Exchange(ports.RequestPort(), Header(1));
    ASSERT_EQ(reply.size(), 20u);
    Reader r(std::string_view(reply).substr(16));
    EXPECT_GT(r.U32(), 1600000000u);
}

TEST(trelRequestPortWorker, RecordHandlers)
{
    trelTestPorts ports(2);
    ports.AddUser(u"ann", u"pw");
    auto ask = [&](uint32_t code, const std::string& record) {
        trelTestClient client(ports.RequestPort());
        client.Send(Header(code));
        EXPECT_EQ(client.Receive(16), Ack(0));
        client.Send(Message(record));
        return client.ReceiveAll();
    };
    // 81: mode 1; 80: changes nothing and answers 0.
    EXPECT_EQ(ask(81, U32(81)), Message(U32(0) + StoreString(u"") + U32(1)));
    EXPECT_EQ(ask(80, U32(80) + U32(0)), Message(U32(0) + StoreString(u"")));
    EXPECT_EQ(ask(81, U32(81)), Message(U32(0) + StoreString(u"") + U32(1)));
    // 74: the groups (none).
    EXPECT_EQ(ask(74, U32(74)), Message(U32(0) + StoreString(u"") + U32(0)));
}

TEST(trelRequestPortWorker, CreatedTimesAnswer1WhenSavedAnd0WhenTheTableCannotBeWritten)
{
    trelServerLogScope log;
    trelTestPorts ports(2);
    ports.AddUser(u"ann", u"pw");
    auto ask = [&](std::u16string_view name, uint32_t time) {
        trelTestClient client(ports.RequestPort());
        client.Send(Header(72));
        EXPECT_EQ(client.Receive(16), Ack(0));
        client.Send(Message(U32(72) + U32(1) + StoreString(name) + U32(1) + StoreString(u"Cfg") + U32(time)));
        return client.ReceiveAll();
    };
    // The reply's error is 1 for success and 0 for a failure.
    EXPECT_EQ(ask(u"a.mbfprt", 100), Message(U32(1) + StoreString(u"") + U32(0)));
    {
        trelFaultScope faults;
        faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*forward_doc_info.trel");
        EXPECT_EQ(ask(u"a.mbfprt", 200), Message(U32(0) + StoreString(u"") + U32(0)));
        EXPECT_EQ(ask(u"b.mbfprt", 300), Message(U32(0) + StoreString(u"") + U32(0)));
    }
    trelCreatedTimeManager* times = ports.Om().GetCreatedTimeManager();
    EXPECT_EQ(times->GetCreatedTime(u"a.mbfprt"), 100);
    EXPECT_EQ(times->GetCreatedTime(u"b.mbfprt"), -1);
}
