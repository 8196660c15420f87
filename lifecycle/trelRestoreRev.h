#pragma once
// Restore revisions: brings archived revisions (trelDeleteRev.h) back. For
// each revision whose archive revision folder exists, its file moves back
// into its vault revision folder, the emptied archive revision folder is
// deleted, its archive data is cleared and the history gets a "Restore
// revision: %s" row. A revision whose archive folder has gone stays
// archived and its archive data is listed in the missing list; the others
// are restored. After the commit, archive document folders left empty are
// removed.
//
// A revision is restored only when its archive data has one of the two
// forms archiving writes (N "\" V or "\" V, N a safe name, V the
// revision's own label; trelArchiveFolders.h): anything else is refused as
// a revision not found, so no file outside the archive directory is moved
// or deleted. The archive directory itself is never removed.
//
// Two forms (requests 73 on both ports), as for archiving: the single
// document (owner only; USER_DELETE_DOCS does not apply), and the
// project-wide list of the project's administrator (trelRevisionGroups.h).
// The request port passes no list.
//
// Results: 0 (also with missing folders, and for a project-wide list that
// names a document without tables or of another project: nothing is done
// then); 1 no object manager; 10 the server lock not granted; 851 the
// archive directory not usable or not made; 22 the document not in the pool,
// or a revision not archived (or archived under data of another form),
// with its message; 21 no project; 104 not the owner; 1005 not an
// administrator of the project; 50 the tree-info table not had, or a list
// refused whole; 53 the commit failed. Raised refusals are logged at ErrorX
// as "%s (%d)".
//
// Locks: the server lock held for writing for the whole call, the clean-up
// of empty folders included.
//
// Thread-safety: one object serves one Execute on one thread.
#include "foundation/trelError.h"
#include "platform/trelString.h"

class trelGlobalSettings;
class trelHistoryData;
class trelObjectManager;
class trelRevisionsData;
class trelTransaction;

class trelRestoreRev {
public:
    trelRestoreRev();
    virtual ~trelRestoreRev();
    trelRestoreRev(const trelRestoreRev&) = delete;
    trelRestoreRev& operator=(const trelRestoreRev&) = delete;

    // restoreData: the project-wide list (empty from the request port);
    // missingDirs is appended to.
    trelError Execute(trelStringView user, const trelStringArray& restoreData, trelStringView project,
                      trelStringView doc, const trelStringArray& revs, trelStringArray& missingDirs);

    // Whether the document's revision table has a row for the revision
    // (without regard to case) with archive data.
    bool IsArchivedRevision(trelStringView document, trelStringView revision);

    // Adds the actions that restore the labels of one document, changes the
    // two tables in memory (they must outlive the transaction), appends the
    // archive document folders it touched to folders and the missing
    // revisions' archive data to missingDirs. 0; 22 for a label that is not
    // an archived revision with archive data of an accepted form; 50 when
    // the document has no folder path.
    trelError RestoreRevisions(trelTransaction& transaction, trelStringView archiveDirectory,
                               trelRevisionsData& revisions, trelHistoryData& history, trelStringView user,
                               trelStringView project, trelStringView document, const trelStringArray& labels,
                               trelStringArray& folders, trelStringArray& missingDirs);

    // Removes each folder of the list that exists and is empty.
    static bool RemoveEmptyArchiveFolders(const trelStringArray& folders);

private:
    trelError RestoreDocument(trelStringView archiveDirectory, trelStringView user, trelStringView doc,
                              const trelStringArray& revs, trelStringArray& missingDirs);
    trelError RestoreProject(trelStringView archiveDirectory, trelStringView user, trelStringView project,
                             const trelStringArray& list, trelStringArray& missingDirs);

    trelObjectManager* m_pOm;
};
