// The sequential revision scheme built from tables in memory.
#include "lifecycle/trelSeqRevManager.h"

#include "testsupport/trelServerLogScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Rows = std::vector<trelStringArray>;

std::unique_ptr<trelFileData> Table(const Rows& rows)
{
    // One row per array, in order; a row that fails to add fails the test.
    auto table = std::make_unique<trelFileData>();
    for (const trelStringArray& row : rows)
        EXPECT_TRUE(table->AddRowFromArray(row));
    return table;
}

// Owns the position and option tables passed to Init as raw pointers; they are declared before
// scheme, so they are destroyed after it.
struct Scheme {
    explicit Scheme(const Rows& primary, const Rows& secondary = {}, const Rows& tertiary = {},
                    trelStringView identifier = u"+", trelRevStatusView view = {})
        : p(Table(primary)), s(Table(secondary)), t(Table(tertiary)),
          o(Table({{u"WORKING_COPY_IDENTIFIER", trelString(identifier)}, {u"USE_SEQUENTIAL_REV", u"1"}}))
    {
        // The status view is set first because Init builds the per-status lists from it.
        scheme.SetStatusView(std::move(view));
        built = scheme.Init(p.get(), s.get(), t.get(), o.get());
    }
    std::unique_ptr<trelFileData> p, s, t, o;
    trelSeqRevManager scheme;
    bool built = false;
};

// Levels 01 to 99, then A to D; identifier "+".
Scheme* Standard(trelStringView identifier = u"+", trelRevStatusView view = {})
{
    // Level 0 is "01" to "99" (indexes 0 to 98) and level 1 is "A" to "D" (99 to 102); callers own
    // the returned object.
    return new Scheme({{u"01", u"99"}}, {{u"A", u"D"}}, {}, identifier, std::move(view));
}

struct Next {
    trelStringArray list;
    trelString proposed;
};

Next NextOf(trelSeqRevManager& scheme, trelStringView label, trelStringView status = u"")
{
    Next next;
    // Streams the label so a failing expectation names it.
    EXPECT_TRUE(scheme.GetNextRevisions(label, status, next.list, next.proposed))
        << std::string(label.begin(), label.end());
    return next;
}

trelRevStatusView StatusView(bool active, std::vector<trelRevStatusRestriction> statuses,
                             trelString defaultStatus = u"")
{
    trelRevStatusView view;
    // managerExists is always true, so Init always builds per-status lists for these views.
    view.managerExists = true;
    view.active = active;
    view.defaultStatus = std::move(defaultStatus);
    view.statuses = std::move(statuses);
    return view;
}

} // namespace

// Only "99" and "D" end their level: "99" proposes its working copy despite "A", and "D" has
// nothing left but "D+".
TEST(trelSeqRevManager, NextRevisionsFollowTheSequenceLevelByLevel)
{
    std::unique_ptr<Scheme> s(Standard());
    ASSERT_TRUE(s->built);
    const struct {
        const char16_t* label;
        trelStringArray list;
        const char16_t* proposed;
    } cases[] = {
        {u"05", {u"06", u"A", u"", u"05+"}, u"06"}, {u"09", {u"10", u"A", u"", u"09+"}, u"10"},
        {u"99", {u"", u"A", u"", u"99+"}, u"99+"},  {u"A", {u"", u"B", u"", u"A+"}, u"B"},
        {u"D", {u"", u"", u"", u"D+"}, u"D+"},      {u"05+", {u"06", u"A", u"", u"05+"}, u"05+"},
    };
    for (const auto& c : cases) {
        Next next = NextOf(s->scheme, c.label);
        EXPECT_EQ(next.list, c.list) << std::string(c.label, c.label + 3);
        EXPECT_EQ(next.proposed, c.proposed);
    }
    trelStringArray list{u"x"};
    trelString proposed = u"x";
    // An unknown label fails and leaves the outputs as they were.
    EXPECT_FALSE(s->scheme.GetNextRevisions(u"E", u"", list, proposed)) << "unknown label";
    EXPECT_EQ(list, trelStringArray{u"x"}) << "left untouched";

    int32_t code = -1;
    trelString text;
    ASSERT_TRUE(s->scheme.GetDefaultRevisions(list, text, code));
    EXPECT_EQ(code, 0);
    // Each level's first label, no tertiary level, and the default plus "+".
    EXPECT_EQ(list, (trelStringArray{u"01", u"A", u"", u"01+"}));
    EXPECT_EQ(text, u"01");
    EXPECT_EQ(s->scheme.GetPositionCount(), -1);
    EXPECT_TRUE(s->scheme.IsSequential());
    EXPECT_FALSE(s->scheme.IsTrailingRevOptional());
    trelRevSchemeInfo info;
    s->scheme.GetRevSchemeInfo(info);
    EXPECT_TRUE(info.IsPrimaryDefined());
    EXPECT_TRUE(info.IsSecondaryDefined());
    EXPECT_FALSE(info.IsTertiaryDefined());
    // Set because the identifier is not empty.
    EXPECT_TRUE(info.IsQuaternaryDefined()) << "the working-copy flag";
}

TEST(trelSeqRevManager, LabelsAreExactButTheIdentifierIgnoresCase)
{
    std::unique_ptr<Scheme> plus(Standard());
    std::unique_ptr<Scheme> wc(Standard(u"WC"));
    const struct {
        Scheme* scheme;
        const char16_t* label;
        int32_t valid;
        bool workingCopy;
        int32_t level;
    } cases[] = {
        {plus.get(), u"01", 1, false, 0},   {plus.get(), u"99", 1, false, 0}, {plus.get(), u"C", 1, false, 1},
        {plus.get(), u"c", 0, false, -1},   {plus.get(), u"05+", 1, true, 0}, {plus.get(), u"1", 0, false, -1},
        {plus.get(), u"100", 0, false, -1}, {plus.get(), u"", 0, false, -1},  {plus.get(), u"+", 0, true, -1},
        {plus.get(), u"E", 0, false, -1},   {wc.get(), u"BWC", 1, true, 1},   {wc.get(), u"Bwc", 1, true, 1},
        {wc.get(), u"bWC", 0, true, -1},    {wc.get(), u"B+", 0, false, -1},
    };
    for (const auto& c : cases) {
        const std::u16string label(c.label);
        // isWorkingCopy starts opposite to the expected value, so only a write by Check passes;
        // optionalPresent starts true to show it is never written.
        bool isWorkingCopy = !c.workingCopy, optionalPresent = true;
        // "c" is rejected because labels are exact; "1" and "100" miss the two-digit width. "+" is
        // a working copy whose stripped label "" is unknown. "Bwc" passes because the identifier
        // ignores case, while "bWC" fails on its label.
        EXPECT_EQ(c.scheme->scheme.Check(label, isWorkingCopy, optionalPresent), c.valid) << label.size();
        EXPECT_EQ(isWorkingCopy, c.workingCopy);
        EXPECT_TRUE(optionalPresent) << "left as the caller set it";
        EXPECT_EQ(c.scheme->scheme.GetPositionIndex(label), c.level);
    }
}

TEST(trelSeqRevManager, LaterOrSameGoesByPlaceInTheSequence)
{
    std::unique_ptr<Scheme> s(Standard());
    const struct {
        const char16_t* a;
        const char16_t* b;
        bool expected;
    } cases[] = {
        {u"A", u"99", true},     {u"99", u"A", false}, {u"05", u"05+", false}, {u"05+", u"05", true},
        {u"05+", u"05+", false}, {u"05", u"05", true}, {u"06", u"05", true},   {u"05", u"06", false},
        {u"E", u"05", false},    {u"05", u"E", true}, // an unknown b counts as the earliest
    };
    // Compares by whole-sequence index, so "A" (99) is later than "99" (98); a working copy sorts
    // after its own label.
    for (const auto& c : cases)
        EXPECT_EQ(s->scheme.IsLaterOrSame(c.a, c.b), c.expected)
            << std::string(c.a, c.a + 1) << " " << std::string(c.b, c.b + 1);
}

TEST(trelSeqRevManager, ComparisonMarksTheLevelOfTheSecondLabel)
{
    std::unique_ptr<Scheme> s(Standard());
    trelRevDifference d;
    // The first label is ignored; "07+" lies on level 0, so only the primary flag is raised.
    ASSERT_TRUE(s->scheme.CompareRevisions(u"A", u"07+", d));
    EXPECT_TRUE(d.m_bPrimaryChanged);
    EXPECT_FALSE(d.m_bSecondaryChanged);
    EXPECT_TRUE(d.m_bSecondIsWorkingCopy);
    EXPECT_FALSE(d.m_bSchemeMarker);
    EXPECT_FALSE(d.m_bWorkingCopyChanged) << "keeps its constructed value";

    trelRevDifference e;
    // Even a nonsense first label is accepted.
    ASSERT_TRUE(s->scheme.CompareRevisions(u"nonsense", u"B", e));
    EXPECT_TRUE(e.m_bSecondaryChanged);
    EXPECT_FALSE(e.m_bPrimaryChanged);

    trelRevDifference f;
    // An unknown second label fails, but m_bSchemeMarker was already cleared.
    EXPECT_FALSE(s->scheme.CompareRevisions(u"A", u"Z", f));
    EXPECT_FALSE(f.m_bSchemeMarker);
    bool flags[3] = {true, false, true};
    // Always false, and the flags array is left untouched.
    EXPECT_FALSE(s->scheme.GetPositionFlags(u"A", flags));
    EXPECT_FALSE(flags[1]) << "not touched";
}

TEST(trelSeqRevManager, RunsListsAndSpansMakeTheirLabels)
{
    // Thirty digits cannot fit a 64-bit integer, so the span is counted as text: "5" gives six
    // labels.
    const trelString thirty0(30, u'0');
    const struct {
        const char* what;
        Rows primary;
        Rows secondary;
        std::vector<const char16_t*> valid;
        std::vector<const char16_t*> invalid;
    } cases[] = {
        {"01 to 10 keeps the width", {{u"01", u"10"}}, {}, {u"01", u"10"}, {u"1", u"11", u"00"}},
        {"1 to 9", {{u"1", u"9"}}, {}, {u"1", u"9"}, {u"0", u"01"}},
        {"span places run by code, the last fastest",
         {{u"A0", u"C9"}},
         {},
         {u"A0", u"A9", u"B0", u"C9"},
         {u"D0", u"a0"}},
        {"places need not be letters or digits", {{u"a-", u"b."}}, {}, {u"a-", u"a.", u"b-", u"b."}, {u"a/"}},
        {"a three-column file is a list of its first column",
         {{u"X", u"Y", u"Z"}, {u"Q", u"R", u"S"}},
         {},
         {u"X", u"Q"},
         {u"Y", u"Z", u"R"}},
        {"a one-column file is a list in row order",
         {{u"Proto"}, {u"Pilot"}},
         {{u"Prod"}},
         {u"Proto", u"Prod"},
         {u"proto"}},
        {"digit strings of thirty places",
         {{thirty0, thirty0.substr(0, 29) + u"5"}},
         {},
         {u"000000000000000000000000000005"},
         {u"000000000000000000000000000006"}},
    };
    // "01" to "10" rejects "00" and "1". "A0" to "C9" makes 30 labels and rejects "a0" because
    // codes differ by case.
    for (const auto& c : cases) {
        Scheme s(c.primary, c.secondary);
        ASSERT_TRUE(s.built) << c.what;
        bool w = false, o = false;
        for (const char16_t* label : c.valid)
            EXPECT_EQ(s.scheme.Check(label, w, o), 1) << c.what;
        for (const char16_t* label : c.invalid)
            EXPECT_EQ(s.scheme.Check(label, w, o), 0) << c.what;
    }
}

TEST(trelSeqRevManager, DefinitionErrorsFailTheBuildWithTheirCode)
{
    const trelString nines(30, u'9'), zeros(30, u'0');
    const struct {
        const char* what;
        Rows primary;
        Rows secondary;
        int32_t code;
        const char16_t* loaded; // a label loaded before the error, or null
    } cases[] = {
        {"90 to 99 occur twice", {{u"01", u"99"}}, {{u"90", u"99"}}, 208, u"95"},
        {"a list value twice", {{u"A"}, {u"B"}, {u"A"}}, {}, 208, u"B"},
        {"lengths differ", {{u"1", u"10"}}, {}, 200, nullptr},
        {"high below low", {{u"10", u"05"}}, {}, 200, nullptr},
        {"a place descends", {{u"Z", u"A"}}, {}, 200, nullptr},
        {"ten million numbers", {{u"0000000", u"9999999"}}, {}, 200, nullptr},
        {"thirty-digit numbers", {{zeros, nines}}, {}, 200, nullptr},
        {"over a million span labels", {{u"AAAAA", u"ZZZZZ"}}, {}, 200, nullptr},
        {"a million and one in all, counted across levels", {{u"A"}}, {{u"000000", u"999999"}}, 200, u"A"},
    };
    for (const auto& c : cases) {
        // Captures the log so the code in Init's error line can be checked.
        trelServerLogScope log;
        Scheme s(c.primary, c.secondary);
        EXPECT_FALSE(s.built) << c.what;
        const std::string line = "trelSeqRevManager::Init() -- Error was " + std::to_string(c.code) +
                                 ". Please launch the vault admin to correct this problem.";
        EXPECT_TRUE(log.Contains(line)) << c.what;
        bool w = false, o = false;
        if (c.loaded) {
            // A failed Init keeps the labels entered before the error.
            EXPECT_EQ(s.scheme.Check(c.loaded, w, o), 1) << c.what << ": loaded before the error";
        }
    }
    // Exactly a million labels is allowed.
    Scheme full(Rows{{u"000000", u"999999"}});
    // 1,000,000 labels exactly fills kMaxLabels.
    EXPECT_TRUE(full.built);
}

TEST(trelSeqRevManager, AStatusRestrictionNarrowsTheListsAndWhatIsProposed)
{
    // Released: no primary-level candidates, working copies allowed.
    trelRevStatusRestriction released{u"Released", true, {false, true, false, true}};
    trelRevStatusRestriction inWork{u"In Work", false, {}};
    std::unique_ptr<Scheme> s(Standard(u"+", StatusView(true, {inWork, released}, u"Released")));
    ASSERT_TRUE(s->built);

    // Released clears entry 0, so "A" is proposed instead of "06".
    Next next = NextOf(s->scheme, u"05", u"Released");
    EXPECT_EQ(next.list, (trelStringArray{u"", u"A", u"", u"05+"}));
    EXPECT_EQ(next.proposed, u"A");
    next = NextOf(s->scheme, u"05", u"released");
    EXPECT_EQ(next.proposed, u"A") << "status names ignore case";
    // "In Work" still proposes "06", so no rule narrows it.
    next = NextOf(s->scheme, u"05", u"In Work");
    EXPECT_EQ(next.proposed, u"06");

    trelStringArray list;
    trelString text;
    int32_t code = -1;
    // Per-status lists come from the unrestricted default list: Released yields {"", "A", "",
    // "A+"} while "In Work" keeps "01".
    ASSERT_TRUE(s->scheme.GetRevisionsForKey(u"Released", list, text, code));
    EXPECT_EQ(list, (trelStringArray{u"", u"A", u"", u"A+"}));
    EXPECT_EQ(text, u"A");
    ASSERT_TRUE(s->scheme.GetRevisionsForKey(u"In Work", list, text, code));
    EXPECT_EQ(list, (trelStringArray{u"01", u"A", u"", u"01+"}));
    EXPECT_EQ(text, u"01");
    // The default status restricts the scheme's own default list.
    ASSERT_TRUE(s->scheme.GetDefaultRevisions(list, text, code));
    EXPECT_EQ(list, (trelStringArray{u"", u"A", u"", u"A+"}));
    EXPECT_EQ(text, u"A");

    // Only working copies: the list holds entry 3, which is proposed.
    trelRevStatusRestriction frozen{u"Frozen", true, {false, false, false, true}};
    // Only entry 3 survives, so the working copy is proposed.
    std::unique_ptr<Scheme> f(Standard(u"+", StatusView(true, {frozen})));
    next = NextOf(f->scheme, u"A", u"Frozen");
    EXPECT_EQ(next.list, (trelStringArray{u"", u"", u"", u"A+"}));
    EXPECT_EQ(next.proposed, u"A+");

    // Inactive statuses: lists are kept per status, unrestricted, and no rule
    // applies to next revisions.
    std::unique_ptr<Scheme> off(Standard(u"+", StatusView(false, {released}, u"Released")));
    ASSERT_TRUE(off->scheme.GetRevisionsForKey(u"Released", list, text, code));
    EXPECT_EQ(text, u"01");
    EXPECT_EQ(NextOf(off->scheme, u"05", u"Released").proposed, u"06");
}

TEST(trelSeqRevManager, WithoutAnIdentifierNoWorkingCopyIsOfferedOrProposed)
{
    // With an empty identifier, entry 3 stays empty and "D" has nothing to propose.
    std::unique_ptr<Scheme> s(Standard(u""));
    Next next = NextOf(s->scheme, u"99");
    EXPECT_EQ(next.list, (trelStringArray{u"", u"A", u"", u""}));
    EXPECT_EQ(next.proposed, u"A") << "never the label itself";
    EXPECT_EQ(NextOf(s->scheme, u"D").proposed, u"");

    trelRevStatusRestriction released{u"Released", true, {true, true, false, false}};
    std::unique_ptr<Scheme> r(Standard(u"", StatusView(true, {released})));
    trelStringArray list;
    trelString text;
    int32_t code = 0;
    ASSERT_TRUE(r->scheme.GetRevisionsForKey(u"Released", list, text, code));
    EXPECT_EQ(list, (trelStringArray{u"01", u"A", u"", u""})) << "no label in the working-copy entry";
}

TEST(trelSeqRevManager, TheNextLabelFollowsTheLabelsOwnPlaceWhenALevelHoldsItInAnotherCase)
{
    // A list holding "a" and "A" as separate labels; the next label is chosen by index, not by
    // case-insensitive text.
    Scheme s(Rows{{u"a"}, {u"A"}, {u"b"}});
    ASSERT_TRUE(s.built);
    EXPECT_EQ(NextOf(s.scheme, u"A").list[0], u"b");
    EXPECT_EQ(NextOf(s.scheme, u"a").list[0], u"A");
}

TEST(trelSeqRevManager, ReadersOnManyThreadsGetTheSameAnswers)
{
    std::unique_ptr<Scheme> s(Standard());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Eight threads each run 2000 rounds of reads that share the read lock; any wrong answer is
    // counted.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                bool w = false, o = false;
                if (s->scheme.Check(u"05+", w, o) != 1 || !w)
                    ++wrong;
                if (!s->scheme.IsLaterOrSame(u"A", u"99"))
                    ++wrong;
                trelStringArray list;
                trelString proposed;
                if (!s->scheme.GetNextRevisions(u"05", u"", list, proposed) || proposed != u"06")
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
