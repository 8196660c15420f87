#include "datamgr/trelAccessManager.h"

#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "records/trelProjectAttributesData.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The text of a table file with the rows (no index column).
std::string TableText(const Rows& rows)
{
    std::string text =
        "#D" + std::to_string(rows.size()) + "\t" + std::to_string(rows.empty() ? 0 : rows[0].size()) + "\r\n";
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i)
            text += (i ? "\t" : "") + row[i];
        text += "\r\n";
    }
    return text;
}

trelString Wide(const std::string& text)
{
    return trelString(text.begin(), text.end());
}

// A vault with an installed object manager; tables are written as text.
class AccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"tvxrc\\groups")), 0u);
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"projects")), 0u);
        m_om = std::make_unique<trelObjectManager>();
        ASSERT_TRUE(trel_InstallObjectManager(m_om.get()));
    }
    void TearDown() override
    {
        trel_GetServerLog().Close();
        trel_UninstallObjectManager(m_om.get());
    }

    void Write(const std::string& relative, const Rows& rows)
    {
        ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(Wide(relative)), trel_TableFileBytes(TableText(rows))));
    }
    std::string Read(const std::string& relative) { return trel_ReadTestFile(m_vault.Sub(Wide(relative))); }
    void Users(const std::vector<std::string>& names)
    {
        Rows rows;
        for (const auto& name : names)
            rows.push_back({name, "pw"});
        Write("tvxrc\\users.trel", rows);
    }
    // Groups and their members ("U" or "G" rows).
    void Groups(const std::vector<std::pair<std::string, Rows>>& groups)
    {
        Rows list;
        for (const auto& [name, members] : groups) {
            list.push_back({name});
            if (!members.empty())
                Write("tvxrc\\groups\\" + name + ".trel", members);
        }
        Write("tvxrc\\groups.trel", list);
    }
    // A project with its restriction flag and access tables.
    void Project(const std::string& name, int restricted, const Rows& read, const Rows& write)
    {
        const trelString tables = m_vault.Sub(u"projects\\" + Wide(name) + u"\\tvxrc");
        ASSERT_EQ(trelFileSystem::CreateDirectories(tables), 0u);
        trelProjectAttributesData attributes;
        attributes.SetFilePath(tables + u"\\attributes.trel");
        attributes.ResetRows();
        attributes.SetDescription(Wide(name));
        attributes.SetCellInt(2, 0, restricted);
        attributes.SetIndexColumn(trelProjectAttributesData::kCurrentLayout);
        ASSERT_TRUE(attributes.Flush());
        if (!read.empty())
            Write("projects\\" + name + "\\tvxrc\\access_read.trel", read);
        if (!write.empty())
            Write("projects\\" + name + "\\tvxrc\\access_write.trel", write);
    }
    void Start()
    {
        ASSERT_TRUE(m_om->InitProjects());
        m_om->GetUserManager()->Init();
        m_om->InitAccessManager();
    }
    int Access(const std::string& project, const std::string& user)
    {
        return m_om->GetProjectAccessPermissions(Wide(project), Wide(user));
    }

    trelTempVault m_vault;
    std::unique_ptr<trelObjectManager> m_om;
};

TEST_F(AccessTest, DecisionsFromRowsAndGroups)
{
    Users({"allowboth", "readonly", "denied", "twogroups", "readwrite1", "readwrite2", "writedenied", "grandchild",
           "deferred1", "deferred2", "same", "badkind", "late", "nobody", "Mixed", "emptycell"});
    Groups({
        {"Allowing", {{"denied", "U"}, {"writedenied", "G"}, {"writedenied", "U"}}},
        {"WriteOnly", {{"twogroups", "U"}}},
        {"ReadDeny", {{"twogroups", "U"}}},
        {"ReadAllow", {{"readwrite1", "U"}, {"readwrite2", "U"}}},
        {"WriteAllow", {{"readwrite2", "U"}, {"readwrite1", "U"}}},
        {"Silent", {{"grandchild", "U"}}},
        {"Parent", {{"Silent", "G"}, {"Quiet1", "g"}}},
        {"Quiet1", {{"deferred1", "U"}, {"deferred2", "U"}}},
        {"Quiet2", {{"deferred2", "U"}, {"deferred1", "u"}}},
        {"ReadParent", {{"Quiet2", "G"}}},
        {"same", {}},
        {"Kinds", {{"badkind", "X"}, {"badkind", "U"}}},
        {"EmptyCell", {{"emptycell", "U"}}},
    });
    Project("Proj", 1,
            {{"allowboth", "U", "+"},
             {"readonly", "U", "+"},
             {"denied", "U", "-"},
             {"Allowing", "G", "+"},
             {"ReadDeny", "G", "-"},
             {"ReadAllow", "G", "+"},
             {"EmptyCell", "G", ""},
             {"Parent", "G", "+"},
             {"ReadParent", "G", "+"},
             {"SAME", "G", "+"},
             {"Kinds", "G", "+"},
             {"mixed", "U", "+"},
             {"MIXED", "U", "-"},
             {"late", "U", "+"}},
            {{"allowboth", "U", "+"},
             {"denied", "U", "+"},
             {"writedenied", "U", "-"},
             {"Allowing", "G", "+"},
             {"WriteOnly", "G", "+"},
             {"WriteAllow", "G", "+"},
             {"Parent", "G", "+"},
             {"same", "U", "+"},
             {"Kinds", "G", "+"}});
    Project("Open", 0, {}, {});
    Start();

    struct Case {
        const char* project;
        const char* user;
        int expected;
    } cases[] = {
        {"Open", "nobody", 4},                                   // not restricted: everybody, known or not
        {"Open", "stranger", 4},       {"Proj", "allowboth", 1}, // own rows allow in both tables
        {"PROJ", "ALLOWBOTH", 1},      {"Proj", "readonly", 2},  // allow in the read table only
        {"Proj", "denied", 3},                                   // own read deny beats the group's allow
        {"Proj", "twogroups", 3},                                // a group's deny beats another's write allow
        {"Proj", "readwrite1", 1},                               // read allow from one group, write from another
        {"Proj", "readwrite2", 1},                               // the same, groups met in the other order
        {"Proj", "writedenied", 2},                              // own write deny caps the group's read-write
        {"Proj", "grandchild", 1},                               // a group without rows passes on to its parent
        {"Proj", "deferred1", 1},                                // two deferred groups giving 1 and 2
        {"Proj", "deferred2", 1},      {"Proj", "same", 1},      // a user and a group of that name share the rows
        {"Proj", "badkind", 1},                                  // the row with kind X is skipped, the U row counts
        {"Proj", "mixed", 2},                                    // the first of two rows of one name counts...
        {"Proj", "late", 3},                                     // ...and rows after the repeated name are not indexed
        {"Proj", "emptycell", 3},                                // an empty access cell is repaired to a deny
        {"Proj", "nobody", 3},                                   // no rows, no groups
        {"Proj", "stranger", 3},                                 // not a user
        {"", "allowboth", 3},                                    // no project
        {"Elsewhere", "allowboth", 4},                           // no attributes table says it is restricted
        {"..", "allowboth", 3},                                  // a name that cannot be a project
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.project) + " / " + c.user);
        EXPECT_EQ(Access(c.project, c.user), c.expected);
    }
    // The empty access cell was repaired to "-" when the table was read.
    EXPECT_NE(
        Read("projects\\Proj\\tvxrc\\access_read.trel").find(trel_TableFileBytes("EmptyCell\tG\t-\r\n").substr(2)),
        std::string::npos);
}

TEST_F(AccessTest, TwoColumnTableGainsTheAccessColumn)
{
    Users({"bob"});
    Project("Proj", 1, {{"bob", "U"}}, {{"bob", "U", "-"}, {"carl", "U", "x"}});
    Start();
    EXPECT_EQ(Read("projects\\Proj\\tvxrc\\access_read.trel"), trel_TableFileBytes("#D1\t3\r\nbob\tU\t+\r\n"));
    EXPECT_EQ(Read("projects\\Proj\\tvxrc\\access_write.trel"),
              trel_TableFileBytes("#D2\t3\r\nbob\tU\t-\r\ncarl\tU\t-\r\n"));
    EXPECT_EQ(Access("Proj", "bob"), 2);
}

TEST_F(AccessTest, AttributesWithoutTheFlagRowMeanUnrestricted)
{
    Users({"bob"});
    Project("Proj", 1, {}, {});
    Start();
    EXPECT_EQ(Access("Proj", "bob"), 3);
    Write("projects\\Proj\\tvxrc\\attributes.trel", {{"Proj"}, {""}});
    m_om->GetDataCacheManager()->Clear();
    EXPECT_EQ(Access("Proj", "bob"), 4);
    EXPECT_EQ(Access("Proj", "not a user"), 4);
}

TEST_F(AccessTest, MembershipCyclesEnd)
{
    Users({"one", "two", "three", "loner", "boss", "helper"});
    Groups({
        {"Self", {{"Self", "G"}, {"one", "U"}, {"loner", "U"}}},
        {"PairA", {{"PairB", "G"}, {"two", "U"}}},
        {"PairB", {{"PairA", "G"}}},
        {"Ring1", {{"Ring2", "G"}, {"three", "U"}}},
        {"Ring2", {{"Ring3", "G"}}},
        {"Ring3", {{"Ring1", "G"}}},
        {"Bosses", {{"Bosses", "G"}, {"boss", "U"}, {"Helpers", "G"}}},
        {"Helpers", {{"Bosses", "G"}, {"helper", "U"}}},
    });
    Write("tvxrc\\admin.trel", {{"Bosses", "G", "+"}});
    // Self and PairA give nothing; the rings reach a read allow.
    Project("Proj", 1, {{"Ring3", "G", "+"}}, {{"nobody", "U", "+"}});
    Start();
    EXPECT_EQ(Access("Proj", "one"), 3);
    EXPECT_EQ(Access("Proj", "two"), 3);
    EXPECT_EQ(Access("Proj", "three"), 2);
    EXPECT_EQ(Access("Proj", "loner"), 3);
    EXPECT_TRUE(m_om->IsAdmin(u"boss"));
    EXPECT_TRUE(m_om->IsAdmin(u"HELPER"));
    EXPECT_FALSE(m_om->IsAdmin(u"one"));
}

TEST_F(AccessTest, AdministratorsAndTheSettingForAllProjects)
{
    Users({"root", "bob", "Leads"});
    Groups({{"Leads", {{"bob", "U"}}}, {"Staff", {{"bob", "U"}}}});
    Write("tvxrc\\admin.trel", {{"root", "U", "+"}, {"ghost", "U", "+"}, {"Staff", "G", "+"}});
    Project("Proj", 1, {}, {});
    Start();
    EXPECT_TRUE(m_om->IsAdmin(u"ROOT"));
    EXPECT_TRUE(m_om->IsAdmin(u"bob"));
    EXPECT_FALSE(m_om->IsAdmin(u"ghost"));
    EXPECT_EQ(m_om->GetUserOrGroup(u"leads"), 1); // a user wins over a group
    EXPECT_EQ(m_om->GetUserOrGroup(u"staff"), 2);
    EXPECT_EQ(Access("Proj", "root"), 3);

    Write("tvxrc\\globals.trel", {{"ADMINS_RW_ALL_PROJECTS", "1"}});
    ASSERT_TRUE(m_om->InitGlobalSettings());
    EXPECT_EQ(Access("Proj", "root"), 1);
    EXPECT_EQ(Access("Proj", "bob"), 1);
    EXPECT_EQ(Access("Proj", "carl"), 3);
}

TEST_F(AccessTest, GroupFileMissingFromTheListBecomesAGroup)
{
    Users({"bob"});
    Groups({{"Listed", {}}});
    Write("tvxrc\\groups\\Unlisted.trel", {{"bob", "U"}});
    Project("Proj", 1, {{"unlisted", "G", "+"}}, {});
    Start();
    EXPECT_EQ(Access("Proj", "bob"), 2);
    EXPECT_EQ(m_om->GetUserOrGroup(u"unlisted"), 2);
    trelStringArray groups;
    m_om->GetGroups(groups);
    EXPECT_EQ(groups, (trelStringArray{u"Listed", u"Unlisted"}));
}

// Eight threads ask while one thread rebuilds between two known sets of
// rights: every answer is one that a whole set gives, never a mix of the
// administrators of one set with the project rights of the other.
TEST_F(AccessTest, QueriesDuringRebuildsSeeOneWholeSet)
{
    Users({"u1", "u3", "root"});
    Project("P1", 1, {}, {});
    Write("tvxrc\\globals.trel", {{"ADMINS_RW_ALL_PROJECTS", "1"}});
    ASSERT_TRUE(m_om->InitGlobalSettings());
    Start();

    auto table = [](const Rows& rows) {
        auto t = std::make_unique<trelFileData>();
        for (const auto& row : rows) {
            trelStringArray cells;
            for (const auto& cell : row)
                cells.push_back(Wide(cell));
            EXPECT_TRUE(t->AddRowFromArray(cells));
        }
        t->SetIndex(0);
        return t;
    };
    // Set A: u1 read-write in P1, root the administrator (so read-write).
    // Set B: root read only in P1, u3 the administrator (so read-write).
    auto readA = table({{"u1", "U", "+"}}), writeA = table({{"u1", "U", "+"}});
    auto readB = table({{"root", "U", "+"}}), writeB = table({});
    auto adminA = table({{"root", "U", "+"}}), adminB = table({{"u3", "U", "+"}});
    const trelStringArray users{u"u1", u"u3", u"root"};
    const trelAccessManager::KindLookup kinds = [](trelStringView) { return 1; };
    const trelAccessManager::TableMap none;
    const trelAccessManager::TableMap readsA{{u"p1", readA.get()}}, writesA{{u"p1", writeA.get()}};
    const trelAccessManager::TableMap readsB{{u"p1", readB.get()}}, writesB{{u"p1", writeB.get()}};
    trelAccessManager& access = *m_om->GetAccessManager();
    access.Rebuild(none, readsA, writesA, adminA.get(), users, kinds);

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                // A: 1, B: 2; administrators of B with the rights of A: 3.
                const int root = m_om->GetProjectAccessPermissions(u"P1", u"root");
                // A: 1, B: 3.
                const int u1 = m_om->GetProjectAccessPermissions(u"p1", u"U1");
                // A: 3, B: 1.
                const int u3 = m_om->GetProjectAccessPermissions(u"P1", u"u3");
                (void)m_om->IsAdmin(u"root");
                if ((root != 1 && root != 2) || (u1 != 1 && u1 != 3) || (u3 != 1 && u3 != 3))
                    ++bad;
            }
        });
    for (int i = 0; i < 100; ++i) {
        if (i % 2)
            access.Rebuild(none, readsA, writesA, adminA.get(), users, kinds);
        else
            access.Rebuild(none, readsB, writesB, adminB.get(), users, kinds);
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(access.GetProjectAccessPermissions(u"P1", u"root"), 1);
    EXPECT_TRUE(access.IsAdmin(u"root"));
    EXPECT_FALSE(access.IsAdmin(u"u3"));
}

} // namespace
