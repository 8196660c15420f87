// The reference queries over a small hand-made vault: the loop check, the
// tier-by-tier walks and the where-used lists of one revision.
#include "datamgr/trelDataManager.h"

#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelItemInfoResponse.h"
#include "records/trelTierReferences.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelResultParts.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One row of an item table: name, revision, link type (configurations,
// quantity 1, state 1, library flag as given).
struct Item {
    std::string name;
    std::string revision;
    int linkType = 0;
    int library = 0;
};

std::string ItemTable(const std::vector<Item>& items)
{
    std::string text = "#4\r\n#D" + std::to_string(items.size()) + "\t8\r\n";
    for (const Item& item : items)
        text += item.name + "\t" + item.revision + "\t\t1\t\t1\t" + std::to_string(item.library) + "\t" +
                std::to_string(item.linkType) + "\r\n";
    return trel_TableFileBytes(text);
}

// One emitted row as the test reads it: name, revision, tier, link class.
struct Emitted {
    trelString name;
    trelString revision;
    int tier;
    int linkClass;
    bool operator==(const Emitted& o) const
    {
        return name == o.name && revision == o.revision && tier == o.tier && linkClass == o.linkClass;
    }
};

void PrintTo(const Emitted& e, std::ostream* os)
{
    *os << trel_Utf16ToUtf8(e.name) << "@" << trel_Utf16ToUtf8(e.revision) << " tier " << e.tier << " class "
        << e.linkClass;
}

std::vector<Emitted> Rows(trelTierReferences& refs)
{
    std::vector<Emitted> rows;
    refs.Reset();
    while (refs.GetNextReference())
        rows.push_back({refs.GetName(), refs.GetRevision(), refs.GetTier(), refs.GetLinkClass()});
    return rows;
}

class References : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        ASSERT_TRUE(m_om.InitDocTypes());
    }
    void TearDown() override { trel_UninstallObjectManager(&m_om); }

    // A document of the project "tools" with its revisions (the last the
    // latest) in the pool and in its revisions table.
    void AddDocument(const std::string& name, std::vector<std::string> revisions, int modifiedTime = 1000)
    {
        std::string table = "#D" + std::to_string(revisions.size()) + "\t4\r\n";
        for (const std::string& r : revisions)
            table += r + "\t\t-1\t-1\r\n";
        ASSERT_TRUE(trel_WriteTestFile(Folder(name) + u"\\revisions.trel", trel_TableFileBytes(table)));
        const trelString wide = trel_Utf8ToUtf16(name);
        ASSERT_TRUE(m_om.dpAdd(wide, u"tools", trel_Utf8ToUtf16(revisions.back()), u"", u"N-" + wide, u"D-" + wide, u"",
                               modifiedTime, modifiedTime));
    }
    // Writes the revision's item table of the kind.
    void Link(const std::string& name, const std::string& revision, const char* kind, const std::vector<Item>& items)
    {
        ASSERT_TRUE(trel_WriteTestFile(Folder(name) + u"\\" + trel_Utf8ToUtf16(revision) + u"\\" +
                                           trel_Utf8ToUtf16(kind) + u".trel",
                                       ItemTable(items)));
    }
    trelString Folder(const std::string& name)
    {
        std::string folder = name;
        folder[folder.rfind('.')] = '_';
        return m_vault.Sub(u"projects\\tools\\" + trel_Utf8ToUtf16(folder));
    }

    trelTempVault m_vault;
    trelObjectManager m_om;
    trelDataManager m_dm;
};

TEST_F(References, LoopCheckWalksLatestReferencesOnce)
{
    trelServerLogScope log;
    // a -> p -> b; p -> q -> p (a loop that never reaches b).
    AddDocument("a.mbfasm", {"A"});
    AddDocument("p.mbfasm", {"A"});
    AddDocument("q.mbfasm", {"A"});
    AddDocument("b.mbfprt", {"A"});
    AddDocument("c.mbfprt", {"A"});
    Link("a.mbfasm", "A", "references", {{"p.mbfasm", "A"}, {"nowhere.mbfprt", "A"}});
    Link("p.mbfasm", "A", "references", {{"q.mbfasm", "A"}, {"B.MBFPRT", "A"}});
    Link("q.mbfasm", "A", "references", {{"P.mbfasm", "A"}, {"c.mbfprt", "A"}});
    // r uses a document whose references cannot be had (the pool gives it no
    // project).
    AddDocument("r.mbfasm", {"A"});
    ASSERT_TRUE(m_om.dpAdd(u"orphan.mbfprt", u"", u"A", u"", u"", u"", u"", 0, 0));
    Link("r.mbfasm", "A", "references", {{"orphan.mbfprt", "A"}});
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int code;
        int flag;
    } cases[] = {
        {u"a.mbfasm", u"A.MBFASM", 0, 1}, // the same document
        {u"a.mbfasm", u"b.mbfprt", 0, 1}, // through p, in another letter case
        {u"q.mbfasm", u"b.mbfprt", 0, 1}, // q -> p -> b
        {u"q.mbfasm", u"a.mbfasm", 0, 0}, // the loop q -> p -> q ends
        {u"c.mbfprt", u"a.mbfasm", 0, 0}, // no references at all
        {u"a.mbfasm", u"absent.mbfprt", 0, 0}, {u"absent.mbfasm", u"a.mbfasm", 22, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trel_Utf16ToUtf8(c.a) + " -> " + trel_Utf16ToUtf8(c.b));
        int flag = -1;
        EXPECT_EQ(m_dm.CheckForCircularReference(c.a, c.b, flag), c.code);
        EXPECT_EQ(flag, c.flag);
    }

    // A document on the way whose references cannot be had: 700, logged;
    // with B outside the vault no table is read at all.
    int flag = -1;
    EXPECT_EQ(m_dm.CheckForCircularReference(u"r.mbfasm", u"a.mbfasm", flag), 700);
    EXPECT_TRUE(log.Contains("CheckForCircularReference() -- Unable to find references for: orphan.mbfprt"));
    EXPECT_EQ(m_dm.CheckForCircularReference(u"orphan.mbfprt", u"absent.mbfprt", flag), 0);
    EXPECT_EQ(flag, 0);

    m_om.RefuseServerLockForTest(true);
    EXPECT_EQ(m_dm.CheckForCircularReference(u"a.mbfasm", u"b.mbfprt", flag), 10);
    m_om.RefuseServerLockForTest(false);
}

TEST_F(References, TierWalkEmitsEachDocumentOnceDepthFirst)
{
    // top lists p before q, and q also uses p: p once at tier 0, before q.
    // top2 lists q first: p once at tier 1, right after q. q's link names
    // its revision A, the vault's latest is B; "gone" is not in the vault.
    AddDocument("top.mbfasm", {"A"});
    AddDocument("top2.mbfasm", {"A"});
    AddDocument("p.mbfprt", {"A"}, 1111);
    AddDocument("q.mbfasm", {"A", "B"}, 2222);
    Link("top.mbfasm", "A", "references", {{"p.mbfprt", "A"}, {"q.mbfasm", "A", 0, 1}, {"gone.mbfprt", "C"}});
    Link("top2.mbfasm", "A", "references", {{"Q.MBFASM", "A"}, {"p.mbfprt", "A"}});
    for (const char* revision : {"A", "B"})
        Link("q.mbfasm", revision, "references", {{"p.mbfprt", "A"}});

    struct Case {
        const char* what;
        const char16_t* root;
        bool latest;
        std::vector<Emitted> rows;
    } cases[] = {
        {"89, p first",
         u"top.mbfasm",
         true,
         {{u"p.mbfprt", u"A", 0, 2}, {u"q.mbfasm", u"B", 0, 2}, {u"gone.mbfprt", u"", 0, 2}}},
        {"88 keeps the revision the link records",
         u"top.mbfasm",
         false,
         {{u"p.mbfprt", u"A", 0, 2}, {u"q.mbfasm", u"A", 0, 2}, {u"gone.mbfprt", u"", 0, 2}}},
        {"89, q first", u"top2.mbfasm", true, {{u"Q.MBFASM", u"B", 0, 2}, {u"p.mbfprt", u"A", 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelTierReferences refs;
        int code = -1;
        const bool done =
            c.latest
                ? trel_ResultParts(m_dm.GetReferencesWithLatest2(c.root, u"", u"", u"ann", false, false, refs), code)
                : trel_ResultParts(m_dm.GetReferencesAsUsed2(c.root, u"", u"", u"ann", false, false, refs), code);
        EXPECT_TRUE(done);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(Rows(refs), c.rows);
        // A document outside the vault carries -1 as its time; the others
        // their revision's modified time (q's A has no stored file: -1).
        const std::vector<int32_t>& times = refs.GetModifiedTimes();
        ASSERT_EQ(times.size(), c.rows.size());
        for (size_t i = 0; i < times.size(); ++i) {
            const Emitted& r = c.rows[i];
            EXPECT_EQ(times[i], r.name == u"p.mbfprt" ? 1111 : r.revision == u"B" ? 2222 : -1) << i;
        }
    }

    // The library flag of the link and the row's details.
    trelTierReferences refs;
    int code = -1;
    ASSERT_TRUE(
        trel_ResultParts(m_dm.GetReferencesWithLatest2(u"top.mbfasm", u"A", u"", u"ann", false, false, refs), code));
    ASSERT_EQ(refs.GetRowCount(), 3);
    trelStringArray q;
    ASSERT_TRUE(refs.GetRow(1, q));
    EXPECT_EQ(q, (trelStringArray{u"q.mbfasm", u"B", u"1", u"D-q.mbfasm", u"N-q.mbfasm", u"tools", u"0", u"", u"2", u"",
                                  u"1"}));
}

TEST_F(References, TierWalkRefusalsAndExternalAssemblies)
{
    trelServerLogScope log;
    AddDocument("top.mbfasm", {"A"});
    AddDocument("ext.mbfasm", {"A"});
    AddDocument("sub.mbfprt", {"A"});
    AddDocument("note.pdf", {"A"});
    AddDocument("broken.mbfasm", {"A"});
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(Folder("broken.mbfasm") + u"\\A\\references.trel"));
    // ext is linked externally from top and from sub: emitted twice, never
    // expanded (its own references do not appear).
    Link("top.mbfasm", "A", "references", {{"sub.mbfprt", "A"}});
    Link("top.mbfasm", "A", "ext_references", {{"ext.mbfasm", "A"}});
    Link("sub.mbfprt", "A", "ext_references", {{"ext.mbfasm", "A"}});
    Link("ext.mbfasm", "A", "references", {{"sub.mbfprt", "A"}});
    trelTierReferences refs;
    int code = -1;
    ASSERT_TRUE(
        trel_ResultParts(m_dm.GetReferencesWithLatest2(u"top.mbfasm", u"", u"", u"ann", false, false, refs), code));
    EXPECT_EQ(Rows(refs), (std::vector<Emitted>{
                              {u"ext.mbfasm", u"A", 0, 1}, {u"sub.mbfprt", u"A", 0, 2}, {u"ext.mbfasm", u"A", 1, 1}}));

    struct Case {
        const char* what;
        const char16_t* document;
        const char16_t* revision;
        bool asUsed;
        int code;
    } cases[] = {
        {"a non-CAD root without the attachments switch", u"note.pdf", u"", false, 1},
        {"88 for a revision the document does not have", u"top.mbfasm", u"B", true, 22},
        {"89 checks the document only (no such folder: no rows)", u"top.mbfasm", u"B", false, 0},
        {"a root whose references cannot be read", u"broken.mbfasm", u"", false, 1},
        {"88, a revision that climbs out", u"top.mbfasm", u"..", true, 22},
        {"89, a revision that climbs out", u"top.mbfasm", u"A/../x", false, 22},
        {"an empty document", u"", u"", false, 22},
        {"not in the vault", u"absent.mbfasm", u"", true, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelTierReferences none;
        code = -1;
        const bool done =
            c.asUsed
                ? trel_ResultParts(m_dm.GetReferencesAsUsed2(c.document, c.revision, u"", u"ann", false, false, none),
                                   code)
                : trel_ResultParts(
                      m_dm.GetReferencesWithLatest2(c.document, c.revision, u"", u"ann", false, false, none), code);
        EXPECT_EQ(done, c.code == 0);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(none.GetRowCount(), 0);
    }
    EXPECT_TRUE(log.Contains("GetReferencesWithLatest2 -- Failing on finding References with broken.mbfasm, , tools"));
}

TEST_F(References, WhereUsedListsTheUsersOfOneRevisionOnce)
{
    AddDocument("p.mbfprt", {"A"});
    AddDocument("note.pdf", {"A"});
    // A CAD document: its where-used tables; a non-CAD one: its references
    // tables, which hold the documents it is attached to.
    Link("p.mbfprt", "A", "whereused", {{"a1.mbfasm", "A"}, {"a2.mbfasm", "B"}, {"a1.mbfasm", "A"}});
    Link("p.mbfprt", "A", "ext_whereused", {{"x.mbfasm", "A"}});
    Link("p.mbfprt", "A", "references", {{"wrong.mbfprt", "A"}});
    Link("note.pdf", "A", "references", {{"a1.mbfasm", "A", 1}, {"a1.mbfasm", "A", 1}});
    auto names = [](trelItemInfo* list) {
        std::vector<trelString> out;
        if (!list)
            return out;
        list->ResetCursor();
        while (trelItemEntry* item = list->GetNext())
            out.push_back(item->GetName());
        return out;
    };
    std::unique_ptr<trelItemInfoResponse> cad(m_dm.GetWhereUsedInfo(u"p.mbfprt", u"A", u"", u""));
    EXPECT_EQ(cad->GetErrorCode(), 0);
    // Of a name given twice the last row stays.
    EXPECT_EQ(names(cad->GetItemInfo()), (std::vector<trelString>{u"a2.mbfasm", u"a1.mbfasm"}));
    EXPECT_EQ(names(cad->GetExtItemInfo()), (std::vector<trelString>{u"x.mbfasm"}));
    std::unique_ptr<trelItemInfoResponse> other(m_dm.GetWhereUsedInfo(u"note.pdf", u"", u"", u""));
    EXPECT_EQ(other->GetErrorCode(), 0);
    EXPECT_EQ(names(other->GetItemInfo()), (std::vector<trelString>{u"a1.mbfasm"}));
    EXPECT_EQ(names(other->GetExtItemInfo()), std::vector<trelString>{});

    for (const char16_t* revision : {u"B", u"..", u"A/../x"}) {
        std::unique_ptr<trelItemInfoResponse> refused(m_dm.GetWhereUsedInfo(u"p.mbfprt", revision, u"", u""));
        EXPECT_EQ(refused->GetErrorCode(), 22);
        EXPECT_EQ(refused->GetItemInfo(), nullptr);
    }
    std::unique_ptr<trelItemInfoResponse> empty(m_dm.GetWhereUsedInfo(u"", u"", u"", u""));
    EXPECT_EQ(empty->GetErrorCode(), 22);
}

} // namespace
