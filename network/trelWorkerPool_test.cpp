#include "network/trelWorkerPool.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A worker without a thread: the test sets its busy flag; the pool's stop
// event must be set before the pool waits for it.
struct FakeWorker {
    static std::set<FakeWorker*>& Live()
    {
        static std::set<FakeWorker*> live;
        return live;
    }
    // Whether each worker's stop event was set when the pool waited for it.
    static std::vector<bool>& Joins()
    {
        static std::vector<bool> joins;
        return joins;
    }
    explicit FakeWorker(trelEvent* stop) : m_pStop(stop) { Live().insert(this); }
    ~FakeWorker() { Live().erase(this); }
    bool Start() { return true; }
    void Join() { Joins().push_back(m_pStop->IsSet()); }
    bool IsBusy() const { return busy; }

    trelEvent* m_pStop;
    bool busy = false;
};

using Pool = trelWorkerPool<FakeWorker>;

std::unique_ptr<Pool> MakePool(trelEvent& shutdown)
{
    auto pool = std::make_unique<Pool>(&shutdown, u"created %d", u"waiting %d", u"ended %d; %d left");
    pool->SetIdleTime(60s);
    return pool;
}

const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;

} // namespace

TEST(trelWorkerPool, ExtraWorkersEndOnceAWholeIdlePeriodDidNotNeedThem)
{
    trelEvent shutdown;
    auto pool = MakePool(shutdown);
    pool->Start(2, t0);
    // A burst of five connections at once grows the pool to five.
    std::vector<FakeWorker*> burst;
    for (int i = 0; i < 5; ++i) {
        FakeWorker* worker = pool->GetOpenThread();
        ASSERT_NE(worker, nullptr);
        worker->busy = true;
        burst.push_back(worker);
    }
    EXPECT_EQ(pool->GetCount(), 5);
    for (FakeWorker* worker : burst)
        worker->busy = false;
    // Within the period, and at the end of the period that needed five,
    // nothing ends.
    EXPECT_EQ(pool->RetireIdle(t0 + 30s), 0);
    EXPECT_EQ(pool->RetireIdle(t0 + 60s), 0);
    EXPECT_EQ(pool->GetCount(), 5);
    // The next period sees one connection at a time, which the round-robin
    // gives to each worker in turn, and one long request still running at
    // its end.
    for (int i = 0; i < 10; ++i) {
        FakeWorker* worker = pool->GetOpenThread();
        worker->busy = true;
        worker->busy = false;
    }
    FakeWorker* longRequest = pool->GetOpenThread();
    longRequest->busy = true;
    EXPECT_EQ(pool->RetireIdle(t0 + 120s), 3);
    EXPECT_EQ(pool->GetCount(), 2);
    EXPECT_EQ(FakeWorker::Live().size(), 2u);
    EXPECT_EQ(FakeWorker::Live().count(longRequest), 1u) << "a busy worker is not ended";
    // The two left still take connections in turn.
    longRequest->busy = false;
    FakeWorker* first = pool->GetOpenThread();
    FakeWorker* second = pool->GetOpenThread();
    EXPECT_NE(first, second);
    EXPECT_EQ(pool->GetOpenThread(), first);
    // The start count stays, however long the pool is idle.
    EXPECT_EQ(pool->RetireIdle(t0 + 600s), 0);
    EXPECT_EQ(pool->GetCount(), 2);
}

TEST(trelWorkerPool, StoppingEndsEveryWorkerBusyOrNotAfterSettingItsStopEvent)
{
    trelEvent shutdown;
    FakeWorker::Joins().clear();
    auto pool = MakePool(shutdown);
    pool->Start(3, t0);
    pool->GetOpenThread()->busy = true;
    EXPECT_EQ(pool->RetireIdle(t0 + 600s), 0) << "no worker above the start count";
    for (FakeWorker* worker : FakeWorker::Live())
        EXPECT_FALSE(worker->m_pStop->IsSet());
    pool.reset();
    EXPECT_TRUE(FakeWorker::Live().empty());
    EXPECT_EQ(FakeWorker::Joins(), std::vector<bool>(3, true));
}
