// The login throttle: its delays and log lines on an injected clock, and the
// request and admin ports over real loopback sockets from two addresses.
#include "network/trelLoginThrottle.h"

#include "foundation/trelVersion.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

using namespace trelWire;

namespace {

const uint32_t kBuild = trelVersion().GetBuildCode();

// The process's throttle on a clock the test moves, recording the waits it
// asks for instead of waiting; emptied before and after.
class ThrottleScope {
public:
    ThrottleScope()
    {
        trelLoginThrottle& t = trelLoginThrottle::Instance();
        t.ResetForTests();
        t.SetClockForTests([this] {
            std::lock_guard<std::mutex> hold(m_lock);
            return m_nNow;
        });
        t.SetWaiterForTests([this](trelStringView address, uint32_t ms) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_waits.emplace_back(trelString(address), ms);
        });
    }
    ~ThrottleScope()
    {
        trelLoginThrottle& t = trelLoginThrottle::Instance();
        t.SetClockForTests(nullptr);
        t.SetWaiterForTests(nullptr);
        t.ResetForTests();
    }
    void Advance(int64_t ms)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_nNow += ms;
    }
    // The waits asked for one address, in order.
    std::vector<uint32_t> WaitsOf(trelStringView address)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<uint32_t> out;
        for (const auto& w : m_waits)
            if (w.first == address)
                out.push_back(w.second);
        return out;
    }

private:
    std::mutex m_lock;
    int64_t m_nNow = 1000000;
    std::vector<std::pair<trelString, uint32_t>> m_waits;
};

// One login of the address with the given answer; its delay.
uint32_t Attempt(trelStringView address, int32_t code, trelStringView user = u"ann")
{
    trelLoginThrottle& t = trelLoginThrottle::Instance();
    trelLoginThrottle::Login login = t.Begin(address);
    EXPECT_TRUE(login.IsAdmitted());
    t.Finish(login, user, code, u"request");
    return login.GetDelayMs();
}

std::string Ack(uint32_t code)
{
    return U32(12) + U32(code) + U32(1) + U32(0);
}

// One request of code 115 from a source address; the whole reply.
std::string LastChangeTime(uint16_t port, const char* source, std::u16string_view password)
{
    trelTestClient client(port, 10000, source);
    EXPECT_TRUE(client.IsConnected()) << source;
    client.Send(RequestHeader(u"ann", password, u"proj", 115, kBuild, 1));
    return client.ReceiveAll();
}

} // namespace

TEST(trelLoginThrottle, DelayGrowsFromTheEleventhFailureInAMinuteToTwoSeconds)
{
    struct Case {
        int failuresBefore;
        uint32_t delayMs;
    } cases[] = {{0, 0}, {9, 0}, {10, 125}, {11, 250}, {12, 500}, {13, 1000}, {14, 2000}, {15, 2000}, {1000, 2000}};
    for (const Case& c : cases)
        EXPECT_EQ(trelLoginThrottle::DelayAfter(c.failuresBefore), c.delayMs) << c.failuresBefore;

    ThrottleScope scope;
    std::vector<uint32_t> delays;
    for (int i = 0; i < 16; ++i) {
        delays.push_back(Attempt(u"10.0.0.1", 30));
        scope.Advance(1000);
    }
    EXPECT_EQ(delays, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 125, 250, 500, 1000, 2000, 2000}));
    // Right passwords, 16 (user list locked) and other answers are not
    // failures, but a throttled address waits whatever its answer will be.
    EXPECT_EQ(Attempt(u"10.0.0.1", 0), 2000u);
    EXPECT_EQ(Attempt(u"10.0.0.1", 16), 2000u);
    EXPECT_EQ(trelLoginThrottle::Instance().GetRecentFailures(u"10.0.0.1"), 15);
    EXPECT_EQ(Attempt(u"10.0.0.2", 0), 0u);
    // The failures age out of the minute one by one (the last 16 came a
    // second apart).
    scope.Advance(60000 - 16000);
    EXPECT_EQ(Attempt(u"10.0.0.1", 0), 2000u);
    scope.Advance(15000);
    EXPECT_EQ(Attempt(u"10.0.0.1", 0), 0u);
    EXPECT_EQ(trelLoginThrottle::Instance().GetRecentFailures(u"10.0.0.1"), 0);
}

TEST(trelLoginThrottle, AnAddressWaitsInAtMostEightPlacesAtOnce)
{
    ThrottleScope scope;
    trelLoginThrottle& t = trelLoginThrottle::Instance();
    for (int i = 0; i < 11; ++i)
        Attempt(u"10.0.0.1", 23);
    std::vector<trelLoginThrottle::Login> waiting;
    for (int i = 0; i < trelLoginThrottle::kMaxWaitingPerAddress; ++i) {
        waiting.push_back(t.Begin(u"10.0.0.1"));
        EXPECT_TRUE(waiting.back().IsAdmitted());
    }
    EXPECT_FALSE(t.Begin(u"10.0.0.1").IsAdmitted());
    EXPECT_TRUE(t.Begin(u"10.0.0.2").IsAdmitted());
    waiting.pop_back();
    EXPECT_TRUE(t.Begin(u"10.0.0.1").IsAdmitted());
}

TEST(trelLoginThrottle, FailuresAreLoggedOnceAMinutePerAddressWithTheirCount)
{
    trelServerLogScope log;
    ThrottleScope scope;
    for (int i = 0; i < 100; ++i)
        Attempt(u"10.0.0.1", 30);
    Attempt(u"10.0.0.2", 23, u"eve\r\nforged");
    Attempt(u"10.0.0.2", 0);
    EXPECT_EQ(log.Count("Failed logins from "), 2u);
    EXPECT_TRUE(log.Contains("Failed logins from 10.0.0.1: 1 in 0 s (last: user \"ann\", error 30, request port)."));
    EXPECT_TRUE(
        log.Contains("Failed logins from 10.0.0.2: 1 in 0 s (last: user \"eve??forged\", error 23, request port)."));
    // A minute on, the next login of the address writes the 99 counted since
    // the line before its own failure is counted.
    scope.Advance(61000);
    Attempt(u"10.0.0.1", 30, u"bob");
    EXPECT_TRUE(log.Contains("Failed logins from 10.0.0.1: 99 in 0 s (last: user \"ann\", error 30, request port)."));
    EXPECT_EQ(log.Count("Failed logins from 10.0.0.1"), 2u);
    // Addresses gone quiet have their counts written at the next login of
    // any address once their minute is over.
    for (int i = 0; i < 3; ++i)
        Attempt(u"10.0.0.4", 30);
    EXPECT_EQ(log.Count("Failed logins from 10.0.0.4: 1 in 0 s"), 1u);
    scope.Advance(61000);
    Attempt(u"10.0.0.3", 0);
    EXPECT_TRUE(log.Contains("Failed logins from 10.0.0.4: 2 in 0 s (last: user \"ann\", error 30, request port)."));
    EXPECT_TRUE(log.Contains("Failed logins from 10.0.0.1: 1 in 0 s (last: user \"bob\", error 30, request port)."));
    EXPECT_EQ(log.Count("Failed logins from "), 6u);
}

TEST(trelLoginThrottle, HundredWrongPasswordsWaitFromTheEleventhWhileAnotherAddressIsAnsweredAtOnce)
{
    trelServerLogScope log;
    ThrottleScope scope;
    trelTestPorts ports(2);
    ports.AddUser(u"ann", u"pw", true);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(LastChangeTime(ports.RequestPort(), "127.0.0.1", u"wrong"), Ack(30)) << i;
    std::vector<uint32_t> expected = {125, 250, 500, 1000};
    expected.resize(90, 2000);
    EXPECT_EQ(scope.WaitsOf(u"127.0.0.1"), expected);
    EXPECT_EQ(log.Count("Failed logins from 127.0.0.1"), 1u);
    EXPECT_TRUE(log.Contains("Failed logins from 127.0.0.1: 1 in 0 s (last: user \"ann\", error 30, request port)."));

    // The right password from another address: answered without a wait.
    std::string reply = LastChangeTime(ports.RequestPort(), "127.0.0.2", u"pw");
    EXPECT_EQ(reply.substr(0, 16), Ack(0));
    EXPECT_EQ(reply.size(), 24u);
    EXPECT_TRUE(scope.WaitsOf(u"127.0.0.2").empty());
    // From the guessing address, the right password waits as long as a
    // wrong one would, then is answered.
    EXPECT_EQ(LastChangeTime(ports.RequestPort(), "127.0.0.1", u"pw").substr(0, 16), Ack(0));
    EXPECT_EQ(scope.WaitsOf(u"127.0.0.1").size(), 91u);

    // The admin port counts and waits with the same table.
    bool closed = false;
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), AdminFrame(u"ann", u"wrong", u"", 1006, kBuild, 1), &closed),
              U32(30));
    EXPECT_TRUE(closed);
    EXPECT_EQ(scope.WaitsOf(u"127.0.0.1").size(), 92u);
    EXPECT_EQ(scope.WaitsOf(u"127.0.0.1").back(), 2000u);
    EXPECT_EQ(trelLoginThrottle::Instance().GetRecentFailures(u"127.0.0.1"), 15);
}
