#pragma once
// Adds a group: its row in the vault's group list "groups.trel". No member
// table is made (a group without members has none). The access rights are
// reloaded afterwards.
//
// Codes: 0 done (also when "groups.trel" lists the name already though the
// object manager's list does not: then nothing is written); 61 the name is
// empty or cannot stand as a file name (trel_IsSafeName: the member table
// is named after the group); 63 the name is a user's; 62 the name is a
// group already; 50 "groups.trel" could not be read or written (nothing
// changed). Names are compared without regard to case.
//
// Thread-safety: the caller holds the administration mutex and the server
// lock for writing.
#include "platform/trelString.h"

class trelAddGroup {
public:
    trelAddGroup() = default;
    virtual ~trelAddGroup() = default;
    trelAddGroup(const trelAddGroup&) = delete;
    trelAddGroup& operator=(const trelAddGroup&) = delete;

    [[nodiscard]] int Execute(trelStringView group);
};
