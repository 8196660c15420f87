// The indexing-service stand-in with the real filter library: catalogs and
// scopes in the registry file, files found, filtered and queried.
#include "ifilter/trelFilterRegistration.h"
#include "ifilter/trelIndexQuery.h"
#include "ifilter/trelIndexService.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>

namespace {

// Each test gets its own temporary registry and folder. The worker is disabled in SetUp, so
// scanning and filtering happen only when a test calls them, and the counts it checks are exact.
class IndexService : public ::testing::Test {
protected:
    void SetUp() override
    {
        trelIndexService::SetWorkerEnabled(false);
        // The scope folder holds the index files to find; the location folder holds the catalog's
        // database.
        m_scope = m_folder.Path() + u"MSSearch";
        m_location = m_folder.Path() + u"data";
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_scope), 0u);
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_location), 0u);
        m_admin = trel_CreateAdminIndexServer();
        ASSERT_TRUE(m_admin);
    }
    // Fault hooks are cleared after every test, so failures injected by one test reach no other.
    void TearDown() override { trel_IndexFaultClearAll(); }

    void RegisterFilter()
    {
        // Registers the filter library built for the tests. Tests that skip this see no filter
        // registered for ".tvxi".
        ASSERT_EQ(trelFilterRegistration::Register(trelFileSystem::FromNative(TREL_IFILTER_PATH)), S_OK);
    }
    std::unique_ptr<trelCatalogAdmin> MakeCatalog()
    {
        std::unique_ptr<trelCatalogAdmin> catalog;
        // The catalog is named "Trelwise" and has one scope. EXPECT is used rather than ASSERT
        // because this helper returns a value.
        EXPECT_EQ(m_admin->AddCatalog(u"Trelwise", m_location, catalog), S_OK);
        std::unique_ptr<trelScopeAdmin> scope;
        EXPECT_EQ(catalog->AddScope(m_scope, false, scope), S_OK);
        return catalog;
    }
    void WriteIndexFile(trelStringView relative, const std::string& doc, const std::string& descr,
                        const std::string& extra = "")
    {
        // Writes a table file: its first line, then DocName, Descr and Indexed rows whose values
        // start "S_", then any extra rows as given.
        ASSERT_TRUE(trel_WriteTestFile(m_scope + u"\\" + trelString(relative),
                                       trel_TableFileBytes("#D3\t2\r\nDocName\tS_" + doc + "\r\nDescr\tS_" + descr +
                                                           "\r\nIndexed\tS_1\r\n" + extra)));
    }
    static std::pair<int32_t, int32_t> Counts(trelCatalogAdmin& catalog)
    {
        // Both start at -1, so a call that fills nothing shows up as a wrong pair.
        int32_t total = -1, waiting = -1;
        EXPECT_EQ(catalog.TotalDocumentCount(total), S_OK);
        EXPECT_EQ(catalog.DocumentsToFilter(waiting), S_OK);
        return {total, waiting};
    }
    // The docname column of every row of the query, in order.
    std::vector<std::string> Query(trelStringView where, HRESULT* result = nullptr, trelString* error = nullptr)
    {
        trelIndexConnection connection;
        EXPECT_EQ(connection.Open(u"PROVIDER=MSIDXS;DATA SOURCE=Trelwise"), S_OK)
            << trel_Utf16ToUtf8(connection.ErrorDescription());
        // Binds the names docname, descr and colour to the property ids of the same names in the
        // given set, so queries can use them as columns.
        for (const char16_t* name : {u"docname", u"descr", u"colour"})
            EXPECT_EQ(connection.Execute(u"SET PROPERTYNAME 'd5cdd505-2e9c-101b-9397-08002b2cf9ae' PROPID '" +
                                         trelString(name) + u"' as " + name),
                      S_OK);
        trelIndexRecordset rs;
        const HRESULT hr =
            rs.Open(u"SELECT rank, docname, descr FROM Scope() WHERE " + trelString(where) + u" ORDER BY docname DESC",
                    connection);
        if (result)
            *result = hr;
        if (error)
            *error = rs.ErrorDescription();
        std::vector<std::string> names;
        for (; hr == S_OK && !rs.IsEOF(); rs.MoveNext()) {
            trelString name;
            int32_t rank = 0;
            EXPECT_EQ(rs.GetText(u"DocName", name), S_OK);
            EXPECT_EQ(rs.GetInt(u"rank", rank), S_OK);
            // Every matching row must carry the service's single rank value kRank.
            EXPECT_EQ(rank, trelIndexService::kRank);
            names.push_back(trel_Utf16ToUtf8(name));
        }
        return names;
    }

    trelTempRegistry m_registry;
    trelTempFolder m_folder;
    trelString m_scope;
    trelString m_location;
    std::unique_ptr<trelAdminIndexServer> m_admin;
};

TEST_F(IndexService, FilesAreFoundFilteredRefilteredWhenChangedAndForgottenWhenRemoved)
{
    RegisterFilter();
    auto catalog = MakeCatalog();
    WriteIndexFile(u"Jigs\\bracket_abc\\B.tvxi", "bracket.abc", "Bracket");
    WriteIndexFile(u"Jigs\\plate_abc\\A 1.tvxi", "plate.abc", "Big plate");
    // This file lacks the ".tvxi" extension, so the scan below counts only the two index files.
    ASSERT_TRUE(trel_WriteTestFile(m_scope + u"\\Jigs\\other.txt", "not an index file"));
    EXPECT_EQ(Counts(*catalog), std::make_pair(0, 0)); // nothing scanned yet

    EXPECT_EQ(trelIndexService::Scan(), 2);
    EXPECT_EQ(Counts(*catalog), std::make_pair(2, 2));
    bool upToDate = true;
    EXPECT_EQ(catalog->IsUpToDate(upToDate), S_OK);
    EXPECT_FALSE(upToDate);
    // Found but not yet filtered, a document is not answered by queries.
    EXPECT_EQ(Query(u"CONTAINS(descr, 'S_Bracket')"), std::vector<std::string>{}); // not filtered yet
    // A limit of 1 stores exactly one of the two waiting files; the call without a count stores
    // the other.
    EXPECT_EQ(trelIndexService::FilterPending(1), 1);
    EXPECT_EQ(Counts(*catalog), std::make_pair(2, 1));
    EXPECT_EQ(trelIndexService::FilterPending(), 1);
    EXPECT_EQ(Counts(*catalog), std::make_pair(2, 0));
    EXPECT_EQ(catalog->IsUpToDate(upToDate), S_OK);
    EXPECT_TRUE(upToDate);
    // The phrase matches "Big plate" without regard to case, and LIKE matches by prefix; rows come
    // back in descending docname order.
    EXPECT_EQ(Query(u"CONTAINS(descr, ' \"S_big plate\" ') OR descr LIKE 'S_Br%'"),
              (std::vector<std::string>{"S_plate.abc", "S_bracket.abc"}));

    // Scanning an unchanged folder finds nothing to do.
    EXPECT_EQ(trelIndexService::Scan(), 0);
    // A changed file is filtered again, a removed one forgotten.
    WriteIndexFile(u"Jigs\\bracket_abc\\B.tvxi", "bracket.abc", "Angle", "Colour\tS_red\r\n");
    ASSERT_EQ(trelFileSystem::DeleteFile(m_scope + u"\\Jigs\\plate_abc\\A 1.tvxi"), 0u);
    // Only the changed file is pending. The deleted file's row is gone, so the total drops to 1.
    EXPECT_EQ(trelIndexService::Scan(), 1);
    EXPECT_EQ(Counts(*catalog), std::make_pair(1, 1));
    EXPECT_EQ(trelIndexService::FilterPending(), 1);
    // The Colour row added through the extra text becomes a colour property, matched here without
    // regard to case.
    EXPECT_EQ(Query(u"CONTAINS(descr, 'S_angle') AND CONTAINS(colour, 'S_RED')"),
              std::vector<std::string>{"S_bracket.abc"});
    // No words remain from the changed file's old description, and none from the removed file.
    EXPECT_EQ(Query(u"CONTAINS(descr, 'S_Bracket') OR docname LIKE 'S_plate%'"), std::vector<std::string>{});
}

TEST_F(IndexService, AFileWhoseFilterCannotBeHadStaysWaiting)
{
    // No filter is registered yet, so the pass stores nothing and the file stays waiting. Once
    // registered, the same file is filtered, because each pass looks the library up again.
    auto catalog = MakeCatalog();
    WriteIndexFile(u"P\\d\\A.tvxi", "d", "x");
    EXPECT_EQ(trelIndexService::Scan(), 1);
    EXPECT_EQ(trelIndexService::FilterPending(), 0);
    EXPECT_EQ(Counts(*catalog), std::make_pair(1, 1));
    RegisterFilter();
    EXPECT_EQ(trelIndexService::FilterPending(), 1);
    EXPECT_EQ(Counts(*catalog), std::make_pair(1, 0));
}

TEST_F(IndexService, AnAnsiIndexFileIsFilteredOnceThoughTheFilterRewritesIt)
{
    RegisterFilter();
    auto catalog = MakeCatalog();
    // The file is written as single bytes, with one non-ASCII byte. After filtering, the stored
    // size and time match the file as the filter left it, so the second scan finds nothing
    // changed.
    ASSERT_TRUE(trel_WriteTestFile(m_scope + u"\\P\\d\\A.tvxi", "DocName\tS_caf\xE9\r\nDescr\tS_x\r\n"));
    EXPECT_EQ(trelIndexService::Scan(), 1);
    EXPECT_EQ(trelIndexService::FilterPending(), 1);
    EXPECT_EQ(trelIndexService::Scan(), 0);
    // An upper-case accented query matches the lower-case stored value, so case folding reaches
    // beyond ASCII.
    EXPECT_EQ(Query(u"CONTAINS(docname, 'S_CAF\u00C9')"), std::vector<std::string>{"S_caf\u00E9"});
}

TEST_F(IndexService, QueriesRefuseWhatTheyCannotAnswer)
{
    RegisterFilter();
    auto catalog = MakeCatalog();
    WriteIndexFile(u"P\\d\\A.tvxi", "d", "x");
    trelIndexService::Scan();
    trelIndexService::FilterPending();
    struct Case {
        const char16_t* where;
        const char* error;
    };
    // For each case the query must fail and its error text must contain the given words.
    const Case cases[] = {
        {u"()", "Syntax error"},
        {u"CONTAINS(owner, 'S_')", "Column owner is not defined."},
        {u"descr LIKE 'x' AND", "Syntax error"},
    };
    for (const Case& c : cases) {
        HRESULT hr = S_OK;
        trelString error;
        Query(c.where, &hr, &error);
        EXPECT_LT(hr, 0) << trel_Utf16ToUtf8(c.where);
        EXPECT_NE(trel_Utf16ToUtf8(error).find(c.error), std::string::npos) << trel_Utf16ToUtf8(error);
    }
    trelIndexConnection connection;
    // An unknown catalog name is refused when the connection opens.
    EXPECT_LT(connection.Open(u"PROVIDER=MSIDXS;DATA SOURCE=Other"), 0);
    ASSERT_EQ(connection.Open(u"PROVIDER=MSIDXS;DATA SOURCE=Trelwise"), S_OK);
    // Execute refuses a SELECT, and a SET PROPERTYNAME for any other property set.
    EXPECT_LT(connection.Execute(u"SELECT rank FROM Scope()"), 0);
    EXPECT_LT(connection.Execute(u"SET PROPERTYNAME 'other-set' PROPID 'x' as x"), 0);
    // While the service is stopped, new connections are refused; Start brings it back.
    ASSERT_EQ(m_admin->Stop(), S_OK);
    bool running = true;
    EXPECT_EQ(m_admin->IsRunning(running), S_OK);
    EXPECT_FALSE(running);
    trelIndexConnection stopped;
    EXPECT_LT(stopped.Open(u"PROVIDER=MSIDXS;DATA SOURCE=Trelwise"), 0);
    ASSERT_EQ(m_admin->Start(), S_OK);
    EXPECT_EQ(m_admin->IsRunning(running), S_OK);
    EXPECT_TRUE(running);
}

TEST_F(IndexService, CatalogsScopesAndRemovalKeepTheLocationFolder)
{
    std::unique_ptr<trelCatalogAdmin> catalog;
    EXPECT_LT(m_admin->GetCatalogByName(u"Trelwise", catalog), 0);
    // A catalog name with path parts is refused.
    EXPECT_LT(m_admin->AddCatalog(u"..\\Evil", m_location, catalog), 0);
    catalog = MakeCatalog();
    std::unique_ptr<trelCatalogAdmin> again;
    // A second catalog with the same name is refused, while looking a catalog up by name ignores
    // case.
    EXPECT_LT(m_admin->AddCatalog(u"Trelwise", m_location, again), 0);
    ASSERT_EQ(m_admin->GetCatalogByName(u"trelwise", again), S_OK);
    trelString text;
    EXPECT_EQ(again->CatalogLocation(text), S_OK);
    EXPECT_EQ(text, m_location);
    std::unique_ptr<trelScopeAdmin> scope;
    ASSERT_EQ(again->GetScope(scope), S_OK);
    EXPECT_EQ(scope->Path(text), S_OK);
    EXPECT_EQ(text, m_scope);
    bool running = false;
    EXPECT_EQ(again->IsCatalogRunning(running), S_OK);
    EXPECT_TRUE(running);

    // The catalog's index and its WAL files go; the folder and what else is
    // in it stay.
    WriteIndexFile(u"P\\d\\A.tvxi", "d", "x");
    trelIndexService::Scan();
    ASSERT_TRUE(trel_WriteTestFile(m_location + u"\\cache.store", "keep"));
    ASSERT_TRUE(trelFileSystem::IsFile(m_location + u"\\index.sqlite"));
    // Removal with true deletes the catalog's index files. Other files in the location, the
    // scope's files and the folder stay. The registry entry goes, and removing the catalog again
    // fails.
    EXPECT_EQ(m_admin->RemoveCatalog(u"Trelwise", true), S_OK);
    EXPECT_FALSE(trelFileSystem::Exists(m_location + u"\\index.sqlite"));
    EXPECT_FALSE(trelFileSystem::Exists(m_location + u"\\index.sqlite-wal"));
    EXPECT_TRUE(trelFileSystem::IsFile(m_location + u"\\cache.store"));
    EXPECT_TRUE(trelFileSystem::IsFile(m_scope + u"\\P\\d\\A.tvxi"));
    EXPECT_LT(m_admin->GetCatalogByName(u"Trelwise", again), 0);
    EXPECT_EQ(m_registry.FileText().find("Catalogs\\Trelwise"), std::string::npos) << m_registry.FileText();
    EXPECT_LT(m_admin->RemoveCatalog(u"Trelwise", true), 0);
}

// The catalog finds a query's candidates through its word table and
// evaluates the condition on them only: its answers must be those of the
// condition evaluated over every document, also after documents changed or
// went, and for an index made before the word table existed.
TEST_F(IndexService, AnswersFromCandidatesEqualTheConditionOverEveryDocument)
{
    RegisterFilter();
    auto catalog = MakeCatalog();
    // The descriptions cover case, repeated spaces, word order, non-ASCII letters, numbers sharing
    // a prefix, an empty value, LIKE wildcards, quotes, a star and operator words.
    const char16_t* const descriptions[] = {u"Bracket",
                                            u"big plate",
                                            u"Big  Plate",
                                            u"plate big",
                                            u"\u00C9CLAIR item 12",
                                            u"\u00E9clair item 120",
                                            u"item 1200 steel",
                                            u"steel item 2",
                                            u"x",
                                            u"",
                                            u"a_b c%d",
                                            u"[a] b",
                                            u"it's \"quoted\"",
                                            u"5*2 star",
                                            u"Gr\u00FCn Stra\u00DFe",
                                            u"ab abc abcd",
                                            u"abc",
                                            u"zz top",
                                            u"12 item",
                                            u"AND OR NOT ( ) --"};
    const char16_t* const colours[] = {u"red", u"Red wine", u"blue", u"rose", u"green"};
    struct Doc {
        trelString name, descr, colour;
    };
    std::map<int, Doc> docs; // by number
    auto write = [&](int i, const trelString& descr, const trelString& colour) {
        char name[16];
        // Each document lives in its own folder, d000 to d149. The zero padding makes name order
        // equal number order.
        std::snprintf(name, sizeof name, "d%03d", i);
        Doc d{u"S_" + trel_Utf8ToUtf16(name), u"S_" + descr, u"S_" + colour};
        const trelString text =
            u"#D3\t2\r\nDocName\t" + d.name + u"\r\nDescr\t" + d.descr + u"\r\nColour\t" + d.colour + u"\r\n";
        // Written as UTF-16LE behind a byte-order mark.
        ASSERT_TRUE(trel_WriteTestFile(m_scope + u"\\P\\" + trel_Utf8ToUtf16(name) + u"\\A.tvxi",
                                       "\xFF\xFE" + trel_ToUtf16LeBytes(text)));
        docs[i] = d;
    };
    constexpr int kDocs = 150;
    // Descriptions cycle every 20 documents and colours every 5, and every third document gets "
    // extra". Example, i = 21: "big plate extra" with colour "Red wine".
    for (int i = 0; i < kDocs; ++i)
        write(i, trelString(descriptions[i % std::size(descriptions)]) + (i % 3 == 0 ? u" extra" : u""),
              colours[i % std::size(colours)]);
    trelIndexService::Scan();
    ASSERT_EQ(trelIndexService::FilterPending(), kDocs);

    const char16_t* const queries[] = {
        u"CONTAINS(descr, 'S_bracket')",
        u"CONTAINS(descr, ' \"S_big plate\" ')",
        u"CONTAINS(descr, ' \"plate big\" ')",
        u"CONTAINS(descr, 'S_ab*')",
        u"CONTAINS(descr, ' \"item 12*\" ')",
        u"CONTAINS(descr, '\u00E9CLAIR')",
        u"CONTAINS(descr, 'S_x')",
        u"CONTAINS(descr, 'S_')",
        u"CONTAINS(descr, 'item')",
        u"CONTAINS(descr, ' \"S_it''s \"\"quoted\"\"\" ')",
        u"CONTAINS(descr, ' \"S_5**2 star\" ')",
        u"CONTAINS(descr, ' \"S_AND OR\" ')",
        u"CONTAINS(descr, 'stra\u00DFE')",
        u"CONTAINS(colour, 'S_r*')",
        u"CONTAINS(rank, '1000')",
        u"descr LIKE 'S_%item 12%'",
        u"descr LIKE 'S_[[]a] %'",
        u"descr LIKE '%a[_]b c[%]d%'",
        u"descr LIKE 'S_%'",
        u"descr LIKE 'S_ab_ %'",
        u"descr LIKE '%STEEL'",
        u"colour LIKE 'S_red w%'",
        u"descr NOT LIKE 'S_%plate%'",
        u"NOT CONTAINS(descr, 'S_bracket')",
        u"CONTAINS(descr, 'S_bracket') OR CONTAINS(colour, 'S_red')",
        u"CONTAINS(descr, 'item') AND NOT CONTAINS(colour, 'S_blue')",
        u"(CONTAINS(colour, 'S_red') OR descr LIKE '%steel%') AND CONTAINS(descr, 'extra')",
        u"CONTAINS(descr, 'extra') AND CONTAINS(docname, 'S_d1*')",
        u"CONTAINS(docname, 'S_d00*') OR CONTAINS(docname, 'S_d14*') AND CONTAINS(colour, 'S_rose')",
    };
    // The condition over every document, by the language's own comparisons.
    std::function<bool(const trelIndexCondition&, const Doc&)> holds = [&](const trelIndexCondition& n, const Doc& d) {
        using K = trelIndexCondition::Kind;
        // Evaluates the parsed condition straight on one document. A column other than the three
        // named ones, such as rank, reads as "1000".
        const trelString column = trel_FoldCase(n.column);
        const trelString value = column == u"docname"  ? d.name
                                 : column == u"descr"  ? d.descr
                                 : column == u"colour" ? d.colour
                                                       : trelString(u"1000");
        switch (n.kind) {
        case K::And:
            return holds(*n.left, d) && holds(*n.right, d);
        case K::Or:
            return holds(*n.left, d) || holds(*n.right, d);
        case K::Not:
            return !holds(*n.left, d);
        case K::Contains:
            // The same word and LIKE comparisons the query language uses, so only the candidate
            // search through the word table is put to the test.
            return trelIndexQuery::ContainsWords(value, n.words, n.prefix);
        case K::Like:
            return trelIndexQuery::Like(value, n.pattern) != n.negated;
        }
        return false;
    };
    auto check = [&](const char* round) {
        for (const char16_t* where : queries) {
            SCOPED_TRACE(std::string(round) + ": " + trel_Utf16ToUtf8(where));
            trelIndexStatement st;
            trelString error;
            ASSERT_TRUE(trelIndexQuery::Parse(u"SELECT rank FROM Scope() WHERE " + trelString(where), st, error))
                << trel_Utf16ToUtf8(error);
            std::vector<std::string> expected;
            for (const auto& [number, d] : docs)
                if (holds(*st.where, d))
                    expected.push_back(trel_Utf16ToUtf8(d.name));
            // docs is ordered by number, and the padded names rise with it, so reversing gives
            // docname descending.
            std::reverse(expected.begin(), expected.end()); // ORDER BY docname DESC
            EXPECT_EQ(Query(where), expected);
        }
    };
    check("first filtering");

    // Changed and removed documents leave no words behind.
    write(0, u"Angle", u"blue");
    write(5, u"bracket steel", u"Red");
    ASSERT_EQ(trelFileSystem::DeleteFile(m_scope + u"\\P\\d001\\A.tvxi"), 0u);
    docs.erase(1);
    trelIndexService::Scan();
    ASSERT_EQ(trelIndexService::FilterPending(), 2);
    check("after changes");

    // An index made before the word table: its words are made on first use.
    {
        const std::string path = trelFileSystem::ToNative(m_location + u"\\index.sqlite");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // Dropping the word table and resetting user_version makes the database look like an older
        // index. The next queries must rebuild its words.
        EXPECT_EQ(sqlite3_exec(db, "DROP TABLE words; PRAGMA user_version = 0;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    check("old index");
}

// Files are stored in batches: a file whose values cannot be stored is
// rolled back alone (its old values and words kept, still waiting) while the
// others of its batch are stored.
TEST_F(IndexService, AFileThatCannotBeStoredStaysWaitingAndKeepsItsOldValues)
{
    RegisterFilter();
    auto catalog = MakeCatalog();
    for (int i = 0; i < 4; ++i)
        WriteIndexFile(u"P\\d" + trel_Utf8ToUtf16(std::to_string(i)) + u"\\A.tvxi", "d" + std::to_string(i),
                       "old" + std::to_string(i));
    trelIndexService::Scan();
    ASSERT_EQ(trelIndexService::FilterPending(), 4);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(trelFileSystem::ToNative(m_location + u"\\index.sqlite").c_str(), &db), SQLITE_OK);
        // The trigger refuses any props row whose value is S_poison, so storing d1's new values
        // fails.
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse BEFORE INSERT ON props WHEN NEW.value = 'S_poison' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    WriteIndexFile(u"P\\d1\\A.tvxi", "d1", "poison");
    WriteIndexFile(u"P\\d2\\A.tvxi", "d2", "new2");
    // d1 and d2 changed, but only d2 is stored; d1 is rolled back alone and stays waiting.
    EXPECT_EQ(trelIndexService::Scan(), 2);
    EXPECT_EQ(trelIndexService::FilterPending(), 1);
    EXPECT_EQ(Counts(*catalog), std::make_pair(4, 1));
    EXPECT_EQ(Query(u"CONTAINS(descr, 'S_new2') OR CONTAINS(descr, 'S_old2')"), std::vector<std::string>{"S_d2"});
    EXPECT_EQ(Query(u"CONTAINS(descr, 'S_poison')"), std::vector<std::string>{});
    // A waiting document is not answered, although its old value is still stored.
    EXPECT_EQ(Query(u"CONTAINS(descr, 'S_old1')"), std::vector<std::string>{}); // waiting: not answered
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(trelFileSystem::ToNative(m_location + u"\\index.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT count(*) FROM props p JOIN docs d ON d.id = p.doc "
                                     "WHERE d.pending = 1 AND p.value = 'S_old1'",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // d1's old value survived the rollback.
        EXPECT_EQ(sqlite3_column_int(st, 0), 1); // the old value is still there
        sqlite3_finalize(st);
        EXPECT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // With the trigger gone, the waiting file is stored on the next pass.
    EXPECT_EQ(trelIndexService::FilterPending(), 1);
    EXPECT_EQ(Counts(*catalog), std::make_pair(4, 0));
    EXPECT_EQ(Query(u"CONTAINS(descr, 'S_poison') OR CONTAINS(descr, 'S_old1')"), std::vector<std::string>{"S_d1"});
}

// Queries and counts from several threads share the catalog's kept handles:
// every one gets the whole answer.
TEST_F(IndexService, QueriesAndCountsFromSeveralThreadsAllGetTheWholeAnswer)
{
    RegisterFilter();
    auto catalog = MakeCatalog();
    for (int i = 0; i < 6; ++i)
        WriteIndexFile(u"P\\d" + trel_Utf8ToUtf16(std::to_string(i)) + u"\\A.tvxi", "d" + std::to_string(i),
                       i % 2 ? "odd plate" : "even plate");
    trelIndexService::Scan();
    ASSERT_EQ(trelIndexService::FilterPending(), 6);
    const std::vector<std::string> odd = {"S_d5", "S_d3", "S_d1"};
    std::vector<std::thread> threads;
    // Eight threads, each with its own admin and catalog, run 20 rounds. By (t + i) % 3 a round
    // either reads the counts or runs a query; both must be complete every time.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::unique_ptr<trelAdminIndexServer> admin = trel_CreateAdminIndexServer();
            std::unique_ptr<trelCatalogAdmin> own;
            EXPECT_TRUE(admin && admin->GetCatalogByName(u"Trelwise", own) == S_OK);
            for (int i = 0; i < 20 && own; ++i) {
                if ((t + i) % 3 == 0) {
                    EXPECT_EQ(Counts(*own), std::make_pair(6, 0));
                } else {
                    EXPECT_EQ(Query(u"CONTAINS(descr, 'S_odd') AND descr LIKE '%plate'"), odd);
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
}

TEST_F(IndexService, EveryCallFailsThroughItsFaultHook)
{
    auto catalog = MakeCatalog();
    // A fault with a count of 1 fails one call only; set without a count it fails every call until
    // cleared.
    trel_IndexFaultSet(trelIndexCall::CreateAdmin, E_FAIL, 1);
    EXPECT_EQ(trel_CreateAdminIndexServer(), nullptr);
    EXPECT_NE(trel_CreateAdminIndexServer(), nullptr);
    trel_IndexFaultSet(trelIndexCall::DocumentsToFilter, E_UNEXPECTED);
    int32_t n = 0;
    EXPECT_EQ(catalog->DocumentsToFilter(n), E_UNEXPECTED);
    EXPECT_EQ(catalog->DocumentsToFilter(n), E_UNEXPECTED);
    trel_IndexFaultClearAll();
    EXPECT_EQ(catalog->DocumentsToFilter(n), S_OK);
}

TEST_F(IndexService, TheWorkerFiltersOnItsOwnWhileTheServiceRuns)
{
    RegisterFilter();
    auto catalog = MakeCatalog();
    for (int i = 0; i < 5; ++i)
        WriteIndexFile(u"P\\d" + trel_Utf8ToUtf16(std::to_string(i)) + u"\\A.tvxi", "d" + std::to_string(i), "x");
    trelIndexService::SetWorkerEnabled(true);
    bool running = false;
    ASSERT_EQ(m_admin->IsRunning(running), S_OK); // first use starts the worker
    // The worker runs on its own, so the test polls every 20 ms for up to 120 seconds until all
    // five files are stored.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Counts(*catalog) != std::make_pair(5, 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Counts(*catalog), std::make_pair(5, 0));
    ASSERT_EQ(m_admin->Stop(), S_OK); // stops and joins the worker
    // Disabling also joins any worker, and Touch starts none while disabled, so no worker is left
    // running once the service starts again.
    trelIndexService::SetWorkerEnabled(false);
    ASSERT_EQ(m_admin->Start(), S_OK);
}

} // namespace
