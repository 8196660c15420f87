#pragma once
// What each user may do in each project, and who the administrators are.
//
// Decision codes of GetProjectAccessPermissions: 1 read and write, 2 read
// only, 3 no access, 4 the project does not restrict access.
//
// Everything is worked out when the rights are rebuilt, for every project
// and every user, from the projects' "access_read.trel" and
// "access_write.trel" (name, kind, "+" allow / "-" deny), the group member
// tables ("groups\<group>.trel": member name, "U" user or "G" group) and
// "admin.trel" (column 0: a user or a group whose users are
// administrators). A user's own rows decide first; then the nearest groups
// that have rows, a deny among them beating any allow and read-write beating
// read-only; groups without rows pass the question on to their own groups;
// a write deny on the user alone caps inherited read-write at read only.
// Membership cycles end: a group already on the path being resolved gives no
// decision, and the administrator build expands each group once.
//
// A rebuild reads the access tables anew and may rewrite them (a two-column
// table gains the access column "+", an access cell that is neither "+" nor
// "-" becomes "-").
//
// Thread-safety: safe from any thread. A rebuild builds its maps aside and
// publishes them with the administrator set in one step under m_lock; a
// query takes the published snapshot under the same lock and reads it
// without any lock, so it sees the old rights or the new, never a mix. No
// other lock is taken while m_lock is held.
#include "platform/trelPlainMutex.h"
#include "platform/trelString.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class trelFileData;

class trelAccessManager {
public:
    enum : int { kReadWrite = 1, kReadOnly = 2, kNoAccess = 3, kUnrestricted = 4 };

    // Lower-cased name -> table (a group's member table, a project's access
    // table); a null table stands for one that could not be had. The caller
    // owns the tables; the access tables' key index on column 0 is built.
    using TableMap = std::map<trelString, trelFileData*>;
    // 0 neither, 1 user, 2 group.
    using KindLookup = std::function<int(trelStringView name)>;

    trelAccessManager();
    virtual ~trelAccessManager();
    trelAccessManager(const trelAccessManager&) = delete;
    trelAccessManager& operator=(const trelAccessManager&) = delete;

    // Builds the project rights for the users and the administrator set, and
    // publishes both at once. When the two project maps differ in size the
    // previous project rights stay; without an admin table the previous
    // administrators stay. 0.
    int Rebuild(const TableMap& groups, const TableMap& reads, const TableMap& writes, trelFileData* adminData,
                const trelStringArray& userNames, const KindLookup& kindOf);
    // The project rights alone, for the users of the installed object
    // manager. 0.
    int Init(const TableMap& groups, const TableMap& reads, const TableMap& writes);
    // The administrator set alone, by the installed object manager's kinds.
    void InitAdmins(trelFileData* adminData, const TableMap& groups);

    int GetProjectAccessPermissions(trelStringView project, trelStringView user);
    bool IsAdmin(trelStringView name);

private:
    // Per project, one byte per user (by the user's index): 0 nothing,
    // 1 "w", 2 "r".
    struct ProjectRights {
        std::unordered_map<trelString, int> userIndex;
        std::unordered_map<trelString, std::vector<uint8_t>> projects;
    };
    using AdminSet = std::unordered_set<trelString>;
    struct Snapshot {
        std::shared_ptr<const ProjectRights> rights;
        std::shared_ptr<const AdminSet> admins;
    };

    // Null when the read and write maps differ in size (logged).
    static std::shared_ptr<const ProjectRights> BuildRights(const TableMap& groups, const TableMap& reads,
                                                            const TableMap& writes, const trelStringArray& userNames);
    // Null when there is no admin table (logged).
    static std::shared_ptr<const AdminSet> BuildAdmins(trelFileData* adminData, const TableMap& groups,
                                                       const KindLookup& kindOf);
    // Repairs a project access table in memory and writes it when it
    // changed.
    static void FixProjectAccessData(trelFileData* table);

    std::shared_ptr<const Snapshot> Current() const;
    // Null parts keep what is published.
    void Publish(std::shared_ptr<const ProjectRights> rights, std::shared_ptr<const AdminSet> admins);

    mutable trelPlainMutex m_lock;
    std::shared_ptr<const Snapshot> m_pSnapshot TREL_GUARDED_BY(m_lock); // never null
};
