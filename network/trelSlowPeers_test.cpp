// Slow and crowding peers over real loopback sockets: connections that
// trickle their bytes are closed by the admin and data ports' deadlines and
// minimum rate, one address holds no more than its cap on each port, and
// meanwhile an administrator's request and a normal upload are served.
// Peers other than 127.0.0.1 use further loopback addresses as source.
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVersion.h"
#include "network/trelPeerConnections.h"
#include "platform/trelFileSystem.h"
#include "platform/trelRegistry.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace trelWire;

namespace {

const uint32_t kBuild = trelVersion().GetBuildCode();
// What a test waits at most for something that must happen; far beyond the
// short deadlines the tests set, so that only a fault reaches it.
constexpr auto kGenerous = std::chrono::seconds(120);

// Server values for one test, removed again at its end.
class ServerValues {
public:
    ServerValues(std::initializer_list<std::pair<const char16_t*, uint32_t>> values)
    {
        for (const auto& [name, value] : values) {
            EXPECT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), name, value));
            m_names.push_back(name);
        }
    }
    ~ServerValues()
    {
        for (const char16_t* name : m_names)
            (void)trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, trel_GetServerRegKey(), name);
    }

private:
    std::vector<const char16_t*> m_names;
};

// A connection that sends its first bytes at once and the rest one byte per
// tick until the server closes it.
struct Trickler {
    std::unique_ptr<trelTestClient> client;
    std::string rest;
    size_t sent = 0;
    std::atomic<bool> closed{false};
};

// Whether the server has ended the connection (its end or a reset seen).
bool ServerClosed(int fd)
{
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Peers on several loopback addresses, `perAddress` on each of 127.0.0.2 up.
class Tricklers {
public:
    void Open(uint16_t port, int count, int perAddress, const std::string& first, const std::string& rest)
    {
        Open(
            port, count, perAddress, [&](int) { return first; }, rest);
    }
    template <typename First>
    void Open(uint16_t port, int count, int perAddress, First first, const std::string& rest)
    {
        for (int i = 0; i < count; ++i) {
            const std::string source = "127.0.0." + std::to_string(2 + i / perAddress);
            auto t = std::make_unique<Trickler>();
            t->client = std::make_unique<trelTestClient>(port, 10000, source.c_str());
            ASSERT_TRUE(t->client->IsConnected()) << source;
            ASSERT_TRUE(t->client->Send(first(i)));
            t->rest = rest;
            m_peers.push_back(std::move(t));
        }
    }
    // One byte more on each open connection, every 100 ms, on a thread of
    // its own, until every connection is closed or Stop.
    void Start()
    {
        m_thread = std::thread([this] {
            while (!m_bStop.load()) {
                size_t open = 0;
                for (auto& t : m_peers) {
                    if (t->closed)
                        continue;
                    if (ServerClosed(t->client->Descriptor()) ||
                        (t->sent < t->rest.size() && !t->client->Send(t->rest.substr(t->sent++, 1)))) {
                        t->closed = true;
                        continue;
                    }
                    ++open;
                }
                if (open == 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    // Waits (at most kGenerous) until the server closed every connection;
    // how many it left open.
    size_t WaitAllClosed()
    {
        const auto giveUp = std::chrono::steady_clock::now() + kGenerous;
        while (OpenCount() > 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Stop();
        return OpenCount();
    }
    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    ~Tricklers() { Stop(); }

private:
    size_t OpenCount()
    {
        size_t open = 0;
        for (auto& t : m_peers)
            open += t->closed ? 0 : 1;
        return open;
    }

    std::vector<std::unique_ptr<Trickler>> m_peers;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
};

// One exchange on a connection of its own with a long time-out.
std::string Exchange(uint16_t port, const std::string& request, bool* closed = nullptr, const char* source = nullptr)
{
    trelTestClient client(port, 60000, source);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_TRUE(client.Send(request));
    std::string answer = client.ReceiveAll();
    if (closed)
        *closed = client.SawClose();
    return answer;
}

std::string AdminRequest(uint32_t code)
{
    return AdminFrame(u"boss", u"secret", u"", code, kBuild, 1);
}

std::string Upload(std::u16string_view name, const std::string& data)
{
    return U32(2000) + WideString(name) + U32(static_cast<uint32_t>(data.size())) + data;
}

} // namespace

TEST(trelSlowPeers, OneAddressHoldsNoMoreThanItsCapAndTheOthersAreServed)
{
    // Without deadlines the trickling connections are held as long as they
    // trickle, so the cap alone decides.
    ServerValues values{{TREL_ADMIN_FRAME_DEADLINE_VALUE, 0},
                        {TREL_DATA_HEADER_DEADLINE_VALUE, 0},
                        {TREL_DATA_PEER_CAP_VALUE, 8},
                        {TREL_REQUEST_PEER_CAP_VALUE, 8}};
    trelServerLogScope log;
    trelTestPorts ports(1, 1);
    ports.AddUser(u"boss", u"secret", true);
    ASSERT_EQ(trelFileSystem::CreateDirectory(ports.Vault().Sub(u"_temp")), 0u);
    struct Case {
        const char* port;
        uint16_t number;
        std::string slowFirst, slowRest;
        std::string request;
        const char* refusedLine;
    } cases[] = {
        {"admin", ports.AdminPort(), U32(65536), std::string(200, 'x'), AdminRequest(1031),
         "127.0.0.2 already holds 8 admin connections; connection closed."},
        {"data", ports.DataPort(), U32(2000) + U32(400), std::string(200, 'n'), U32(3001),
         "127.0.0.2 already holds 8 data connections; connection closed."},
        {"request", ports.RequestPort(), U32(60000), std::string(200, 'x'),
         RequestHeader(u"boss", u"secret", u"", 118, kBuild, 1),
         "127.0.0.2 already holds 8 request connections; connection closed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const std::string answer = Exchange(c.number, c.request);
        ASSERT_NE(answer, "");
        Tricklers slow;
        slow.Open(c.number, 8, 8, c.slowFirst, c.slowRest);
        slow.Start();
        // The ninth of the same address is closed unanswered, in its turn
        // after the eight in the accept queue.
        bool closed = false;
        EXPECT_EQ(Exchange(c.number, "", &closed, "127.0.0.2"), "");
        EXPECT_TRUE(closed);
        EXPECT_TRUE(log.Contains(c.refusedLine)) << log.Text();
        // Another address is served while the eight hold their places.
        EXPECT_EQ(Exchange(c.number, c.request), answer);
        EXPECT_EQ(Exchange(c.number, c.request, nullptr, "127.0.0.3"), answer);
    }
}

TEST(trelSlowPeers, TricklingConnectionsAreClosedByTheDeadlinesWhileOthersAreServed)
{
    ServerValues values{{TREL_ADMIN_FRAME_DEADLINE_VALUE, 1000},
                        {TREL_DATA_HEADER_DEADLINE_VALUE, 1000},
                        {TREL_UPLOAD_MIN_RATE_VALUE, 1000},
                        {TREL_UPLOAD_RATE_SPAN_VALUE, 1000}};
    for (int count : {16, 40}) {
        SCOPED_TRACE(count);
        trelServerLogScope log;
        trelTestPorts ports(1, 1);
        ports.AddUser(u"boss", u"secret", true);
        ASSERT_EQ(trelFileSystem::CreateDirectory(ports.Vault().Sub(u"_temp")), 0u);

        // Admin frames that announce 65536 bytes and trickle: never whole.
        Tricklers admin;
        admin.Open(ports.AdminPort(), count, 8, U32(65536), std::string(2000, 'x'));
        // Uploads: half trickle their name, half their body after a whole
        // header.
        Tricklers headers, bodies;
        headers.Open(ports.DataPort(), count / 2, 8, U32(2000) + U32(400), std::string(400, 'n'));
        auto slowName = [](int i) { return u"slow" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".sldprt"; };
        bodies.Open(
            ports.DataPort(), count / 2, 8, [&](int i) { return U32(2000) + WideString(slowName(i)) + U32(1000000); },
            std::string(2000, 'b'));
        // A refused upload's body is read to its end before the answer:
        // held to the same rate.
        Tricklers refused;
        refused.Open(ports.DataPort(), 1, 8, U32(2000) + WideString(u".trel~x.tmp") + U32(1000000),
                     std::string(2000, 'b'));
        admin.Start();
        headers.Start();
        bodies.Start();
        refused.Start();

        // An administrator's request is answered while they trickle, and a
        // normal upload completes.
        EXPECT_EQ(Exchange(ports.AdminPort(), AdminRequest(1031)), U32(0) + U32(0));
        const std::string data(1 << 20, 'd');
        EXPECT_EQ(Exchange(ports.DataPort(), Upload(u"normal.sldprt", data)), U32(0));
        std::string stored;
        EXPECT_EQ(trelFileSystem::ReadFile(ports.Vault().Sub(u"_temp\\normal.sldprt"), stored), 0u);
        EXPECT_TRUE(stored == data);

        EXPECT_EQ(admin.WaitAllClosed(), 0u);
        EXPECT_EQ(headers.WaitAllClosed(), 0u);
        EXPECT_EQ(bodies.WaitAllClosed(), 0u);
        EXPECT_EQ(refused.WaitAllClosed(), 0u);
        EXPECT_TRUE(log.Contains("127.0.0.2 did not send its request frame within 1000 ms; connection closed."))
            << log.Text();
        EXPECT_TRUE(log.Contains("127.0.0.2 did not send request 2000 within 1000 ms; connection closed."))
            << log.Text();
        EXPECT_TRUE(log.Contains("127.0.0.2 sent the data of request 2000 slower than 1000 bytes a second; connection "
                                 "closed."))
            << log.Text();
        // One line per address and minute: whichever upload came first.
        EXPECT_TRUE(log.Contains("-- 127.0.0.2 sent slow")) << log.Text();
        EXPECT_TRUE(log.Contains(".sldprt slower than 1000 bytes a second; upload ended.")) << log.Text();
        // The slow bodies' parts are gone; nothing took their names.
        for (int i = 0; i < count / 2; ++i)
            EXPECT_FALSE(trelFileSystem::Exists(ports.Vault().Sub(u"_temp\\") + slowName(i)));
    }
}
