#include "platform/trelThread.h"

#include "platform/trelEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A thread whose work waits for a gate and then returns a given code; it
// counts its own destruction so a test can see the self-deletion.
class GateThread : public trelThread {
public:
    GateThread(trelEvent& gate, std::atomic<int>& destroyed, int code, bool init = true)
        : m_gate(gate), m_destroyed(destroyed), m_code(code), m_init(init)
    {
    }
    ~GateThread() override { ++m_destroyed; }
    std::atomic<bool> ran{false};

protected:
    bool InitInstance() override
    {
        ran = true;
        m_gate.Wait();
        return m_init;
    }
    int Run() override { return m_code; }
    int ExitInstance() override { return m_code + 1; }

private:
    trelEvent& m_gate;
    std::atomic<int>& m_destroyed;
    int m_code;
    bool m_init;
};

TEST(trelThread, ExitCodeOutlivesTheSelfDeletedObject)
{
    struct Case {
        bool init;
        uint32_t expected;
    };
    for (const Case c : {Case{true, 7u}, Case{false, 8u}}) {
        trelEvent gate(true, false);
        std::atomic<int> destroyed{0};
        auto* t = new GateThread(gate, destroyed, 7, c.init);
        ASSERT_TRUE(t->CreateThread(true));
        trelThreadHandle h = t->GetHandle();
        uint32_t code = 0;
        ASSERT_TRUE(h.GetExitCode(code));
        EXPECT_EQ(code, TREL_STILL_ACTIVE);
        t->ResumeThread();
        // Still running while the gate is closed.
        ASSERT_TRUE(h.GetExitCode(code));
        EXPECT_EQ(code, TREL_STILL_ACTIVE);
        gate.Set();
        ASSERT_TRUE(h.WaitForExit(std::chrono::minutes(1)));
        EXPECT_EQ(destroyed.load(), 1);
        ASSERT_TRUE(h.GetExitCode(code));
        EXPECT_EQ(code, c.expected);
    }
}

TEST(trelThread, SuspendedThreadDoesNothingUntilResumedAndEndsWhenLetGo)
{
    trelEvent gate(true, true);
    std::atomic<int> destroyed{0};
    auto* t = new GateThread(gate, destroyed, 0);
    ASSERT_TRUE(t->CreateThread(true));
    EXPECT_FALSE(t->CreateThread(true));
    trelThreadHandle h = t->GetHandle();
    EXPECT_FALSE(t->ran.load());
    delete t; // never resumed
    ASSERT_TRUE(h.WaitForExit(std::chrono::minutes(1)));
    uint32_t code = 99;
    ASSERT_TRUE(h.GetExitCode(code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(destroyed.load(), 1);
}

// The owner waits, with a limit or without one, before it destroys the
// object; the work ends whenever another thread lets it.
TEST(trelThread, ObjectNotAutoDeletedOutlivesItsWork)
{
    for (const bool limited : {true, false}) {
        trelEvent gate(true, false);
        std::atomic<int> destroyed{0};
        auto* t = new GateThread(gate, destroyed, 3);
        t->m_bAutoDelete = false;
        ASSERT_TRUE(t->CreateThread());
        trelThreadHandle h = t->GetHandle();
        std::thread opener([&] { gate.Set(); });
        bool ended = true;
        if (limited)
            ended = h.WaitForExit(std::chrono::minutes(1));
        else
            h.WaitForExit();
        opener.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(destroyed.load(), 0);
        EXPECT_TRUE(t->ran.load());
        delete t;
        EXPECT_EQ(destroyed.load(), 1);
        uint32_t code = 0;
        ASSERT_TRUE(h.GetExitCode(code));
        EXPECT_EQ(code, 3u);
    }
}

TEST(trelThreadList, PollRemovesEndedThreadsAndCountsTheHungOnes)
{
    trelEvent quick(true, true), hung(true, false);
    std::atomic<int> destroyed{0};
    trelThreadList list;
    list.SetPollInterval(std::chrono::milliseconds(10));
    EXPECT_EQ(list.GetPollInterval(), std::chrono::milliseconds(10));
    for (int i = 0; i < 4; ++i) {
        auto* t = new GateThread(i == 2 ? hung : quick, destroyed, 0);
        ASSERT_TRUE(t->CreateThread(true));
        list.Add(t->GetHandle());
        t->ResumeThread();
    }
    list.Add(trelThreadHandle()); // an entry without a thread
    int errors = 0;
    // The quick threads end at some point; the hung one never does, so
    // however the passes fall, exactly one is left.
    size_t left = 4;
    for (int round = 0; round < 1000 && left > 1; ++round)
        left = list.Poll(10, [&](uint32_t) { ++errors; });
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(errors, 0);
    hung.Set();
    EXPECT_EQ(list.Poll(100000, [&](uint32_t) { ++errors; }), 0u);
    EXPECT_EQ(destroyed.load(), 4);
}

TEST(trelThreadHandle, EmptyHandleAnswersNothing)
{
    trelThreadHandle h;
    uint32_t code = 5;
    EXPECT_FALSE(h.IsValid());
    EXPECT_FALSE(h.GetExitCode(code));
    EXPECT_EQ(code, 5u);
    EXPECT_FALSE(h.WaitForExit(std::chrono::milliseconds(0)));
    h.WaitForExit(); // returns at once
}

} // namespace
