#pragma once
// Renames a user, or deletes one, everywhere the vault names it: the
// vault's "admin.trel", each project's "admin.trel", "access_read.trel",
// "access_write.trel", the owner column of its "treeinfo.trel" and the
// "owner.trel" of each document the user owns, the "U" rows of every group
// member table, and the user account itself ("users.trel", through the user
// manager). One object serves one request: build it, call Run (or
// DeleteUser) once, destroy it.
//
// Every changed table, "users.trel" included, is written in one commit:
// either all of them change or none (the tables written so far are restored
// from their backups). Nothing is written before it. Only after it do the
// memory tree's and the document pool's owners and the user manager's
// accounts change, and the vault is marked changed when an owner changed.
// The caller reloads the access rights after a 0 (trelObjectManager::
// InitAccessManager).
//
// A table file that is missing is simply not changed (the data manager
// hands out an empty table for it). One that exists but cannot be read
// stops the whole operation with 1 before anything is written: otherwise
// the rows naming a deleted user would stay there and give the rights to
// the next user who gets that name.
//
// Codes: 0 done; 1 empty old name, a table that cannot be read, or a failed
// commit; 32 the new name is another user's; 35 the new name is a group.
// Names are compared without regard to case.
// User names never become paths.
//
// Thread-safety: the caller holds the administration mutex and the server
// lock for writing (the admin worker does); the operation takes the memory
// tree's lock and the user lock only for its own steps.
#include "datamgr/trelDataManager.h"
#include "platform/trelString.h"

#include <memory>

class trelFileData;
class trelObjectManager;
class trelTransactionSet;

class trelModifyUser {
public:
    trelModifyUser();
    virtual ~trelModifyUser();
    trelModifyUser(const trelModifyUser&) = delete;
    trelModifyUser& operator=(const trelModifyUser&) = delete;

    // Renames the user; an empty new name deletes it.
    [[nodiscard]] int Run(trelStringView oldName, trelStringView newName);
    [[nodiscard]] int DeleteUser(trelStringView name) { return Run(name, trelStringView()); }

    // The steps of Run, each collecting the tables it changed for the
    // commit. False stops Run (nothing has been written then).
    //
    // The project's administrator and access lists and its documents'
    // owners.
    [[nodiscard]] bool ProjectChange(trelStringView project);
    // The rows of the old name in a list keyed by column 0 (the table is
    // taken over: kept for the commit when changed, else deleted). False for
    // a null table (one that could not be read).
    [[nodiscard]] bool ChangeUserData(trelFileData* table);
    // The user's "U" rows in the group's member table.
    [[nodiscard]] bool ChangeGroupInfo(trelStringView group);

private:
    bool m_bDelete = false;
    trelString m_strOldName;
    trelString m_strNewName;
    trelDataManager m_dataManager;
    // The changed tables; the set owns them, so that every way out of Run
    // frees them.
    std::unique_ptr<trelTransactionSet> m_pTables;
    // Documents whose owner file changed.
    trelStringArray m_arrChangedOwners;
};
