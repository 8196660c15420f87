/*
 * Exercises trelStockRevManager through its public operations on schemes built in memory. Build
 * turns a Definition's rows into trelFileData tables, hands over the status view, and only then
 * calls Init, so the per-status lists see the restrictions. Each test walks a table of cases,
 * names each case in SCOPED_TRACE, and compares the labels, lists and flags it gets with the
 * expected ones. Statuses supplies four statuses whose Allow flags gate the four entries of a
 * next-revision list. trelServerLogScope captures what Init and Check log. The last tests make the
 * lock refuse, and run eight threads over one scheme against answers first computed on one thread.
 */
#include "lifecycle/trelStockRevManager.h"

#include "testsupport/trelServerLogScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Rows = std::vector<trelStringArray>;

std::unique_ptr<trelFileData> TableOf(const Rows& rows)
{
    // No rows gives null rather than an empty table; Init takes a null file as an absent one and
    // logs "Revision file is null.", as the Init test counts.
    if (rows.empty())
        return nullptr;
    auto table = std::make_unique<trelFileData>();
    // A row that cannot be added fails the test but still lets Build go on, so the scheme is built
    // from whatever rows were taken.
    for (const trelStringArray& row : rows)
        EXPECT_TRUE(table->AddRowFromArray(row));
    return table;
}

// A scheme definition as the four files give it; the defaults are the
// vault's default definition.
struct Definition {
    // One row of two cells: a character span from A to Z, matched with case, so "a-01" is refused.
    Rows primary{{u"A", u"Z"}};
    // Both cells are digits, so this is a number span; with the two-digit low, "A-1" and "A-00"
    // are refused while "A-01" to "A-99" pass.
    Rows secondary{{u"01", u"99"}};
    // Left empty, TableOf gives null and the scheme has two positions.
    Rows tertiary;
    const char16_t* separator1 = u"-";
    // Empty because there is no tertiary to join.
    const char16_t* separator2 = u"";
    const char16_t* workingCopy = u"+";
    // "0" makes the secondary required, so a bare "A" is refused.
    const char16_t* optionalFlag = u"0";
};

// expectInit lets the error tests keep a scheme whose Init failed and then probe how it refuses
// labels.
std::unique_ptr<trelStockRevManager> Build(const Definition& d, trelRevStatusView view = {}, bool expectInit = true)
{
    auto scheme = std::make_unique<trelStockRevManager>();
    // USE_SEQUENTIAL_REV is not one of the four keys the scheme reads; IsSequential still answers
    // false in the Init test.
    auto options = TableOf({{u"PRIMARY_SEPARATOR", d.separator1},
                            {u"SECONDARY_SEPARATOR", d.separator2},
                            {u"WORKING_COPY_IDENTIFIER", d.workingCopy},
                            {u"TRAILING_REV_OPTIONAL_FLAG", d.optionalFlag},
                            {u"USE_SEQUENTIAL_REV", u"0"}});
    auto primary = TableOf(d.primary);
    auto secondary = TableOf(d.secondary);
    auto tertiary = TableOf(d.tertiary);
    // The view must be in place before Init, because the header has the scheme keep its per-status
    // lists from the restrictions handed over before Init.
    scheme->SetStatusView(std::move(view));
    EXPECT_EQ(scheme->Init(primary.get(), secondary.get(), tertiary.get(), options.get()), expectInit);
    return scheme;
}

Definition TrailingOptional()
{
    Definition d;
    // "1" makes the last position optional: "A" and "A-01" are both valid in the default scheme.
    d.optionalFlag = u"1";
    return d;
}

std::string Narrow(trelStringView text)
{
    // Copies each char16_t into a char, so only ASCII labels read properly in the trace messages.
    return std::string(text.begin(), text.end());
}

// Statuses as the status manager hands them over: "Released" allows only
// the primary position and working copies, "Checking" only working copies,
// "In Work" has no restriction.
trelRevStatusView Statuses(bool active = true, const char16_t* defaultStatus = u"In Work")
{
    trelRevStatusView view;
    view.managerExists = true;
    view.active = active;
    view.defaultStatus = defaultStatus;
    // The second field marks a restriction; "In Work" has none, so its Allow flags are not looked
    // at. The four flags gate list entries 0 to 3 (primary step, secondary step, tertiary step,
    // working copy).
    view.statuses.push_back({u"In Work", false, {false, false, false, false}});
    view.statuses.push_back({u"Released", true, {true, false, false, true}});
    view.statuses.push_back({u"Checking", true, {false, false, false, true}});
    // A restriction that allows nothing: every entry and the proposal come back empty.
    view.statuses.push_back({u"Frozen", true, {false, false, false, false}});
    return view;
}

TEST(trelStockRevManager, CheckAcceptsExactlyTheLabelsOfTheDefaultScheme)
{
    auto scheme = Build({});
    struct Case {
        const char16_t* label;
        int32_t result;
        bool wc;
    };
    // "A-00" is below the low 01, "A-01++" repeats the identifier, "AA-01" has two primary
    // characters, and "A" lacks the required secondary.
    const Case cases[] = {
        {u"A-01", 1, false}, {u"Z-99", 1, false},   {u"A-01+", 1, true},  {u"a-01", 0, false},
        {u"A-1", 0, false},  {u"A-100", 0, false},  {u"A01", 0, false},   {u"", 0, false},
        {u"A-00", 0, false}, {u"A-01++", 0, false}, {u"AA-01", 0, false}, {u"A", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.label));
        // Both outputs start true, so the test sees Check clear them even when it refuses a label.
        bool wc = true, optional = true;
        EXPECT_EQ(scheme->Check(c.label, wc, optional), c.result);
        EXPECT_EQ(wc, c.wc);
        EXPECT_FALSE(optional);
    }
}

TEST(trelStockRevManager, IsLaterOrSameOrdersLabelsAndWorkingCopies)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool laterOrSame;
    };
    auto scheme = Build({});
    // As given here, a working copy is later than its own label, but two equal working-copy labels
    // answer false.
    const Case cases[] = {
        {u"A-02", u"A-01", true},    {u"A-01", u"A-01", true},   {u"A-01", u"A-02", false},
        {u"B-01", u"A-99", true},    {u"A-01", u"A-01+", false}, {u"A-01+", u"A-01", true},
        {u"A-01+", u"A-01+", false}, {u"a-01", u"A-01", false}, // a not valid
        {u"A-01", u"junk", true},                               // b not valid counts as earliest
        {u"A-02", u"A-01+", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.a) + " vs " + Narrow(c.b));
        EXPECT_EQ(scheme->IsLaterOrSame(c.a, c.b), c.laterOrSame);
    }
    // List values order by their place in the list; an absent optional
    // position comes before every value.
    Definition list;
    // One column makes a value list, ordered by row: Proto, Pilot, Prod.
    list.primary = {{u"Proto"}, {u"Pilot"}, {u"Prod"}};
    list.optionalFlag = u"1";
    auto listed = Build(list);
    // "Proto-01" is later than "Proto" because an absent optional position ranks before its first
    // value.
    const Case listCases[] = {
        {u"Pilot", u"Proto-99", true}, {u"Proto-01", u"Proto", true}, {u"Proto", u"Proto-01", false},
        {u"Prod", u"Pilot-05", true},  {u"Proto", u"Proto", true},
    };
    for (const Case& c : listCases) {
        SCOPED_TRACE(Narrow(c.a) + " vs " + Narrow(c.b));
        EXPECT_EQ(listed->IsLaterOrSame(c.a, c.b), c.laterOrSame);
    }
    // Proto7! is the working copy of Proto (identifier 7!), though the
    // optional number read its 7 on the way: absent, it is before Proto1.
    list.secondary = {{u"1", u"9"}};
    // Without a separator, the number directly follows the list value, so "Proto1" is a full
    // label.
    list.separator1 = u"";
    list.workingCopy = u"7!";
    auto absent = Build(list);
    EXPECT_FALSE(absent->IsLaterOrSame(u"Proto7!", u"Proto1"));
    EXPECT_TRUE(absent->IsLaterOrSame(u"Proto1", u"Proto7!"));
    // Index 0 shows that the secondary counted as absent in "Proto7!", not as 7.
    EXPECT_EQ(absent->GetPositionIndex(u"Proto7!"), 0);
}

TEST(trelStockRevManager, CompareRevisionsMarksWhatChanged)
{
    auto scheme = Build({});
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool ok;
        bool primary, secondary, wcChanged, secondIsWc;
    };
    const Case cases[] = {
        {u"A-01", u"B-01", true, true, false, false, false},  {u"A-01", u"A-01+", true, false, false, true, true},
        {u"A-01+", u"A-02", true, false, true, true, false},  {u"A-01", u"A-01", true, false, false, false, false},
        {u"A-1", u"A-01", false, false, false, false, false}, {u"A-01", u"A-1", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.a) + " vs " + Narrow(c.b));
        trelRevDifference d;
        // Preset to true so that each successful comparison is seen to write every field, not only
        // the ones it sets.
        d.m_bTertiaryChanged = true; // cleared by a comparison
        ASSERT_EQ(scheme->CompareRevisions(c.a, c.b, d), c.ok);
        // A refused comparison leaves the difference unchecked; only the return value is asserted.
        if (!c.ok)
            continue;
        EXPECT_EQ(d.m_bPrimaryChanged, c.primary);
        EXPECT_EQ(d.m_bSecondaryChanged, c.secondary);
        EXPECT_FALSE(d.m_bTertiaryChanged);
        EXPECT_EQ(d.m_bWorkingCopyChanged, c.wcChanged);
        EXPECT_EQ(d.m_bSecondIsWorkingCopy, c.secondIsWc);
        EXPECT_TRUE(d.m_bSchemeMarker);
    }
    // The optional position absent from one label and present in the other.
    auto optional = Build(TrailingOptional());
    trelRevDifference d;
    // "A" to "A-01": adding the optional position counts as a secondary change; the primary is the
    // same.
    ASSERT_TRUE(optional->CompareRevisions(u"A", u"A-01", d));
    EXPECT_FALSE(d.m_bPrimaryChanged);
    EXPECT_TRUE(d.m_bSecondaryChanged);
}

TEST(trelStockRevManager, PositionIndexIsTheDeepestPositionUsed)
{
    auto plain = Build({});
    auto optional = Build(TrailingOptional());
    Definition three;
    three.tertiary = {{u"A"}, {u"B"}};
    three.separator2 = u".";
    three.optionalFlag = u"1";
    auto tertiary = Build(three);
    struct Case {
        trelStockRevManager* scheme;
        const char16_t* label;
        int32_t index;
    };
    // Plain "A" answers -1 because the secondary is required. In the three-position scheme only
    // the tertiary is optional, so "A" is refused, while "A-01" answers 1 with the tertiary
    // absent.
    const Case cases[] = {
        {plain.get(), u"A-01", 1},    {plain.get(), u"A", -1},        {plain.get(), u"A-1", -1},
        {optional.get(), u"A", 0},    {optional.get(), u"A+", 0},     {optional.get(), u"A-01", 1},
        {tertiary.get(), u"A-01", 1}, {tertiary.get(), u"A-01.B", 2}, {tertiary.get(), u"A", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.label));
        EXPECT_EQ(c.scheme->GetPositionIndex(c.label), c.index);
    }
}

// The list holds four entries: primary step, secondary step, tertiary step and working copy;
// proposed is the label the scheme suggests from them.
struct NextCase {
    const char* name;
    Definition definition;
    const char16_t* status;
    const char16_t* label;
    bool ok;
    trelStringArray list;
    const char16_t* proposed;
};

TEST(trelStockRevManager, NextRevisionsFollowTheSchemeAndTheStatus)
{
    Definition onePosition;
    onePosition.secondary = {};
    Definition noWorkingCopy;
    noWorkingCopy.workingCopy = u"";
    Definition spans;
    spans.primary = {{u"AA", u"ZZ"}};
    spans.secondary = {{u"1", u"99"}};
    spans.separator1 = u".";
    // Stepping the primary resets the secondary to its first value (A-01 to B-01). At A-99 the
    // secondary has no next value, so the proposal falls to the primary step; at Z-99 only the
    // working copy is left. A working-copy label gets the same list as its base.
    const NextCase cases[] = {
        {"A-01", {}, u"", u"A-01", true, {u"B-01", u"A-02", u"", u"A-01+"}, u"A-02"},
        {"A-99", {}, u"", u"A-99", true, {u"B-01", u"", u"", u"A-99+"}, u"B-01"},
        {"Z-99", {}, u"", u"Z-99", true, {u"", u"", u"", u"Z-99+"}, u"Z-99+"},
        {"A-01+", {}, u"", u"A-01+", true, {u"B-01", u"A-02", u"", u"A-01+"}, u"A-01+"},
        {"invalid", {}, u"", u"A-1", false, {u"", u"", u"", u""}, u""},
        {"optional absent", TrailingOptional(), u"", u"A", true, {u"B", u"A-01", u"", u"A+"}, u"B"},
        {"optional present", TrailingOptional(), u"", u"A-05", true, {u"B", u"A-06", u"", u"A-05+"}, u"A-06"},
        {"optional absent at Z", TrailingOptional(), u"", u"Z", true, {u"", u"Z-01", u"", u"Z+"}, u"Z-01"},
        {"one position", onePosition, u"", u"C", true, {u"D", u"", u"", u"C+"}, u"D"},
        {"no working copies", noWorkingCopy, u"", u"Z-99", true, {u"", u"", u"", u""}, u""},
        {"span odometer", spans, u"", u"AZ.9", true, {u"BA.1", u"AZ.10", u"", u"AZ.9+"}, u"AZ.10"},
        // Statuses through the view handed in before Init.
        {"unrestricted status", {}, u"In Work", u"A-01", true, {u"B-01", u"A-02", u"", u"A-01+"}, u"A-02"},
        {"primary only", {}, u"Released", u"A-01", true, {u"B-01", u"", u"", u"A-01+"}, u"B-01"},
        {"status name without regard to case", {}, u"released", u"A-01", true, {u"B-01", u"", u"", u"A-01+"}, u"B-01"},
        {"working copy only", {}, u"Checking", u"A-01", true, {u"", u"", u"", u"A-01+"}, u"A-01+"},
        {"working copy only, checked in again", {}, u"Checking", u"A-01+", true, {u"", u"", u"", u"A-01+"}, u"A-01+"},
        {"nothing allowed", {}, u"Frozen", u"A-01", true, {u"", u"", u"", u""}, u""},
        {"nothing allowed, working copy", {}, u"Frozen", u"A-01+", true, {u"", u"", u"", u""}, u""},
        {"unknown status", {}, u"Nonesuch", u"A-01", true, {u"B-01", u"A-02", u"", u"A-01+"}, u"A-02"},
    };
    for (const NextCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto scheme = Build(c.definition, Statuses());
        // Both outputs start stale, so every case, including a refused label, must replace them
        // with exactly four entries and a fresh proposal.
        trelStringArray list{u"stale"};
        trelString proposed = u"stale";
        EXPECT_EQ(scheme->GetNextRevisions(c.label, c.status, list, proposed), c.ok);
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(proposed, c.proposed);
    }
}

TEST(trelStockRevManager, InactiveStatusesRestrictNothing)
{
    // The view is inactive, so neither "Checking" nor the default status "Released" restricts
    // anything.
    auto scheme = Build({}, Statuses(/*active=*/false, u"Released"));
    trelStringArray list;
    trelString proposed;
    ASSERT_TRUE(scheme->GetNextRevisions(u"A-01", u"Checking", list, proposed));
    EXPECT_EQ(list, (trelStringArray{u"B-01", u"A-02", u"", u"A-01+"}));
    int32_t code = -1;
    ASSERT_TRUE(scheme->GetRevisionsForKey(u"Checking", list, proposed, code));
    // The key's list is the default list: the first label A-01 in entry 1, B-01 stepped from it.
    EXPECT_EQ(list, (trelStringArray{u"B-01", u"A-01", u"", u"A-01+"}));
    EXPECT_EQ(proposed, u"A-01");
}

struct DefaultCase {
    const char* name;
    Definition definition;
    trelStringArray list;
    const char16_t* revision;
};

TEST(trelStockRevManager, DefaultListTakesTheFirstValuesOfEachPosition)
{
    Definition one;
    one.secondary = {};
    Definition three;
    three.tertiary = {{u"1", u"9"}};
    three.separator2 = u".";
    Definition threeOptional = three;
    threeOptional.optionalFlag = u"1";
    Definition onlyA;
    onlyA.primary = {{u"A", u"A"}};
    Definition noId;
    noId.workingCopy = u"";
    Definition huge;
    huge.primary = {{u"A0000", u"Z9999"}};
    huge.secondary = {{u"1", u"2147483647"}};
    const DefaultCase cases[] = {
        {"default", {}, {u"B-01", u"A-01", u"", u"A-01+"}, u"A-01"},
        {"trailing optional", TrailingOptional(), {u"A", u"A-01", u"", u"A+"}, u"A"},
        {"one position", one, {u"A", u"", u"", u"A+"}, u"A"},
        {"three positions", three, {u"B-01.1", u"A-02.1", u"A-01.1", u"A-01.1+"}, u"A-01.1"},
        {"three, last optional", threeOptional, {u"B-01", u"A-01", u"A-01.1", u"A-01+"}, u"A-01"},
        // No second primary value: no candidate that steps the primary.
        {"one-value primary", onlyA, {u"", u"A-01", u"", u"A-01+"}, u"A-01"},
        {"no working-copy identifier", noId, {u"B-01", u"A-01", u"", u""}, u"A-01"},
        {"huge positions", huge, {u"A0001-1", u"A0000-1", u"", u"A0000-1+"}, u"A0000-1"},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto scheme = Build(c.definition);
        trelStringArray list;
        trelString revision;
        int32_t code = -1;
        ASSERT_TRUE(scheme->GetDefaultRevisions(list, revision, code));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(revision, c.revision);
    }
}

TEST(trelStockRevManager, StatusListsRestrictTheDefaultList)
{
    Definition noId;
    noId.workingCopy = u"";
    struct Case {
        const char* name;
        Definition definition;
        const char16_t* key;
        trelStringArray list;
        const char16_t* revision;
    };
    const Case cases[] = {
        {"no rule", {}, u"In Work", {u"B-01", u"A-01", u"", u"A-01+"}, u"A-01"},
        // Two positions: allowed1 is Allow0 or Allow1.
        {"primary and working copy", {}, u"Released", {u"B-01", u"A-01", u"", u"A-01+"}, u"A-01"},
        {"working copy only", {}, u"Checking", {u"", u"", u"", u"A-01+"}, u"A-01+"},
        {"nothing", {}, u"Frozen", {u"", u"", u"", u""}, u""},
        {"key is exact", {}, u"released", {u"", u"", u"", u"A-01+"}, u"A-01+"}, // the default status's
        {"optional, primary", TrailingOptional(), u"Released", {u"A", u"", u"", u"A+"}, u"A"},
        {"optional, working copy only", TrailingOptional(), u"Checking", {u"", u"", u"", u"A+"}, u"A+"},
        // No identifier, no working copies: entry 3 stays empty.
        {"no identifier", noId, u"Released", {u"B-01", u"A-01", u"", u""}, u"A-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scheme = Build(c.definition, Statuses(true, u"Checking"));
        trelStringArray list;
        trelString revision;
        int32_t code = -1;
        ASSERT_TRUE(scheme->GetRevisionsForKey(c.key, list, revision, code));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(revision, c.revision);
    }
    // Without a status the default status's restriction holds.
    auto scheme = Build({}, Statuses(true, u"checking"));
    trelStringArray list;
    trelString revision;
    int32_t code = -1;
    ASSERT_TRUE(scheme->GetDefaultRevisions(list, revision, code));
    EXPECT_EQ(list, (trelStringArray{u"", u"", u"", u"A-01+"}));
    EXPECT_EQ(revision, u"A-01+");
}

TEST(trelStockRevManager, PositionFlagsTellWhichPositionsHoldTheirFirstValue)
{
    auto scheme = Build({});
    struct Case {
        const char16_t* label;
        bool flags[3];
    };
    // Each flag is true when its position holds its first value. The third is true because there
    // is no tertiary, and the working-copy suffix of "C-02+" does not affect the flags.
    const Case cases[] = {
        {u"A-01", {true, true, true}},
        {u"B-01", {false, true, true}},
        {u"A-07", {true, false, true}},
        {u"C-02+", {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.label));
        // Preset to false so that the expected true values must come from GetPositionFlags.
        bool flags[3] = {false, false, false};
        ASSERT_TRUE(scheme->GetPositionFlags(c.label, flags));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(flags[i], c.flags[i]) << i;
    }
}

TEST(trelStockRevManager, InitLogsDefinitionErrorsAndKeepsWhatItCan)
{
    {
        // No primary: no scheme, and every label is refused.
        trelServerLogScope log;
        Definition d;
        d.primary = {};
        auto scheme = Build(d, {}, /*expectInit=*/false);
        EXPECT_TRUE(log.Contains("trelStockRevManager::Init() -- Error with revision setup."));
        bool wc = false, optional = false;
        EXPECT_EQ(scheme->Check(u"A-01", wc, optional), 0);
        EXPECT_TRUE(log.Contains("trelStockRevManager::Check() -- No revisions are defined. Cannot check."));
        EXPECT_EQ(scheme->GetPositionIndex(u"A-01"), -1);
    }
    {
        // The default definition has no tertiary file: logged once.
        trelServerLogScope log;
        auto scheme = Build({});
        // Exactly one message shows that the tertiary is not asked for a second time during Init.
        EXPECT_EQ(log.Count("trelStockRevManager::GetRevInfo() -- Revision file is null."), 1u);
        EXPECT_EQ(scheme->GetPositionCount(), 2);
        trelRevSchemeInfo info;
        scheme->GetRevSchemeInfo(info);
        EXPECT_TRUE(info.IsPrimaryDefined());
        EXPECT_TRUE(info.IsSecondaryDefined());
        EXPECT_FALSE(info.IsTertiaryDefined());
        // The fourth flag of the info reports the working-copy identifier.
        EXPECT_TRUE(info.IsQuaternaryDefined()); // the working-copy identifier
        EXPECT_FALSE(scheme->IsSequential());
    }
    {
        // A primary whose upper value is beyond int32 is left out; the
        // secondary cannot be first with a separator: no positions.
        trelServerLogScope log;
        Definition d;
        // One above the int32 maximum; the primary is dropped and the secondary, behind separator
        // "-", cannot become the first position.
        d.primary = {{u"1", u"4294967296"}};
        auto scheme = Build(d, {}, /*expectInit=*/false);
        EXPECT_TRUE(log.Contains("trelRevPos -- Init() Upper value out of bounds"));
        EXPECT_TRUE(log.Contains("trelStockRevManager::AddPosition() -- Separator not allowed for first revision."));
        EXPECT_TRUE(log.Contains("trelStockRevManager::SetWorkingCopy() -- Unable to set working copy; no "
                                 "revisions exist."));
        EXPECT_EQ(scheme->GetPositionCount(), 0);
    }
    {
        // A secondary that cannot be set up is left out: one position.
        trelServerLogScope log;
        Definition d;
        // A span whose low is above its high cannot be set up; the primary alone stays, and "Q+"
        // is a valid working copy.
        d.secondary = {{u"Z", u"A"}};
        auto scheme = Build(d);
        EXPECT_EQ(scheme->GetPositionCount(), 1);
        bool wc = false, optional = false;
        EXPECT_EQ(scheme->Check(u"Q+", wc, optional), 1);
        EXPECT_TRUE(wc);
    }
    {
        // A row of several columns is a span unless both cells are digits
        // (a span takes exactly two cells); one column is a list. Without a
        // separator the secondary may stand in for a primary left out.
        Definition d;
        // Three cells are not a two-cell span, so the primary is refused and the secondary list
        // becomes the only position.
        d.primary = {{u"R", u"T", u"ignored"}};
        d.secondary = {{u"Alpha"}, {u"Beta"}};
        d.separator1 = u"";
        trelServerLogScope log;
        auto scheme = Build(d);
        EXPECT_TRUE(log.Contains("trelRevPos::Init() -- Error on position type: 2"));
        EXPECT_EQ(scheme->GetPositionCount(), 1);
        bool wc = false, optional = false;
        // List values match regardless of case: "beta" passes for "Beta".
        EXPECT_EQ(scheme->Check(u"beta", wc, optional), 1);
        // Only row 0 of a multi-column table is read, so the second row is ignored and R to T is a
        // span again.
        d.primary = {{u"R", u"T"}, {u"ignored", u"row"}};
        scheme = Build(d);
        EXPECT_EQ(scheme->GetPositionCount(), 2);
        EXPECT_EQ(scheme->Check(u"Sbeta", wc, optional), 1);
        // "1" is not in the list, so "S1" is refused.
        EXPECT_EQ(scheme->Check(u"S1", wc, optional), 0);
    }
}

TEST(trelStockRevManager, ARefusedLockAnswersNotValid)
{
    auto scheme = Build({});
    // With acquires refused, every locked operation must answer not valid rather than run
    // unlocked.
    scheme->GetLockForTest().SetRefuseAcquiresForTest(true);
    bool wc = false, optional = false;
    EXPECT_EQ(scheme->Check(u"A-01", wc, optional), 0);
    EXPECT_EQ(scheme->GetPositionIndex(u"A-01"), -1);
    trelStringArray list;
    trelString text;
    int32_t code = 0;
    EXPECT_FALSE(scheme->GetNextRevisions(u"A-01", u"", list, text));
    EXPECT_FALSE(scheme->IsLaterOrSame(u"A-02", u"A-01"));
    EXPECT_FALSE(scheme->GetDefaultRevisions(list, text, code));
    // Once acquires are allowed again, Check accepts the label, so a refusal leaves no lasting
    // state behind.
    scheme->GetLockForTest().SetRefuseAcquiresForTest(false);
    EXPECT_EQ(scheme->Check(u"A-01", wc, optional), 1);
}

// What one thread asks of the scheme, and its answers.
struct Answers {
    // -1 is never a result of Check here (1 or 0), so an unset value cannot pass for an answer.
    int32_t check = -1;
    bool wc = false;
    trelStringArray list;
    trelString proposed;
    bool later = false;
    bool operator==(const Answers&) const = default;
};

Answers Ask(trelStockRevManager& scheme, trelStringView label, trelStringView other)
{
    Answers a;
    bool optional = false;
    a.check = scheme.Check(label, a.wc, optional);
    (void)scheme.GetNextRevisions(label, u"Released", a.list, a.proposed);
    a.later = scheme.IsLaterOrSame(label, other);
    return a;
}

TEST(trelStockRevManager, ThreadsSharingTheSchemeGetTheSingleThreadedAnswers)
{
    Definition d = TrailingOptional();
    d.tertiary = {{u"AA", u"CZ"}};
    d.separator2 = u".";
    auto scheme = Build(d, Statuses());
    const trelStringArray labels{u"A", u"A-05", u"B-99.CZ+", u"Z-99.AA", u"Q+", u"A-1", u"B-10.BQ", u"Z"};
    std::vector<Answers> expected;
    // The reference answers are computed on this thread before any other thread starts, pairing
    // each label with the one three places on.
    for (size_t i = 0; i < labels.size(); ++i)
        expected.push_back(Ask(*scheme, labels[i], labels[(i + 3) % labels.size()]));

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 300; ++round) {
                // Offsetting by t makes the threads ask about different labels at the same time,
                // so their matching interleaves.
                const size_t i = static_cast<size_t>(t + round) % labels.size();
                if (!(Ask(*scheme, labels[i], labels[(i + 3) % labels.size()]) == expected[i]))
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // The answers themselves are those of the scheme, not of a broken one.
    EXPECT_EQ(expected[1].check, 1);
    EXPECT_EQ(expected[5].check, 0);
}

} // namespace
