#pragma once
// Rolls a document back to one of its revisions: every revision stored after
// it leaves the vault (its revision folder, with its file and tables, moves
// into one dated folder below the project's obsolete folder, its row leaves
// the revisions table and the history gets "Delete revision: <label>"), the
// references and where-used entries of other documents that named a removed
// revision are re-pointed, and the document's latest revision and status
// become those of the revision rolled back to, in the project's tree-info
// table, the document pool and the memory tree. With the vault's latest
// folder the latest copy becomes that revision's file. Then the status
// rules' rollback actions run and the document is indexed again.
//
// Who may: the document's owner (104), as the vault's document-deletion
// setting allows (USER_DELETE_DOCS: 0 every owner, 1 an owner who is an
// administrator, else nobody: 108).
//
// Every file and table change is one journaled transaction, performed after
// every check: a failure undoes all of it (53 with the failing step's
// text), and nothing in memory changes before it commits. Only the
// name of the dated folder is chosen before (the clock and a listing).
//
// Answers (the returned error): 0 done, also for an empty document name
// (nothing done); 1 no object manager; 10 the server lock refused; 22 not
// in the pool ("Document: [%s] not found."); 21 no project; 108; 104; 50
// the project's tree-info table or the document's revisions table cannot
// be had, or revisions are to be removed and the history table cannot be
// had or a path they touch cannot be looked at (nothing changed); 209 the
// revision is not in the revisions table,
// labels compared exactly ("Revision: [%s] not found."); 53.
//
// Locks: the server lock for writing for the whole operation, then the
// memory tree's (read, for the links), the data cache's and the pool's.
//
// Thread-safety: one object serves one Execute on one thread.
#include "foundation/trelError.h"
#include "platform/trelString.h"

#include <vector>

class trelChangedFileData;
class trelDataManager;
class trelGlobalSettings;
class trelHistoryData;
class trelObjectManager;
class trelRevisionsData;
class trelStringSet;
class trelTransaction;

class trelRollbackToRev {
public:
    // Takes the installed object manager.
    trelRollbackToRev();
    virtual ~trelRollbackToRev() = default;
    trelRollbackToRev(const trelRollbackToRev&) = delete;
    trelRollbackToRev& operator=(const trelRollbackToRev&) = delete;

    // The rollback for the user (the request header's); project is not
    // used. Nothing raised inside escapes: it is the returned error.
    trelError Execute(trelStringView user, trelStringView project, trelStringView document, trelStringView revision);

    // Whether the document's revisions table has a row labelled exactly
    // revision; false for an empty name or a missing table.
    static bool RevisionExists(trelStringView document, trelStringView revision);

    // Re-points the references of documents that used a removed revision
    // of the document to revision, and the where-used entries that named a
    // removed revision to the latest kept revision using the same revision
    // of them (removed when there is none); the other documents' changed
    // item tables go into changed (the document's own are not saved: its
    // removed revisions leave with their folders). Always 0.
    trelError UpdateReferences(trelTransaction& transaction, trelDataManager& dm, trelChangedFileData& changed,
                               trelStringView document, trelStringView revision, const trelStringSet& removed);

    // The history rows, the folder moves, the revisions table and the latest
    // copy of the removed revisions (table order), as actions of the
    // transaction; the tables change in memory. Always 0; nothing without
    // removed revisions. With removed revisions the history table must be
    // given and the obsolete folder's name formed: 50 otherwise.
    trelError RemoveRevisions(trelTransaction& transaction, const trelGlobalSettings& settings, trelDataManager& dm,
                              trelRevisionsData& revisions, trelHistoryData* history, trelStringView user,
                              trelStringView project, trelStringView document, trelStringView revision,
                              const std::vector<trelString>& removed);

private:
    trelError Run(trelStringView user, trelStringView document, trelStringView revision);
    // After the commit: the document pool, memory tree, status rules and
    // index take the revision; nothing here fails the rollback.
    void Publish(trelStringView user, trelStringView project, trelStringView document, trelStringView revision,
                 trelStringView previousRevision, trelStringView previousStatus, trelStringView newStatus,
                 const trelGlobalSettings& settings);

    trelObjectManager* m_pObjectManager;
};
