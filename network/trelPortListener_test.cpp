// The listeners under many clients: the accept queue, the pools shrinking
// back after a burst, and a process out of descriptors.
#include "network/trelListenSocket.h"
#include "network/trelSocketIo.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace trelWire;
using namespace std::chrono_literals;

namespace {

size_t EntriesOf(const char* folder)
{
    std::vector<trelFileInfo> entries;
    EXPECT_EQ(0u, trelFileSystem::ListDirectory(trelFileSystem::FromNative(folder), entries));
    return entries.size();
}

size_t Threads()
{
    return EntriesOf("/proc/self/task");
}

// Waits (up to a minute, for a loaded machine) until the condition holds;
// the caller asserts it afterwards.
template <typename Condition>
void WaitUntil(Condition condition, std::chrono::seconds bound = 60s)
{
    for (auto end = std::chrono::steady_clock::now() + bound; !condition() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
}

// n clients that start connecting to the port at the same moment.
struct Burst {
    std::vector<trelSocket> clients;
    std::vector<std::chrono::milliseconds> waits; // from connect to established
    std::vector<uint32_t> retransmissions;        // SYNs sent again among them
    size_t connected = 0;
};

Burst ConnectAtOnce(uint16_t port, size_t n)
{
    Burst burst;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<std::chrono::steady_clock::time_point> started;
    for (size_t i = 0; i < n; ++i) {
        trelSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        started.push_back(std::chrono::steady_clock::now());
        int rc = ::connect(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        EXPECT_TRUE(rc == 0 || errno == EINPROGRESS) << errno;
        burst.clients.push_back(std::move(s));
    }
    burst.waits.assign(n, std::chrono::milliseconds::max());
    // A dropped SYN is sent again after a second at the earliest; ten
    // seconds leave room for that, so that every client gets through.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (burst.connected < n && std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> waiting;
        std::vector<size_t> which;
        for (size_t i = 0; i < n; ++i)
            if (burst.waits[i] == std::chrono::milliseconds::max()) {
                waiting.push_back(pollfd{burst.clients[i].Get(), POLLOUT, 0});
                which.push_back(i);
            }
        if (::poll(waiting.data(), waiting.size(), 100) <= 0)
            continue;
        const auto now = std::chrono::steady_clock::now();
        for (size_t k = 0; k < waiting.size(); ++k)
            if (waiting[k].revents != 0) {
                burst.waits[which[k]] = std::chrono::duration_cast<std::chrono::milliseconds>(now - started[which[k]]);
                ++burst.connected;
            }
    }
    for (const trelSocket& s : burst.clients) {
        tcp_info info{};
        socklen_t length = sizeof info;
        EXPECT_EQ(::getsockopt(s.Get(), IPPROTO_TCP, TCP_INFO, &info, &length), 0);
        burst.retransmissions.push_back(info.tcpi_total_retrans);
    }
    return burst;
}

// Ends the connection with a reset, as a client that vanishes does.
void Cut(trelTestClient& client)
{
    linger abort{1, 0};
    ::setsockopt(client.Descriptor(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    client.Close();
}

// The verdict is the kernel's own count of SYNs sent again: a client whose
// SYN found the queue full waits a second or more for its retry, and the
// count says so whatever the scheduling. The waits themselves are only
// recorded: on a crowded machine the test's own thread can be held back for
// longer than a retry takes (seen at a load of 57 on 8 cores), so no bound on
// them could tell the two apart reliably.
void ExpectNoneWaitedForASynRetry(const Burst& burst, const std::string& port)
{
    EXPECT_EQ(burst.connected, burst.clients.size());
    std::chrono::milliseconds longest{0};
    for (size_t i = 0; i < burst.clients.size(); ++i) {
        EXPECT_EQ(burst.retransmissions[i], 0u) << "client " << i << " had its SYN dropped and waited for a retry";
        longest = std::max(longest, burst.waits[i]);
    }
    ::testing::Test::RecordProperty("longest_connect_wait_ms_" + port, static_cast<int>(longest.count()));
}

} // namespace

TEST(trelPortListener, ListenSocketsTakeTheSystemsLongestAcceptQueue)
{
    // The kernel's limit, read in one read as its settings must be.
    trelFile setting;
    char limit[32] = {};
    size_t got = 0;
    ASSERT_EQ(0u, setting.Open(trelFileSystem::FromNative("/proc/sys/net/core/somaxconn"), trelFile::ModeRead));
    ASSERT_EQ(0u, setting.Read(limit, sizeof limit - 1, &got));
    EXPECT_EQ(trel_SocketMaxListenBacklog(), std::atoi(limit));
    ASSERT_GE(trel_SocketMaxListenBacklog(), 64);

    trelSocket listener;
    uint16_t port = 0;
    ASSERT_EQ(trel_OpenListenSocket(0, listener, port).failedStep, trelListenResult::kNone);
    EXPECT_EQ(trel_SocketListenBacklog(listener.Get()), trel_SocketMaxListenBacklog());
    // Nobody accepts: the queue alone holds 64 clients connecting at once.
    Burst burst = ConnectAtOnce(port, 64);
    ExpectNoneWaitedForASynRetry(burst, "unaccepted");
}

TEST(trelPortListener, SixtyFourClientsAtOnceGetThroughWithoutASynRetryAndThePooledPortsAnswerEach)
{
    trelTestPorts ports(2, 2);
    const uint16_t portsToTry[] = {ports.RequestPort(), ports.DataPort(), ports.AdminPort()};
    for (uint16_t port : portsToTry) {
        SCOPED_TRACE(port);
        Burst burst = ConnectAtOnce(port, 64);
        ExpectNoneWaitedForASynRetry(burst, port == ports.RequestPort() ? "request"
                                            : port == ports.DataPort()  ? "data"
                                                                        : "admin");
        // The pooled ports serve each of them (the admin port takes only so
        // many at once by design): the request port acknowledges a header
        // of a too old build with 42, the data port's version probe answers
        // 0.
        if (port == ports.AdminPort())
            continue;
        const std::string request = port == ports.DataPort() ? U32(3001) : RequestHeader(u"a", u"b", u"", 118, 0, 1);
        const std::string expected = port == ports.DataPort() ? U32(0) : U32(12) + U32(42) + U32(1) + U32(0);
        for (trelSocket& s : burst.clients) {
            trel_SocketSetNonBlocking(s.Get(), false);
            trel_SocketSetReceiveTimeout(s.Get(), 30000);
            ASSERT_EQ(trel_SocketSend(s.Get(), request.data(), request.size()), static_cast<ssize_t>(request.size()));
        }
        for (size_t i = 0; i < burst.clients.size(); ++i) {
            std::string answer(expected.size(), '\0');
            EXPECT_EQ(SafeRecv(burst.clients[i].Get(), answer.data(), static_cast<int>(answer.size()), 0),
                      static_cast<int>(answer.size()))
                << "client " << i;
            EXPECT_EQ(answer, expected) << "client " << i;
        }
    }
}

TEST(trelPortListener, PoolsGoBackToTheirStartSizeAfterAThousandConnectionsAndShutdownEndsEveryThread)
{
    trelServerLogScope log;
    // A thread started and ended first: a runtime that keeps a helper thread
    // of its own from the first thread on (ThreadSanitizer does) has it
    // counted before as well as after.
    std::thread([] {}).join();
    const size_t threadsBefore = Threads();
    {
        trelTestPorts ports(2, 2, true, 200ms);
        const size_t threadsStarted = Threads();
        const uint16_t portsToTry[] = {ports.RequestPort(), ports.DataPort(), ports.AdminPort()};
        for (uint16_t port : portsToTry) {
            SCOPED_TRACE(port);
            // Five waves of 200 hostile clients: each connects, says nothing
            // and so holds a worker, until it cuts the connection.
            for (int wave = 0; wave < 5; ++wave) {
                std::vector<std::unique_ptr<trelTestClient>> clients;
                for (int i = 0; i < 200; ++i) {
                    clients.push_back(std::make_unique<trelTestClient>(port, 30000));
                    ASSERT_TRUE(clients.back()->IsConnected());
                }
                // A pooled port grows to take them: a worker holds a silent
                // client for 5 or 10 seconds, long enough for the listener to
                // hand over a good part of them. How far it grows depends on
                // how fast the machine is; that it grew does not.
                if (port == ports.RequestPort()) {
                    WaitUntil([&] { return ports.Request().GetWorkerCount() > 50; }, 10s);
                    EXPECT_GT(ports.Request().GetWorkerCount(), 2);
                }
                if (port == ports.DataPort()) {
                    WaitUntil([&] { return ports.Data().GetWorkerCount() > 50; }, 10s);
                    EXPECT_GT(ports.Data().GetWorkerCount(), 2);
                }
                for (auto& client : clients)
                    Cut(*client);
            }
        }
        // The accept queues are taken in order: once a later client is
        // answered on each port, every hostile one has been taken too. (One
        // address over its cap of admin connections is closed unanswered.)
        const std::string refusedAsTooOld = U32(42);
        WaitUntil([&] {
            return trel_TestExchange(ports.AdminPort(), AdminFrame(u"a", u"b", u"", 1001, 0, 1)) == refusedAsTooOld;
        });
        EXPECT_EQ(trel_TestExchange(ports.AdminPort(), AdminFrame(u"a", u"b", u"", 1001, 0, 1)), refusedAsTooOld);
        EXPECT_EQ(trel_TestExchange(ports.RequestPort(), RequestHeader(u"a", u"b", u"", 118, 0, 1)),
                  U32(12) + U32(42) + U32(1) + U32(0));
        EXPECT_EQ(trel_TestExchange(ports.DataPort(), U32(3001)), U32(0));
        // Quiet now: the pools end their extra workers, and every admin
        // worker has ended with its connection.
        WaitUntil([&] {
            return ports.Request().GetWorkerCount() == 2 && ports.Data().GetWorkerCount() == 2 &&
                   Threads() == threadsStarted;
        });
        EXPECT_EQ(ports.Request().GetWorkerCount(), 2);
        EXPECT_EQ(ports.Data().GetWorkerCount(), 2);
        EXPECT_EQ(Threads(), threadsStarted);
        EXPECT_TRUE(log.Contains("trelRequestPortManager -- Ended "));
        EXPECT_TRUE(log.Contains("trelDataPortManager -- Ended "));
        // The 3,000 cut connections came from one peer: each kind of line is
        // written once, and then once a minute with its count.
        const size_t cutLines = log.Count("Exception") + log.Count("trel_CloseServerSocket Error") +
                                log.Count("admin requests already running");
        EXPECT_LE(cutLines, 40u) << log.Text();
    }
    // Threads are detached: one that has reported its end may still be
    // leaving.
    WaitUntil([&] { return Threads() == threadsBefore; });
    EXPECT_EQ(Threads(), threadsBefore);
}

TEST(trelPortListener, AProcessOutOfDescriptorsLogsOnceWaitsAndAnswersAgainOnceTheyAreFree)
{
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
    // clang's undefined-behaviour runtime checks an object's dynamic type by
    // copying its vtable through a pipe; in a process out of descriptors by
    // design that fails and is reported as a bad object. The test runs in the
    // ThreadSanitizer build instead.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
#endif
    trelTempFolder folder;
    const trelString logPath = folder.Sub(u"server.log");
    int portPipe[2];
    int stopPipe[2];
    ASSERT_EQ(::pipe2(portPipe, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(stopPipe, O_CLOEXEC), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The server side, with a descriptor limit of its own.
        int result = 0;
        if (!trel_GetServerLog().Open(logPath, 0x3FFFF))
            ::_exit(10);
        {
            trelEvent shutdown(true, false);
            trelDataPortManager data(&shutdown);
            data.m_bAutoDelete = false;
            data.SetWorkerCount(1);
            data.Start();
            uint16_t port = data.WaitUntilListening();
            // Room for three connections and not one more.
            int lowestFree = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
            ::close(lowestFree);
            rlimit limit{static_cast<rlim_t>(lowestFree + 3), static_cast<rlim_t>(lowestFree + 3)};
            if (port == 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                result = 11;
            if (::write(portPipe[1], &port, sizeof port) != sizeof port)
                result = 12;
            char stop = 0;
            if (::read(stopPipe[0], &stop, 1) != 1)
                result = 13;
            shutdown.Set();
            data.Join();
        }
        trel_GetServerLog().Close();
        ::_exit(result);
    }
    ::close(portPipe[1]);
    ::close(stopPipe[0]);
    uint16_t port = 0;
    ASSERT_EQ(::read(portPipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    auto logText = [&] {
        std::string bytes;
        (void)trelFileSystem::ReadFile(logPath, bytes); // no log yet: no text
        return bytes;
    };
    const std::string failure =
        "\ttrelDataPortManager::InitInstance() -- accept() failed on port: " + std::to_string(port) +
        " with error 10024";
    {
        // Three silent clients take the three descriptors; three more ask
        // for the version and wait in the accept queue.
        std::vector<std::unique_ptr<trelTestClient>> holders;
        for (int i = 0; i < 3; ++i)
            holders.push_back(std::make_unique<trelTestClient>(port, 30000));
        std::vector<std::unique_ptr<trelTestClient>> askers;
        for (int i = 0; i < 3; ++i) {
            askers.push_back(std::make_unique<trelTestClient>(port, 30000));
            EXPECT_TRUE(askers.back()->Send(U32(3001)));
        }
        WaitUntil([&] { return logText().find(failure) != std::string::npos; });
        // Descriptors free again: every asker is answered.
        holders.clear();
        for (auto& asker : askers)
            EXPECT_EQ(asker->Receive(4), U32(0));
    }
    // A child that ended early must fail the test, not end it by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    (void)!::write(stopPipe[1], "s", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(portPipe[0]);
    ::close(stopPipe[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // One line however often the accept failed meanwhile (the count of the
    // others may follow on a line of its own).
    const std::string text = logText();
    size_t lines = 0;
    for (size_t at = text.find(failure); at != std::string::npos; at = text.find(failure, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
}
