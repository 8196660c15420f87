#pragma once
// Archive revisions: moves the files of chosen revisions out of their vault
// revision folders into the archive tree (trelArchiveFolders.h). The
// revision keeps its row in the document's revision table, whose archive
// data then says where the file went; the history gets one "Archive
// revision: %s" row per revision. The document, its pool entry, the memory
// tree and the reference queues do not change; with the vault's latest
// folders on, archiving the latest revision deletes the document's latest
// copy.
//
// Two forms (requests 64 on both ports):
// - single document: doc and its revisions (revs). USER_DELETE_DOCS decides
//   who may (2 nobody, the default; 1 administrators; else everyone); the
//   document must be owned by the user (administrators included);
// - project-wide (doc empty): the project's administrator lists documents
//   with their revisions in groups (trelRevisionGroups.h). The request port
//   passes no list: its checks run and the commit writes nothing new.
//
// Results: 0; 1 no object manager; 10 the server lock not granted; 851 the
// archive directory not usable or not made; 22 the document not in the pool
// or a revision not an active one of the document (also a label that could
// not stand in a path), with its message; 21 the document without a
// project, or the project unknown; 108 USER_DELETE_DOCS; 104 not the
// owner; 1005 not an administrator of the project; 50 a table not had, a
// list refused whole, or a listed document that is not of the request's
// project; 53 the commit failed (its error text). Refusals come before
// anything is written (the archive directory and the project's obsolete
// folder, where the dated name is chosen, may have been made); a failed
// commit is undone whole. Raised refusals are logged at ErrorA as
// "%s (%d)".
//
// Locks: the server lock held for writing for the whole call (re-entrant
// for the admin worker, which holds it already).
//
// Thread-safety: one object serves one Execute on one thread.
#include "foundation/trelError.h"
#include "platform/trelString.h"

class trelDataManager;
class trelGlobalSettings;
class trelHistoryData;
class trelObjectManager;
class trelRevisionsData;
class trelTransaction;

class trelDeleteRev {
public:
    trelDeleteRev();
    virtual ~trelDeleteRev();
    trelDeleteRev(const trelDeleteRev&) = delete;
    trelDeleteRev& operator=(const trelDeleteRev&) = delete;

    // archiveData: the project-wide list (empty from the request port).
    trelError Execute(trelStringView user, const trelStringArray& archiveData, trelStringView project,
                      trelStringView doc, const trelStringArray& revs);

    // Whether the document's revision table has a row labelled exactly
    // revision whose archive data is empty.
    bool IsActiveRevision(trelStringView document, trelStringView revision);

    // Adds to the transaction the actions that archive the labels of one
    // document and changes the two tables in memory (the tables must outlive
    // the transaction); it may make the project's obsolete folder while the
    // dated archive name is chosen. Actions, in order: the archive document
    // folder (when new), the history table, per label its archive revision
    // folder and its file's move, the revision table, the latest copy's
    // deletion (when due). 0, or 50 when the document has no folder path.
    trelError ArchiveRevisions(trelTransaction& transaction, const trelGlobalSettings& settings,
                               trelStringView archiveDirectory, trelRevisionsData& revisions, trelHistoryData& history,
                               trelStringView user, trelStringView project, trelStringView document,
                               const trelStringArray& labels);

private:
    trelError ArchiveDocument(const trelGlobalSettings& settings, trelStringView archiveDirectory, trelStringView user,
                              trelStringView doc, const trelStringArray& revs);
    trelError ArchiveProject(const trelGlobalSettings& settings, trelStringView archiveDirectory, trelStringView user,
                             trelStringView project, const trelStringArray& list);
    // After a commit: the document's cached tables dropped, its index
    // entries refreshed.
    void Refresh(trelStringView document, trelStringView project);

    trelObjectManager* m_pOm;
};
