#include "tree/trelFilterGroup.h"

#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"
#include "tree/trelProjectExclusionFilter.h"

#include <gtest/gtest.h>

namespace {

std::string Int(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string Str(std::string_view ascii)
{
    std::string s = Int(1) + Int(uint32_t(ascii.size() * 2));
    for (char c : ascii)
        s += std::string{c, '\0'};
    return s;
}

} // namespace

TEST(trelFilterGroup, ReadingKnownAndUnknownFilters)
{
    struct Case {
        const char* what;
        std::string message;
        int count;
        bool firstIsFilter;
    } cases[] = {
        {"count 0", Int(0), 0, false},
        {"negative count", Int(0xFFFFFFFF), 0, false},
        {"exclusion filter in any case", Int(1) + Str("ProjectExclusionFilter") + Int(1) + Str("p"), 1, true},
        // An unknown name gives an empty entry; iteration stops there.
        {"unknown first", Int(2) + Str("hiddennoaccessfilter") + Str("projectexclusionfilter") + Int(0), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelFilterGroup group;
        ReaderOf in(c.message);
        ASSERT_TRUE(group.Read(in));
        EXPECT_EQ(0u, in.GetRemaining());
        EXPECT_EQ(c.count, group.GetCount());
        group.ResetIterator();
        trelFilterInterface* first = group.GetNextFilter();
        EXPECT_EQ(c.firstIsFilter, first != nullptr);
        if (first) {
            trelFilterTargetProject listed(u"P"), other(u"q");
            EXPECT_FALSE(first->Accept(listed));
            EXPECT_TRUE(first->Accept(other));
        }
    }
}

TEST(trelFilterGroup, WriteAndOwnership)
{
    trelProjectExclusionFilter mine;
    mine.AddProject(u"x");
    {
        // A group that does not own its filters leaves the caller's alone.
        trelFilterGroup group(false);
        group.AddFilter(&mine);
        XMLStore out(XMLStore::MODE_WRITE);
        ASSERT_TRUE(group.Write(out));
        EXPECT_EQ(trel_BytesToHex(Int(1) + Str("projectexclusionfilter") + Int(1) + Str("x")),
                  trel_BytesToHex(out.GetContent()));

        // Reading drops the caller's filter from the group (not deleting
        // it); the filters read belong to the group until released.
        ReaderOf in(out.GetContent());
        ASSERT_TRUE(group.Read(in));
        auto released = group.ReleaseFilters();
        ASSERT_EQ(1u, released.size());
        EXPECT_EQ(u"projectexclusionfilter", released[0]->GetName());
        EXPECT_EQ(2, released[0]->GetType());
        EXPECT_TRUE(group.ReleaseFilters().empty());
    }
    EXPECT_EQ(1, mine.GetProjects().GetCount());

    // An owning group deletes what it is given (the sanitizer sees a leak
    // or a double delete).
    trelFilterGroup owning(true);
    owning.AddFilter(new trelProjectExclusionFilter);
    owning.AddFilter(nullptr);
    EXPECT_EQ(2, owning.GetCount());

    // A count the message cannot hold is refused before anything is made.
    trelFilterGroup group;
    ReaderOf huge(Int(0x7FFFFFFF) + Str("projectexclusionfilter"));
    EXPECT_THROW((void)group.Read(huge), XMLStoreException);
}
