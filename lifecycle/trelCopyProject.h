#pragma once
// Copy project: new documents made from stored revisions of others. For
// each entry of a copy order (trelCopyProjectInfo.h) one stored revision's
// file is copied into the staging folder under the new name, given the new
// description and number, and checked in as a new document through the
// ordinary check-in (trelCheckIn2, Origin 2) with the new revision label,
// project and status; then the new owner takes it (or, with none, nobody
// owns it). The copy starts with no where-used entries. A copy that
// referenced another document of the same order references that
// document's copy instead (the first entry naming it, names compared
// without regard to case), in its item lists and inside its CAD file; a
// reference to a document outside the order keeps pointing at the source.
//
// Each entry is one unit: its check-in commits through the journaled
// transactions (a failure or a kill undoes it whole), and its ownership
// change is a second unit after it; an entry cut between the two keeps the
// owner that the check-in gave it (the order's user). Entries before it
// stay copied.
//
// Entries skipped before their check-in (each leaves the vault as it was):
// a document or revision not in the vault (silently); a new name that
// cannot name a document's file and folder (not a safe name, a folder name
// that is not safe or that a project reserves, or a folder of that name in
// the target project that belongs to no document of that name), and a
// staged copy that cannot be made (both logged at ErrorA). A staged copy
// whose check-in fails stays in the staging folder, as the check-in leaves
// it.
//
// Progress: the vault status record says Request 1064 from the start;
// after each entry that reached its check-in, Value its NewDoc, Pos the
// number of such entries before it and MaxPos the order's count. It is
// cleared at the end.
//
// Locks: the admin worker holds the server lock for writing; each check-in
// and ownership change takes it again (re-entrant for the thread). Each
// staged name is claimed in the staging folder's set of open names
// (trelStagingNames.h) from before its copy until its check-in ended, so no
// upload of that name meets it.
//
// Thread-safety: one object serves one Execute on one thread.
#include "platform/trelString.h"

#include <cstdint>
#include <map>

class trelCopyDocInfo;
class trelCopyProjectInfo;
class trelDataManager;
class trelDocRevInfo2;
class trelVaultStatusInfo;

class trelCopyProject {
public:
    trelCopyProject() = default;
    virtual ~trelCopyProject() = default;
    trelCopyProject(const trelCopyProject&) = delete;
    trelCopyProject& operator=(const trelCopyProject&) = delete;

    // True when every check-in that was tried succeeded; entries skipped
    // before their check-in do not make it false. Null order: true, nothing
    // copied.
    [[nodiscard]] bool Execute(trelCopyProjectInfo* order);

    // True when name can be the new document of an entry that copies into
    // project: a safe name whose folder name is safe and not one a project
    // keeps for itself ("latest", "tvxrc", "obsolete", in any case), and,
    // unless the document is in the vault already, no folder of that name
    // in the project.
    static bool IsUsableNewName(trelStringView name, trelStringView project);

    // The clock that dates the copies' check-ins (seconds since 1970; null:
    // the system clock). Tests set their own.
    using Clock = int64_t (*)();
    static void SetClock(Clock clock);

    // Tests: called with every progress record as it is stored (null: none).
    using ProgressHook = void (*)(const trelVaultStatusInfo& status);
    static void SetProgressHookForTests(ProgressHook hook);

private:
    // One entry; true unless its check-in was tried and failed. copied
    // counts the entries that reached their check-in.
    bool CopyEntry(trelDataManager& dm, trelCopyDocInfo& entry, int32_t& copied, int32_t count);
    // References to documents of the order point at their copies, in the
    // revision record and inside the staged file.
    void RedirectReferences(trelDocRevInfo2& revision, trelStringView stagedFile);

    // Folded OldDoc to the first entry naming it.
    std::map<trelString, trelCopyDocInfo*> m_copyMap;
    trelString m_strUser;
};
