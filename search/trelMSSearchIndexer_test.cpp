// The catalog indexer: index files, queries, the catalog's administration.
#include "datamgr/trelDataManager.h"
#include "foundation/trelRegistryAccess.h"
#include "ifilter/trelFilterRegistration.h"
#include "ifilter/trelIndexQuery.h"
#include "ifilter/trelIndexService.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelCatalogStatus.h"
#include "records/trelRequestAdvFind.h"
#include "search/trelMSSearchIndexer.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTestBytes.h"
#include "tree/trelMemTreeTestVault.h"

#include <gtest/gtest.h>

namespace {

// The column list the report passes in; the expected queries show BuildQuery puts "rank, " in
// front of it in the SELECT and leaves the order as given.
const trelString kReportColumns =
    u"docname, rev, config, descr, number, owner, author, project, status, configs, islib, islrev, modifd";

// Each test gets the memory-tree vault plus a trelTempRegistry member that lives as long as the
// test, which holds the server registry value set in the first test.
class trelMSSearchIndexerTest : public trelMemTreeTestVault {
protected:
    void SetUp() override
    {
        trelMemTreeTestVault::SetUp();
        // ASSERT in SetUp ends the test before its body runs when the global settings cannot be
        // loaded.
        ASSERT_TRUE(m_om.InitGlobalSettings());
    }
    // Each call makes a new indexer; the fault test makes one inside each fault scope so that its
    // construction runs under the same faults.
    std::unique_ptr<trelMSSearchIndexer> Indexer() { return std::make_unique<trelMSSearchIndexer>(); }
    // The folder is under the vault root and is not created by the fixture; the index-file test
    // shows WriteIndexFile does not create it either.
    trelString IndexFolder() { return m_vault.Sub(u"data\\MSSearch"); }

    trelTempRegistry m_registry;
};

// Narrow copies let results be compared with plain string literals and printed in gtest messages.
std::string Utf8(trelStringView text)
{
    return trel_Utf16ToUtf8(text);
}

TEST_F(trelMSSearchIndexerTest, QueryTextsAsTheCatalogExpectsThem)
{
    auto indexer = Indexer();
    trelRequestGenerateAdvFindReport request;
    // Even with no criteria the WHERE keeps an empty "()" group, always adds CONTAINS(indexed,
    // 'S_1') and ends with the same four-key ORDER BY.
    EXPECT_EQ(Utf8(indexer->BuildQuery(request, kReportColumns)),
              "SELECT rank, docname, rev, config, descr, number, owner, author, project, status, configs, islib, "
              "islrev, modifd FROM Scope() WHERE () AND CONTAINS(indexed, 'S_1') ORDER BY docname, modifd DESC, "
              "islrev DESC, RANK DESC");
    // The flag picks the connector to the next criterion, false giving AND; the value gets the
    // "S_" prefix that every stored value carries, so "gear" becomes 'S_%gear%'.
    request.AddCriterion(false, u"Description", 2, u"gear");
    // An empty value with code 6 still searches for the bare "S_" prefix.
    request.AddCriterion(true, u"Owner", 6, u"");
    EXPECT_EQ(Utf8(indexer->BuildQuery(request, kReportColumns)),
              "SELECT rank, docname, rev, config, descr, number, owner, author, project, status, configs, islib, "
              "islrev, modifd FROM Scope() WHERE (descr LIKE 'S_%gear%'  AND CONTAINS(owner, 'S_') ) AND "
              "CONTAINS(indexed, 'S_1') ORDER BY docname, modifd DESC, islrev DESC, RANK DESC");

    struct Case {
        const char16_t* property;
        int code;
        const char* clause;
    };
    // Each row is one property, one code and the value "ab". Codes 0 and 1 match a whole word, 2
    // and 3 use LIKE with '%' on both sides, and 4 and 5 match a word prefix with '*'. The odd
    // codes 1, 3, 5 and 7 are negated. Code 7 drops the value, and an unknown name such as "Part
    // No." becomes its column name. "All Properties" covers seven columns, joined by OR when
    // positive and by AND when negated.
    const Case cases[] = {
        {u"Description", 2, "descr LIKE 'S_%ab%' "},
        {u"Document", 0, "CONTAINS(docname, ' \"S_ab\" ') "},
        {u"Revision", 1, "NOT CONTAINS(rev, ' \"S_ab\" ') "},
        {u"number", 3, "number NOT LIKE 'S_%ab%' "},
        {u"Status", 4, "CONTAINS(status, ' \"S_ab*\" ') "},
        {u"Configuration", 5, "NOT CONTAINS(config, ' \"S_ab*\" ') "},
        {u"Display Info", 7, "docname NOT LIKE 'S_' "},
        {u"Part No.", 10, "CONTAINS(Part_No_, ' \"S_ab*\" ') "},
        {u"All Properties", 0,
         "(CONTAINS(docname, ' \"S_ab\" ') OR CONTAINS(rev, ' \"S_ab\" ') OR CONTAINS(number, ' \"S_ab\" ') OR "
         "CONTAINS(descr, ' \"S_ab\" ') OR CONTAINS(owner, ' \"S_ab\" ') OR CONTAINS(status, ' \"S_ab\" ') OR "
         "CONTAINS(config, ' \"S_ab\" ') )"},
        {u"All Properties", 3,
         "(docname NOT LIKE 'S_%ab%' AND rev NOT LIKE 'S_%ab%' AND number NOT LIKE 'S_%ab%' AND descr NOT LIKE "
         "'S_%ab%' AND owner NOT LIKE 'S_%ab%' AND status NOT LIKE 'S_%ab%' AND config NOT LIKE 'S_%ab%' )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.property));
        trelRequestAdvFind one;
        one.AddCriterion(true, c.property, c.code, u"ab");
        // Passing only "docname" as the columns gives "SELECT rank, docname", so each row checks
        // just the one clause.
        const std::string text = Utf8(indexer->BuildQuery(one, u"docname"));
        EXPECT_EQ(text, "SELECT rank, docname FROM Scope() WHERE (" + std::string(c.clause) +
                            ") AND CONTAINS(indexed, 'S_1') ORDER BY docname, modifd DESC, islrev DESC, RANK DESC");
    }

    // Left to right: what stands before an AND is grouped when it holds an OR.
    trelRequestAdvFind mixed;
    // The flags true, false, true, false give the connectors OR, AND, OR in that order.
    mixed.AddCriterion(true, u"Owner", 6, u"");
    mixed.AddCriterion(false, u"Status", 6, u"");
    mixed.AddCriterion(true, u"Number", 6, u"");
    mixed.AddCriterion(false, u"Revision", 6, u"");
    EXPECT_NE(Utf8(indexer->BuildQuery(mixed, u"docname"))
                  .find("WHERE ((CONTAINS(owner, 'S_')  OR CONTAINS(status, 'S_') ) AND CONTAINS(number, 'S_')  OR "
                        "CONTAINS(rev, 'S_') ) AND"),
              std::string::npos)
        << Utf8(indexer->BuildQuery(mixed, u"docname"));

    // Only latest revisions when the server says so.
    ASSERT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), u"SearchOnlyLatestRev", 1));
    // The request is still the two-criterion one; the latest-revision test is ANDed after the
    // whole WHERE group and before ORDER BY.
    EXPECT_NE(Utf8(indexer->BuildQuery(request, u"docname")).find(") AND CONTAINS(islrev, 'S_1') ORDER BY"),
              std::string::npos);

    // Fifteen fixed declarations map one property-set identifier to the column aliases. The first
    // is docname, the second rev and the last indexed; tabs pad the alias columns.
    const std::vector<trelString> set = trelMSSearchIndexer::FixedSetStatements();
    ASSERT_EQ(set.size(), 15u);
    EXPECT_EQ(Utf8(set[0]), "SET PROPERTYNAME 'd5cdd505-2e9c-101b-9397-08002b2cf9ae' PROPID 'docname'\t\tas docname");
    EXPECT_EQ(Utf8(set[1]), "SET PROPERTYNAME 'd5cdd505-2e9c-101b-9397-08002b2cf9ae' PROPID 'rev'\t\t\tas rev");
    EXPECT_EQ(Utf8(set[14]), "SET PROPERTYNAME 'd5cdd505-2e9c-101b-9397-08002b2cf9ae' PROPID 'indexed'\t\tas indexed");
    // A custom property keeps its name quoted as given; only the alias is rewritten.
    EXPECT_EQ(Utf8(trelMSSearchIndexer::MakeSetPropertyStatement(u"Part No.", u"Part_No_")),
              "SET PROPERTYNAME 'd5cdd505-2e9c-101b-9397-08002b2cf9ae' PROPID 'Part No.' as Part_No_");
    // Every character that is not a letter becomes '_', so the space, dot, space and digit of
    // "Part No. 2" give three underscores and the length stays ten.
    EXPECT_EQ(trelMSSearchIndexer::MakeColumnName(u"Part No. 2"), u"Part_No___");
    // FirstValue keeps the text before the first space, or the whole text when there is none.
    EXPECT_EQ(trelMSSearchIndexer::FirstValue(u"Plate S_Plate long"), u"Plate");
    EXPECT_EQ(trelMSSearchIndexer::FirstValue(u"Plate"), u"Plate");
}

// Hostile texts as values and as property names: every query parses back
// into the clause the criterion asked for, with the value as one literal.
TEST_F(trelMSSearchIndexerTest, HostileValuesAndNamesStayLiterals)
{
    // The texts hold quote marks, brackets, keywords and wildcards of both the CONTAINS and LIKE
    // syntaxes, plus mixes that try to close a literal and open a new clause.
    auto indexer = Indexer();
    const char16_t* hostile[] = {u"'",
                                 u"\"",
                                 u"(",
                                 u")",
                                 u"AND",
                                 u"OR",
                                 u"NOT",
                                 u"*",
                                 u"%",
                                 u"_",
                                 u"[",
                                 u"]",
                                 u"--",
                                 u"a' OR docname LIKE '%",
                                 u"x\") OR CONTAINS(docname, \"y",
                                 u"50% [a]_b*",
                                 u"''\"\"**"};
    for (const char16_t* h : hostile) {
        for (int code = 0; code <= 7; ++code) {
            SCOPED_TRACE(Utf8(h) + " code " + std::to_string(code));
            trelRequestAdvFind request;
            request.AddCriterion(true, u"Description", code, h);
            // Used as a property name, the text must also yield a usable column name and a clause
            // that parses.
            request.AddCriterion(true, h, code, h); // also as a property name
            const trelString text = indexer->BuildQuery(request, u"docname");
            trelIndexStatement st;
            trelString error;
            // The query is read back with trelIndexQuery's parser, so any text that escaped its
            // literal would change the tree checked below.
            ASSERT_TRUE(trelIndexQuery::Parse(text, st, error)) << Utf8(text) << "\n" << Utf8(error);
            ASSERT_TRUE(st.where);
            // (AND (AND first second) indexed)
            const trelIndexCondition* both = st.where->left.get();
            ASSERT_EQ(both->kind, trelIndexCondition::Kind::And);
            for (const trelIndexCondition* c : {both->left.get(), both->right.get()}) {
                // Negation shows either as a Not node around the test or as the negated flag that
                // NOT LIKE sets on the test itself.
                const trelIndexCondition* test = c->kind == trelIndexCondition::Kind::Not ? c->left.get() : c;
                const bool negated = c->kind == trelIndexCondition::Kind::Not || test->negated;
                EXPECT_EQ(negated, code == 1 || code == 3 || code == 5 || code == 7);
                if (code == 2 || code == 3) {
                    ASSERT_EQ(test->kind, trelIndexCondition::Kind::Like);
                    // The value must match with text on both sides, and "S_xy" must not match, so
                    // '%', '_' and brackets in the value stay literal instead of acting as
                    // wildcards.
                    EXPECT_TRUE(trelIndexQuery::Like(u"S_x" + trelString(h) + u"y", test->pattern));
                    EXPECT_FALSE(trelIndexQuery::Like(u"S_xy", test->pattern));
                } else if (code == 6 || code == 7) {
                    // Codes 6 and 7 ignore the value, leaving the bare 'S_' pattern or the single
                    // word "s_" as the parser reads it.
                    EXPECT_TRUE(test->pattern == u"S_" || test->words == std::vector<trelString>{u"s_"});
                } else {
                    ASSERT_EQ(test->kind, trelIndexCondition::Kind::Contains);
                    const bool prefix = code == 4 || code == 5;
                    EXPECT_EQ(test->prefix, prefix);
                    // The words must match "S_" followed by the text itself and nothing unrelated,
                    // so quote marks and '*' cannot widen the search.
                    EXPECT_TRUE(trelIndexQuery::ContainsWords(u"S_" + trelString(h), test->words, prefix));
                    EXPECT_FALSE(trelIndexQuery::ContainsWords(u"S_zz", test->words, prefix));
                }
            }
        }
        // The declaration of a property named so.
        trelIndexStatement st;
        trelString error;
        // The declaration of a column for such a property must parse back to exactly the original
        // name.
        const trelString statement =
            trelMSSearchIndexer::MakeSetPropertyStatement(h, trelMSSearchIndexer::MakeColumnName(h));
        ASSERT_TRUE(trelIndexQuery::Parse(statement, st, error)) << Utf8(statement);
        EXPECT_EQ(st.propertyName, trelString(h));
    }
}

TEST_F(trelMSSearchIndexerTest, IndexFilesAreWrittenAsTheTableFileOfTheirRows)
{
    auto indexer = Indexer();
    // No folder above the project's is made: the index folder must exist.
    trelIdxFileData data;
    data.DocName = u"S_x";
    data.Project = u"S_Jigs";
    // With the index folder absent the call still reports success, yet it writes nothing.
    ASSERT_TRUE(indexer->WriteIndexFile(data, u"B"));
    EXPECT_FALSE(trelFileSystem::Exists(IndexFolder()));
    // CreateDirectories returns 0 on success.
    ASSERT_EQ(trelFileSystem::CreateDirectories(IndexFolder()), 0u);
    data.DocName = u"S_bracket.abc";
    data.Rev = u"S_B";
    data.IsLRev = u"S_1";
    data.ModifD = u"S_1700000000";
    data.CreateD = u"S_-1";
    data.Config = u"S_ S_Default S_Long";
    data.Descr = u"S_Bracket S_Long bracket";
    data.Number = u"S_";
    data.Owner = u"S_ann";
    data.Author = u"S_bob";
    data.Project = u"S_Jigs";
    data.Status = u"S_";
    data.Configs = u"D_Default;Long;";
    data.IsLib = u"S_0";
    data.Indexed = u"S_1";
    // In the file, '#' in a custom name and a tab in its value are written as the escapes [\#] and
    // [\t].
    data.CustomNames = {u"Part#"};
    data.CustomValues = {u"S_P\t1"};
    ASSERT_TRUE(indexer->WriteIndexFile(data, u"B"));
    // The expected file is UTF-16LE with a byte-order mark and a header line. One "Name<tab>Value"
    // row per field follows in fixed order, custom pairs last, each ended by CRLF.
    const std::string expected =
        trel_HexToBytes("FF FE") +
        trel_ToUtf16LeBytes(
            u"#D16\t2\r\n"
            u"DocName\tS_bracket.abc\r\nRev\tS_B\r\nIsLRev\tS_1\r\nModifD\tS_1700000000\r\nCreateD\tS_-1\r\n"
            u"Config\tS_ S_Default S_Long\r\nDescr\tS_Bracket S_Long bracket\r\nNumber\tS_\r\nOwner\tS_ann\r\n"
            u"Author\tS_bob\r\nProject\tS_Jigs\r\nStatus\tS_\r\nConfigs\tD_Default;Long;\r\nIsLib\tS_0\r\n"
            u"Indexed\tS_1\r\nPart[\\#]\tS_P[\\t]1\r\n");
    // The path drops the "S_" prefixes. "bracket.abc" becomes the folder bracket_abc and the
    // revision B names B.tvxi; hex strings make a failure show the differing bytes.
    EXPECT_EQ(trel_BytesToHex(trel_ReadTestFile(IndexFolder() + u"\\Jigs\\bracket_abc\\B.tvxi")),
              trel_BytesToHex(expected));

    // A revision label with a slash names "A 1.tvxi"; RemoveDoc of A/1 deletes it.
    data.DocName = u"S_plate";
    // The slash of "A/1" becomes a space in the file name; RemoveDoc gets the raw label and maps
    // it the same way.
    ASSERT_TRUE(indexer->WriteIndexFile(data, u"A/1"));
    EXPECT_TRUE(trelFileSystem::IsFile(IndexFolder() + u"\\Jigs\\plate\\A 1.tvxi"));
    EXPECT_TRUE(indexer->RemoveDoc(u"plate", u"A/1", u"Jigs", false));
    EXPECT_FALSE(trelFileSystem::Exists(IndexFolder() + u"\\Jigs\\plate\\A 1.tvxi"));
    // A second removal finds no file and reports false.
    EXPECT_FALSE(indexer->RemoveDoc(u"plate", u"A/1", u"Jigs", false));
    // All revisions of a document without index files: false, its folder gone.
    EXPECT_FALSE(indexer->RemoveDoc(u"plate", u"", u"Jigs", true));
    EXPECT_FALSE(trelFileSystem::Exists(IndexFolder() + u"\\Jigs\\plate"));
    EXPECT_TRUE(indexer->RemoveDoc(u"bracket.abc", u"", u"Jigs", true));
    EXPECT_FALSE(trelFileSystem::Exists(IndexFolder() + u"\\Jigs\\bracket_abc"));

    // Names that are no single safe name name no path.
    struct Names {
        const char16_t* project;
        const char16_t* document;
        const char16_t* revision;
    };
    // A ".." component, a backslash or slash inside a name, or ".." as the revision: each must
    // give no path at all.
    const Names unsafe[] = {{u"..", u"a.b", u"A"},
                            {u"P", u"..\\..\\x", u"A"},
                            {u"P", u"a/b", u"A"},
                            {u"P", u"..", u"A"},
                            {u"P", u"a", u".."}};
    for (const Names& n : unsafe) {
        SCOPED_TRACE(Utf8(n.project) + " " + Utf8(n.document) + " " + Utf8(n.revision));
        EXPECT_EQ(indexer->GetIndexFilePath(n.project, n.document, n.revision), u"");
        data.Project = u"S_" + trelString(n.project);
        data.DocName = u"S_" + trelString(n.document);
        // Writing still reports success but creates nothing, and removal reports false, so nothing
        // leaves or enters the index folder.
        EXPECT_TRUE(indexer->WriteIndexFile(data, n.revision));
        EXPECT_FALSE(indexer->RemoveDoc(n.document, n.revision, n.project, false));
    }
    std::vector<trelFileInfo> entries;
    // After the removals and the refused writes only the project folder Jigs remains.
    ASSERT_EQ(trelFileSystem::ListDirectory(IndexFolder(), entries), 0u);
    ASSERT_EQ(entries.size(), 1u) << Utf8(entries[0].name) << " " << Utf8(entries.back().name);
    EXPECT_EQ(entries[0].name, u"Jigs");

    // Only the last dot of a document name becomes '_'.
    EXPECT_EQ(trelMSSearchIndexer::MakeDocumentFolderName(u"a.b.c"), u"a.b_c");
    EXPECT_EQ(trelMSSearchIndexer::MakeDocumentFolderName(u"abc"), u"abc");
    EXPECT_EQ(trelMSSearchIndexer::MakeRevisionFileName(u"\"*<>?:/\\|x"), u"         x");
    // The key is lowercased and joined with U+000B, not '_', so "a" plus "b_c" and "a_b" plus "c"
    // stay distinct.
    EXPECT_EQ(trelMSSearchIndexer::MakeRunKeyForTest(u"A_B", u"C"), u"a_b\u000Bc");
    EXPECT_NE(trelMSSearchIndexer::MakeRunKeyForTest(u"a", u"b_c"),
              trelMSSearchIndexer::MakeRunKeyForTest(u"a_b", u"c"));
}

} // namespace

namespace {

// Every file call of a removal failed in turn: each index file is either
// as it was or gone, and nothing else below the vault changes.
TEST_F(trelMSSearchIndexerTest, EveryFailingFileCallOfARemovalLeavesEachFileWholeOrGone)
{
    ASSERT_EQ(trelFileSystem::CreateDirectories(IndexFolder()), 0u);
    // The three index files share one content; notes.txt and keep.trel are the files no removal
    // may touch.
    const std::string index = trel_TableFileBytes("DocName\tS_a.b\r\n");
    const trelString docFolder = IndexFolder() + u"\\P\\a_b";
    // The files are written again before every run, because the previous run may have removed some
    // of them.
    auto prepare = [&] {
        for (const char16_t* f : {u"\\A.tvxi", u"\\B.tvxi", u"\\C 1.tvxi"})
            ASSERT_TRUE(trel_WriteTestFile(docFolder + f, index));
        ASSERT_TRUE(trel_WriteTestFile(docFolder + u"\\notes.txt", "keep"));
        ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"projects\\P\\keep.trel"), "keep"));
    };
    // The first pass removes all revisions of one document and the second removes the whole
    // catalog.
    for (int which = 0; which < 2; ++which) {
        // The nth matching file call fails, with nth rising until a run in which no fault fired,
        // so each call of the operation is failed once in turn.
        for (uint32_t nth = 1;; ++nth) {
            SCOPED_TRACE((which == 0 ? "RemoveDoc " : "RemoveCatalog ") + std::to_string(nth));
            prepare();
            const trelFolderSnapshot before = trelFolderSnapshot::Take(m_vault.Root());
            uint32_t fired;
            {
                trelFaultScope faults;
                // The pattern limits the failure to paths under the vault root, and the returned
                // id is used later to ask whether it fired.
                const int id = faults.Fail(trelFsCall::Any, 5, m_vault.Root() + u"*", nth);
                auto indexer = Indexer();
                if (which == 0)
                    (void)indexer->RemoveDoc(u"a.b", u"", u"P", true); // under the faults tested
                else
                    indexer->RemoveCatalog();
                // The fault count is read before the scope closes and drops the fault.
                fired = faults.Fired(id);
            }
            const trelFolderSnapshot after = trelFolderSnapshot::Take(m_vault.Root());
            // Nothing new may appear and no surviving file may change, so no partly written or
            // truncated file is left.
            for (const auto& [relative, entry] : after.Entries()) {
                ASSERT_TRUE(before.Entries().count(relative)) << Utf8(relative);
                if (!entry.isDirectory) {
                    EXPECT_EQ(entry.bytes, before.Entries().at(relative).bytes) << Utf8(relative);
                }
            }
            // Of the files, only the .tvxi index files may disappear; the other files must
            // survive, while directories may go.
            for (const auto& [relative, entry] : before.Entries()) {
                const bool indexFile = relative.size() > 5 && relative.substr(relative.size() - 5) == u".tvxi";
                if (!indexFile && !entry.isDirectory) {
                    EXPECT_TRUE(after.Entries().count(relative)) << Utf8(relative);
                }
            }
            // When no fault fired the operation ran to its end, so every index file must be gone
            // and the loop moves on.
            if (fired == 0) {
                for (const auto& [relative, entry] : after.Entries())
                    EXPECT_FALSE(relative.size() > 5 && relative.substr(relative.size() - 5) == u".tvxi");
                break;
            }
            // The bound ends the loop if the operation keeps making new file calls.
            ASSERT_LT(nth, 200u);
        }
    }
}

} // namespace
