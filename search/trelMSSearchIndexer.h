#pragma once
// The catalog indexer: keeps one index file per document revision below the
// index folder (setting TvxiFolder) and answers advanced-find reports and
// find-next candidates from the indexing service's catalog "Trelwise",
// falling back to the memory tree while the service is stopped or the
// catalog still indexing.
//
// Index file: "<index folder>\<project>\<document with its last '.' as
// '_'>\<revision, "*<>?:/\| as spaces>.tvxi", a two-column table file of
// fifteen fixed rows and one row per custom property. Project and document
// names must be safe single names (trel_IsSafeName): others name no index
// path and nothing is written or removed for them.
//
// Queries are built as text in the catalog's dialect; every value that
// enters one is escaped so that it stays one literal (a ' doubled; in a
// CONTAINS phrase its " and * doubled; in a LIKE pattern its % _ [
// bracketed), and criteria are combined left to right: what stands before
// an AND is put in parentheses when it holds an OR at its top.
//
// Thread-safety: safe from any thread. AddDoc and RemoveDoc of one document
// are serialised (a lock per document name, folded); the run map of a
// catalog build has its own lock.
#include "foundation/trelStringSet.h"
#include "platform/trelPlainMutex.h"
#include "search/trelIdxFileData.h"
#include "search/trelIndexerInterface.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class trelSearchCriteria;

class trelMSSearchIndexer : public trelIndexerInterface {
public:
    trelMSSearchIndexer();
    ~trelMSSearchIndexer() override;

    std::unique_ptr<trelResponseGenerateAdvFindReport>
    GenerateAdvFindReport(trelRequestGenerateAdvFindReport& request) override;
    std::unique_ptr<trelResponseGenerateAdvFindReport> AdvFind(trelRequestAdvFind& request) override;
    std::unique_ptr<trelResponseFindNext> AdvFindNext(trelRequestAdvFindNext& request) override;
    void Init() override;
    trelString GetName() override { return u"MSSearch"; }
    [[nodiscard]] bool AddDoc(trelStringView document, trelStringView revision, trelStringView project,
                              bool allRevisions) override;
    [[nodiscard]] bool RemoveDoc(trelStringView document, trelStringView revision, trelStringView project,
                                 bool allRevisions) override;
    void GetCatalogStatus(trelCatalogStatus& status) override;
    void RemoveCatalog() override;
    bool GetResultsSet(trelRequestAdvFind& request, trelStringSet& names) override;

    // --- Index files ---------------------------------------------------------
    void RefreshPropertyList();
    // The document's index folder, created (with the project folder) when
    // missing; empty when the project or document is not a safe name.
    trelString GetDocumentIndexFolder(trelStringView project, trelStringView document);
    trelString GetIndexFilePath(trelStringView project, trelStringView document, trelStringView revision);
    bool WriteIndexFile(const trelIdxFileData& data, trelStringView revision);
    // Configuration names of the revision, and the joined list ("a;b;").
    trelString GetConfigurationNames(trelStringView document, trelStringView revision, std::vector<trelString>& names);
    static trelString MakeDocumentFolderName(trelStringView document);
    static trelString MakeRevisionFileName(trelStringView revision);

    // --- Catalog administration ---------------------------------------------------
    bool IsServiceRunning();
    bool IsCatalogReady();
    [[nodiscard]] bool RegisterFilterDLL();
    void CreateIndexFiles();
    void RescanCatalog();
    // Waits for the registration program started last (tests; the
    // destructor does it too).
    void JoinRegistration();
    // The folder of the filter library and the registration program (the
    // program's own folder unless a test sets another).
    static void SetProgramFolderForTest(trelStringView folder);

    // --- Queries -----------------------------------------------------------------
    trelString BuildQuery(trelRequestAdvFind& request, trelStringView columns);
    // The statement that declares a property as a column.
    static trelString MakeSetPropertyStatement(trelStringView property, trelStringView column);
    static trelString MakeColumnName(trelStringView property);
    static trelString FirstValue(trelStringView text);
    // The fixed statements of a connection, in their order.
    static std::vector<trelString> FixedSetStatements();

    // The run map's key of a document revision (for tests).
    static trelString MakeRunKeyForTest(trelStringView document, trelStringView revision)
    {
        return MakeRunKey(document, revision);
    }
    bool IsIdle() const;

    static constexpr const char16_t* kCatalogName = u"Trelwise";

private:
    static trelString MakeRunKey(trelStringView document, trelStringView revision);
    bool FindRunEntry(const trelString& key);
    void AddRunEntry(const trelString& key);
    std::shared_ptr<std::mutex> DocumentLock(trelStringView document);
    void CopyFolders();
    [[nodiscard]] bool AddDocLocked(trelStringView document, trelStringView revision, trelStringView project,
                                    bool allRevisions, trelString libraryText);

    // Query set-up shared by the report and the result set.
    class Connection;
    [[nodiscard]] bool SetUp(trelRequestAdvFind& request, trelStringView fixedColumns, Connection& connection,
                             trelString& query);

    mutable trelPlainMutex m_lock;
    std::unordered_map<trelString, int> m_runMap TREL_GUARDED_BY(m_lock);
    trelString m_libraryText TREL_GUARDED_BY(m_lock); // set by the build for one AddDoc
    bool m_bIdle TREL_GUARDED_BY(m_lock) = true;
    trelString m_indexFolder TREL_GUARDED_BY(m_lock);
    trelString m_catalogFolder TREL_GUARDED_BY(m_lock);
    std::vector<trelString> m_customNames TREL_GUARDED_BY(m_lock);
    trelStringSet m_knownColumns TREL_GUARDED_BY(m_lock);
    std::map<trelString, std::weak_ptr<std::mutex>> m_docLocks TREL_GUARDED_BY(m_lock);
    std::mutex m_buildLock; // one catalog build at a time
    trelPlainMutex m_registrationLock;
    std::thread m_registration TREL_GUARDED_BY(m_registrationLock);
};
