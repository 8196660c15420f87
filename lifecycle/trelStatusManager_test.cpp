// The status manager over a small vault of users, groups and documents: the
// status table read and written, who may change a status, the access a
// status leaves, the rule hooks, the statuses a document may take, and the
// manager under concurrent readers and writers (the rules that change
// statuses are tested beside, in trelStatusManagerRules_test.cpp).
#include "lifecycle/trelStatusManager.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "datamgr/trelDataManager.h"
#include "lifecycle/trelStatusManagerTestVault.h"
#include "lifecycle/trelStatusRuleAccessControl.h"
#include "lifecycle/trelStatusRuleChangeFromSubsequentItem.h"
#include "lifecycle/trelStatusRuleChangeOtherRevsStatus.h"
#include "lifecycle/trelStatusRuleCheckInChangeStatus.h"
#include "lifecycle/trelStatusRuleCheckInRevRestriction.h"
#include "platform/trelTextConvert.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelResultParts.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelUserAdminVault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

// ---- the status table ----

TEST_F(StatusVault, TheExampleIsStoredInItsTableBytesAndLoadsBackAsItWas)
{
    trelStatusInfo info;
    MakeExample(info);
    EXPECT_EQ(Statuses().SetStatusInfo(&info).GetCode(), 0);
    EXPECT_EQ(trel_BytesToHex(trel_ReadTestFile(v.Root() + u"tvxrc\\status_defs.trel")),
              trel_BytesToHex(trel_HexToBytes("FF FE"
                                              "23 00 44 00 34 00 09 00 33 00 0D 00 0A 00" // #D4\t3
                                              "09 00 2D 00 31 00 09 00 32 00 31 00 31 00 30 00 30 00 31 00 0D 00 0A 00"
                                              "49 00 6E 00 20 00 57 00 6F 00 72 00 6B 00 09 00 30 00 09 00 0D 00 0A 00"
                                              "52 00 65 00 6C 00 65 00 61 00 73 00 65 00 64 00 09 00 31 00 09 00"
                                              "30 00 31 00 30 00 30 00 31 00 0D 00 0A 00"
                                              "52 00 65 00 6C 00 65 00 61 00 73 00 65 00 64 00 09 00 36 00 09 00"
                                              "30 00 0D 00 0A 00")));
    EXPECT_EQ(Statuses().GetDefaultStatus(), u"In Work");
    trelCustPropDefsInfo properties;
    ASSERT_EQ(v.Om().GetCustPropDefsManager()->GetCustPropInfo(&properties), 0);
    EXPECT_TRUE(properties.FindEntry(u"Status"));

    trelStatusManager fresh;
    EXPECT_FALSE(fresh.IsLoaded(false));
    EXPECT_TRUE(fresh.IsLoaded(true));
    trelStatusInfo loaded;
    ASSERT_TRUE(fresh.GetStatusInfo(&loaded).IsOK());
    EXPECT_TRUE(trel_FieldsEqual(info, loaded)) << trel_Utf16ToUtf8(trel_DumpFields(loaded));
    EXPECT_EQ(fresh.GetDefaultStatus(), u"In Work");
    EXPECT_EQ(fresh.GetStatusIndex(u"RELEASED"), 1);
    EXPECT_EQ(fresh.GetStatusIndex(u"Draft"), 0);
    bool allow[4] = {false, false, false, false};
    ASSERT_TRUE(fresh.GetCheckInRevRestriction(u"released", allow));
    EXPECT_TRUE(allow[0] && !allow[1] && !allow[2] && allow[3]);
    EXPECT_FALSE(fresh.GetCheckInRevRestriction(u"In Work", allow));
}

namespace {

struct LoadCase {
    const char* name;
    const char* table; // rows after the header line
    bool active;
    const char* order; // statuses joined by ','
    const char* rules; // per status in order: the rule types, joined by '/'
    bool owner, security, specific;
    const char* user;
};

void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusTableLoad : public StatusVault, public ::testing::WithParamInterface<LoadCase> {};

} // namespace

TEST_P(StatusTableLoad, RowsBecomeStatusesRulesAndSwitches)
{
    const LoadCase& c = GetParam();
    int rows = 0;
    for (const char* p = c.table; *p; ++p)
        rows += *p == '\n';
    ASSERT_TRUE(trel_WriteTestFile(v.Root() + u"tvxrc\\status_defs.trel",
                                   trel_TableFileBytes("#D" + std::to_string(rows) + "\t3\r\n" + c.table)));
    v.Om().GetDataCacheManager()->Clear();
    trelStatusManager manager;
    manager.Load();
    trelStatusInfo info;
    ASSERT_TRUE(manager.GetStatusInfo(&info).IsOK());
    EXPECT_EQ(info.m_bActive, c.active);
    std::string order, rules;
    for (const auto& item : info.GetItems()) {
        order += (order.empty() ? "" : ",") + trel_Utf16ToUtf8(item->GetValue());
        rules += rules.empty() && item == info.GetItems().front() ? "" : "/";
        for (const auto& rule : item->GetRules())
            rules += std::to_string(rule->GetType());
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(rules, c.rules);
    EXPECT_EQ(info.m_bOwnerChange, c.owner);
    EXPECT_EQ(info.m_bSecurityEnabled, c.security);
    EXPECT_EQ(info.m_bSpecificUserChange, c.specific);
    EXPECT_EQ(trel_Utf16ToUtf8(info.m_strSpecificUser), c.user);
    EXPECT_EQ(manager.GetDefaultStatus(), c.active && *c.order ? U(std::string(c.order).substr(0, 1)) : u"");
}

INSTANTIATE_TEST_SUITE_P(Tables, StatusTableLoad,
                         ::testing::Values(
                             // Rows of one status gather on it; positions follow first appearance.
                             LoadCase{"RulesGatherOnTheirStatus", "\t-1\t211000\r\nA\t0\t\r\nB\t0\t\r\nA\t4\t12,B\r\n",
                                      true, "A,B", "4/", true, false, false, ""},
                             // An inactive header's flag string is not read.
                             LoadCase{"InactiveHeaderKeepsTheDefaults", "\t-2\t200111bob\r\nA\t0\t\r\n", false, "A", "",
                                      true, false, false, ""},
                             LoadCase{"ActiveHeaderSetsTheSwitches", "\t-1\t201110bob\r\nA\t0\t\r\n", true, "A", "",
                                      false, true, true, "bob"},
                             // A rule string its rule refuses is dropped; the status stays.
                             LoadCase{"RefusedRuleStringIsDropped", "\t-1\t211000\r\nA\t1\t0100\r\nA\t6\t0\r\n", true,
                                      "A", "6", true, false, false, ""},
                             // A kind that names no rule adds the status only.
                             LoadCase{"UnknownKindAddsTheStatusOnly", "\t-1\t211000\r\nA\t8\tx\r\nB\t-3\t\r\n", true,
                                      "A,B", "/", true, false, false, ""},
                             LoadCase{"UnreadableFlagsKeepTheSwitches", "\t-1\tx1\r\nA\t0\t\r\n", true, "A", "", true,
                                      false, false, ""},
                             LoadCase{
                                 "NoHeaderRowIsInactive",
                                 "A\t0\t\r\n",
                                 false,
                                 "A",
                                 "",
                                 true,
                                 false,
                                 false,
                                 "",
                             }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusVault, RulesThatCannotBeStoredAreDroppedWith6AndTheirStatusStays)
{
    trelStatusInfo info;
    MakeExample(info);
    // A move to project without a project cannot be stored.
    trelStatusItem* archive = AddStatus(info, u"Archive");
    archive->AddRule(2);
    trelStatusItem* moved = AddStatus(info, u"Moved");
    moved->AddRule(2);
    AddRule<trelStatusRule>(moved, 3, u"");
    EXPECT_EQ(Statuses().SetStatusInfo(&info).GetCode(), 6);
    EXPECT_EQ(trel_ReadTestFile(v.Root() + u"tvxrc\\status_defs.trel"),
              trel_TableFileBytes("#D6\t3\r\n\t-1\t211001\r\nIn Work\t0\t\r\nReleased\t1\t01001\r\nReleased\t6\t0\r\n"
                                  "Archive\t0\t\r\nMoved\t3\t\r\n"));
    trelStatusManager fresh;
    fresh.Load();
    EXPECT_EQ(Dump(fresh), Dump(Statuses()));
}

TEST_F(StatusVault, ARefusedDefinitionChangesNeitherFilesNorMemory)
{
    trelStatusInfo info;
    MakeExample(info);
    Define(info);
    const std::string before = Dump(Statuses());
    const trelFolderSnapshot files = trelUserAdminVault::Files(v.Root());

    trelStatusInfo twice;
    MakeExample(twice);
    AddStatus(twice, u"RELEASED");
    EXPECT_EQ(Statuses().SetStatusInfo(&twice).GetCode(), 80);
    EXPECT_EQ(Statuses().SetStatusInfo(nullptr).GetCode(), 1);
    EXPECT_EQ(Dump(Statuses()), before);
    EXPECT_TRUE(trel_SameSnapshot(files, trelUserAdminVault::Files(v.Root())));
    EXPECT_TRUE(log.Contains("trelStatusManager::SetStatusInfo() --  (80)"));
}

TEST_F(StatusVault, AnInactiveDefinitionKeepsTheDefaultStatusAndLoadsWithDefaultSwitches)
{
    trelStatusInfo info;
    MakeExample(info);
    Define(info);
    trelStatusInfo off;
    MakeExample(off);
    off.m_bActive = false;
    off.m_bOwnerChange = false;
    off.m_bSpecificUserChange = true;
    off.m_strSpecificUser = u"bob";
    off.GetItems()[0]->SetValue(u"Draft");
    Define(off);
    EXPECT_FALSE(Statuses().IsActive());
    EXPECT_EQ(Statuses().GetDefaultStatus(), u"In Work");
    EXPECT_EQ(trel_ReadTestFile(v.Root() + u"tvxrc\\status_defs.trel").substr(0, 46),
              trel_TableFileBytes("#D4\t3\r\n\t-2\t201011bob\r\n"));

    trelStatusManager fresh;
    fresh.Load();
    trelStatusInfo loaded;
    ASSERT_TRUE(fresh.GetStatusInfo(&loaded).IsOK());
    EXPECT_FALSE(loaded.m_bActive);
    EXPECT_TRUE(loaded.m_bOwnerChange);
    EXPECT_FALSE(loaded.m_bSpecificUserChange);
    EXPECT_EQ(loaded.m_strSpecificUser, u"");
    EXPECT_EQ(fresh.GetDefaultStatus(), u"");
}

// The revision scheme is rebuilt from the statuses as the new definition
// has them, also while the caller holds the server lock (the admin handler
// does): the scheme reads the statuses after the manager let go of its lock.
TEST_F(StatusVault, TheSchemeIsRebuiltFromTheNewDefinition)
{
    ReadWriteLockInstance server(v.Om().GetServerLock());
    ASSERT_TRUE(server.AcquireWrite());
    const std::shared_ptr<trelRevManager> before = v.Om().GetRevManager();
    trelStatusInfo info;
    MakeExample(info);
    Define(info);
    EXPECT_NE(v.Om().GetRevManager(), before);
    const trelRevStatusView view = Statuses().GetRevStatusView();
    EXPECT_TRUE(view.managerExists);
    EXPECT_TRUE(view.active);
    EXPECT_EQ(view.defaultStatus, u"In Work");
    ASSERT_EQ(view.statuses.size(), 2u);
    EXPECT_EQ(view.statuses[0].name, u"In Work");
    EXPECT_FALSE(view.statuses[0].hasRestriction);
    const trelRevStatusRestriction* released = view.FindRestriction(u"RELEASED");
    ASSERT_TRUE(released);
    EXPECT_TRUE(released->allow[0] && !released->allow[1] && !released->allow[2] && released->allow[3]);
}

// ---- questions about statuses ----

TEST_F(StatusVault, RelativeStatusesStayWhereTheOrderHasNone)
{
    trelStatusManager empty;
    EXPECT_EQ(empty.GetRelativeStatus(u"Released", 1, u""), u"Released");
    EXPECT_EQ(empty.GetRelativeStatus(u"Released", 4, u""), u"Released");

    trelStatusInfo info;
    info.m_bActive = true;
    AddStatus(info, u"In Work");
    AddStatus(info, u"Released");
    AddStatus(info, u"Obsolete");
    Define(info);
    struct Case {
        const char16_t* status;
        int behavior;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"Released", 0, u"Released"}, {u"Released", 1, u"In Work"},  {u"In Work", 1, u"In Work"},
        {u"released", 2, u"Obsolete"}, {u"Obsolete", 2, u"Obsolete"}, {u"Nope", 2, u"Nope"},
        {u"Nope", 1, u"Nope"},         {u"Nope", 3, u"In Work"},      {u"In Work", 4, u"Obsolete"},
        {u"In Work", 5, u"Chosen"},    {u"Released", 9, u"Released"}, {u"Released", -1, u"Released"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Statuses().GetRelativeStatus(c.status, c.behavior, u"Chosen"), c.expected)
            << trel_Utf16ToUtf8(c.status) << " " << c.behavior;
}

TEST_F(StatusVault, ADocumentsStatusIsReadFromTheRevisionNamedOrElseTheLatest)
{
    SetRevisionStatus("a.sldprt", "A", "Released");
    SetRevisionStatus("a.sldprt", "B", "In Work");
    struct Case {
        const char16_t* document;
        const char16_t* revision;
        int32_t code;
        const char16_t* status;
        bool isNew;
    };
    // Named in another case, the latest revision (A), no status stored, a
    // label that would leave the folder, a document not in the vault.
    const Case cases[] = {
        {u"a.sldprt", u"A", 0, u"Released", false}, {u"A.SLDPRT", u"b", 0, u"In Work", false},
        {u"a.sldprt", u"", 0, u"Released", false},  {u"b.sldprt", u"A", 0, u"", false},
        {u"a.sldprt", u"..", 50, u"", false},       {u"nothere.sldprt", u"A", 22, u"", true},
    };
    for (const Case& c : cases) {
        trelString status = u"stale";
        bool isNew = !c.isNew;
        EXPECT_EQ(trelStatusManager::GetDocStatus(c.document, c.revision, status, isNew).GetCode(), c.code)
            << trel_Utf16ToUtf8(c.document) << " " << trel_Utf16ToUtf8(c.revision);
        EXPECT_EQ(status, c.status) << trel_Utf16ToUtf8(c.document) << " " << trel_Utf16ToUtf8(c.revision);
        EXPECT_EQ(isNew, c.isNew) << trel_Utf16ToUtf8(c.document);
    }
}

// A status read is kept on the document's pool record for the next read of
// the same revision: it must answer only what a read of the table would.
TEST_F(StatusVault, AKeptStatusGoesWithAWriteOrRemovalOfItsTableAndAMoveOfItsDocument)
{
    SetRevisionStatus("a.sldprt", "A", "Released");
    SetRevisionStatus("a.sldprt", "B", "In Work");
    trelObjectManager& om = v.Om();
    trelDataCacheManager& cache = *om.GetDataCacheManager();
    const trelString table = DocFolder("a.sldprt") + u"A\\properties.trel";
    auto rewrite = [&](const std::string& status) {
        ASSERT_TRUE(trel_WriteTestFile(table, trel_TableFileBytes("#D1\t3\r\nStatus\t" + status + "\t\r\n")));
    };
    EXPECT_EQ(RevisionStatus("a.sldprt", "A"), "Released");
    EXPECT_EQ(RevisionStatus("a.sldprt", "A"), "Released");
    // The latest revision (A) by an empty label, then another revision.
    EXPECT_EQ(RevisionStatus("a.sldprt", ""), "Released");
    EXPECT_EQ(RevisionStatus("a.sldprt", "B"), "In Work");
    EXPECT_EQ(RevisionStatus("a.sldprt", "A"), "Released");

    // A write told to the cache, as every table file's flush tells it.
    rewrite("Checked");
    EXPECT_EQ(cache.UpdateItem(table), 1);
    EXPECT_EQ(RevisionStatus("a.sldprt", "A"), "Checked");
    // The revision's entries dropped.
    rewrite("Frozen");
    cache.RemoveRevision(u"a.sldprt", u"A");
    EXPECT_EQ(RevisionStatus("a.sldprt", "A"), "Frozen");
    EXPECT_EQ(RevisionStatus("A.SLDPRT", "A"), "Frozen");

    // The latest revision moves on: an empty label reads the new one.
    om.dpSetLatestRevision(u"a.sldprt", u"B");
    EXPECT_EQ(RevisionStatus("a.sldprt", ""), "In Work");

    // The record names another project, whose table the cache reads afresh
    // (no entry changes): the same label now reads that table.
    ASSERT_TRUE(trel_WriteTestFile(v.Root() + u"projects\\Beta\\a_sldprt\\B\\properties.trel",
                                   trel_TableFileBytes("#D1\t3\r\nStatus\tObsolete\t\r\n")));
    om.dpSetProject(u"a.sldprt", u"Beta");
    EXPECT_EQ(RevisionStatus("a.sldprt", "B"), "Obsolete");
    om.dpSetProject(u"a.sldprt", u"Alpha");
    EXPECT_EQ(RevisionStatus("a.sldprt", "B"), "In Work");
}

// Readers of one revision's status beside a writer of its table, told to
// the cache after each write: every answer is a value the table held, and
// once the writer is done every reader reads its last.
TEST_F(StatusVault, StatusReadsBesideWritesOfTheTableAnswerWhatItHeld)
{
    SetRevisionStatus("a.sldprt", "A", "Released");
    trelDataCacheManager& cache = *v.Om().GetDataCacheManager();
    const trelString table = DocFolder("a.sldprt") + u"A\\properties.trel";
    const std::string held[] = {"Released", "In Work", "Checked"};
    ASSERT_EQ(RevisionStatus("a.sldprt", "A"), "Released");
    std::atomic<bool> writing{true};
    std::atomic<int> strange{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            auto read = [&] {
                trelString status;
                bool isNew = false;
                const bool ok = trelStatusManager::GetDocStatus(u"a.sldprt", u"A", status, isNew).IsOK();
                const std::string text = trel_Utf16ToUtf8(status);
                if (!ok || std::find(std::begin(held), std::end(held), text) == std::end(held))
                    ++strange;
                return text;
            };
            while (writing.load())
                (void)read();
            if (read() != "Checked")
                ++strange;
        });
    }
    for (int w = 0; w < 200; ++w) {
        const std::string& status = held[w % 2];
        ASSERT_TRUE(trel_WriteTestFile(table, trel_TableFileBytes("#D1\t3\r\nStatus\t" + status + "\t\r\n")));
        ASSERT_EQ(cache.UpdateItem(table), 1);
    }
    ASSERT_TRUE(trel_WriteTestFile(table, trel_TableFileBytes("#D1\t3\r\nStatus\tChecked\t\r\n")));
    ASSERT_EQ(cache.UpdateItem(table), 1);
    writing = false;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(strange.load(), 0);
}

TEST_F(StatusVault, WhoMayChangeAStatusFollowsTheSwitches)
{
    struct Case {
        bool owner, admin, specific;
        const char16_t* specificUser;
        const char16_t* document;
        bool isNew;
        const char16_t* user;
        bool expected;
    };
    const Case cases[] = {
        {true, false, false, u"", u"a.sldprt", false, u"ann", true},
        {true, false, false, u"", u"a.sldprt", false, u"BOB", false},
        {true, false, false, u"", u"new.sldprt", true, u"zed", true},
        {true, true, true, u"ann", u"new.sldprt", true, u"", false},
        {false, true, false, u"", u"a.sldprt", false, u"admin", true},
        {false, true, false, u"", u"a.sldprt", false, u"carl", true}, // staff are administrators
        {false, true, false, u"", u"a.sldprt", false, u"bob", false},
        {false, false, true, u"Bob", u"a.sldprt", false, u"bob", true},
        // A group: its members, and nobody else.
        {false, false, true, u"design", u"a.sldprt", false, u"bob", true},
        {false, false, true, u"design", u"a.sldprt", false, u"carl", false},
        // Neither a user nor a group: nobody.
        {false, false, true, u"nobody", u"a.sldprt", false, u"carl", false},
        {false, false, false, u"", u"a.sldprt", false, u"ann", false},
    };
    for (const Case& c : cases) {
        trelStatusInfo info;
        info.m_bActive = true;
        info.m_bOwnerChange = c.owner;
        info.m_bAdminChange = c.admin;
        info.m_bSpecificUserChange = c.specific;
        info.m_strSpecificUser = c.specificUser;
        AddStatus(info, u"Released");
        Define(info);
        EXPECT_EQ(Statuses().CanChangeStatus(c.document, u"", c.isNew, c.user), c.expected)
            << trel_Utf16ToUtf8(c.specificUser) << " " << trel_Utf16ToUtf8(c.user);
    }
}

TEST_F(StatusVault, AccessRulesNarrowAccessOnlyWhileSecurityIsOn)
{
    // Writers: the group design (ann, bob); readers: bob by name, which
    // takes from him the write right he had only through the group.
    // "Open" has ann among the writers and the readers by name.
    auto define = [&](bool active, bool security) {
        trelStatusInfo info;
        info.m_bActive = active;
        info.m_bSecurityEnabled = security;
        const trelString vt(1, u'\x0B');
        AddRule<trelStatusRule>(AddStatus(info, u"Released"), 5,
                                (u"11001" + vt + u"1" + vt + u"bob" + vt + u"design" + vt).c_str());
        AddRule<trelStatusRule>(AddStatus(info, u"Open"), 5,
                                (u"11001" + vt + u"1" + vt + u"ann" + vt + u"ann" + vt).c_str());
        Define(info);
    };
    auto access = [&](const char16_t* status, const char16_t* user) {
        trelStatusChangeInstance change;
        change.m_strStatus = status;
        change.m_strUser = user;
        return Statuses().GetStatusAccess(change);
    };
    define(true, true);
    EXPECT_EQ(access(u"released", u"ann"), 1);
    EXPECT_EQ(access(u"Released", u"bob"), 2);
    EXPECT_EQ(access(u"Released", u"carl"), 3);
    EXPECT_EQ(access(u"Open", u"ANN"), 1);
    EXPECT_EQ(access(u"Draft", u"carl"), 1);
    EXPECT_EQ(access(u"", u"carl"), 1);
    trelStatusChangeInstance checkIn;
    checkIn.m_strDocument = u"a.sldprt";
    checkIn.m_strStatus = u"Released";
    checkIn.m_strUser = u"bob";
    EXPECT_EQ(Statuses().ExecuteCheckInChecks(checkIn).GetCode(), 102);
    checkIn.m_strUser = u"ann";
    EXPECT_EQ(Statuses().ExecuteCheckInChecks(checkIn).GetCode(), 0);

    // carl joins design: the rules learn it when the access data is reloaded.
    ASSERT_TRUE(trel_WriteTestFile(v.Root() + u"tvxrc\\groups\\design.trel",
                                   trel_TableFileBytes("#D3\t2\r\nann\tU\r\nbob\tU\r\ncarl\tU\r\n")));
    v.Om().GetDataCacheManager()->Clear();
    EXPECT_EQ(access(u"Released", u"carl"), 3);
    v.Om().InitAccessManager();
    EXPECT_EQ(access(u"Released", u"carl"), 1);

    for (auto [active, security] : {std::pair{true, false}, std::pair{false, true}}) {
        define(active, security);
        EXPECT_EQ(access(u"Released", u"admin"), 1);
        checkIn.m_strUser = u"admin";
        EXPECT_EQ(Statuses().ExecuteCheckInChecks(checkIn).GetCode(), 0);
    }
}

TEST_F(StatusVault, HooksOfAStatusThatIsNotDefinedLetTheOperationGoOn)
{
    trelStatusInfo info;
    MakeExample(info);
    Define(info);
    trelStatusChangeInstance change;
    change.m_strDocument = u"a.sldprt";
    change.m_strStatus = u"Draft";
    change.m_strUser = u"ann";
    EXPECT_EQ(Statuses().ExecuteCheckInChecks(change).GetCode(), 0);
    EXPECT_EQ(Statuses().ExecuteStatusChangeChecks(change).GetCode(), 0);
    EXPECT_TRUE(log.Contains("trelStatusManager::ExecuteGeneric() -- User ann has no access permissions at the "
                             "selected status \"Draft\" (13)"));
    EXPECT_EQ(Statuses().ValidateStatusName(u"Draft").GetCode(), 82);
    EXPECT_EQ(Statuses().ValidateStatusName(u"in work").GetCode(), 0);
}

TEST_F(StatusVault, NoStepBackExceptByACheckIn)
{
    trelStatusInfo info;
    info.m_bActive = true;
    AddRule<trelStatusRule>(AddStatus(info, u"In Work"), 6, u"0");
    AddRule<trelStatusRule>(AddStatus(info, u"Released"), 6, u"0");
    AddStatus(info, u"Obsolete");
    Define(info);
    v.Om().dpSetStatus(u"a.sldprt", u"Released");
    struct Case {
        const char16_t* target;
        int reason;
        int code;
    };
    const Case cases[] = {{u"In Work", 0, 85}, {u"In Work", 61, 0}, {u"Released", 0, 0}, {u"Obsolete", 0, 0}};
    for (const Case& c : cases) {
        trelStatusChangeInstance change;
        change.m_strDocument = u"a.sldprt";
        change.m_strStatus = c.target;
        change.m_nReason = c.reason;
        EXPECT_EQ(Statuses().ExecuteStatusChangeChecks(change).GetCode(), c.code) << trel_Utf16ToUtf8(c.target);
    }
    // The statuses a document may take leave out the step back; the user
    // must be allowed to change the status at all.
    trelStringArray valid;
    EXPECT_EQ(Statuses().GetValidStatuses(u"a.sldprt", u"ann", valid).GetCode(), 0);
    EXPECT_EQ(valid, (trelStringArray{u"Released", u"Obsolete"}));
    EXPECT_EQ(Statuses().GetValidStatuses(u"a.sldprt", u"bob", valid).GetCode(), 84);
    EXPECT_TRUE(valid.empty());
    EXPECT_EQ(Statuses().ValidateStatusValue(u"a.sldprt", u"", u"In Work", u"ann").GetCode(), 85);
    EXPECT_EQ(Statuses().ValidateStatusValue(u"a.sldprt", u"", u"Nope", u"ann").GetCode(), 82);
    EXPECT_EQ(Statuses().ValidateStatusValue(u"a.sldprt", u"", u"Obsolete", u"bob").GetCode(), 84);
    // A new document: with owner changes on, any named user passes.
    EXPECT_EQ(Statuses().ValidateStatusValue(u"new.sldprt", u"", u"In Work", u"zed").GetCode(), 0);
}

TEST_F(StatusVault, AStatusThatMovesOnAtCheckInOffersOnlyItsTarget)
{
    trelStatusInfo info;
    info.m_bActive = true;
    info.m_bOwnerChange = false;
    info.m_bAdminChange = false;
    AddRule<trelStatusRule>(AddStatus(info, u"In Work"), 4, u"15,Obsolete");
    AddStatus(info, u"Released");
    AddStatus(info, u"Obsolete");
    Define(info);
    v.Om().dpSetStatus(u"a.sldprt", u"in work");
    trelStringArray valid;
    // bob may not change the status, yet is told the one target.
    EXPECT_EQ(Statuses().GetValidStatuses(u"a.sldprt", u"bob", valid).GetCode(), 0);
    EXPECT_EQ(valid, trelStringArray{u"Obsolete"});
}

TEST_F(StatusVault, InactiveStatusesRunNoHooks)
{
    trelStatusInfo info;
    MakeExample(info);
    info.m_bActive = false;
    info.m_bSecurityEnabled = true;
    const trelString vt(1, u'\x0B');
    AddRule<trelStatusRule>(info.GetItems()[0].get(), 5, (u"11000" + vt + u"0" + vt).c_str());
    Define(info);
    v.Om().dpSetStatus(u"a.sldprt", u"Released");
    trelStatusChangeInstance change;
    change.m_strDocument = u"a.sldprt";
    change.m_strStatus = u"In Work";
    change.m_strUser = u"ann";
    EXPECT_EQ(Statuses().ExecuteStatusChangeChecks(change).GetCode(), 0);
    EXPECT_EQ(Statuses().ExecuteCheckInChecks(change).GetCode(), 0);
    EXPECT_EQ(Statuses().GetStatusAccess(change), 1);
}

// ---- concurrency and faults ----

// Eight readers while one thread alternates, step by step, storing one of
// two definitions and refreshing the rules, 1,000 steps in all: every
// answer (access, check-in check, valid statuses, the next revisions a
// status offers, which the revision scheme rebuilt by each store gives)
// comes from one of the two definitions, and nobody waits for ever.
TEST_F(StatusVault, ReadersAlwaysSeeOneWholeDefinition)
{
    const trelString vt(1, u'\x0B');
    trelStatusInfo first, second;
    for (trelStatusInfo* info : {&first, &second}) {
        info->m_bActive = true;
        info->m_bSecurityEnabled = true;
    }
    // First: In Work (working copies only), Released; only ann writes
    // Released.
    AddRule<trelStatusRule>(AddStatus(first, u"In Work"), 1, u"00001");
    AddRule<trelStatusRule>(AddStatus(first, u"Released"), 5, (u"01000" + vt + u"1" + vt + u"ann" + vt).c_str());
    // Second: Released, In Work, Obsolete; only bob writes Released.
    AddRule<trelStatusRule>(AddStatus(second, u"Released"), 5, (u"01000" + vt + u"1" + vt + u"bob" + vt).c_str());
    AddStatus(second, u"In Work");
    AddStatus(second, u"Obsolete");

    // The stock scheme (A to Z, "-", 01 to 99, working copies "+"), read
    // again by every store; what a new document entering In Work may be
    // checked in as, under each definition.
    for (const auto& [name, text] : {std::pair<const char16_t*, std::string>{u"primary", "#D1\t2\r\nA\tZ\r\n"},
                                     {u"secondary", "#D1\t2\r\n01\t99\r\n"},
                                     {u"options", "#D2\t2\r\nPRIMARY_SEPARATOR\t-\r\n"
                                                  "WORKING_COPY_IDENTIFIER\t+\r\n"}})
        ASSERT_TRUE(
            trel_WriteTestFile(v.Root() + u"tvxrc\\revision_def\\" + name + u".trel", trel_TableFileBytes(text)));
    v.Om().GetDataCacheManager()->Clear();
    struct Next {
        trelStringArray list;
        trelString proposed;
        bool operator==(const Next&) const = default;
    };
    auto next = [](Next& answer) {
        trelDataManager dm;
        int code = -1;
        return trel_ResultParts(dm.GetNextRevisionsUsingStatus(u"new.sldprt", u"", u"In Work", u"admin", answer.list,
                                                               answer.proposed),
                                code) &&
               code == 0;
    };
    Next firstNext, secondNext;
    Define(second);
    ASSERT_TRUE(next(secondNext));
    Define(first);
    ASSERT_TRUE(next(firstNext));
    ASSERT_NE(firstNext, secondNext);

    const trelStringArray firstList{u"In Work", u"Released"};
    const trelStringArray secondList{u"Released", u"In Work", u"Obsolete"};
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            trelStatusChangeInstance change;
            change.m_strDocument = u"a.sldprt";
            change.m_strStatus = u"Released";
            change.m_strUser = t % 2 ? u"ann" : u"bob";
            while (!done.load()) {
                // ann and bob each write in exactly one definition.
                const int access = Statuses().GetStatusAccess(change);
                const int checked = Statuses().ExecuteCheckInChecks(change).GetCode();
                trelStringArray valid;
                const int code = Statuses().GetValidStatuses(u"a.sldprt", u"admin", valid).GetCode();
                Next offered;
                const bool nextOk = next(offered);
                if ((access != 1 && access != 2) || (checked != 0 && checked != 102) || code != 0 ||
                    (valid != firstList && valid != secondList) || !nextOk ||
                    (offered != firstNext && offered != secondNext))
                    ++wrong;
            }
        });
    }
    int failures = 0;
    for (int i = 0; i < 1000; ++i) {
        if (i % 2)
            Statuses().RefreshRules();
        else if (!Statuses().SetStatusInfo(i % 4 ? &first : &second).IsOK())
            ++failures;
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(wrong.load(), 0);
}

// Each file call of storing a definition fails in turn, on a fresh vault
// each time: the files and the definition held are as before, or as after.
TEST_F(StatusVault, EachFailingFileCallLeavesFilesAndMemoryBeforeOrAfter)
{
    trelStatusInfo start, next;
    MakeExample(start);
    MakeExample(next);
    next.GetItems()[0]->SetValue(u"Draft");
    AddRule<trelStatusRule>(AddStatus(next, u"Gone"), 3, u"");
    auto reset = [&] {
        v.Reset();
        Statuses().Load();
        Define(start);
    };
    auto memory = [&] {
        trelCustPropDefsInfo properties;
        EXPECT_EQ(v.Om().GetCustPropDefsManager()->GetCustPropInfo(&properties), 0);
        return Dump(Statuses()) + trel_Utf16ToUtf8(trel_DumpFields(properties));
    };
    reset();
    const trelFolderSnapshot before = trelUserAdminVault::AnyTimes(trelUserAdminVault::Files(v.Root()));
    const std::string memoryBefore = memory();
    ASSERT_EQ(Statuses().SetStatusInfo(&next).GetCode(), 0);
    const trelFolderSnapshot after = trelUserAdminVault::AnyTimes(trelUserAdminVault::Files(v.Root()));
    const std::string memoryAfter = memory();
    ASSERT_NE(memoryBefore, memoryAfter);
    int successes = 0, failures = 0;
    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE("call " + std::to_string(nth));
        ASSERT_LT(nth, 500u);
        reset();
        int code = -1;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, v.Root() + u"*", nth);
            code = Statuses().SetStatusInfo(&next).GetCode();
            fired = faults.Fired(id);
        }
        if (code == 0) {
            ++successes;
            EXPECT_TRUE(
                trel_SameSnapshot(after, trelUserAdminVault::WithoutLeftovers(trelUserAdminVault::Files(v.Root()))));
            EXPECT_EQ(memory(), memoryAfter);
        } else {
            ++failures;
            EXPECT_EQ(code, 50);
            EXPECT_TRUE(trel_SameSnapshot(before, trelUserAdminVault::Files(v.Root())));
            EXPECT_EQ(memory(), memoryBefore);
        }
        if (fired == 0)
            break;
    }
    EXPECT_GT(successes, 0);
    EXPECT_GT(failures, 0);
}
