// Request bodies over real loopback sockets: each code's limit, refusal
// before anything is reserved, and many large bodies at once against the
// process-wide budget.
#include "network/trelRequestBodyLimits.h"

#include "foundation/XMLStoreBudget.h"
#include "foundation/trelVersion.h"
#include "testsupport/trelAllocWatch.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <poll.h>
#include <thread>
#include <vector>

using namespace trelWire;

namespace {

const uint32_t kBuild = trelVersion().GetBuildCode();

std::string Ack(uint32_t code)
{
    return U32(12) + U32(code) + U32(1) + U32(0);
}

// A record's bytes padded with zeros to exactly `size` bytes (the readers
// leave what follows their fields).
std::string PaddedTo(std::string record, size_t size)
{
    record.resize(size, '\0');
    return record;
}

// The process's budget of bodies being received at a given capacity for one
// test.
class BudgetScope {
public:
    explicit BudgetScope(size_t capacity)
    {
        Budget().SetCapacity(capacity);
        Budget().ResetHighWater();
    }
    ~BudgetScope() { Budget().SetCapacity(XMLStoreBudget::kDefaultCapacity); }
    static XMLStoreBudget& Budget() { return XMLStoreBudget::ForReceivedBodies(); }
};

// A connection from an authenticated user whose header was acknowledged
// with 0.
std::unique_ptr<trelTestClient> Admitted(uint16_t port, uint32_t code)
{
    auto client = std::make_unique<trelTestClient>(port, 30000);
    EXPECT_TRUE(client->Send(RequestHeader(u"ann", u"pw", u"proj", code, kBuild, 1)));
    EXPECT_EQ(client->Receive(16), Ack(0));
    return client;
}

// Whether the server has closed the connection (without reading from it).
bool ServerClosed(const trelTestClient& client)
{
    pollfd p{client.Descriptor(), POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace

TEST(trelRequestBodyLimits, TiersByRequestCode)
{
    struct Case {
        int32_t code;
        int32_t limit;
    } cases[] = {{61, 16 << 20}, {72, 8 << 20},  {64, 8 << 20},  {108, 8 << 20}, {101, 64 << 10},
                 {48, 64 << 10}, {80, 16 << 10}, {86, 16 << 10}, {69, 16 << 10}, {2, 16 << 10}};
    for (const Case& c : cases)
        EXPECT_EQ(trelRequestBodyLimits::ForRequestCode(c.code), c.limit) << c.code;
}

TEST(trelRequestBodyLimits, ABodyAtItsCodesLimitIsReadAndOneByteMoreIsClosedUnanswered)
{
    trelServerLogScope log;
    trelTestPorts ports(2);
    ports.AddUser(u"ann", u"pw", true); // 86 answers administrators only
    const std::string folder = StoreString(ports.Vault().Root());
    struct Case {
        const char* what;
        uint32_t code;
        std::string record;
        std::string answer;
    } cases[] = {
        {"80: mode (a small record)", 80, U32(80) + U32(0), Message(U32(0) + StoreString(u""))},
        {"86: a folder (a small record)", 86, U32(86) + folder, Message(U32(0) + StoreString(u"") + U32(1))},
        {"72: created times (a record of lists)", 72, U32(72) + U32(0) + U32(0),
         Message(U32(1) + StoreString(u"") + U32(0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t limit = size_t(trelRequestBodyLimits::ForRequestCode(int32_t(c.code)));
        const std::string atLimit = Message(PaddedTo(c.record, limit));
        const std::string overLimit = Message(PaddedTo(c.record, limit + 1));
        {
            auto client = Admitted(ports.RequestPort(), c.code);
            client->Send(atLimit);
            EXPECT_EQ(client->ReceiveAll(), c.answer);
        }
        {
            auto client = Admitted(ports.RequestPort(), c.code);
            trelAllocWatch watch;
            client->Send(overLimit); // may fail part way: the server closes
            EXPECT_EQ(client->ReceiveAll(), "");
            EXPECT_TRUE(client->SawClose());
            // Refused on its announced length: not even the first piece of
            // a receive buffer was reserved.
            if (trelAllocWatch::Available()) {
                EXPECT_LT(watch.Largest(), size_t(65536));
            }
        }
        EXPECT_TRUE(log.Contains(trel_Utf16ToUtf8(trel_Format(
            u"trelRequestPortWorker: request %d of user ann from 127.0.0.1 announced a body of %d bytes, over its "
            u"limit of %d bytes; the connection is closed.",
            int(c.code), int(limit + 1), int(limit)))));
    }
}

TEST(trelRequestBodyLimits, ManyLargeBodiesAtOnceHoldNoMoreThanTheBudget)
{
    trelServerLogScope log;
    constexpr size_t kBody = 2 << 20;     // within the limit of code 72
    constexpr size_t kCapacity = 5 << 20; // room for two such bodies
    constexpr int kClients = 12;
    BudgetScope budget(kCapacity);
    trelTestPorts ports(kClients + 4);
    ports.AddUser(u"ann", u"pw");
    // A created-times record whose document list claims a string longer
    // than the message: read whole, then refused by the record's reader.
    const std::string message = Message(PaddedTo(U32(72) + U32(1) + U32(1) + U32(uint32_t(kBody)), kBody));
    const std::string_view allButLast(message.data(), message.size() - 1);

    std::vector<std::unique_ptr<trelTestClient>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(Admitted(ports.RequestPort(), 72));
    trelAllocWatch watch;
    BudgetScope::Budget().ResetHighWater();

    // Every client sends all but the last byte of its body at once, so that
    // no body is complete and every accepted one holds its share.
    std::vector<std::thread> senders;
    for (auto& client : clients)
        senders.emplace_back([&client, allButLast] { client->Send(allButLast); });
    for (auto& t : senders)
        t.join();
    // At most two bodies fit the budget, so the server closes at least the
    // other ten connections.
    const int kAtLeastRefused = kClients - int(kCapacity / kBody);
    auto refused = [&] {
        int n = 0;
        for (auto& client : clients)
            n += ServerClosed(*client) ? 1 : 0;
        return n;
    };
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         refused() < kAtLeastRefused && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(refused(), kAtLeastRefused);
    for (auto& client : clients) {
        client->Send(message.substr(message.size() - 1));
        client->ReceiveAll();
    }

    EXPECT_LE(BudgetScope::Budget().GetHighWater(), kCapacity);
    EXPECT_TRUE(log.Contains("bytes left for bodies being received; the connection is closed."));
    // The server's heap never held more than the budget and small change.
    if (trelAllocWatch::Available()) {
        EXPECT_LT(watch.PeakGrowth(), kCapacity + (1 << 20));
    }
    clients.clear();
    ports.Shutdown();
    EXPECT_EQ(BudgetScope::Budget().GetInUse(), 0u);
}
