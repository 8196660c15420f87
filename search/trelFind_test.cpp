// Find next and the find report over a small memory tree, and custom
// properties over a generated vault.
#include "datamgr/trelAccessManager.h"
#include "datamgr/trelDataManager.h"
#include "foundation/XMLStore.h"
#include "foundation/trelFileData.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"
#include "records/trelPropertyData2.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelRequestFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "records/trelResponseGenerateFindReport.h"
#include "search/trelFindMatch.h"
#include "testsupport/trelSmallStack.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeTestVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

// Converts a UTF-16 view to UTF-8 so that gtest can print results and compare them with narrow
// string literals.
std::string U8(trelStringView text)
{
    return trel_Utf16ToUtf8(text);
}

// Defaults for a find-next request: a case-insensitive search for the text anywhere in item names,
// with no offset, no display info, no user and no custom property. Each test case changes only the
// fields it needs.
struct FindOptions {
    int32_t restriction = TREL_FIND_NAME;
    bool exact = false;
    bool ignoreCase = true;
    int32_t offset = 0;
    int32_t displayInfo = 0;
    trelString user;
    trelString property;
};

// The fixture tree (children in sorted order, pre-order as listed):
//   P1                     project
//     asm1.mbfasm          owner bob, number N-1
//       part1.mbfprt       (shared: also directly under P1)
//     part1.mbfprt         number N-7, status Released
//     part2.mbfprt         description "Second PART"
//   P2                     project
//     draw.mbfdrw          revision B
class FindTest : public trelMemTreeTestVault {
protected:
    // Builds the tree pictured above. The last assertion checks that P1's children come back in
    // sorted order, which the pre-order and position expectations below depend on.
    void SetUp() override
    {
        trelMemTreeTestVault::SetUp();
        ASSERT_TRUE(m_om.InitGlobalSettings());
        Project(u"P1");
        Project(u"P2");
        trelMemTreeItem* asm1 = Doc(u"asm1.mbfasm", u"P1");
        trelMemTreeItem* part1 = Doc(u"part1.mbfprt", u"P1");
        trelMemTreeItem* part2 = Doc(u"part2.mbfprt", u"P1");
        trelMemTreeItem* draw = Doc(u"draw.mbfdrw", u"P2");
        ASSERT_TRUE(asm1 && part1 && part2 && draw);
        // Linking part1 under asm1 means the walk reaches part1 twice. It is found first at
        // P1/asm1.mbfasm/part1.mbfprt and then directly under P1, so a forward search for "part"
        // hits the nested path first.
        ASSERT_EQ(trelMemTreeManager::Link(asm1, part1), 1);
        asm1->SetOwner(u"bob");
        asm1->SetNumber(u"N-1");
        part1->SetNumber(u"N-7");
        part1->SetStatus(u"Released");
        part2->SetDescription(u"Second PART");
        draw->SetRevision(u"B");
        ASSERT_EQ(ChildNames(u"P1"), (std::vector<trelString>{u"asm1.mbfasm", u"part1.mbfprt", u"part2.mbfprt"}));
    }

    // Copies the start path, search text, direction and every option into a find-next request and
    // runs it against the fixture's tree. The caller owns the response that comes back.
    std::unique_ptr<trelResponseFindNext> FindNext(trelStringView start, trelStringView search, bool forward,
                                                   const FindOptions& o = {})
    {
        trelRequestFindNext request;
        request.m_strStart.assign(start);
        request.m_strSearch.assign(search);
        request.m_bDirection = forward;
        request.m_nRestriction = o.restriction;
        request.m_bExactMatch = o.exact;
        request.m_bIgnoreCase = o.ignoreCase;
        request.m_nOffset = o.offset;
        request.m_nDisplayInfo = o.displayInfo;
        request.m_strUserName = o.user;
        request.m_strCustomProperty = o.property;
        return m_tree.FindNext(request);
    }
    // Reduces a find-next to its result path in UTF-8. Every name in the path is followed by '/',
    // and an empty string means there was no hit.
    std::string Next(trelStringView start, trelStringView search, bool forward, const FindOptions& o = {})
    {
        return U8(FindNext(start, search, forward, o)->GetResult());
    }

    // Project P1 restricted: only "alice" may read it.
    void RestrictP1AndHide()
    {
        WriteProjectTable(u"P1", u"attributes.trel", {"d", "", "1", ""}, 1, 2);
        auto read = std::make_unique<trelFileData>();
        auto write = std::make_unique<trelFileData>();
        // P1's read table gives a row only to "alice". The write table gets no rows, so "eve",
        // although she is a known user, has no access to P1.
        read->AddRowFromArray({u"alice", u"U", u"+"});
        read->SetIndex(0);
        write->SetIndex(0);
        // The tables are keyed by the case-folded project name.
        trelAccessManager::TableMap reads{{trel_FoldCase(u"P1"), read.get()}};
        trelAccessManager::TableMap writes{{trel_FoldCase(u"P1"), write.get()}};
        auto admin = std::make_unique<trelFileData>();
        // Rebuilds the access manager from these tables for the two users alice and eve.
        m_om.GetAccessManager()->Rebuild({}, reads, writes, admin.get(), {u"alice", u"eve"},
                                         [](trelStringView) { return 1; });
        trelGlobalSettings settings;
        m_om.GetGlobalSettings(settings);
        // With HideNoAccess set, the access test expects every project the user cannot read, and
        // everything under it, to be left out of the find results.
        settings.HideNoAccess = 1;
        ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    }
};

} // namespace

TEST_F(FindTest, ForwardAndBackwardInPreOrder)
{
    // Each case is a separate find-next that uses the default options, so only the start, the text
    // and the direction vary.
    struct Case {
        const char* start;
        const char16_t* search;
        bool forward;
        const char* result;
    } cases[] = {
        // Forward from the top: the first hit in pre-order; the start item is never reported.
        {"", u"part", true, "P1/asm1.mbfasm/part1.mbfprt/"},
        {"P1/asm1.mbfasm/part1.mbfprt", u"part", true, "P1/part1.mbfprt/"},
        {"P1/part1.mbfprt", u"part", true, "P1/part2.mbfprt/"},
        {"P1/part2.mbfprt", u"part", true, ""},
        {"P1/part2.mbfprt", u"", true, "P2/"},
        {"P1", u"t1", true, "P1/asm1.mbfasm/part1.mbfprt/"},
        // Names of the start path are matched without regard to case and
        // names not in the tree are passed over; only the levels searched
        // take the tree's spelling.
        {"p1/NOPE/ASM1.MBFASM", u"part", true, "p1/asm1.mbfasm/part1.mbfprt/"},
        {"p1/NOPE/ASM1.MBFASM", u"part2", true, "P1/part2.mbfprt/"},
        {"nope", u"draw", true, "P2/draw.mbfdrw/"},
        // Backward: earlier siblings' subtrees in reverse pre-order, then
        // the ancestors; nothing from an empty start; no wrap.
        {"", u"part", false, ""},
        {"P1/part2.mbfprt", u"part", false, "P1/part1.mbfprt/"},
        {"P1/part1.mbfprt", u"part", false, "P1/asm1.mbfasm/part1.mbfprt/"},
        {"P1/asm1.mbfasm/part1.mbfprt", u"", false, "P1/asm1.mbfasm/"},
        {"P2/draw.mbfdrw", u"", false, "P2/"},
        {"P2/draw.mbfdrw", u"asm1", false, "P1/asm1.mbfasm/"},
        {"P2/draw.mbfdrw", u"part", false, "P1/part2.mbfprt/"},
        {"P1/asm1.mbfasm", u"part", false, ""},
    };
    // SCOPED_TRACE labels any failure with the case's start, direction and search text, because
    // every case shares one EXPECT line.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.forward ? " forward " : " backward ") + U8(c.search));
        // The start is widened from UTF-8. The result is compared as the full '/'-terminated path
        // of the hit, or as "" for no hit.
        EXPECT_EQ(Next(trel_Utf8ToUtf16(c.start), c.search, c.forward), c.result);
    }
}

TEST_F(FindTest, ResultNamesCarryTheirPositionsAmongTheSortedChildren)
{
    // Forward from P1/part1.mbfprt, the next name holding "part2" is part2.mbfprt. The children
    // list names the hit from the top down, and positions give each name's index among its sorted
    // siblings. P1 is child 0 of the root, and part2.mbfprt is child 2 of P1, after asm1 and
    // part1.
    auto response = FindNext(u"P1/part1.mbfprt", u"part2", true);
    EXPECT_EQ(response->GetErrorCode(), 0);
    EXPECT_EQ(response->GetPosition(), -1);
    EXPECT_EQ(response->GetChildren(), (trelStringArray{u"P1", u"part2.mbfprt"}));
    EXPECT_EQ(response->GetPositions(), (trelStringArray{u"0", u"2"}));

    // A miss is no error and leaves both lists empty.
    auto miss = FindNext(u"", u"zzz", true);
    // The miss comes back with error code 0 and an empty result, children list and positions list.
    EXPECT_EQ(miss->GetErrorCode(), 0);
    EXPECT_TRUE(miss->GetResult().empty());
    EXPECT_TRUE(miss->GetChildren().empty());
    EXPECT_TRUE(miss->GetPositions().empty());
}

TEST_F(FindTest, PositionTokens)
{
    // Each case sets only an offset on the request. The final start names "x@y" and "@" are names
    // the tree does not hold.
    struct Case {
        const char* start;
        int32_t offset;
        bool forward;
        const char* result;
    } cases[] = {
        // Forward offset n: resume after child n-1 and its subtree.
        {"P1/x@y", 1, true, "P1/part1.mbfprt/"},
        {"P1/x@y", 2, true, "P1/part2.mbfprt/"},
        // Offset 0 or beyond the children: passed over, search from P1.
        {"P1/x@y", 0, true, "P1/asm1.mbfasm/part1.mbfprt/"},
        {"P1/x@y", 9, true, "P1/asm1.mbfasm/part1.mbfprt/"},
        // Backward offset n: child n is the start.
        {"P1/@", 2, false, "P1/part1.mbfprt/"},
        {"P1/@", 9, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " offset " + std::to_string(c.offset));
        FindOptions o;
        // Forward offset 1 skips asm1.mbfasm and its subtree, so part1.mbfprt at P1's level is the
        // next hit. Backward offset 2 starts at part2.mbfprt, so the previous hit is part1.mbfprt.
        // Offsets 0 and 9 behave as the comments in the cases say.
        o.offset = c.offset;
        EXPECT_EQ(Next(trel_Utf8ToUtf16(c.start), u"part", c.forward, o), c.result);
    }
}

TEST_F(FindTest, RestrictionsAndComparisons)
{
    struct Case {
        const char* what;
        int32_t restriction;
        const char16_t* search;
        bool exact;
        bool ignoreCase;
        int32_t displayInfo;
        const char* result;
    } cases[] = {
        {"number", TREL_FIND_NUMBER, u"n-7", false, true, 0, "P1/asm1.mbfasm/part1.mbfprt/"},
        {"description", TREL_FIND_DESCRIPTION, u"second", false, true, 0, "P1/part2.mbfprt/"},
        {"description with case", TREL_FIND_DESCRIPTION, u"second", false, false, 0, ""},
        {"revision", TREL_FIND_REVISION, u"b", false, true, 0, "P2/draw.mbfdrw/"},
        {"owner", TREL_FIND_OWNER, u"BOB", false, true, 0, "P1/asm1.mbfasm/"},
        {"status", TREL_FIND_STATUS, u"released", true, true, 0, "P1/asm1.mbfasm/part1.mbfprt/"},
        {"exact, part of the value", TREL_FIND_NAME, u"part1", true, true, 0, ""},
        {"exact, case kept", TREL_FIND_NAME, u"PART2.MBFPRT", true, false, 0, ""},
        {"exact, case ignored", TREL_FIND_NAME, u"PART2.MBFPRT", true, true, 0, "P1/part2.mbfprt/"},
        {"empty text hits the first item", TREL_FIND_NAME, u"", false, true, 0, "P1/"},
        {"any: the owner", TREL_FIND_ANY, u"bob", false, true, 0, "P1/asm1.mbfasm/"},
        {"configuration never", TREL_FIND_CONFIGURATION, u"", false, true, 0, ""},
        {"display info none", TREL_FIND_DISPINFO, u"", false, true, 0, ""},
        {"display info owner", TREL_FIND_DISPINFO, u"bob", false, true, TREL_FIND_DI_OWNER, "P1/asm1.mbfasm/"},
        {"display info status is not owner", TREL_FIND_DISPINFO, u"bob", false, true, TREL_FIND_DI_STATUS, ""},
        {"custom property without definitions", TREL_FIND_CUSTOM_PROPERTY, u"", false, true, 0, ""},
    };
    // In the "description with case" case, "second" does not occur in "Second PART" when case is
    // kept, so there is no hit. In the "exact, part of the value" case, "part1" is not the whole
    // name "part1.mbfprt", so there is no hit either.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FindOptions o;
        o.restriction = c.restriction;
        o.exact = c.exact;
        o.ignoreCase = c.ignoreCase;
        o.displayInfo = c.displayInfo;
        // The property "Cost" is set on every case, but only the custom-property case reads it.
        // With no custom properties defined, that case finds nothing.
        o.property = u"Cost";
        // Every case searches forward from the top, so the expected result is the first hit in
        // pre-order. With an empty text, the first item, P1, matches at once.
        EXPECT_EQ(Next(u"", c.search, true, o), c.result);
    }
}

TEST_F(FindTest, ProjectsWithoutAccessAreNeitherReportedNorSearched)
{
    // Once P1 is restricted and hidden, eve can reach only P2 and draw.mbfdrw. Searching backward
    // from draw.mbfdrw she finds neither P1 nor anything below it, while alice still reaches
    // P1/part2.mbfprt.
    RestrictP1AndHide();
    FindOptions eve;
    eve.user = u"eve";
    EXPECT_EQ(Next(u"", u"part", true, eve), "");
    EXPECT_EQ(Next(u"", u"", true, eve), "P2/");
    EXPECT_EQ(Next(u"P2/draw.mbfdrw", u"part", false, eve), "");
    EXPECT_EQ(Next(u"P2/draw.mbfdrw", u"p1", false, eve), "");
    FindOptions alice;
    alice.user = u"alice";
    EXPECT_EQ(Next(u"P2/draw.mbfdrw", u"part", false, alice), "P1/part2.mbfprt/");

    // The report request leaves the search text empty, so every item eve can see gets a row: P2,
    // then draw.mbfdrw.
    trelRequestGenerateFindReport request;
    request.m_strUserName = u"eve";
    auto report = m_tree.GenerateFindReport(request);
    ASSERT_EQ(report->GetCount(), 2u);
    EXPECT_EQ(report->GetEntry(0)->m_strName, u"P2");
    EXPECT_EQ(report->GetEntry(1)->m_strName, u"draw.mbfdrw");
}

TEST_F(FindTest, ReportRowsFollowTheWalkWithTheirParentPaths)
{
    // Document types are loaded so that report rows carry file types. This test expects 1 for the
    // project row and 3 for part1.mbfprt.
    m_om.InitDocTypes();
    trelRequestGenerateFindReport request;
    // Searching for "P" with the any restriction, case ignored: part1.mbfprt gets a row under both
    // of its parents, and asm1.mbfasm and draw.mbfdrw get none.
    request.m_strSearch = u"P";
    request.m_nRestriction = TREL_FIND_ANY;
    auto report = m_tree.GenerateFindReport(request);
    // "asm1.mbfasm" holds no 'p' anywhere: it counts off its level all the
    // same, so the rows after it keep their parent paths.
    std::vector<std::pair<trelString, trelString>> rows;
    // Collects each row's name and parent path in the order the walk produced them.
    for (size_t i = 0; i < report->GetCount(); ++i)
        rows.emplace_back(report->GetEntry(i)->m_strName, report->GetEntry(i)->m_strParentPath);
    const std::vector<std::pair<trelString, trelString>> expected{
        {u"P1", u""}, {u"part1.mbfprt", u"P1/asm1.mbfasm/"}, {u"part1.mbfprt", u"P1/"}, {u"part2.mbfprt", u"P1/"},
        {u"P2", u""},
    };
    EXPECT_EQ(rows, expected);

    // The project row has type 1, an empty configuration string and no properties.
    trelResponseGenerateFindReportEntry* project = report->GetEntry(0);
    EXPECT_EQ(project->m_nFileType, 1);
    EXPECT_EQ(project->m_strConfigs, u"");
    EXPECT_EQ(project->GetProperties().GetCount(), 0);
    EXPECT_EQ(report->GetEntry(1)->m_nFileType, 3);
    EXPECT_EQ(report->GetEntry(1)->m_strProject, u"P1");
    EXPECT_EQ(report->GetEntry(1)->m_strStatus, u"") << "find report rows carry no status";

    // No hit: no rows and no columns.
    trelRequestGenerateFindReport none;
    none.m_strSearch = u"zzz";
    // A search that hits nothing must leave the report with no rows and no columns.
    auto empty = m_tree.GenerateFindReport(none);
    EXPECT_EQ(empty->GetCount(), 0u);
    EXPECT_EQ(empty->GetColumns()->GetCount(), 0);
}

TEST_F(FindTest, BackwardSearchOfADeepChainKeepsToTheHeap)
{
    // P3 / c00000 / c00001 / ... / c09999: the reverse walk meets the
    // deepest item first.
    Project(u"P3");
    // The chain runs c00000 under P3, and then each further item is linked under the one before
    // it. The chain is 10000 levels deep.
    const int depth = 10000;
    trelMemTreeItem* previous = Doc(u"c00000.mbfasm", u"P3");
    for (int i = 1; i < depth; ++i) {
        // trel_Format pads the index to five digits, so every name is an assembly such as
        // "c00042.mbfasm" in P3.
        trelMemTreeItem* item = m_tree.AddItem(trel_Format(u"c%05d.mbfasm", i), TREL_ITEM_ASSEMBLY, u"P3");
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(trelMemTreeManager::Link(previous, item), 1);
        previous = item;
    }
    // On a 64 KiB stack, which a walk recursing per level would overflow.
    trel_RunOnSmallStack(64 * 1024, [&] {
        // The tree instance is set on the thread that runs the lambda, as the reader threads below
        // also do, and it is cleared before the lambda returns.
        trelMemTreeManager::SetInstance(&m_tree);
        trelRequestFindNext request;
        request.m_strSearch = u"c09999";
        request.m_nRestriction = TREL_FIND_NAME;
        trelFindMatch visitor(request);
        // The backward search with an empty start meets the deepest item first. On success, the
        // visitor's path holds every name from c00000 down to c09999, which is 10000 entries.
        ASSERT_TRUE(m_tree.FindPreviousInSubtree(visitor, m_tree.FindItem(u"c00000.mbfasm"), u""));
        EXPECT_EQ(visitor.GetPath().size(), static_cast<size_t>(depth));
        EXPECT_EQ(visitor.GetPath().back(), u"c09999.mbfasm");

        trelRequestFindNext miss;
        miss.m_strSearch = u"nothing";
        trelFindMatch missVisitor(miss);
        // When the walk misses, the visitor's path is left empty.
        EXPECT_FALSE(m_tree.FindPreviousInSubtree(missVisitor, m_tree.FindItem(u"c00000.mbfasm"), u""));
        EXPECT_TRUE(missVisitor.GetPath().empty());

        // Forward the walk is iterative too.
        std::string result = Next(u"P3", u"c09999", true);
        // The result is "P3/" followed by the 10000 chain names, each ending in '/', which makes
        // depth + 1 slashes in all.
        EXPECT_EQ(std::count(result.begin(), result.end(), '/'), depth + 1);
        trelMemTreeManager::SetInstance(nullptr);
    });
}

namespace {

class GeneratedFind : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The generated vault has 60 documents and no revision files. The model records every
        // name, number and custom value that the tests compare against.
        m_spec.documents = 60;
        m_spec.revisionFiles = false;
        m_model = trel_MakeTestVaultModel(m_spec);
        ASSERT_TRUE(trel_WriteTestVault(m_model, m_vault.Root()));
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        // The previous tree instance is kept so that TearDown can restore it.
        m_previous = trelMemTreeManager::SetInstance(&m_tree);
        ASSERT_TRUE(m_om.Init(false));
    }
    void TearDown() override
    {
        // TearDown undoes SetUp in reverse order: it restores the tree instance, then uninstalls
        // the object manager.
        trelMemTreeManager::SetInstance(m_previous);
        trel_UninstallObjectManager(&m_om);
    }

    // Every row of a report of the document (by its number) and of an
    // advanced report of it: the value of its property.
    std::vector<trelString> ShownValues(const trelGenDocument& doc, trelStringView property)
    {
        std::vector<trelString> values;
        trelRequestGenerateFindReport request;
        request.m_nRestriction = TREL_FIND_NUMBER;
        // An exact number search on the document's number, so only rows whose number is exactly
        // doc.number are reported.
        request.m_bExactMatch = true;
        request.m_strSearch = doc.number;
        auto report = m_tree.GenerateFindReport(request);
        trelRequestGenerateAdvFindReport advanced;
        advanced.AddCriterion(false, u"Number", 0, doc.number);
        // The advanced report includes duplicates, so a document reached along several paths gives
        // one row per path. Together with the plain report, this produces the two or more values
        // the callers assert.
        advanced.m_bIncludeDuplicates = true;
        auto advancedReport = m_tree.GenerateAdvFindReport(advanced);
        for (trelFindReportResponse* r : {static_cast<trelFindReportResponse*>(report.get()),
                                          static_cast<trelFindReportResponse*>(advancedReport.get())}) {
            for (size_t i = 0; i < r->GetCount(); ++i) {
                trelResponseGenerateFindReportEntry* row = r->GetEntry(i);
                // Written as a client gets it: only read, whoever shares the list.
                XMLStore out(XMLStore::MODE_WRITE);
                // Writing each row to an XMLStore exercises the client's serialization path before
                // the property value is read back from the row.
                EXPECT_TRUE(row->Write(out));
                values.push_back(row->GetProperties().GetValue(property));
            }
        }
        return values;
    }
    // Sets the property in the document's latest properties table, written
    // as the server writes it.
    void SetProperty(const trelGenDocument& doc, trelStringView property, trelStringView value)
    {
        trelDataManager dm;
        // Opens the properties table of the document's latest revision in its own project. The
        // unique_ptr owns the returned table.
        std::unique_ptr<trelPropertyData2> table(
            dm.GetPropertiesData(doc.name, doc.LatestRevision(), m_model.projects[doc.project].name));
        ASSERT_TRUE(table);
        ASSERT_TRUE(table->SetProperty(property, u"", value, true));
        // Flush must succeed before the helper returns, because the following assertions rely on
        // the new value being visible to the next report.
        ASSERT_TRUE(table->Flush());
    }

    trelTestVaultShape m_spec;
    trelTestVaultModel m_model;
    trelTempVault m_vault;
    trelObjectManager m_om;
    trelMemTreeManager m_tree;
    trelMemTreeManager* m_previous = nullptr;
};

} // namespace

TEST_F(GeneratedFind, CustomPropertiesComeFromTheLatestRevision)
{
    const trelGenDocument& target = m_model.documents[7];
    // customValues[2] is the Vendor value. Every document that shares it is expected in the
    // report, not only the target.
    const trelString vendor = target.customValues[2];
    std::set<trelString> expected;
    for (const trelGenDocument& doc : m_model.documents)
        if (doc.customValues[2] == vendor)
            expected.insert(doc.name);

    trelRequestGenerateFindReport request;
    // The restriction is given as the keyword "Vendor", so the search compares the value of that
    // custom property.
    request.SetRestrictionKeyword(u"Vendor");
    request.m_strSearch = vendor;
    request.m_bExactMatch = true;
    auto report = m_tree.GenerateFindReport(request);
    std::set<trelString> found;
    for (size_t i = 0; i < report->GetCount(); ++i) {
        trelResponseGenerateFindReportEntry* row = report->GetEntry(i);
        found.insert(row->m_strName);
        const trelGenDocument& doc = m_model.documents[static_cast<size_t>(m_model.FindDocument(row->m_strName))];
        EXPECT_EQ(row->GetProperties().GetValue(u"Vendor"), vendor);
        // Each row must come from the latest revision and list every configuration, each followed
        // by ';'.
        EXPECT_EQ(row->m_strRevision, doc.LatestRevision());
        trelString configs;
        for (const trelString& c : doc.configurations)
            configs += c + u";";
        EXPECT_EQ(row->m_strConfigs, configs) << U8(row->m_strName);
    }
    EXPECT_EQ(found, expected);
    // The report has five columns, one for each custom property, in the model's order.
    ASSERT_EQ(report->GetColumns()->GetCount(), 5);
    report->GetColumns()->ResetCursor();
    for (const trelString& name : m_model.customProperties)
        EXPECT_EQ(report->GetColumns()->GetNext()->GetLabel(), name);

    // "any" reaches the custom values after the built-in fields.
    trelRequestFindNext next;
    // The request keeps its default restriction with exact match. Another document may share the
    // same mass, so the hit is checked by its value rather than its name.
    next.m_strSearch = target.customValues[3]; // the mass, e.g. "12.3 kg"
    next.m_bExactMatch = true;
    auto response = m_tree.FindNext(next);
    ASSERT_FALSE(response->GetResult().empty());
    const trelString hit = response->GetChildren().back();
    EXPECT_EQ(m_model.documents[static_cast<size_t>(m_model.FindDocument(hit))].customValues[3],
              target.customValues[3]);
}

TEST_F(GeneratedFind, ReportRowsShowTheDocumentsTablesAsTheyAreNow)
{
    const trelGenDocument& doc = m_model.documents[7];
    const trelGenDocument& other = m_model.documents[8];
    const trelString vendor = doc.customValues[2];
    std::vector<trelString> first = ShownValues(doc, u"Vendor");
    ASSERT_GE(first.size(), 2u);
    for (const trelString& value : first)
        EXPECT_EQ(value, vendor);
    // The rows were built through the search document cache, so the cache must hold at least one
    // entry.
    EXPECT_GT(m_om.GetSearchDocumentCache()->GetCount(), 0u); // the rows came through it
    // A row changing its own list changes nothing the next report shows.
    {
        trelRequestGenerateFindReport request;
        request.m_nRestriction = TREL_FIND_NUMBER;
        request.m_bExactMatch = true;
        request.m_strSearch = doc.number;
        auto report = m_tree.GenerateFindReport(request);
        ASSERT_GE(report->GetCount(), 1u);
        // This changes the property list of one row only. When the report goes out of scope, the
        // next report must still show the first values.
        report->GetEntry(0)->GetProperties().SetValue(u"Vendor", u"Row's own");
    }
    EXPECT_EQ(ShownValues(doc, u"Vendor"), first);

    // A change of another document's table, then of its own.
    SetProperty(other, u"Vendor", u"Elsewhere");
    // Changing another document's table leaves this document's rows unchanged. Changing its own
    // table makes every row of it show the new value.
    EXPECT_EQ(ShownValues(doc, u"Vendor"), first);
    SetProperty(doc, u"Vendor", u"Vendor Two");
    for (const trelString& value : ShownValues(doc, u"Vendor"))
        EXPECT_EQ(value, u"Vendor Two");
    EXPECT_EQ(ShownValues(other, u"Vendor").front(), u"Elsewhere");
    // The item moved to a revision the document lacks: nothing to show.
    trelMemTreeItem* item = m_tree.FindItem(doc.name);
    ASSERT_NE(item, nullptr);
    // The item is pointed at a revision the document lacks, so there is no table to read and every
    // row's value is empty. The latest revision is then put back.
    item->SetRevision(u"ZZ");
    for (const trelString& value : ShownValues(doc, u"Vendor"))
        EXPECT_EQ(value, u"");
    item->SetRevision(doc.LatestRevision());
    // Dropped from the data cache (a restored folder, say): read again.
    m_om.GetDataCacheManager()->RemoveDocument(doc.name, m_model.projects[doc.project].name);
    for (const trelString& value : ShownValues(doc, u"Vendor"))
        EXPECT_EQ(value, u"Vendor Two");
}

// Reports on three threads while a fourth writes the property again and
// again: every row shows one of the values written, and once the writer is
// done every row shows its last.
TEST_F(GeneratedFind, ReportsOnThreadsSeeEachWrittenValueWhole)
{
    const trelGenDocument& doc = m_model.documents[7];
    std::set<trelString> allowed{doc.customValues[2]};
    constexpr int kWrites = 20;
    for (int i = 0; i < kWrites; ++i)
        allowed.insert(trel_Format(u"Vendor %d", i));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            trelMemTreeManager::SetInstance(&m_tree);
            do {
                for (const trelString& value : ShownValues(doc, u"Vendor"))
                    if (!allowed.count(value))
                        ++bad;
            } while (!done.load());
        });
    for (int i = 0; i < kWrites; ++i)
        SetProperty(doc, u"Vendor", trel_Format(u"Vendor %d", i));
    // Readers run until every write has been flushed. Joining them before the final checks makes
    // sure bad is complete.
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(bad.load(), 0);
    // After the last write, every row must show "Vendor 19", the value written at kWrites - 1.
    for (const trelString& value : ShownValues(doc, u"Vendor"))
        EXPECT_EQ(value, trel_Format(u"Vendor %d", kWrites - 1));
}
