#include "testsupport/trelCrashHarness.h"

#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

int trel_RunChildEndedAt(uint32_t nth, const std::function<bool()>& body, trelFsCall kind,
                         const std::function<void()>& arm)
{
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t child = ::fork();
    if (child < 0)
        return -1000;
    if (child == 0) {
        trel_FaultClearAll();
        if (nth > 0) {
            trelFaultRule rule;
            rule.call = kind;
            rule.nth = nth;
            rule.endProcess = true;
            trel_FaultArm(rule);
        }
        if (arm)
            arm();
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1001;
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

bool trel_RunFrozenFrom(uint32_t nth, const std::function<bool()>& body, const std::function<void()>& arm)
{
    trel_FaultClearAll();
    trelFaultRule rule;
    rule.call = trelFsCall::Any;
    rule.nth = nth;
    rule.times = 0;
    rule.error = kWinErrorIoDevice;
    const int id = trel_FaultArm(rule);
    if (arm)
        arm();
    try {
        (void)body();
    } catch (...) {
        // a start that throws on a failed call is cut short all the same
    }
    const bool reached = trel_FaultFired(id) > 0;
    trel_FaultClearAll();
    return reached;
}

int trel_FailJournalFrom(uint32_t nth, trelWinError error)
{
    trelFaultRule rule;
    rule.pathPattern = u"*\\_temp\\_transactions\\*\\journal";
    rule.nth = nth;
    rule.times = 0;
    rule.error = error;
    return trel_FaultArm(rule);
}

void trel_LaySnapshot(trelStringView folder, const trelFolderSnapshot& snapshot, const trelFolderSnapshot* current)
{
    trelString base(folder);
    if (!base.empty() && base.back() != u'\\')
        base += u'\\';
    const trelFolderSnapshot empty;
    if (!current) {
        const trelWinError gone = trelFileSystem::DeleteTree(base);
        ASSERT_TRUE(gone == 0 || gone == kWinErrorFileNotFound || gone == kWinErrorPathNotFound) << gone;
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(base));
        current = &empty;
    }
    const auto& now = current->Entries();
    const auto& want = snapshot.Entries();
    // What is there and should not be (or is of the other kind) goes; a
    // folder with all below it.
    trelString gone;
    for (const auto& [relative, entry] : now) {
        if (!gone.empty() && relative.size() > gone.size() && relative.compare(0, gone.size(), gone) == 0 &&
            relative[gone.size()] == u'\\')
            continue;
        const auto it = want.find(relative);
        if (it != want.end() && it->second.isDirectory == entry.isDirectory)
            continue;
        const trelString path = base + relative;
        if (entry.isDirectory) {
            ASSERT_EQ(0u, trelFileSystem::DeleteTree(path));
            gone = relative;
        } else {
            ASSERT_EQ(0u, trelFileSystem::DeleteFile(path));
        }
    }
    // Parents come before their entries in the snapshot's order.
    for (const auto& [relative, entry] : want) {
        const auto it = now.find(relative);
        const bool there = it != now.end() && it->second.isDirectory == entry.isDirectory;
        const trelString path = base + relative;
        if (entry.isDirectory) {
            if (!there) {
                ASSERT_EQ(0u, trelFileSystem::CreateDirectory(path));
            }
            continue;
        }
        if (there && it->second.bytes == entry.bytes &&
            (entry.modifiedTime == trelFolderSnapshot::kAnyTime || it->second.modifiedTime == entry.modifiedTime))
            continue;
        ASSERT_EQ(0u, trelFileSystem::WriteFile(path, entry.bytes));
        if (entry.modifiedTime != trelFolderSnapshot::kAnyTime) {
            ASSERT_EQ(0u, trelFileSystem::SetModifiedTime(path, entry.modifiedTime));
        }
    }
}

::testing::AssertionResult trel_NothingOfAnOperationLeft(const trelFolderSnapshot& vault)
{
    const trelString journals = u"_temp\\_transactions\\";
    for (const auto& [path, entry] : vault.Entries()) {
        const size_t slash = path.rfind(u'\\');
        const trelStringView name = trelStringView(path).substr(slash == trelString::npos ? 0 : slash + 1);
        const bool backup = name.size() > 6 && name.substr(name.size() - 6) == u".trel_";
        if (trel_IsIdleOperationFolder(vault, path))
            continue; // kept for the next operation, with nothing of this one
        if (path.compare(0, journals.size(), journals) == 0 || backup || name.substr(0, 6) == u".trel~")
            return ::testing::AssertionFailure() << "left: " << trel_Utf16ToUtf8(path);
    }
    return ::testing::AssertionSuccess();
}

namespace {

// The expectation after the operation: files it wrote anew may have any time.
trelFolderSnapshot Loosen(const trelFolderSnapshot& before, const trelFolderSnapshot& after)
{
    trelFolderSnapshot expected = after;
    for (const auto& [path, entry] : after.Entries()) {
        if (entry.isDirectory)
            continue;
        const auto was = before.Entries().find(path);
        if (was == before.Entries().end() || was->second.bytes != entry.bytes ||
            was->second.modifiedTime != entry.modifiedTime)
            expected.SetFile(path, entry.bytes);
    }
    return expected;
}

} // namespace

namespace {

// One run of a crash test: the vault's states and the counts its steps
// share.
class CrashRun {
public:
    explicit CrashRun(const trelCrashTest& test)
        : m_test(test), m_initial(trelFolderSnapshot::Take(test.vault)), m_last(m_initial)
    {
    }

    trelCrashTestCounts Run();

private:
    // Lays the state out; the vault as the last step left it, unfiltered,
    // means only what differs is changed.
    void Lay(const trelFolderSnapshot& state)
    {
        trel_LaySnapshot(m_test.vault, state, &m_last);
        m_last = state;
    }
    trelFolderSnapshot Look()
    {
        m_last = trelFolderSnapshot::Take(m_test.vault);
        return m_test.filter ? m_test.filter(m_last) : m_last;
    }
    void Reset()
    {
        if (m_test.reset)
            m_test.reset();
    }
    // A broken recovery fails at most crash points: a few reports tell it.
    bool Enough() { return ::testing::Test::HasFailure() && ++m_reported > 3; }
    // The vault as the start left it is as before or as after: 1 or 2, else 0.
    int Check(const char* what, uint32_t n, uint32_t m);
    // The operation ended in a child at its kth sync, for every k.
    void EndAtEverySync();
    // After a crash at call n, the start cut short at its own calls; false
    // when the run is to end.
    bool CutStartsShort(uint32_t n, const trelFolderSnapshot& crashed);

    const trelCrashTest& m_test;
    trelCrashTestCounts m_counts;
    const trelFolderSnapshot m_initial;
    trelFolderSnapshot m_last;
    trelFolderSnapshot m_before;
    trelFolderSnapshot m_after;
    int m_reported = 0;
};

int CrashRun::Check(const char* what, uint32_t n, uint32_t m)
{
    const trelFolderSnapshot now = Look();
    const bool asBefore = trel_SameSnapshot(m_before, now);
    const bool asAfter = !asBefore && trel_SameSnapshot(m_after, now);
    EXPECT_TRUE(asBefore || asAfter) << what << ": cut short at call " << n << ", the start at call " << m << "\n"
                                     << trel_SameSnapshot(m_before, now).message() << "\n"
                                     << trel_SameSnapshot(m_after, now).message();
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(now)) << what << ": cut short at call " << n << ", start at " << m;
    return asBefore ? 1 : asAfter ? 2 : 0;
}

// After every endStartEvery-th of them the start is ended at each of its own
// syncs too, then run again.
void CrashRun::EndAtEverySync()
{
    for (uint32_t k = 1; k < 20000; ++k) {
        Lay(m_initial);
        Reset();
        const int code = trel_RunChildEndedAt(k, m_test.work, trelFsCall::Sync, m_test.faults);
        m_last = trelFolderSnapshot::Take(m_test.vault);
        if (code != kTrelFaultExitCode)
            return; // the operation made fewer syncs
        ++m_counts.syncChildren;
        const trelFolderSnapshot crashed = m_last;
        if (!m_test.start()) {
            ADD_FAILURE() << "the start after a crash at sync " << k << " refuses the vault";
            return;
        }
        Check("crash at a sync", k, 0);
        if (::testing::Test::HasFailure() || m_test.endStartEvery == 0 || k % m_test.endStartEvery != 0)
            continue;
        const uint32_t limit = m_test.startSyncLimit > 0 ? m_test.startSyncLimit + 1 : 20000;
        for (uint32_t m = 1; m < limit; ++m) {
            Lay(crashed);
            const int ended = trel_RunChildEndedAt(m, m_test.start, trelFsCall::Sync);
            m_last = trelFolderSnapshot::Take(m_test.vault);
            if (ended != kTrelFaultExitCode)
                break; // the start made fewer syncs
            ++m_counts.syncChildren;
            if (!m_test.start()) {
                ADD_FAILURE() << "the start after a crash at sync " << k << " and a start ended at its sync " << m
                              << " refuses the vault";
                return;
            }
            Check("crash at a sync and a start ended at a sync", k, m);
        }
    }
}

bool CrashRun::CutStartsShort(uint32_t n, const trelFolderSnapshot& crashed)
{
    const uint32_t stride = m_test.startCallStride > 0 ? m_test.startCallStride : 1;
    for (uint32_t m = 1, step = 1; m < 20000; m += stride, ++step) {
        Lay(crashed);
        if (!trel_RunFrozenFrom(m, m_test.start)) {
            m_last = trelFolderSnapshot::Take(m_test.vault);
            break; // the start made fewer calls
        }
        ++m_counts.startsEnded;
        if (Enough())
            return false;
        if (!m_test.start()) {
            ADD_FAILURE() << "the start after a crash at call " << n << " and a start cut short at call " << m
                          << " refuses the vault";
            return false;
        }
        Check("crash and a start cut short", n, m);
        if (m_test.startChildEvery == 0 || step % m_test.startChildEvery != 0)
            continue;
        // The same start in a child that really ends there: a sync inside a
        // call (after a rename or a delete) is not taken back as it is in
        // this process.
        Lay(crashed);
        const int code = trel_RunChildEndedAt(m, m_test.start);
        m_last = trelFolderSnapshot::Take(m_test.vault);
        EXPECT_EQ(code, kTrelFaultExitCode)
            << "the start after a crash at call " << n << " in a child cut short at call " << m;
        ++m_counts.startChildren;
        if (!m_test.start()) {
            ADD_FAILURE() << "the start after a crash at call " << n << " and a start ended at call " << m
                          << " in a child refuses the vault";
            return false;
        }
        Check("crash and a start ended in a child", n, m);
    }
    return true;
}

trelCrashTestCounts CrashRun::Run()
{
    // The two states a crash may end in, each as the next start leaves it.
    EXPECT_TRUE(m_test.start()) << "a start on the vault before";
    m_before = Look();
    Lay(m_initial);
    Reset();
    EXPECT_TRUE(m_test.work()) << "the operation fails without a crash";
    EXPECT_TRUE(m_test.start()) << "a start after the operation";
    m_after = Loosen(m_before, Look());
    EXPECT_FALSE(trel_SameSnapshot(m_before, m_after)) << "the operation changes nothing";
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(m_after));

    if (m_test.faults) {
        // The faults alone: the answer is what the next start keeps.
        Lay(m_initial);
        Reset();
        bool ok = false;
        {
            trel_FaultClearAll();
            m_test.faults();
            ok = m_test.work();
            trel_FaultClearAll();
        }
        m_counts.faultedRunDone = ok;
        EXPECT_TRUE(m_test.start()) << "a start after the operation met the faults";
        const int ended = Check("the faults alone", 0, 0);
        EXPECT_EQ(ended, ok ? 2 : 1) << "the operation answered " << (ok ? "success" : "failure")
                                     << ", the next start keeps it " << (ok ? "undone" : "done");
    }

    for (uint32_t n = 1; n < 20000; ++n) {
        if (Enough())
            return m_counts;
        Lay(m_initial);
        Reset();
        if (!trel_RunFrozenFrom(n, m_test.work, m_test.faults)) {
            // Every call passed: the operation ran whole.
            EXPECT_TRUE(m_test.start());
            Check("whole", n, 0);
            EXPECT_GT(m_counts.crashPoints, 0u);
            if (m_test.childAtEverySync)
                EndAtEverySync();
            return m_counts;
        }
        ++m_counts.crashPoints;
        trelFolderSnapshot crashed = trelFolderSnapshot::Take(m_test.vault);
        m_last = crashed;
        if (m_test.childEvery > 0 && n % m_test.childEvery == 0) {
            // The same crash in a child process that really ends there; the
            // start then runs on what the child left.
            Lay(m_initial);
            Reset();
            const int code = trel_RunChildEndedAt(n, m_test.work, trelFsCall::Any, m_test.faults);
            EXPECT_EQ(code, kTrelFaultExitCode) << "the child cut short at call " << n;
            crashed = trelFolderSnapshot::Take(m_test.vault);
            m_last = crashed;
            ++m_counts.children;
        }
        if (!m_test.start()) {
            ADD_FAILURE() << "the start after a crash at call " << n << " refuses the vault";
            return m_counts;
        }
        const int ended = Check("crash", n, 0);
        m_counts.asBefore += ended == 1;
        m_counts.asAfter += ended == 2;
        if (m_test.endStartEvery == 0 || n % m_test.endStartEvery != 0)
            continue;
        if (!CutStartsShort(n, crashed))
            return m_counts;
    }
    ADD_FAILURE() << "the operation never ran to its end";
    return m_counts;
}

} // namespace

trelCrashTestCounts trel_RunCrashTest(const trelCrashTest& test)
{
    return CrashRun(test).Run();
}
