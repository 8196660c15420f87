#pragma once
// The member table of a group, "groups\<group>.trel" among the server's
// tables: column 0 the member's name, column 1 its type, "U" a user or "G" a
// group. A group without members has no file.
//
// The operations work on any table holding such rows, however it was
// fetched (the data manager hands member tables out as plain trelFileData),
// and so are static. Names are compared without regard to case; so are the
// type cells.
//
// Thread-safety: the table belongs to the calling thread.
#include "foundation/trelFileData.h"

class trelGroupData : public trelFileData {
public:
    // Member type codes: 0 no type (matches an empty type cell), 1 user,
    // 2 group.
    enum MemberType : int { kNoType = 0, kUser = 1, kGroup = 2 };

    trelGroupData() = default;
    ~trelGroupData() override;

    static bool IsValidMemberType(int type) { return type == kNoType || type == kUser || type == kGroup; }
    // "U" for 1, "G" for 2, empty for any other code.
    static trelString GetMemberTypeString(int type);

    // Removes every row of the name with the type; whether any went. False
    // for a type code that is not valid, and as soon as a removal fails.
    [[nodiscard]] static bool RemoveMember(trelFileData& table, trelStringView name, int type);
    // The old name's row takes the new name (its type cell is not looked
    // at); false when the new name is a member already (in any case) or the
    // old one is not.
    [[nodiscard]] static bool RenameMember(trelFileData& table, trelStringView oldName, trelStringView newName);
    // Whether any row names the member, whatever its type.
    static bool HasMember(const trelFileData& table, trelStringView name);
};
