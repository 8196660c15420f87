// The back-end worker, its units and the periodic flush thread, with real
// threads.
#include "datamgr/trelDataManager.h"
#include "network/trelBackEndWorker.h"
#include "network/trelFileDataUpdateManager.h"
#include "server/trelObjectManager.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Shared between the test thread and the worker thread: runs counts Execute calls and deleted
// counts destructions. Both are atomics because the worker updates them while the test polls them.
struct Counters {
    std::atomic<int> runs{0};
    std::atomic<int> deleted{0};
};

// A unit that does nothing but count. Its destructor lets a test see when the worker disposes of a
// unit, whether or not the unit ever ran.
class CountingUnit : public trelWorkUnit {
public:
    explicit CountingUnit(Counters& c) : m_c(c) {}
    ~CountingUnit() override { m_c.deleted++; }
    // Returning kDone after one count means each unit is run once and then treated as finished.
    int Execute() override
    {
        m_c.runs++;
        return kDone;
    }

private:
    // Held by reference, so the Counters must outlive every unit, including those the worker
    // deletes after the test body ends.
    Counters& m_c;
};

// Waits (up to 20 s) for a condition that must come true.
template <typename Condition>
bool Eventually(Condition condition)
{
    // Uses the steady clock, so wall-clock changes cannot stretch or cut the 20 s. Returning false
    // on time-out lets ASSERT_TRUE fail the test instead of hanging it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(trelBackEndWorker, RunsEveryUnitOnceThenWaitsAndLogsTheFinishedLineOnce)
{
    trelServerLogScope log;
    // Setting this event is what ends the worker thread in this test.
    trelEvent shutdown(true, false);
    Counters c;
    {
        trelBackEndWorker worker(&shutdown);
        // The worker lives on the stack here, so its own thread must not delete it at the end.
        worker.m_bAutoDelete = false;
        // A null unit is refused with 0; each real unit is accepted with 1.
        EXPECT_EQ(worker.AddWorkUnit(nullptr), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(worker.AddWorkUnit(new CountingUnit(c)), 1);
        // CreateThread(false) runs the thread at once; the next test passes true and has to call
        // ResumeThread.
        ASSERT_TRUE(worker.CreateThread(false));
        ASSERT_TRUE(
            Eventually([&] { return log.Contains("DoWorkUnit() -- Finished caching documents: 3 documents"); }));
        EXPECT_EQ(c.runs.load(), 3);
        // The worker writes the line, then clears its current type.
        EXPECT_TRUE(Eventually([&] { return worker.GetCurrentType() == TREL_WORK_NONE; }));
        // A unit queued after the worker went idle still runs, which shows the worker waits for
        // more work instead of ending.
        worker.AddWorkUnit(new CountingUnit(c));
        ASSERT_TRUE(Eventually([&] { return c.runs.load() == 4; }));
        shutdown.Set();
        worker.Join();
    }
    // Destroying the worker has disposed of all four units: the batch of three and the late one.
    EXPECT_EQ(c.deleted.load(), 4);
    // The finished line for the batch of three is written exactly once.
    EXPECT_EQ(log.Count("DoWorkUnit() -- Finished caching documents: 3 documents"), 1u);
}

TEST(trelBackEndWorker, AShutdownDropsTheQueuedUnitsUnrun)
{
    trelEvent shutdown(true, false);
    Counters c;
    {
        trelBackEndWorker worker(&shutdown);
        worker.m_bAutoDelete = false;
        // Created suspended, so all five units are queued and the shutdown is set before the
        // thread runs anything.
        ASSERT_TRUE(worker.CreateThread(true));
        for (int i = 0; i < 5; ++i)
            worker.AddWorkUnit(new CountingUnit(c));
        shutdown.Set();
        // Resumed only after the shutdown is set, so the worker sees it first and drops the whole
        // queue unrun.
        worker.ResumeThread();
        worker.Join();
        EXPECT_EQ(worker.GetQueueSize(), 0u);
    }
    EXPECT_EQ(c.runs.load(), 0);
    EXPECT_EQ(c.deleted.load(), 5);
}

TEST(trelBackEndWorker, ARequestsBlockerPausesItUntilReleased)
{
    trelServerLogScope log;
    trelObjectManager om;
    // Installed so the blocker handed out by the object manager can reach the worker.
    ASSERT_TRUE(trel_InstallObjectManager(&om));
    Counters c;
    {
        trelBackEndWorker worker(&om.m_shutdownEvent);
        worker.m_bAutoDelete = false;
        // Registers the worker together with its blocker event; the blocker returned by
        // GetBackEndBlocker acts on that event.
        om.SetBackEndWorker(&worker, worker.GetBlocker());
        {
            trelDisableBackEndThread blocker = om.GetBackEndBlocker();
            // Disable resets the worker's blocker event, which holds the worker before it starts a
            // unit.
            blocker.Disable();
            EXPECT_FALSE(worker.GetBlocker()->IsSet());
            worker.AddWorkUnit(new CountingUnit(c));
            ASSERT_TRUE(worker.CreateThread(false));
            ASSERT_TRUE(
                Eventually([&] { return log.Contains("Backend blocked for 60 seconds due to user activity."); }));
            EXPECT_EQ(c.runs.load(), 0); // nothing starts while a request holds a blocker
        }
        // Leaving the scope destroyed the blocker, which set the event again.
        EXPECT_TRUE(worker.GetBlocker()->IsSet());
        om.m_shutdownEvent.Set();
        worker.Join();
        EXPECT_EQ(om.GetBackEndWorker(), nullptr); // withdrawn when it ended
    }
    // Uninstalled only after the worker has joined, since the worker withdraws itself through the
    // object manager as it ends.
    trel_UninstallObjectManager(&om);
    EXPECT_EQ(c.deleted.load(), 1);
}

TEST(trelBackEndWorker, WithoutAWorkerTheBlockerDoesNothing)
{
    trelObjectManager om;
    // No worker is registered, so Disable has nothing to act on and must simply return.
    trelDisableBackEndThread blocker = om.GetBackEndBlocker();
    blocker.Disable();
    SUCCEED();
}

TEST(trelDocCacheWorkUnit, TypeFollowsTheLoadFlags)
{
    trelWorkUnitAttributes timesOnly;
    timesOnly.m_bTimes = true;
    // With only the times flag the unit is a times unit; with every flag set it is a full cache
    // unit.
    EXPECT_EQ(trelDocCacheWorkUnit(u"a.sldprt", timesOnly).GetType(), TREL_WORK_DOC_TIMES);
    trelWorkUnitAttributes all;
    all.SetAll();
    trelDocCacheWorkUnit unit(u"a.sldprt", all);
    EXPECT_EQ(unit.GetType(), TREL_WORK_DOC_CACHE);
    EXPECT_TRUE(unit.IsType(TREL_WORK_DOC_CACHE));
    // Aborting a unit that never ran returns 0.
    EXPECT_EQ(unit.Abort(), 0);
    // Without an object manager the server lock cannot be had.
    EXPECT_EQ(unit.Execute(), trelWorkUnit::kLockRefused);
}

TEST(trelFileDataUpdateManager, FlushesOnceMoreAtShutdown)
{
    trelEvent shutdown(true, false);
    trelFileDataUpdateManager flusher(&shutdown);
    flusher.m_bAutoDelete = false;
    // The default flush interval is 300000 ms, five minutes.
    EXPECT_EQ(flusher.GetInterval(), 300000u);
    ASSERT_TRUE(flusher.CreateThread());
    // Set before the thread's first wait ends, so the only flush is the final one made at
    // shutdown.
    shutdown.Set();
    flusher.Join();
    EXPECT_EQ(flusher.GetFlushCount(), 1);
}

TEST(trelFileDataUpdateManager, FlushClearsTheProjectsDataFilesFlag)
{
    trelTempVault vault;
    // The settings are written under this folder; without it storing them fails.
    ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")), 0u);
    trelObjectManager om;
    ASSERT_TRUE(trel_InstallObjectManager(&om));
    ASSERT_TRUE(om.InitGlobalSettings());
    trelGlobalSettings settings;
    om.GetGlobalSettings(settings);
    settings.UpdateProjectsDataFiles = 1;
    // Stored through a separate data manager and read back through the object manager, which
    // confirms both see the same settings.
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    om.GetGlobalSettings(settings);
    ASSERT_EQ(settings.UpdateProjectsDataFiles, 1);

    trelFileDataUpdateManager flusher(&om.m_shutdownEvent);
    // Called directly on the test thread; no flush thread is started here.
    flusher.Flush();
    om.GetGlobalSettings(settings);
    EXPECT_EQ(settings.UpdateProjectsDataFiles, 0);
    trel_UninstallObjectManager(&om);
}
