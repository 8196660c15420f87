#include "datamgr/trelAccessManager.h"

#include "datamgr/trelAccessData.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "platform/trelCaseFold.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <utility>

namespace {

// The membership of every user and group: one node per user and per group
// (a user and a group of the same name are two nodes), each with the groups
// it belongs to directly, in the order met.
struct Membership {
    struct Node {
        trelString name; // lower case, without tag
        std::vector<int> groups;
    };
    std::vector<Node> nodes;
    // Nodes below userCount are the users in the order given, and group nodes follow, so a user's
    // node index is also its slot in each project's decision vector.
    int userCount = 0;
    std::unordered_map<trelString, int> byKey; // "(u)" or "(g)" + lower-cased name
    // Set once all edges are in; ProjectResolver caches results only while this stays true.
    bool acyclic = true;

    int Find(const trelString& key) const
    {
        auto found = byKey.find(key);
        return found == byKey.end() ? -1 : found->second;
    }
    // A key already present is ignored, so user names that fold to the same text share the first
    // node and keep its name.
    void Add(trelString key, trelString name)
    {
        if (byKey.emplace(std::move(key), static_cast<int>(nodes.size())).second)
            nodes.push_back(Node{std::move(name), {}});
    }
};

// Three-state depth-first search along member-to-group edges; reaching a node still on the current
// path closes a cycle. Example: with G1 in G2 and G2 in G1, the walk from G1 reaches G2, then G1
// again while it is on the path.
bool HasCycle(const Membership& m)
{
    enum : uint8_t { kNew, kOnPath, kDone };
    std::vector<uint8_t> state(m.nodes.size(), kNew);
    // Iterative depth-first walk: (node, next parent to visit).
    std::vector<std::pair<int, size_t>> stack;
    for (size_t start = 0; start < m.nodes.size(); ++start) {
        if (state[start] != kNew)
            continue;
        stack.emplace_back(static_cast<int>(start), 0);
        state[start] = kOnPath;
        while (!stack.empty()) {
            // The reference binds the top entry so next++ advances it in place; it is taken again
            // on each pass because emplace_back may move the stack's storage.
            auto& [node, next] = stack.back();
            if (next < m.nodes[node].groups.size()) {
                const int parent = m.nodes[node].groups[next++];
                if (state[parent] == kOnPath)
                    return true;
                if (state[parent] == kNew) {
                    state[parent] = kOnPath;
                    stack.emplace_back(parent, 0);
                }
            } else {
                state[node] = kDone;
                stack.pop_back();
            }
        }
    }
    return false;
}

Membership BuildMembership(const trelAccessManager::TableMap& groups, const trelStringArray& userNames)
{
    Membership m;
    for (const trelString& user : userNames) {
        trelString name = trel_FoldCase(user);
        m.Add(u"(u)" + name, name);
    }
    m.userCount = static_cast<int>(m.nodes.size());
    // Every group node exists before any row is read, so a row may name a group met later in the
    // map. Group keys are used as given while member names are folded, so a group is found as a
    // member only if its map key is already lower case.
    for (const auto& [group, table] : groups)
        m.Add(u"(g)" + group, group);
    for (const auto& [group, table] : groups) {
        // A group with no table keeps its node but gives no members.
        if (!table)
            continue;
        const int groupNode = m.Find(u"(g)" + group);
        for (int row = 0; row < table->GetRowCount(); ++row) {
            const trelString member = table->GetCellString(row, 0);
            const trelString kind = table->GetCellString(row, 1);
            trelString key;
            // Kind is compared without regard to case; a row of any other kind, or one naming an
            // unknown user or group, is logged and skipped.
            if (trel_EqualsNoCase(kind, u"U")) {
                key = u"(u)" + trel_FoldCase(member);
            } else if (trel_EqualsNoCase(kind, u"G")) {
                key = u"(g)" + trel_FoldCase(member);
            } else {
                trel_LogMessage(TREL_LOG_ERRORX,
                                u"trelAccessManager::ParseGroupData() -- Error in file %s (Group: %s). Row %d has "
                                u"invalid TYPE: %s",
                                table->GetFilePath(), group, row, kind);
                continue;
            }
            const int node = m.Find(key);
            if (node < 0) {
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelAccessManager::ParseGroupData() -- Unable to find group or user in available "
                                u"map. Element was %s of type: %s. The tagged name is: %s. Original filename: %s",
                                member, kind, key, table->GetFilePath());
                continue;
            }
            std::vector<int>& memberOf = m.nodes[node].groups;
            // Repeated rows for one member add the group once, so parent lists hold no duplicates.
            bool listed = false;
            for (int g : memberOf)
                listed = listed || g == groupNode;
            if (!listed)
                memberOf.push_back(groupNode);
        }
    }
    m.acyclic = !HasCycle(m);
    return m;
}

// The decisions of one project.
class ProjectResolver {
public:
    // Keeps references to the membership and both tables, which must outlive the resolver; every
    // cache starts unknown and is sized to all nodes.
    ProjectResolver(const Membership& m, const trelFileData& read, const trelFileData& write)
        : m_m(m), m_read(read), m_write(write), m_direct(m.nodes.size(), kUnknown), m_memo(m.nodes.size(), kUnknown),
          m_onPath(m.nodes.size(), false)
    {
    }

    // 0 no decision, 1 read-write, 2 read only, 3 none.
    int Resolve(int node)
    {
        // With a cycle, a node's answer depends on the path that reached it, because groups on the
        // path are skipped; so results are cached only for acyclic graphs.
        if (m_m.acyclic && m_memo[node] != kUnknown)
            return m_memo[node];
        m_onPath[node] = true;
        const int result = ResolveOnPath(node);
        m_onPath[node] = false;
        if (m_m.acyclic)
            m_memo[node] = static_cast<int8_t>(result);
        return result;
    }

private:
    static constexpr int8_t kUnknown = -1;

    // The decision of the name's own rows: 0 none, 1 read-write, 2 read
    // only, 3 none at all, 9 write denied with read open.
    int Direct(int node)
    {
        // Each node's two table lookups run once per resolver, that is once per project.
        if (m_direct[node] == kUnknown) {
            const trelString& name = m_m.nodes[node].name;
            const trelAccessData::Entry r = trelAccessData::UserInDataFile(m_read, name);
            const trelAccessData::Entry w = trelAccessData::UserInDataFile(m_write, name);
            int d = 0;
            // Worked cases: read - gives 3 whatever write says. Read + gives 1 with write + and 2
            // otherwise. With no read row, write - gives 9, write + gives 1, and no write row
            // gives 0.
            if (r == trelAccessData::kDeny)
                d = 3;
            else if (r == trelAccessData::kAllow)
                d = w == trelAccessData::kAllow ? 1 : 2;
            else
                d = w == trelAccessData::kDeny ? 9 : (w == trelAccessData::kAllow ? 1 : 0);
            m_direct[node] = static_cast<int8_t>(d);
        }
        return m_direct[node];
    }

    // A group's read-write becomes read only when the member's own write is denied. Read only
    // never lowers a read-write already found, so one read-write group outweighs any number of
    // read-only ones.
    static void Combine(int found, bool writeDenied, int& result)
    {
        if (found == 1)
            result = writeDenied ? 2 : 1;
        else if (found == 2 && result != 1)
            result = 2;
    }

    int ResolveOnPath(int node)
    {
        // The node's own rows decide first; only 0 and 9 fall through to its groups.
        const int d = Direct(node);
        if (d == 1 || d == 2 || d == 3)
            return d;
        const bool writeDenied = d == 9;
        int result = 0;
        std::vector<int> deferred;
        // First pass covers direct groups only. A deny in any of them returns 3 at once, even
        // after another group allowed. Groups without a decision of their own wait for the second
        // pass.
        for (int group : m_m.nodes[node].groups) {
            const int e = Direct(group);
            if (e == 3)
                return 3;
            if (e == 1 || e == 2)
                Combine(e, writeDenied, result);
            else
                deferred.push_back(group);
        }
        // A decision from a direct group ends the search, so nearer groups outrank those further
        // up.
        if (result == 1 || result == 2)
            return result;
        // The second pass recurses into undecided groups in order. A deny from any of them returns
        // 3; otherwise their answers combine as in the first pass.
        for (int group : deferred) {
            if (m_onPath[group])
                continue; // a membership cycle: no decision from here
            const int r = Resolve(group);
            if (r == 3)
                return 3;
            Combine(r, writeDenied, result);
        }
        return result;
    }

    const Membership& m_m;
    const trelFileData& m_read;
    const trelFileData& m_write;
    std::vector<int8_t> m_direct;
    std::vector<int8_t> m_memo;
    std::vector<bool> m_onPath;
};

} // namespace

// Starts with empty rights and admin sets, so Current never yields null parts; before any build,
// queries find no project and no admin.
trelAccessManager::trelAccessManager()
    : m_pSnapshot(std::make_shared<const Snapshot>(
          Snapshot{std::make_shared<const ProjectRights>(), std::make_shared<const AdminSet>()}))
{
}

trelAccessManager::~trelAccessManager() = default;

void trelAccessManager::FixProjectAccessData(trelFileData* table)
{
    if (!table) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAccessManager::FixProjectAccessData() -- A null trelFileData ptr parameter was passed.");
        return;
    }
    // An empty table is left as it is, whatever its column count.
    if (table->GetRowCount() == 0)
        return;
    // A two-column table gains a third column with + on every row and is flushed. If the flush
    // fails, the in-memory table is still fixed for this build.
    if (table->GetColCount() == 2) {
        table->AddCol();
        for (int row = 0; row < table->GetRowCount(); ++row)
            table->SetCell(row, 2, u"+");
        if (!table->Flush())
            trel_LogMessage(TREL_LOG_ERRORA, u"trelAccessManager::FixProjectAccessData() -- Unable to write %s.",
                            table->GetFilePath());
        trel_LogMessage(
            TREL_LOG_DETAIL,
            u"trelAccessManager::FixProjectAccessData() -- Data file: %s updated from two columns to three.",
            table->GetFilePath());
        return;
    }
    if (table->GetColCount() < 2) {
        trel_LogMessage(TREL_LOG_ERRORB, u"trelAccessManager::FixProjectAccessData() -- Other error.");
        return;
    }
    // With three or more columns, any access cell other than exactly + or -, an empty one
    // included, becomes -. The file is written only if a cell changed.
    bool changed = false;
    for (int row = 0; row < table->GetRowCount(); ++row) {
        const trelString access = table->GetCellString(row, 2);
        if (access != u"+" && access != u"-") {
            table->SetCell(row, 2, u"-");
            changed = true;
        }
    }
    if (changed && !table->Flush())
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAccessManager::FixProjectAccessData() -- Unable to write %s.",
                        table->GetFilePath());
}

std::shared_ptr<const trelAccessManager::ProjectRights> trelAccessManager::BuildRights(const TableMap& groups,
                                                                                       const TableMap& reads,
                                                                                       const TableMap& writes,
                                                                                       const trelStringArray& userNames)
{
    // Read and write tables pair by project; differing counts abandon the whole build, and the
    // nullptr tells Publish to keep the current rights.
    if (reads.size() != writes.size()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAccessManager::InitAccess() -- Data file count inconsistent. Number of read files: %d. "
                        u"Number of write files: %d",
                        static_cast<int>(reads.size()), static_cast<int>(writes.size()));
        return nullptr;
    }
    const Membership membership = BuildMembership(groups, userNames);
    auto rights = std::make_shared<ProjectRights>();
    for (int user = 0; user < membership.userCount; ++user)
        rights->userIndex.emplace(membership.nodes[user].name, user);

    for (const auto& [project, read] : reads) {
        auto write = writes.find(project);
        if (write == writes.end()) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelAccessManager::InitAccess() -- Unable to find access_write.trel for project %s",
                            project);
            continue;
        }
        // Both tables are repaired before the null check; FixProjectAccessData logs a null table
        // and returns.
        FixProjectAccessData(read);
        FixProjectAccessData(write->second);
        if (!read || !write->second) {
            trel_LogMessage(TREL_LOG_ERRORX,
                            u"trelAccessManager::ResolveAccessForProject() -- Cannot proceed due to NULL data file "
                            u"condition");
            continue;
        }
        // UserInDataFile needs the key index on column 0, built here for both tables.
        read->SetIndex(0);
        write->second->SetIndex(0);
        ProjectResolver resolver(membership, *read, *write->second);
        std::vector<uint8_t> decisions(membership.userCount, 0);
        for (int user = 0; user < membership.userCount; ++user) {
            const int result = resolver.Resolve(user);
            // Only 1 and 2 are stored; results 0 and 3 leave the slot at 0, which queries read as
            // no access.
            if (result == 1 || result == 2)
                decisions[user] = static_cast<uint8_t>(result);
        }
        rights->projects[project] = std::move(decisions);
    }
    return rights;
}

std::shared_ptr<const trelAccessManager::AdminSet>
trelAccessManager::BuildAdmins(trelFileData* adminData, const TableMap& groups, const KindLookup& kindOf)
{
    if (!adminData) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAccessManager::InitAdmins() -- i_pAdminData was NULL!");
        return nullptr;
    }
    // kindOf answers 1 for a user and 2 for a group; any other value means neither. With no
    // kindOf, every name is logged as neither.
    auto admins = std::make_shared<AdminSet>();
    std::unordered_set<trelString> expanded;
    auto notUserOrGroup = [](const trelString& name) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAccessManager() -- %s is not a group or user. Denying admin rights.",
                        name);
    };
    // A group row naming another group expands that group too. The expanded set lets each group
    // run once, so cycles and shared subgroups end.
    std::function<void(const trelString&)> addGroup = [&](const trelString& groupName) {
        const trelString group = trel_FoldCase(groupName);
        if (!expanded.insert(group).second)
            return; // expanded already: every group once, so cycles end
        // The map is searched with the folded name, so its keys must be lower case to match.
        auto found = groups.find(group);
        if (found == groups.end()) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelAccessManager::AddAdminGroup() -- Could not find group info: %s",
                            group);
            return;
        }
        if (!found->second)
            return;
        const trelFileData& members = *found->second;
        for (int row = 0; row < members.GetRowCount(); ++row) {
            const trelString name = trel_FoldCase(members.GetCellString(row, 0));
            const int kind = kindOf ? kindOf(name) : 0;
            if (kind == 1)
                admins->insert(name);
            else if (kind == 2)
                addGroup(name);
            else
                notUserOrGroup(name);
        }
    };
    for (int row = 0; row < adminData->GetRowCount(); ++row) {
        const trelString name = trel_FoldCase(adminData->GetCellString(row, 0));
        const int kind = kindOf ? kindOf(name) : 0;
        if (kind == 1)
            admins->insert(name);
        else if (kind == 2)
            addGroup(name);
        else
            notUserOrGroup(name);
    }
    return admins;
}

int trelAccessManager::Rebuild(const TableMap& groups, const TableMap& reads, const TableMap& writes,
                               trelFileData* adminData, const trelStringArray& userNames, const KindLookup& kindOf)
{
    // Both parts are built before publishing, so the snapshot changes once. A nullptr part after
    // an error keeps its previous value, and 0 is returned even then.
    std::shared_ptr<const ProjectRights> rights = BuildRights(groups, reads, writes, userNames);
    std::shared_ptr<const AdminSet> admins = BuildAdmins(adminData, groups, kindOf);
    Publish(std::move(rights), std::move(admins));
    return 0;
}

int trelAccessManager::Init(const TableMap& groups, const TableMap& reads, const TableMap& writes)
{
    trelStringArray users;
    // Without an object manager the user list stays empty, so every project gets an empty decision
    // vector.
    if (trelObjectManager* om = trel_GetObjectManager())
        (void)om->GetUserManager()->GetUserNames(users); // the names it gave are used
    // A nullptr admin set leaves the published admins unchanged.
    Publish(BuildRights(groups, reads, writes, users), nullptr);
    return 0;
}

void trelAccessManager::InitAdmins(trelFileData* adminData, const TableMap& groups)
{
    trelObjectManager* om = trel_GetObjectManager();
    // Names are resolved through the object manager at call time; without one, every name counts
    // as neither and each admin row is logged.
    KindLookup kindOf = [om](trelStringView name) { return om ? om->GetUserOrGroup(name) : 0; };
    Publish(nullptr, BuildAdmins(adminData, groups, kindOf));
}

std::shared_ptr<const trelAccessManager::Snapshot> trelAccessManager::Current() const
{
    // Only the pointer copy happens under the lock; the caller's copy keeps that snapshot alive
    // through any later Publish.
    trelPlainLock lock(m_lock);
    return m_pSnapshot;
}

void trelAccessManager::Publish(std::shared_ptr<const ProjectRights> rights, std::shared_ptr<const AdminSet> admins)
{
    std::shared_ptr<const Snapshot> old;
    {
        trelPlainLock lock(m_lock);
        // Copy-on-write: the new snapshot starts from the current parts and swaps in only those
        // given, so Init and InitAdmins each update their own half.
        auto next = std::make_shared<Snapshot>(*m_pSnapshot);
        if (rights)
            next->rights = std::move(rights);
        if (admins)
            next->admins = std::move(admins);
        old = std::move(m_pSnapshot);
        m_pSnapshot = std::move(next);
    }
    // The replaced maps go here, outside the lock, unless a query still
    // holds them.
}

int trelAccessManager::GetProjectAccessPermissions(trelStringView project, trelStringView user)
{
    const trelString projectKey = trel_FoldCase(project);
    if (projectKey.empty())
        return kNoAccess;
    trelObjectManager* om = trel_GetObjectManager();
    if (om) {
        std::unique_ptr<trelFileData> attributes(om->GetProjectObject(project, u"attributes.trel"));
        // Row 2, column 0 of the project's attributes table set to 0 grants unrestricted access
        // before any user check; the unique_ptr deletes that table when the block ends.
        if (attributes && attributes->GetCellInt(2, 0) == 0)
            return kUnrestricted;
    }
    const trelString userKey = trel_FoldCase(user);
    // One snapshot serves the whole query, so a concurrent Publish cannot mix old admins with new
    // rights.
    const std::shared_ptr<const Snapshot> snapshot = Current();
    // Admins get read-write on every project only when the object manager's setting allows it;
    // otherwise they fall through to their own decision.
    if (snapshot->admins->count(userKey) && om && om->AdminsHaveRWAccessAllProjects())
        return kReadWrite;
    const ProjectRights& rights = *snapshot->rights;
    auto found = rights.projects.find(projectKey);
    if (found == rights.projects.end()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelAccessManager::GetProjectAccessPermissions() -- Unable to find project %s in "
                        u"m_mapProjectToUsers",
                        project);
        return kNoAccess;
    }
    auto index = rights.userIndex.find(userKey);
    if (index == rights.userIndex.end())
        return kNoAccess;
    const uint8_t decision = found->second[index->second];
    return decision == 1 ? kReadWrite : decision == 2 ? kReadOnly : kNoAccess;
}

bool trelAccessManager::IsAdmin(trelStringView name)
{
    // Checks only the current admin set, without the object-manager setting that
    // GetProjectAccessPermissions also requires.
    return Current()->admins->count(trel_FoldCase(name)) != 0;
}
