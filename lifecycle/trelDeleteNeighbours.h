#pragma once
// The part that deleting a document and deleting a project share: what the
// documents around the deleted ones keep of them, which reference-only
// documents go with them, and the project tables both change.
//
// - The documents the deleted ones reference (item kinds 1 and 3) lose
//   their where-used entries (kinds 2 and 4) naming a deleted document or
//   an orphan. One outside revision management that is then used by
//   nothing (no where-used entry of either kind left) is an orphan: it
//   goes to its project's obsolete folder with the deletion.
// - The documents that use the deleted ones (kinds 2 and 4) keep their
//   references (kinds 1 and 3) naming them, with an empty revision and
//   state 3 ("deleted") in every configuration of the entry.
//
// Every document is loaded once per operation, keyed by its folded name, and
// its changed tables are written once. Each project's tree-information and
// custom-property tables are held once per operation too, so that the
// removal of a deleted document's row and of an orphan's row in the same
// project land in one table and one write.
//
// Nothing leaves memory (pool, queues, data cache, memory tree, index)
// before the operation's transaction has committed: ForgetOrphans runs
// after it.
//
// One object serves one operation on one thread, under the server lock the
// operation holds for writing.
#include "platform/trelString.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

class trelChangedFileData;
class trelDocumentInfo2;
class trelObjectManager;
class trelTransaction;
class trelTreeCustomPropertyData;
class trelTreeInfoData;

class trelDeleteNeighbours {
public:
    explicit trelDeleteNeighbours(trelObjectManager& om);
    ~trelDeleteNeighbours();
    trelDeleteNeighbours(const trelDeleteNeighbours&) = delete;
    trelDeleteNeighbours& operator=(const trelDeleteNeighbours&) = delete;

    // A document the operation deletes (never an orphan itself).
    void AddDeleted(trelStringView name);
    bool IsDeleted(trelStringView name) const;
    bool IsOrphan(trelStringView name) const;
    // In the order they were found.
    const trelStringArray& GetOrphans() const { return m_arrOrphans; }

    // The document's record with its item lists, loaded on first use; null
    // when the pool does not hold it.
    trelDocumentInfo2* Get(trelStringView name);

    // The walks of one deleted document (see above). Run UnlinkReferenced
    // for every deleted document before MarkUsers, so that the users also
    // see every orphan as deleted.
    void UnlinkReferenced(trelStringView deleted);
    void MarkUsers(trelStringView deleted);

    // Hands the changed tables of every loaded document that is neither
    // deleted nor an orphan (nor, when given, of that project) to the set;
    // the names of those documents go to saved.
    void SaveNeighbours(trelChangedFileData& changed, trelStringView skipProject, trelStringArray& saved);

    // The project's tables, fetched on first use and kept; null when they
    // cannot be had.
    trelTreeInfoData* TreeInfo(trelStringView project);
    trelTreeCustomPropertyData* CustomProperties(trelStringView project);
    // A table action for the project's table, once per table.
    void QueueTreeInfo(trelTransaction& transaction, trelStringView project);
    void QueueCustomProperties(trelTransaction& transaction, trelStringView project);

    // The folder path "<obsolete folder>\<unique dated name>" for the name,
    // with a create action for the obsolete folder when it is not there
    // yet (once per folder); empty when it cannot be formed.
    trelString PlanObsoletePath(trelTransaction& transaction, trelStringView obsoleteFolder, trelStringView name);

    // Each orphan in turn: its project in the pool (none: skipped), that
    // project's tree-information table (none: skipped) without its row, a
    // move of its folder to its project's obsolete folder, and the
    // project's custom-property table (none: error 1) without its rows.
    // Then one action for every tree-information table not queued yet and
    // one for every custom-property table not queued yet.
    void RetireOrphans(trelTransaction& transaction);

    // After the commit: the retired orphans leave the memory tree, both
    // reference queues (rows from them and rows waiting for them), the
    // pool, the data cache and the index (under their own projects).
    void ForgetOrphans();

    // Removes from both reference queues every row whose first field is one
    // of the documents (folded names; whatever the row's configuration) and,
    // with waitingFor, every row whose fourth field is.
    static void RemoveQueueRows(trelObjectManager& om, const std::set<trelString>& documents, bool waitingFor);

private:
    // In the lists of the kind of every configuration of every revision:
    // the entries naming a deleted document or an orphan.
    void RemoveEntriesOfDeleted(trelDocumentInfo2& record, int32_t kind);
    void MarkEntriesOfDeleted(trelDocumentInfo2& record, int32_t kind);
    bool IsGone(trelStringView name) const { return IsDeleted(name) || IsOrphan(name); }

    struct Retired {
        trelString name;
        trelString project;
    };

    trelObjectManager& m_om;
    std::set<trelString> m_deleted; // folded
    std::set<trelString> m_orphans; // folded
    trelStringArray m_arrOrphans;
    std::vector<Retired> m_retired;
    std::map<trelString, std::unique_ptr<trelDocumentInfo2>> m_records; // by folded name
    std::map<trelString, std::unique_ptr<trelTreeInfoData>> m_treeInfo; // by folded project
    std::map<trelString, std::unique_ptr<trelTreeCustomPropertyData>> m_customProperties;
    std::set<trelString> m_queued;         // folded "t:" / "c:" project keys with an action
    std::set<trelString> m_plannedFolders; // folded obsolete folders made by the transaction
};
