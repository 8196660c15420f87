#pragma once
// Replaces the stored file of one existing revision of an assembly, part or
// drawing by the file the client staged ("_temp\<Doc>" of the vault root),
// without making a revision: the revision keeps its properties, references,
// status, preview and index files, and the project's latest copy is left
// alone. The document's history gets a row "Vault Upgrade" with the note.
//
// Who may: the document's owner (102 otherwise), with read-write access to
// its project (302 otherwise; an unrestricted project counts as such). The
// user is the record's User, which the request handler fills with the
// authenticated user of the header. Doc must be a safe name and Rev a safe
// revision label (13 otherwise, before any path is built).
//
// Everything changes as one journaled unit: the staged file is copied over
// the stored one (kept aside) and deleted, and the history written; then,
// unless the old
// time is kept (UseOldTime, which sets the staged file's modified time to
// the revision's recorded one first), the revision's row in the revisions
// table takes the revision's created time and the new file's modified time.
// The backups stay until both steps succeeded; a failure of either undoes
// both (the later first), the staged file goes back to the staging folder
// and the document pool keeps its times. A crash leaves the journal for the
// recovery at the next start.
//
// Answers: 0; 13 no record, unsafe names, or a document that is not an
// assembly, part or drawing; 10 the server lock refused; 22 not in the vault
// ("Document: [%s] not found."); 21 no project, or the project is gone; 102,
// 302 as above; 50 staged file missing, revisions or history table not
// obtained, the revision not in the revisions table, or a step failed
// (nothing changed).
//
// Locks: the server lock for writing for the whole operation, then the
// document pool's.
//
// Thread-safety: one object serves one Execute on one thread.
#include <memory>

class trelObjectManager;
class trelReplaceFileInfo;
class trelResponseCheckInInfo;

class trelReplaceFile {
public:
    // Takes the installed object manager.
    trelReplaceFile();
    virtual ~trelReplaceFile() = default;
    trelReplaceFile(const trelReplaceFile&) = delete;
    trelReplaceFile& operator=(const trelReplaceFile&) = delete;

    // Never null; every failure is the answer's error.
    std::unique_ptr<trelResponseCheckInInfo> Execute(const trelReplaceFileInfo* request);

private:
    trelObjectManager* m_pObjectManager;
};
