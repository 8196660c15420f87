/*
 * Tests the object manager's process-wide install, its state before start-up and the registry
 * switches it reads when built. They also cover the rules between the vault lock and an exclusive
 * user, and the shutdown event. Threads are used to check that readers see the start-up status
 * whole, that the admin mutex is re-entrant and bound to its owner, and that the status manager is
 * loaded once. The last tests check that the vault status is copied, and check the change marks
 * and the blocker that pauses the back-end worker's event.
 */
#include "server/trelObjectManager.h"

#include "foundation/trelCrashHandler.h"
#include "foundation/trelRegistryAccess.h"
#include "platform/trelComputerName.h"
#include "testsupport/trelTempRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

// The result tells whether the crash handler went in. A new thread is used so that each call
// starts without a handler installed on the caller's thread.
bool InstallCrashHandlerOnFreshThread()
{
    bool installed = false;
    std::thread([&] { installed = trel_InstallCrashHandler(); }).join();
    return installed;
}

// WithInstalled runs the callback only when a cache is installed, so nullptr means no cache is
// installed.
trelDataCacheManager* InstalledCache()
{
    trelDataCacheManager* installed = nullptr;
    trelDataCacheManager::WithInstalled([&](trelDataCacheManager& cache) { installed = &cache; });
    return installed;
}

// Every field starts at -1, so a field that GetStartupStatus did not write shows up.
struct StartupStatus {
    int running = -1, reserved = -1, range = -1, position = -1, stage = -1;
};

StartupStatus ReadStartup(trelObjectManager& om)
{
    StartupStatus s;
    om.GetStartupStatus(&s.running, &s.reserved, &s.range, &s.position, &s.stage);
    return s;
}

} // namespace

TEST(ObjectManagerTest, InstalledInstanceIsTheOneEveryCallerReaches)
{
    // The test needs a process with no instance installed, and must leave it that way.
    ASSERT_EQ(trel_GetObjectManager(), nullptr);
    {
        trelObjectManager first;
        trelObjectManager second;
        EXPECT_EQ(trel_GetObjectManager(), nullptr) << "building an instance installs nothing";
        EXPECT_FALSE(trel_InstallObjectManager(nullptr));
        ASSERT_TRUE(trel_InstallObjectManager(&first));
        EXPECT_EQ(trel_GetObjectManager(), &first);
        EXPECT_FALSE(trel_InstallObjectManager(&second)) << "only one instance is process-wide";
        // Uninstalling an instance that is not installed fails and leaves the installed one in
        // place.
        EXPECT_FALSE(trel_UninstallObjectManager(&second));
        EXPECT_EQ(trel_GetObjectManager(), &first);
        EXPECT_EQ(InstalledCache(), first.GetDataCacheManager()) << "its data cache is the process's";

        // Another thread sees the installed instance.
        trelObjectManager* seen = nullptr;
        std::thread([&] { seen = trel_GetObjectManager(); }).join();
        EXPECT_EQ(seen, &first);

        EXPECT_TRUE(trel_UninstallObjectManager(&first));
        EXPECT_EQ(trel_GetObjectManager(), nullptr);
        EXPECT_EQ(InstalledCache(), nullptr);
        // A second uninstall of the same instance fails, since nothing is installed any more.
        EXPECT_FALSE(trel_UninstallObjectManager(&first));

        // second is destroyed at the end of the block while it is installed, so its destructor has
        // to uninstall both it and its cache.
        ASSERT_TRUE(trel_InstallObjectManager(&second));
        // second goes out of scope while installed.
    }
    EXPECT_EQ(trel_GetObjectManager(), nullptr) << "a destroyed instance stays reachable";
    EXPECT_EQ(InstalledCache(), nullptr);
}

TEST(ObjectManagerTest, FreshInstanceStateBeforeStartup)
{
    trelObjectManager om;
    const StartupStatus s = ReadStartup(om);
    EXPECT_EQ(s.running, 0);
    EXPECT_EQ(s.reserved, 0);
    // The range starts at 100 while the position and the stage are 0.
    EXPECT_EQ(s.range, 100);
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.stage, 0);
    EXPECT_FALSE(om.IsServerRunning());
    EXPECT_EQ(om.GetRevManager(), nullptr);
    EXPECT_EQ(om.GetBackEndWorker(), nullptr);
    EXPECT_FALSE(om.GetChangedFlag());
    EXPECT_FALSE(om.IsVaultLocked());
    EXPECT_FALSE(om.HasExclusiveUser());
    EXPECT_FALSE(om.m_shutdownEvent.IsSet());
    EXPECT_EQ(om.m_adminPortLock.GetName(), u"trelAdminPortLock");
    int32_t changed = -1;
    // A vault that has not changed reports 0 as its last change time.
    om.GetLastChangeTime(changed);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(om.GetHideNoAccessFiles(), 0);

    // The computer name is one shared holder; a copy raises its count.
    std::shared_ptr<const trelString> name = om.GetServerComputerName();
    ASSERT_NE(name, nullptr);
    EXPECT_LE(name->size(), TREL_MAX_COMPUTERNAME_LENGTH);
    EXPECT_EQ(om.GetServerComputerName().get(), name.get());
}

// trelTempRegistry holds the registry changes for this test only. The switches are read when the
// object is built.
TEST(ObjectManagerTest, SwitchesAreReadAtConstructionAndTheCrashSwitchAppliesWhenInstalled)
{
    trelTempRegistry registry;
    ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Disable Crash Handler", 1));
    // Any nonzero value turns the switch on, so 7 reads as true.
    ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Enable Multi IO", 7));
    ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Disable Cache Manager", 1));
    trelObjectManager om;
    // A later change is seen at the next start only.
    ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"Enable Multi IO", 0));
    EXPECT_TRUE(om.GetRegParams().m_bDisableCrashHandler);
    EXPECT_TRUE(om.GetRegParams().m_bEnableMultiIO);
    // The debug-cache switch was not written, so it stays off.
    EXPECT_FALSE(om.GetRegParams().m_bDebugCache);
    EXPECT_TRUE(om.GetDataCacheManager()->IsDisabled()) << "the data cache takes the object's switches";

    // While om is not installed, its disable switch has no effect. Once om is installed the
    // install is refused, and after uninstalling it is allowed again.
    EXPECT_TRUE(InstallCrashHandlerOnFreshThread()) << "an instance that is not installed changes nothing";
    ASSERT_TRUE(trel_InstallObjectManager(&om));
    EXPECT_FALSE(InstallCrashHandlerOnFreshThread());
    ASSERT_TRUE(trel_UninstallObjectManager(&om));
    EXPECT_TRUE(InstallCrashHandlerOnFreshThread());
}

TEST(ObjectManagerTest, VaultLockAndExclusiveUserExcludeEachOther)
{
    trelObjectManager om;
    // Locked vault: no reservation can start or end.
    ASSERT_TRUE(om.LockVault());
    EXPECT_FALSE(om.LockVault());
    EXPECT_FALSE(om.SetExclusiveUser(u"anna"));
    EXPECT_FALSE(om.HasExclusiveUser());
    EXPECT_FALSE(om.ClearExclusiveUser());
    EXPECT_TRUE(om.UnlockVault());
    EXPECT_FALSE(om.UnlockVault());

    // Reserved vault: cannot be locked or reserved again; ending the
    // reservation is refused while the vault is locked.
    ASSERT_TRUE(om.SetExclusiveUser(u"Anna"));
    EXPECT_FALSE(om.SetExclusiveUser(u"bert"));
    EXPECT_FALSE(om.LockVault());
    EXPECT_FALSE(om.IsVaultLocked());
    trelString user;
    om.GetExclusiveUser(user);
    EXPECT_EQ(user, u"Anna");

    struct Case {
        const char16_t* user;
        bool other;
    };
    // The check ignores case. An empty name and a longer name with the same start both count as
    // another user.
    for (const Case& c :
         {Case{u"Anna", false}, Case{u"aNNA", false}, Case{u"bert", true}, Case{u"", true}, Case{u"Anna2", true}})
        EXPECT_EQ(om.IsOtherExclusiveUser(c.user), c.other) << trelString(c.user).size();

    EXPECT_TRUE(om.ClearExclusiveUser());
    EXPECT_FALSE(om.ClearExclusiveUser());
    om.GetExclusiveUser(user);
    EXPECT_EQ(user, u"");
    // Once the reservation is cleared, the vault can be locked again.
    EXPECT_FALSE(om.IsOtherExclusiveUser(u"bert")) << "no reservation: nobody is the other user";
    EXPECT_TRUE(om.LockVault());
}

TEST(ObjectManagerTest, ShutdownEventReleasesEveryWaitingThreadAndStaysSet)
{
    trelObjectManager om;
    constexpr int kThreads = 6;
    std::atomic<int> waiting{0};
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            // A listener's loop: wait a short while, look again.
            ++waiting;
            // Wait(20) returns false on timeout, so the loop polls until the event is set.
            while (!om.m_shutdownEvent.Wait(20)) {
            }
            ++released;
        });
    // All threads are waiting before Set is called, so released must still be 0 here.
    while (waiting.load() < kThreads)
        std::this_thread::yield();
    EXPECT_EQ(released.load(), 0);
    om.m_shutdownEvent.Set();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(released.load(), kThreads);
    // Manual reset: a thread that starts late sees it at once.
    EXPECT_TRUE(om.m_shutdownEvent.Wait(0));
}

TEST(ObjectManagerTest, StartupStatusIsSeenWholeByListenersWhileStartupHoldsTheServerLock)
{
    trelObjectManager om;
    struct Step {
        int stage, position;
    };
    // The stages go up in order. Each published pair is checked by the listeners below.
    const std::vector<Step> steps = {{1, 5},   {2, 10},  {4, 15},  {5, 30},  {6, 40},  {7, 45},  {8, 47},  {9, 50},
                                     {10, 53}, {11, 55}, {12, 60}, {13, 63}, {14, 65}, {15, 70}, {16, 75}, {18, 90}};
    std::atomic<bool> failed{false};
    std::atomic<bool> done{false};

    // Listeners poll the status as the request port does before it answers.
    auto listener = [&] {
        int lastStage = 0;
        while (!done.load()) {
            const StartupStatus s = ReadStartup(om);
            // Each pair published together is read together.
            bool known = s.stage == 0 || (s.stage == 19 && s.position == 100);
            for (const Step& step : steps)
                known = known || (step.stage == s.stage && step.position == s.position);
            // The listener also fails if a stage goes back, if the range or reserved value
            // changes, or if running is set for any stage but the final one. IsServerRunning must
            // also be true whenever the status reads as running.
            if (!known || s.stage < lastStage || s.range != 100 || s.reserved != 0 ||
                (s.running == 1) != (s.stage == 19) || om.IsServerRunning() < (s.running == 1))
                failed = true;
            lastStage = s.stage;
        }
    };
    std::thread a(listener), b(listener);

    {
        // The start-up runs under the server lock held for writing; the
        // status lock is taken inside it.
        ReadWriteLockInstance serverLock(om.GetServerLock());
        // The listeners never take the server lock; they read the status through its own lock. So
        // they keep seeing progress while this write lock is held.
        ASSERT_TRUE(serverLock.AcquireWrite());
        for (const Step& step : steps) {
            om.SetStartupStatus(false, 0, 100, step.position, step.stage);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        om.SetStartupStatus(true, 0, 100, 100, TREL_STARTUP_RUNNING);
    }
    // The pause gives the listeners time to read the final status before they stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done = true;
    a.join();
    b.join();
    EXPECT_FALSE(failed.load());
    EXPECT_TRUE(om.IsServerRunning());
}

TEST(ObjectManagerTest, AdminMutexIsOneRequestAtATimeAndOrderedBeforeTheServerLock)
{
    trelObjectManager om;
    // The first lock waits up to the admin wait time; the second, with a 0 wait, succeeds only
    // because the lock is re-entrant. The lock is now held twice.
    ASSERT_TRUE(om.m_adminPortLock.Lock(TREL_ADMIN_PORT_LOCK_WAIT_MS));
    // Re-entrant for its owner; taking the server lock and then the object
    // manager's sections inside it is the nested order.
    ASSERT_TRUE(om.m_adminPortLock.Lock(0));
    {
        ReadWriteLockInstance serverLock(om.GetServerLock());
        ASSERT_TRUE(serverLock.AcquireWrite());
        EXPECT_TRUE(om.LockVault());
        om.SetStartupStatus(false, 0, 100, 45, 7);
        EXPECT_TRUE(om.UnlockVault());
    }

    // A second administration worker waits and gives up while it is held.
    bool otherGot = true;
    // Another thread times out after 30 ms and gets false, because the owner still holds the lock.
    std::thread([&] { otherGot = om.m_adminPortLock.Lock(30); }).join();
    EXPECT_FALSE(otherGot);
    // A thread that does not own it cannot release it.
    bool otherReleased = true;
    std::thread([&] { otherReleased = om.m_adminPortLock.Unlock(); }).join();
    EXPECT_FALSE(otherReleased);

    std::atomic<bool> acquired{false};
    // The waiter blocks until both holds are released. It then takes the server lock for reading
    // and releases the admin lock itself.
    std::thread waiter([&] {
        acquired = om.m_adminPortLock.Lock(TREL_ADMIN_PORT_LOCK_WAIT_MS);
        // A query reads the server lock while the administration request runs.
        ReadWriteLockInstance serverLock(om.GetServerLock());
        EXPECT_TRUE(serverLock.AcquireRead());
        EXPECT_TRUE(om.m_adminPortLock.Unlock());
    });
    // One release of two leaves the lock held, so the waiter must still be blocked.
    EXPECT_TRUE(om.m_adminPortLock.Unlock());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load()) << "still held once";
    EXPECT_TRUE(om.m_adminPortLock.Unlock());
    waiter.join();
    EXPECT_TRUE(acquired.load());
    // Once the waiter has released it, the lock is free and the main thread no longer owns it, so
    // unlocking fails.
    EXPECT_FALSE(om.m_adminPortLock.Unlock());
}

TEST(ObjectManagerTest, StatusManagerIsLoadedOnceWhenManyThreadsAsk)
{
    trelObjectManager om;
    // All eight threads must get the same pointer, so the manager is created once and is loaded
    // when it is returned.
    std::vector<trelStatusManager*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = om.GetStatusManager(); });
    for (std::thread& t : threads)
        t.join();
    for (trelStatusManager* manager : seen)
        EXPECT_EQ(manager, seen[0]);
    EXPECT_TRUE(seen[0]->IsLoaded(false));
}

TEST(ObjectManagerTest, VaultStatusIsCopiedInAndOutAndCleared)
{
    trelObjectManager om;
    trelVaultStatusInfo in;
    in.SetRequest(1020);
    in.SetValue(u"Rebuilding project trees");
    in.SetError(trelError(22, u"not found"));
    in.SetPos(3, 9);
    ASSERT_TRUE(om.SetVaultStatus(in));
    // Changing in after SetVaultStatus must not show in the stored copy.
    in.SetValue(u"changed afterwards");

    trelVaultStatusInfo out;
    ASSERT_TRUE(om.GetVaultStatus(out));
    int32_t position = 0, maximum = 0;
    EXPECT_EQ(out.GetRequest(), 1020);
    EXPECT_EQ(out.GetValue(), u"Rebuilding project trees");
    EXPECT_EQ(out.GetError().GetCode(), 22);
    EXPECT_EQ(out.GetError().GetMessage(), u"not found");
    // GetPos writes the position (3) and returns the maximum (9), as given to SetPos.
    EXPECT_EQ(out.GetPos(position, maximum), 9);
    EXPECT_EQ(position, 3);

    // Clearing resets the request, value, error code and position to zero or empty.
    om.ClearVaultStatus();
    ASSERT_TRUE(om.GetVaultStatus(out));
    EXPECT_EQ(out.GetRequest(), 0);
    EXPECT_EQ(out.GetValue(), u"");
    EXPECT_EQ(out.GetError().GetCode(), 0);
    EXPECT_EQ(out.GetPos(position, maximum), 0);
}

TEST(ObjectManagerTest, ChangeMarksAndBackEndBlocker)
{
    trelObjectManager om;
    const int32_t before = static_cast<int32_t>(std::time(nullptr));
    EXPECT_TRUE(om.MarkVaultChanged());
    EXPECT_TRUE(om.GetChangedFlag());
    int32_t changed = 0;
    om.GetLastChangeTime(changed);
    EXPECT_GE(changed, before);
    EXPECT_TRUE(om.IsChangedSince(changed - 1));
    // The check is strict: a time equal to the last change time does not count as a change.
    EXPECT_FALSE(om.IsChangedSince(changed)) << "equal times are not a change";
    om.ClearChangedFlag();
    EXPECT_FALSE(om.GetChangedFlag());

    // Without a worker the blocker pauses nothing; with one it pauses the
    // worker's work-available event until the request ends.
    {
        // With no event set, Disable has nothing to pause.
        trelDisableBackEndThread blocker = om.GetBackEndBlocker();
        blocker.Disable();
    }
    trelEvent workAvailable(true, true);
    // What the blocker pauses is the event; the worker pointer given here is null.
    om.SetBackEndWorker(nullptr, &workAvailable);
    {
        trelDisableBackEndThread blocker = om.GetBackEndBlocker();
        EXPECT_TRUE(workAvailable.IsSet());
        blocker.Disable();
        // Disable resets the event, and the blocker's destructor sets it again at the end of the
        // block.
        EXPECT_FALSE(workAvailable.IsSet());
    }
    EXPECT_TRUE(workAvailable.IsSet());
    // The event is cleared from om before workAvailable is destroyed, which happens before om is
    // destroyed.
    om.SetBackEndWorker(nullptr, nullptr);
}
