#pragma once
// The list of groups, "groups.trel" in the vault's table folder: one column,
// one row per group name. Each group's members are in "<group>.trel" in the
// folder "groups" beside it.
#include "foundation/trelFileData.h"

class trelGroupListData : public trelFileData {
public:
    trelGroupListData() = default;
    ~trelGroupListData() override;

    // False when the name is listed already (in any case); else appends it.
    bool AddGroup(trelStringView name);
    // False for an empty name or one not listed; else removes its row.
    bool RemoveGroup(trelStringView name);
    // False when the new name is listed or the old one is not; else the old
    // name's row takes the new name.
    bool RenameGroup(trelStringView oldName, trelStringView newName);
    // The names in row order; the count.
    int GetGroups(trelStringArray& names) const;
    bool Contains(trelStringView name) const;
    // Appends every group whose member file lies in the groups folder and is
    // not listed yet, and then writes the table once.
    void SyncWithGroupFiles();

private:
    int FindGroup(trelStringView name);
};
