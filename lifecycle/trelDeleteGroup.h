#pragma once
// Deletes a group everywhere the vault names it, in one transaction: its
// row in "groups.trel", its member table (the file goes), the "G" rows
// naming it in the other groups' member tables, its rows in every project's
// "access_read.trel" and "access_write.trel", and its "G" row in the
// vault's "admin.trel". The access rights are reloaded afterwards.
//
// Nothing is written before the transaction, and a failed transaction
// restores every file it wrote. A table that exists but cannot be read
// stops the deletion before anything is written (a missing one has no rows
// to change).
//
// Codes: 0 done; 61 the name is empty, cannot stand as a file name
// (trel_IsSafeName), or is not in "groups.trel"; 1 a member, access or
// administrator table could not be read; 50 "groups.trel" could not be
// read, or the transaction failed. Names are compared without regard to
// case.
//
// Thread-safety: the caller holds the administration mutex and the server
// lock for writing.
#include "platform/trelString.h"

class trelDeleteGroup {
public:
    trelDeleteGroup() = default;
    virtual ~trelDeleteGroup() = default;
    trelDeleteGroup(const trelDeleteGroup&) = delete;
    trelDeleteGroup& operator=(const trelDeleteGroup&) = delete;

    [[nodiscard]] int Execute(trelStringView group);
};
