/*
 * Checks the wildcard matcher against a table of cases, then drives real trelFileSystem calls with
 * rules armed. These calls confirm the count window, case-blind paths, kind Any, a match on either
 * path of a move, and a rule that only counts.
 */
#include "platform/trelFaultInjection.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

TEST(trelFaultInjection, WildcardsWithoutRegardToCase)
{
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        bool match;
    } cases[] = {
        {u"*", u"", true},
        {u"*", u"\\a\\b", true},
        {u"", u"", true},
        {u"*\\LOCKED.txt", u"\\v\\a\\locked.TXT", true},
        {u"*\\locked.txt", u"\\v\\xlocked.txt", false},
        {u"a?c", u"ABC", true},
        {u"a?c", u"ac", false},
        {u"a*b*c", u"aXbYbZc", true},
        {u"a*b*c", u"aXbYc_", false},
        {u"*.trel", u"x.trel.bak", false},
        {u"**x", u"x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trel_WildcardMatchNoCase(c.pattern, c.text), c.match)
            << std::string(c.pattern, c.pattern + trel_StrLen(c.pattern));
}

TEST(trelFaultInjection, FailsTheNthMatchingCallOnly)
{
    trelTempFolder tmp;
    trelFaultScope faults;
    // These writes happen before the rule is armed, so they add nothing to its count.
    ASSERT_EQ(trelFileSystem::WriteFile(tmp.Sub(u"a.txt"), "a"), kWinErrorSuccess);
    ASSERT_EQ(trelFileSystem::WriteFile(tmp.Sub(u"b.txt"), "b"), kWinErrorSuccess);
    // The second open of a.txt fails, twice; opens of b.txt do not count.
    int id = faults.Fail(trelFsCall::Open, kWinErrorSharingViolation, u"*\\a.txt", 2, 2);
    std::string bytes;
    EXPECT_EQ(trelFileSystem::ReadFile(tmp.Sub(u"a.txt"), bytes), kWinErrorSuccess);
    EXPECT_EQ(trelFileSystem::ReadFile(tmp.Sub(u"b.txt"), bytes), kWinErrorSuccess);
    // A.TXT fits the pattern without regard to case and is the second matching open, so it is the
    // first to fail. The write below also opens a.txt and is the third, so it fails as well; the
    // read after it is the fourth and passes.
    EXPECT_EQ(trelFileSystem::ReadFile(tmp.Sub(u"A.TXT"), bytes), kWinErrorSharingViolation);
    EXPECT_EQ(trelFileSystem::WriteFile(tmp.Sub(u"a.txt"), "x"), kWinErrorSharingViolation);
    EXPECT_EQ(trelFileSystem::ReadFile(tmp.Sub(u"a.txt"), bytes), kWinErrorSuccess);
    // The refused write left the file's bytes unchanged.
    EXPECT_EQ(bytes, "a");
    EXPECT_EQ(faults.Fired(id), 2u);

    // Kind Any matches every kind; a move matches on either path.
    faults.Fail(trelFsCall::Any, kWinErrorDiskFull, u"*\\target*");
    // Only the destination fits *\target*, so this move fails through its second path. The repeat
    // succeeding shows that the rule failed just once.
    EXPECT_EQ(trelFileSystem::Move(tmp.Sub(u"b.txt"), tmp.Sub(u"target.txt")), kWinErrorDiskFull);
    EXPECT_EQ(trelFileSystem::Move(tmp.Sub(u"b.txt"), tmp.Sub(u"target.txt")), kWinErrorSuccess);
    trel_FaultClearAll();
    EXPECT_FALSE(trel_FaultArmed());
}

TEST(trelFaultInjection, ARuleThatNeverFiresCountsTheCallsItSees)
{
    trelTempFolder tmp;
    trelFaultScope faults;
    trelFaultRule counter;
    counter.call = trelFsCall::Write;
    // No count in this test reaches UINT32_MAX, so the rule never fires and only seen grows. The
    // write of b.txt misses the pattern and is not counted.
    counter.nth = UINT32_MAX;
    counter.pathPattern = u"*\\a.txt";
    const int id = trel_FaultArm(counter);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(trelFileSystem::WriteFile(tmp.Sub(u"a.txt"), "a"), kWinErrorSuccess);
    ASSERT_EQ(trelFileSystem::WriteFile(tmp.Sub(u"b.txt"), "b"), kWinErrorSuccess);
    EXPECT_EQ(trel_FaultSeen(id), 3u);
    EXPECT_EQ(trel_FaultFired(id), 0u);
}
