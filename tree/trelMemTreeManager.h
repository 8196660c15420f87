#pragma once
// The memory tree: every project and document of the vault in one graph
// below the virtual root "TREL_TREE_TOPLEVEL", loaded at start-up from the
// server's "projects.trel" and each project's "treeinfo.trel" and
// "tree.trel", changed by the document and project operations (each mirrors
// its change here), written back to the projects' "tree.trel" and cut into
// per-user trees for clients.
//
// Names are compared with the server's one case fold: two names that fold
// to the same text are one item. Children are ordered for display by the
// collation of trel_CollateNoCase (trelMemTreeItem::SortChildren).
//
// Instances: one process-wide manager (GetInstance makes it on first use,
// under a lock). SetInstance makes another manager current for the calling
// thread only: a project's rebuild works on a scratch tree that no other
// thread ever sees.
//
// Locks: the manager's ReadWriteLock is taken for writing by every load and
// edit operation (and by Reset when the tree is reloaded while the server
// runs) and for reading by the client-tree builders. Order: the server lock,
// then this lock, then the object manager's pool, access, user and settings
// locks; never this lock while holding one of those. FindItem, AddItem,
// DeleteItem, Reset, RenameItem, the item operations and the dirty-set
// accessors take no tree lock and rely on the caller (the dirty set has a
// small mutex of its own).
#include "foundation/ReadWriteLock.h"
#include "foundation/trelError.h"
#include "foundation/trelStringSet.h"
#include "platform/trelCaseFold.h"
#include "platform/trelPlainMutex.h"
#include "platform/trelString.h"
#include "tree/trelMemTreeItem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <memory>
#include <mutex>

class trelFileData;
class trelFindMatch;
class trelRequestAdvFind;
class trelRequestFind;
class trelResponseFindNext;
class trelResponseGenerateAdvFindReport;
class trelResponseGenerateFindReport;
class trelMemTreeItemLog;
class trelMemTreeSearchIndex;
class trelProjectRange;
class trelTreeItem;

// Rebuilds one project's "tree.trel" from its reference tables (the
// single-project rebuild, trelTree::RebuildProject): 1 when written. The
// start-up load calls it for a project whose tree file could not be linked,
// RebuildShortExtensionProjects for every project with short-extension
// documents. Tests may install a function of their own in its place (null:
// the rebuild again).
using trelProjectTreeRebuild = std::function<int(trelStringView project)>;
void trel_SetProjectTreeRebuild(trelProjectTreeRebuild rebuild);
[[nodiscard]] int trel_RebuildProjectTree(trelStringView project);

class trelMemTreeManager {
public:
    // A tree holding only the root.
    trelMemTreeManager();
    virtual ~trelMemTreeManager();
    trelMemTreeManager(const trelMemTreeManager&) = delete;
    trelMemTreeManager& operator=(const trelMemTreeManager&) = delete;

    // The calling thread's current manager: the one it set with SetInstance,
    // else the process-wide one (made on first call).
    static trelMemTreeManager* GetInstance();
    // Makes the manager current for the calling thread (null or the
    // process-wide one: back to the process-wide one); returns the thread's
    // previous current manager.
    static trelMemTreeManager* SetInstance(trelMemTreeManager* manager);

    ReadWriteLock& GetLock() TREL_RETURN_CAPABILITY(m_lock) { return m_lock; }

    // --- Items (no lock) ------------------------------------------------------
    trelMemTreeItem* FindItem(trelStringView name) const;
    trelMemTreeItem* GetRoot() const { return FindItem(TREL_TREE_TOPLEVEL); }
    size_t GetItemCount() const { return m_items.size(); }
    // The new item, or null when the name exists (or is empty). Type 7 takes
    // the type from the name; a project's project is its own name, else the
    // given text. Journaled. The item is linked under the given parent (the
    // root for a project with no parent) when that exists and both sides
    // admit the link.
    trelMemTreeItem* AddItem(trelStringView name, int type, trelStringView parentOrProject);
    // Removes and destroys the item; 1 also when absent. Callers unlink
    // first; any link still left is dropped on both sides so that no pointer
    // to the destroyed item remains.
    int DeleteItem(trelStringView name);
    // Destroys every item, empties the dirty set and adds the root again.
    void Reset();
    // The type of the name's extension in the extension map; 5 when absent.
    int GetTypeFromName(trelStringView name) const;
    // "mbfdrw" 4, "mbfprt" 3, "mbfasm" 2; with RecognizeShortExtensionsAsZQ
    // also "drw", "prt", "asm".
    void InitExtensionTypeMap();

    // Makes the link on both sides or on neither: 1 when made.
    static int Link(trelMemTreeItem* parent, trelMemTreeItem* child);
    // Removes the link on both sides (each side that exists).
    static void Unlink(trelMemTreeItem* parent, trelMemTreeItem* child);

    // --- Start-up load (each under the write lock) ----------------------------
    // Rows (pre-order): depth, project, description. 0 without a table, else
    // 1. A row whose depth is negative or skips a level is left out.
    [[nodiscard]] int LoadProjects(trelFileData* projects);
    // Rows of the project's treeinfo table; documents are added unlinked.
    [[nodiscard]] int LoadProjectDocuments(trelStringView project, trelFileData* treeInfo);
    // Rows of the project's "tree.trel": 17 no table (or no root), 16 lock,
    // 401 when a row was not linked, else 0.
    [[nodiscard]] trelError LoadProjectTree(trelStringView project, trelFileData* tree);

    // The user's filter from the user's record: the index of the custom
    // property it names (-1 when not defined) and the value; false (index -1,
    // value empty) when the record cannot be read.
    [[nodiscard]] bool GetUserPropertyFilter(trelStringView user, int& index, trelString& value);

    void SetLog(trelMemTreeItemLog* log) { m_pLog = log; }
    trelMemTreeItemLog* GetLog() const { return m_pLog; }

    // --- Edits (each takes the write lock) -----------------------------------
    trelMemTreeItem* CheckIn(trelStringView name, trelStringView project, trelStringView description,
                             trelStringView number, trelStringView revision, trelStringView status,
                             trelStringView owner, const trelStringArray& whereUsed, const trelStringArray& references,
                             int libraryValue);
    [[nodiscard]] int RemoveDocument(trelStringView name, bool flushNow);
    [[nodiscard]] int MoveDocument(trelStringView name, trelStringView newProject);
    [[nodiscard]] int AddProject(trelStringView name, trelStringView parent, trelStringView description);
    [[nodiscard]] int SetProjectParent(trelStringView project, trelStringView newParent, trelStringView description);
    [[nodiscard]] int RemoveProject(trelStringView name);
    [[nodiscard]] int AddAttachment(trelStringView document, trelStringView project, const trelStringArray& attachedTo);
    [[nodiscard]] int RemoveAttachment(trelStringView document, trelStringView attachedTo);
    // No lock: the caller holds it (or the server lock around the rename).
    [[nodiscard]] int RenameItem(trelStringView oldName, trelStringView newName);
    [[nodiscard]] int SetOwner(trelStringView name, trelStringView value);
    [[nodiscard]] int SetDescription(trelStringView name, trelStringView value);
    [[nodiscard]] int SetNumber(trelStringView name, trelStringView value);
    // The pool's setters: status, latest revision; 0 when absent.
    [[nodiscard]] int SetStatus(trelStringView name, trelStringView value);
    [[nodiscard]] int SetRevision(trelStringView name, trelStringView value);
    // The item's library value, or the default when there is no such item
    // (under the read lock).
    int GetLibraryValue(trelStringView name, int defaultValue);

    // --- Dirty projects and tree files ------------------------------------------
    void MarkProjectDirty(trelStringView project);
    void ClearProjectDirty(trelStringView project);
    bool IsProjectDirty(trelStringView project);
    // Empties the array first; the count.
    int GetDirtyProjects(trelStringArray& projects);
    // Writes the tree file of every dirty project; 0 when the lock cannot be
    // had, else 1. A project whose file could not be written stays dirty.
    [[nodiscard]] int FlushDirtyProjects();
    // Rewrites the project's "tree.trel" from the tree (called under the
    // lock). 1 when written (the project leaves the dirty set); 0 for no
    // project item, no object manager, or a failed write (it stays dirty).
    [[nodiscard]] int WriteProjectTree(trelStringView project);
    // Rebuilds the tree file of every project with an item whose extension
    // is "asm", "prt" or "drw". 16 when the lock cannot be had, else 0.
    [[nodiscard]] trelError RebuildShortExtensionProjects();

    // --- Client trees (under the read lock) -------------------------------------
    trelTreeItem* BuildTree(trelStringView user, trelStringView start, int& error, trelStringView projectContext,
                            trelStringSet* excluded, const trelStringArray& propertyNames, int resultPosition);
    trelTreeItem* GetTreeForClient(trelStringView user, trelStringView name, trelStringView projectContext,
                                   trelStringSet* excluded, const trelStringArray& propertyNames,
                                   const trelProjectRange& range, bool noSubtrees, int& error);

    // --- Searches (each under the read lock; a new response the caller owns) -
    // Find next (request 68): the path of the next item after the request's
    // start that meets its criterion, forward or backward in pre-order. The
    // request's search text is lower-cased in place when ignore_case is set.
    std::unique_ptr<trelResponseFindNext> FindNext(trelRequestFind& request);
    // The find report (request 69): a row per match in the whole tree.
    std::unique_ptr<trelResponseGenerateFindReport> GenerateFindReport(trelRequestFind& request);
    // The backward search inside one subtree (the reverse of pre-order); true
    // at a hit, with the visitor's path ending at it.
    bool FindPreviousInSubtree(trelFindMatch& visitor, trelMemTreeItem* item, trelStringView user);
    // Advanced find: the report (107), the test of one item (108) and the
    // next match (117). The request's user keys the running-search table.
    std::unique_ptr<trelResponseGenerateAdvFindReport> GenerateAdvFindReport(trelRequestAdvFind& request);
    std::unique_ptr<trelResponseGenerateAdvFindReport> AdvFind(trelRequestAdvFind& request);
    std::unique_ptr<trelResponseFindNext> AdvFindNext(trelRequestAdvFind& request);
    // The searched fields of every item as they stand (called under the
    // lock, for reading at least): made again after an item was added or
    // removed since the last one was made; when only items' names or
    // searched fields were set, a copy of the last one with those items
    // brought up to date. Concurrent searches share one.
    std::shared_ptr<const trelMemTreeSearchIndex> GetSearchIndex();
    // Whether the find report, the advanced-find report and the next match
    // first screen every item's fields and walk only towards the items that
    // may meet the criteria (on by default; the results are the same either
    // way, which tests check by turning it off).
    static void SetSearchScreening(bool on);

private:
    // The items that a screened walk may enter: those the screen let
    // through (positions in the index), with their ancestors. False, and no
    // set, when it let through so many items that the whole walk is cheaper.
    static bool SelectScreened(const trelMemTreeSearchIndex& index, const std::vector<size_t>& through,
                               trelMemTreeItemSet& marks);
    static bool IsSearchScreening();
    // The projects that D reaches going up through documents (D included).
    trelStringSet Reach(trelMemTreeItem* item) const;
    void RelinkIfOrphaned(trelMemTreeItem* item);
    void DropDirectLinks(trelMemTreeItem* start, trelStringSet& projects);
    void RelinkUnderOld(trelMemTreeItem* start, trelMemTreeItem* project);
    void DropLinksToNew(trelMemTreeItem* start, trelMemTreeItem* project);
    // Drops every parent's link to the item and the item's links to them.
    static void UnlinkFromParents(trelMemTreeItem* item);
    void MarkReachDirty(const trelStringSet& reach);
    [[nodiscard]] int SetField(trelStringView name, trelStringView value,
                               void (trelMemTreeItem::*setter)(trelStringView));

    // Extension -> type, and name -> item, both without regard to case (the
    // server's case fold).
    std::unordered_map<trelString, int, trelNoCaseHash, trelNoCaseEqual> m_extensions;
    // The key views the item's own name (an item is taken out of the map
    // before its name changes) and carries the name's case-folded hash, so
    // that walking a bucket never hashes a name again.
    struct ItemKey {
        trelStringView name;
        size_t hash;
    };
    struct ItemKeyHash {
        size_t operator()(const ItemKey& key) const noexcept { return key.hash; }
    };
    struct ItemKeyEqual {
        bool operator()(const ItemKey& a, const ItemKey& b) const noexcept
        {
            return a.hash == b.hash && trel_EqualsNoCase(a.name, b.name);
        }
    };
    static ItemKey MakeKey(trelStringView name) { return ItemKey{name, trelNoCaseHash()(name)}; }
    std::unordered_map<ItemKey, std::unique_ptr<trelMemTreeItem>, ItemKeyHash, ItemKeyEqual> m_items;
    trelPlainMutex m_dirtyMutex;
    trelStringSet m_dirtyProjects TREL_GUARDED_BY(m_dirtyMutex){false, 257};
    trelMemTreeItemLog* m_pLog = nullptr;
    ReadWriteLock m_lock;
    // Changes of the items in the name map (see trelMemTreeChanges), and
    // the search index made at a given count of them.
    trelMemTreeChanges m_changes;
    trelPlainMutex m_searchIndexMutex;
    std::shared_ptr<const trelMemTreeSearchIndex> m_pSearchIndex TREL_GUARDED_BY(m_searchIndexMutex);
    uint64_t m_nSearchIndexChanges TREL_GUARDED_BY(m_searchIndexMutex) = 0;
};
