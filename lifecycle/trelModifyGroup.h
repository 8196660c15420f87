#pragma once
// Renames a group everywhere the vault names it, in one transaction: its
// row in "groups.trel", its member table (copied to the new name's file;
// the old file goes), the rows naming it in the other groups' member
// tables, in the vault's "admin.trel" and in every project's
// "access_read.trel" and "access_write.trel". The access rights are
// reloaded afterwards.
//
// Nothing is written before the transaction, and a failed transaction
// restores every file it wrote. A table that exists but cannot be read
// stops the rename before anything is written.
//
// Codes: 0 done; 61 the old name is not a group, or either name is empty or
// cannot stand as a file name (trel_IsSafeName); 62 the new name is a group
// (in the object manager's list or in "groups.trel"); 63 the new name is a
// user's; 1 a member, access or administrator table could not be read; 50
// "groups.trel" could not be read; a failed transaction gives the kind of
// error it recorded (50 for a failed file operation; 50 too when it
// recorded none). Names are compared without regard to case.
//
// Thread-safety: the caller holds the administration mutex and the server
// lock for writing.
#include "platform/trelString.h"

class trelModifyGroup {
public:
    trelModifyGroup() = default;
    virtual ~trelModifyGroup() = default;
    trelModifyGroup(const trelModifyGroup&) = delete;
    trelModifyGroup& operator=(const trelModifyGroup&) = delete;

    [[nodiscard]] int Execute(trelStringView oldName, trelStringView newName);
};
