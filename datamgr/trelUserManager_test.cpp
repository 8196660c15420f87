/*
 * Exercises the user manager against a temporary vault with an installed object manager. The tests
 * cover reading the three file forms, dropping duplicates, refusing unreadable files, credential
 * and domain checks, account changes, file modes, and the record rules for passwords and the
 * administrator flag. Fault scopes make chosen file calls fail, and folder snapshots check that a
 * failed change leaves every file as it was. One test moves a single failure through each file
 * call of SetUserInfo in turn, showing that the files end either fully changed or unchanged.
 */
#include "datamgr/trelUserManager.h"

#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Cuts every unit to char, so it serves only the ASCII text of the tests' names and traces.
std::string Narrow(trelStringView text)
{
    return std::string(text.begin(), text.end());
}

// How many times the text occurs in the bytes.
int Occurrences(const std::string& bytes, const std::string& text)
{
    // Searches again one byte after each hit, so overlapping hits count: "aa" occurs twice in
    // "aaa".
    int n = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
        ++n;
    return n;
}

// The permission bits of a file of the vault; -1 when it cannot be read.
int Mode(const trelTempVault& vault, trelStringView relative)
{
    struct stat st {};
    const std::string path = vault.NativePath() + "/" + Narrow(relative);
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    // 07777 keeps the permission, set-id and sticky bits and drops the file type.
    return static_cast<int>(st.st_mode & 07777);
}

// A vault with its server table folder and an installed object manager.
class UserManagerTest : public ::testing::Test {
protected:
    // Makes the server table folder with its groups subfolder and a projects folder, then installs
    // the object manager so that trel_GetObjectManager finds it.
    void SetUp() override
    {
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"tvxrc\\groups")), 0u);
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"projects")), 0u);
        m_om = std::make_unique<trelObjectManager>();
        ASSERT_TRUE(trel_InstallObjectManager(m_om.get()));
    }
    void TearDown() override
    {
        // Closes the server log that OpenLog may have opened, then uninstalls the object manager
        // installed in SetUp.
        trel_GetServerLog().Close();
        trel_UninstallObjectManager(m_om.get());
    }

    void WriteServerTable(trelStringView name, std::string_view text)
    {
        // Writes the text in table file byte form under tvxrc, the server table folder.
        ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"tvxrc\\") + trelString(name), trel_TableFileBytes(text)));
    }
    std::string ServerTable(trelStringView name)
    {
        return trel_ReadTestFile(m_vault.Sub(u"tvxrc\\") + trelString(name));
    }
    void OpenLog() { trel_GetServerLog().Open(m_vault.Sub(u"server.log"), trelLog::kMaskNotSet); }
    std::string LogText() { return trel_ReadTestFile(m_vault.Sub(u"server.log")); }
    int UsersMode() { return Mode(m_vault, u"tvxrc/users.trel"); }

    // The object manager's own instance, so its changes reach the access rights that the object
    // manager builds.
    trelUserManager& Users() { return *m_om->GetUserManager(); }
    // Loads the users and builds the rights, as the start-up does.
    void Start()
    {
        Users().Init();
        m_om->InitAccessManager();
    }

    trelTempVault m_vault;
    std::unique_ptr<trelObjectManager> m_om;
};

TEST_F(UserManagerTest, TwoColumnFileIsRewrittenInSevenColumnsWithTheScrambledPassword)
{
    WriteServerTable(u"users.trel", "#D1\t2\r\nbob\tpw\r\n");
    Users().Init();
    // "pw" is 70 00 77 00: Base64 "cAB3AA==", each character moved on by 33
    // in 32..126.
    EXPECT_EQ(ServerTable(u"users.trel"), trel_TableFileBytes("#D1\t7\r\nbob\t<01>%bcTbb^^\t\t\t\t\t\r\n"));
    // The name is found in any case, and the scrambled cell reads back as the plain password.
    EXPECT_EQ(Users().Authenticate(u"BOB", u"pw").GetCode(), 0);
}

TEST_F(UserManagerTest, FiveColumnFileGainsTwoColumnsAndKeepsEveryField)
{
    WriteServerTable(u"users.trel", "#D1\t5\r\nann\tsecret\tAnn Lee\tann@example.com\tdesigner\r\n");
    Users().Init();
    trelUserInfo info;
    // The requester "ann" is the user "Ann" without case, so the password is shown.
    ASSERT_EQ(Users().GetUserInfo(u"ann", u"Ann", info).GetCode(), 0);
    EXPECT_EQ(info.GetDisplayName(), u"Ann Lee");
    EXPECT_EQ(info.GetEmail(), u"ann@example.com");
    EXPECT_EQ(info.GetComment(), u"designer");
    EXPECT_EQ(info.GetPassword(), u"secret");
    trelFileData stored;
    ASSERT_TRUE(stored.Use(m_vault.Sub(u"tvxrc\\users.trel"), trelUse::Rows));
    EXPECT_EQ(stored.GetColCount(), 7);
    // After the widening and the rewrite, the password cell on disk is in the scrambled form.
    EXPECT_EQ(stored.GetCellString(0, 1).substr(0, 4), u"<01>");
}

TEST_F(UserManagerTest, DuplicateNameKeepsTheFirstRowLogsAndLeavesTheFile)
{
    OpenLog();
    // Rows "Bob", "bob" and one with an empty name: the second duplicates the first, and the
    // two-column read skips the third.
    WriteServerTable(u"users.trel", "#D3\t2\r\nBob\tfirst\r\nbob\tsecond\r\n\tnobody\r\n");
    Users().Init();
    trelStringArray names;
    ASSERT_EQ(Users().GetUserNames(names).GetCode(), 0);
    // The first row's spelling is kept.
    EXPECT_EQ(names, trelStringArray{u"Bob"});
    EXPECT_EQ(Users().Authenticate(u"bob", u"first").GetCode(), 0);
    // The log line names the dropped row's spelling.
    EXPECT_EQ(Occurrences(LogText(), "Found duplicate username: bob."), 1);
    trelFileData stored;
    ASSERT_TRUE(stored.Use(m_vault.Sub(u"tvxrc\\users.trel"), trelUse::Rows));
    // The rewrite leaves only the kept account.
    EXPECT_EQ(stored.GetRowCount(), 1);
}

TEST_F(UserManagerTest, UnreadableFileLeavesNoUsersAndIsNotWrittenOver)
{
    WriteServerTable(u"users.trel", "#D1\t2\r\nbob\tpw\r\n");
    const std::string before = ServerTable(u"users.trel");
    {
        trelFaultScope faults;
        // Both opening and reading fail while the file exists, so Read answers false and Init
        // writes nothing.
        faults.FailAlways(trelFsCall::Read, kWinErrorAccessDenied, u"*users.trel");
        faults.FailAlways(trelFsCall::Open, kWinErrorAccessDenied, u"*users.trel");
        Users().Init();
    }
    // No accounts were loaded.
    EXPECT_EQ(Users().Authenticate(u"bob", u"pw").GetCode(), 23);
    EXPECT_EQ(ServerTable(u"users.trel"), before);
}

TEST_F(UserManagerTest, CredentialChecks)
{
    // nopw has an empty password, which only an empty credential matches.
    WriteServerTable(u"users.trel", "#D2\t7\r\nbob\tpw\t\t\t\t\t\r\nnopw\t\t\t\t\t\t\r\n");
    Users().Init();
    struct Case {
        const char16_t* user;
        const char16_t* credential;
        int code;
    } cases[] = {
        {u"bob", u"pw", 0}, {u"BOB", u"pw", 0},  {u"bob", u"PW", 30},  {u"bob", u"pw ", 30}, {u"bob", u"", 30},
        {u"nopw", u"", 0},  {u"nopw", u"x", 30}, {u"carl", u"pw", 23}, {u"", u"", 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.user) + " / " + Narrow(c.credential));
        EXPECT_EQ(Users().Authenticate(c.user, c.credential).GetCode(), c.code);
        int code = -1;
        // The object manager's check must agree: true only for code 0, with the same code
        // reported.
        EXPECT_EQ(m_om->AuthenticateUser(c.user, c.credential, code), c.code == 0);
        EXPECT_EQ(code, c.code);
    }
}

TEST(trelUserManagerDomains, ListIsBuiltFromTheRegistryValue)
{
    struct Case {
        const char16_t* value;
        const char16_t* list;
    } cases[] = {
        {u"", u""},
        {u" acme , Beta ;", u";ACME;BETA;"},
        {u"acme;Beta", u";ACME;BETA;"},
        {u"a;;b", u";A;;B;"},
        {u"x,y,", u";X;Y;"},
        {u"  ", u";"},
    };
    // " acme , Beta ;" trims to ACME and BETA and drops its empty last piece; "a;;b" keeps the
    // empty entry between its separators; "  " trims to nothing and leaves the leading ';' alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.value));
        EXPECT_EQ(trelUserManager::MakeDomainList(c.value), c.list);
    }
}

TEST_F(UserManagerTest, DomainCredentialsAreRefusedWithoutShowingThem)
{
    trelTempRegistry registry;
    // Set before the manager below is built, because the constructor reads the list.
    ASSERT_TRUE(trel_SetServerRegString(u"Windows Authentication List", u" acme , Beta ;"));
    WriteServerTable(u"users.trel", "#D2\t2\r\nbob\tpw\r\nroot\tr00t\r\n");
    OpenLog();
    // A separate manager rather than the object manager's, so it is built after the registry value
    // is set.
    trelUserManager users;
    EXPECT_EQ(users.GetDomainList(), u";ACME;BETA;");
    users.Init();

    // "beta" upper-cases to the listed BETA entry, so the refusal is logged. "ACME;BETA" and "ACM"
    // match no single entry and answer 30 without a log line.
    EXPECT_EQ(users.Authenticate(u"bob", u"beta").GetCode(), 30);
    EXPECT_EQ(users.Authenticate(u"root", u"acme").GetCode(), 30);
    EXPECT_EQ(users.Authenticate(u"bob", u"ACME;BETA").GetCode(), 30);
    EXPECT_EQ(users.Authenticate(u"bob", u"ACM").GetCode(), 30);
    EXPECT_EQ(users.Authenticate(u"bob", u"pw").GetCode(), 0);

    const std::string log = LogText();
    EXPECT_EQ(Occurrences(log, "domain credential was refused for user bob"), 1);
    EXPECT_EQ(Occurrences(log, "domain credential was refused for user root"), 1);
    // Logged once, by the single Init.
    EXPECT_EQ(Occurrences(log, "domain credentials are refused"), 1);
    // Neither the credentials tried nor the stored passwords reach the log.
    for (const char* secret : {"beta", "acme", "ACM", "pw", "r00t"})
        EXPECT_EQ(Occurrences(log, secret), 0) << secret;
}

TEST_F(UserManagerTest, AccountChanges)
{
    WriteServerTable(u"users.trel", "#D2\t2\r\nbob\tpw\r\ncarl\tc\r\n");
    Users().Init();
    struct Case {
        const char* what;
        std::function<trelError()> run;
        int code;
    } cases[] = {
        {"add a taken name in other case", [&] { return Users().AddUser(u"BOB"); }, 32},
        {"add", [&] { return Users().AddUser(u"Dora"); }, 0},
        {"rename to another user", [&] { return Users().RenameUser(u"bob", u"CARL"); }, 32},
        {"rename an unknown user", [&] { return Users().RenameUser(u"eve", u"eva"); }, 23},
        {"rename in case only", [&] { return Users().RenameUser(u"bob", u"Bob"); }, 0},
        {"password of an unknown user", [&] { return Users().SetPassword(u"eve", u"x"); }, 23},
        {"password", [&] { return Users().SetPassword(u"carl", u"new"); }, 0},
        {"delete an unknown user", [&] { return Users().DeleteUser(u"eve"); }, 0},
        {"delete without a name", [&] { return Users().DeleteUser(u""); }, 13},
        {"delete", [&] { return Users().DeleteUser(u"DORA"); }, 0},
    };
    // The cases run in order on shared state: Dora is added, stays for the later checks and is
    // deleted by her upper-cased name at the end.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run().GetCode(), c.code);
    }
    trelString name;
    ASSERT_EQ(Users().GetUserName(u"bob", name).GetCode(), 0);
    EXPECT_EQ(name, u"Bob");
    EXPECT_EQ(Users().Authenticate(u"carl", u"new").GetCode(), 0);
    EXPECT_FALSE(Users().Exists(u"dora"));
    EXPECT_EQ(m_om->GetUserOrGroup(u"dora"), 1); // registered by the add; the rebuild after a delete drops it

    // Every change is on disk: a fresh manager reads the same accounts.
    trelUserManager reread;
    // A fresh manager reads the files the changes above left; names come in folded-name order.
    reread.Init();
    trelStringArray names;
    ASSERT_EQ(reread.GetUserNames(names).GetCode(), 0);
    EXPECT_EQ(names, (trelStringArray{u"Bob", u"carl"}));
    EXPECT_EQ(reread.Authenticate(u"carl", u"new").GetCode(), 0);
}

TEST_F(UserManagerTest, FailedWriteLeavesTheAccountsAsTheyWere)
{
    WriteServerTable(u"users.trel", "#D1\t2\r\nbob\tpw\r\n");
    Users().Init();
    const trelFolderSnapshot before = trelFolderSnapshot::Take(m_vault.Root());
    {
        trelFaultScope faults;
        // Replace, write and delete calls on every file whose name contains users.trel fail, so
        // each change's write fails.
        faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*users.trel*");
        faults.FailAlways(trelFsCall::Write, kWinErrorDiskFull, u"*users.trel*");
        faults.FailAlways(trelFsCall::DeleteFile, kWinErrorAccessDenied, u"*users.trel*");
        EXPECT_EQ(Users().AddUser(u"dora").GetCode(), 50);
        EXPECT_EQ(Users().SetPassword(u"bob", u"other").GetCode(), 50);
        EXPECT_EQ(Users().RenameUser(u"bob", u"rob").GetCode(), 50);
        EXPECT_EQ(Users().DeleteUser(u"bob").GetCode(), 50);
    }
    // The vault folder is as it was, and so are the accounts in memory.
    EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(m_vault.Root())));
    EXPECT_FALSE(Users().Exists(u"dora"));
    EXPECT_EQ(Users().Authenticate(u"bob", u"pw").GetCode(), 0);
}

TEST_F(UserManagerTest, UsersFileAndCacheSnapshotAreReadableByTheServerOnly)
{
    WriteServerTable(u"users.trel", "#D1\t2\r\nbob\tpw\r\n");
    // Loosened to 0644 before Init and again before AddUser, so each rewrite must set 0600 itself.
    ASSERT_EQ(::chmod((m_vault.NativePath() + "/tvxrc/users.trel").c_str(), 0644), 0);
    Users().Init();
    EXPECT_EQ(UsersMode(), 0600);
    ASSERT_EQ(::chmod((m_vault.NativePath() + "/tvxrc/users.trel").c_str(), 0644), 0);
    ASSERT_EQ(Users().AddUser(u"carl").GetCode(), 0);
    EXPECT_EQ(UsersMode(), 0600);
    ASSERT_EQ(Users().SetPassword(u"carl", u"c").GetCode(), 0);
    EXPECT_EQ(UsersMode(), 0600);
    ASSERT_EQ(Users().RenameUser(u"carl", u"karl").GetCode(), 0);
    EXPECT_EQ(UsersMode(), 0600);
    trelUserInfo info;
    info.SetUserName(u"bob");
    // A record naming only bob, stored by bob himself, still rewrites the file.
    ASSERT_EQ(Users().SetUserInfo(u"bob", info).GetCode(), 0);
    EXPECT_EQ(UsersMode(), 0600);
    ASSERT_EQ(Users().DeleteUser(u"karl").GetCode(), 0);
    EXPECT_EQ(UsersMode(), 0600);

    m_om->GetDataCacheManager()->DumpCache();
    // The data cache dump is held to the same mode.
    EXPECT_EQ(Mode(m_vault, u"data/cache.store"), 0600);
}

// Users bob, carl and root; root is an administrator by name, carl through
// the group Leads.
class UserRecordTest : public UserManagerTest {
protected:
    void SetUp() override
    {
        UserManagerTest::SetUp();
        WriteServerTable(u"users.trel", "#D3\t7\r\n"
                                        "bob\tpw\tBob B\tbob@x\t\t\t\r\n"
                                        "carl\tcpw\t\t\t\t\t\r\n"
                                        "root\trpw\t\t\t\t\t\r\n");
        WriteServerTable(u"groups.trel", "#D1\t1\r\nLeads\r\n");
        WriteServerTable(u"groups\\leads.trel", "#D1\t2\r\ncarl\tU\r\n");
        WriteServerTable(u"admin.trel", "#D2\t3\r\nroot\tU\t+\r\nLeads\tG\t+\r\n");
        // The rights are built after all four tables are written, so root and carl are
        // administrators from the start.
        Start();
    }
    trelUserInfo Record(trelStringView requester, trelStringView user)
    {
        trelUserInfo info;
        // Expects success; on a failure the test reports it and the cleared record is returned.
        EXPECT_EQ(Users().GetUserInfo(requester, user, info).GetCode(), 0);
        return info;
    }
};

TEST_F(UserRecordTest, PasswordIsShownOnlyToTheUserAndToAdministrators)
{
    // bob is not an administrator, so carl's password is blanked, yet carl's flag still shows,
    // here through Leads.
    EXPECT_EQ(Record(u"bob", u"carl").GetPassword(), u"");
    EXPECT_TRUE(Record(u"bob", u"carl").GetIsAdmin());
    EXPECT_EQ(Record(u"BOB", u"bob").GetPassword(), u"pw");
    EXPECT_FALSE(Record(u"BOB", u"bob").GetIsAdmin());
    // carl is an administrator through Leads and sees bob's password.
    EXPECT_EQ(Record(u"carl", u"bob").GetPassword(), u"pw");
    trelUserInfo info;
    info.SetEmail(u"left over");
    // An unknown user answers 23 and leaves the record cleared, even of fields set before the
    // call.
    EXPECT_EQ(Users().GetUserInfo(u"root", u"nobody", info).GetCode(), 23);
    EXPECT_EQ(info.GetEmail(), u"");
}

TEST_F(UserRecordTest, NonAdministratorCannotChangeAnotherUsersPassword)
{
    trelUserInfo info = Record(u"root", u"root");
    info.SetPassword(u"stolen");
    info.SetEmail(u"root@x");
    info.SetIsAdmin(false);
    // bob is neither root nor an administrator: the e-mail is stored, while the password and the
    // flag are kept as they were.
    ASSERT_EQ(Users().SetUserInfo(u"bob", info).GetCode(), 0);
    EXPECT_EQ(Users().Authenticate(u"root", u"rpw").GetCode(), 0);
    EXPECT_EQ(Record(u"root", u"root").GetEmail(), u"root@x");
    EXPECT_TRUE(m_om->IsAdmin(u"root"));

    info.SetUserName(u"nobody");
    EXPECT_EQ(Users().SetUserInfo(u"root", info).GetCode(), 23);
}

TEST_F(UserRecordTest, AdministratorFlagRewritesTheAdministratorTable)
{
    trelUserInfo bob = Record(u"root", u"bob");
    bob.SetIsAdmin(true);
    ASSERT_EQ(Users().SetUserInfo(u"root", bob).GetCode(), 0);
    // bob's row is appended after the existing rows.
    EXPECT_EQ(ServerTable(u"admin.trel"), trel_TableFileBytes("#D3\t3\r\nroot\tU\t+\r\nLeads\tG\t+\r\nbob\tU\t+\r\n"));
    EXPECT_TRUE(m_om->IsAdmin(u"Bob"));

    bob.SetIsAdmin(false);
    ASSERT_EQ(Users().SetUserInfo(u"root", bob).GetCode(), 0);
    // Clearing the flag removes the row naming bob and leaves the first two.
    EXPECT_EQ(ServerTable(u"admin.trel"), trel_TableFileBytes("#D2\t3\r\nroot\tU\t+\r\nLeads\tG\t+\r\n"));
    EXPECT_FALSE(m_om->IsAdmin(u"bob"));

    // carl is an administrator through Leads: no row names him, so he stays.
    trelUserInfo carl = Record(u"root", u"carl");
    carl.SetIsAdmin(false);
    ASSERT_EQ(Users().SetUserInfo(u"root", carl).GetCode(), 0);
    // The table is rewritten with the same rows, and the rebuilt rights still include carl.
    EXPECT_TRUE(m_om->IsAdmin(u"carl"));

    // The user's own flag and an unchanged flag leave the table alone.
    trelFaultScope faults;
    // Any call touching the admin table would fail and be counted; the count must stay at zero.
    const int touched = faults.FailAlways(trelFsCall::Any, kWinErrorAccessDenied, u"*admin.trel*");
    trelUserInfo root = Record(u"root", u"root");
    // root's own flag is ignored, because the requester is the user.
    root.SetIsAdmin(false);
    EXPECT_EQ(Users().SetUserInfo(u"root", root).GetCode(), 0);
    // carl's flag true matches his state through Leads, so only the comment is stored.
    carl.SetIsAdmin(true);
    carl.SetComment(u"lead");
    EXPECT_EQ(Users().SetUserInfo(u"root", carl).GetCode(), 0);
    EXPECT_EQ(faults.Fired(touched), 0u);
    EXPECT_TRUE(m_om->IsAdmin(u"root"));
}

TEST_F(UserRecordTest, EveryFailingFileCallLeavesFilesAndRecordAsBeforeOrAfter)
{
    trelUserInfo change = Record(u"root", u"bob");
    change.SetEmail(u"new@x");
    change.SetIsAdmin(true);
    const trelFolderSnapshot before = trelFolderSnapshot::Take(m_vault.Root());

    // The files a clean run leaves.
    ASSERT_EQ(Users().SetUserInfo(u"root", change).GetCode(), 0);
    const trelFolderSnapshot after = trelFolderSnapshot::Take(m_vault.Root());
    trelFolderSnapshot expectedAfter = before;
    expectedAfter.SetFile(u"tvxrc\\users.trel", after.Entries().at(u"tvxrc\\users.trel").bytes);
    expectedAfter.SetFile(u"tvxrc\\admin.trel", after.Entries().at(u"tvxrc\\admin.trel").bytes);
    // The commit journals in the vault's transactions folder, made when missing.
    expectedAfter.AddFolder(u"_temp");
    expectedAfter.AddFolder(u"_temp\\_transactions");
    ASSERT_TRUE(trel_SameSnapshot(expectedAfter, after));
    const std::string usersBefore = before.Entries().at(u"tvxrc\\users.trel").bytes;
    const std::string adminBefore = before.Entries().at(u"tvxrc\\admin.trel").bytes;

    // Each round fails the nth file call of SetUserInfo, for nth 1, 2 and on, until a round no
    // longer reaches the nth call.
    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        // Back to the state before, files and memory.
        ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(m_vault.Sub(u"tvxrc\\users.trel_"))));
        ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(m_vault.Sub(u"tvxrc\\admin.trel_"))));
        ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"tvxrc\\users.trel"), usersBefore));
        ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"tvxrc\\admin.trel"), adminBefore));
        m_om->GetDataCacheManager()->Clear();
        Start();
        const trelFolderSnapshot start = trelFolderSnapshot::Take(m_vault.Root());

        int code = 0;
        uint32_t fired = 0;
        {
            trelFaultScope faults;
            // Fails only the nth file call, of any kind and on any path.
            const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, {}, nth);
            code = Users().SetUserInfo(u"root", change).GetCode();
            fired = faults.Fired(id);
        }
        const trelFolderSnapshot now = trelFolderSnapshot::Take(m_vault.Root());
        // The users table keeps 0600 whichever call failed.
        EXPECT_EQ(UsersMode(), 0600);
        // A rebuild that a fault cut short is made again from the files.
        m_om->InitAccessManager();
        const trelUserInfo bob = Record(u"root", u"bob");
        // Success means both files hold the clean run's bytes and the record shows the change.
        if (code == 0) {
            trelFolderSnapshot expected = start;
            expected.SetFile(u"tvxrc\\users.trel", after.Entries().at(u"tvxrc\\users.trel").bytes);
            expected.SetFile(u"tvxrc\\admin.trel", after.Entries().at(u"tvxrc\\admin.trel").bytes);
            // Once both files are written the change stands; a backup whose
            // removal failed afterwards may stay beside its table.
            trelFolderSnapshot committed = now;
            committed.Remove(u"tvxrc\\users.trel_");
            committed.Remove(u"tvxrc\\admin.trel_");
            // So may the journal's folder (the next start removes it).
            committed.RemoveBelow(u"_temp\\_transactions");
            expected.RemoveBelow(u"_temp\\_transactions");
            EXPECT_TRUE(trel_SameSnapshot(expected, committed));
            EXPECT_EQ(bob.GetEmail(), u"new@x");
            EXPECT_TRUE(bob.GetIsAdmin());
        } else {
            // Failure must answer 50, with the vault exactly as at the round's start and the
            // record unchanged.
            EXPECT_EQ(code, 50);
            EXPECT_TRUE(trel_SameSnapshot(start, now));
            EXPECT_EQ(bob.GetEmail(), u"bob@x");
            EXPECT_FALSE(bob.GetIsAdmin());
        }
        if (fired == 0)
            break; // the whole run went through without reaching the nth call
        // Stops the test if the run reaches 200 file calls.
        ASSERT_LT(nth, 200u);
    }
}

TEST_F(UserRecordTest, ServerLogNeverHoldsAPassword)
{
    OpenLog();
    // Two rows with one name, so the duplicate is logged by name while neither password appears.
    WriteServerTable(u"users.trel", "#D2\t2\r\nbob\tTopSecret1\r\nbob\tTopSecret2\r\n");
    m_om->GetDataCacheManager()->Clear();
    Users().Init();
    EXPECT_EQ(Users().Authenticate(u"bob", u"Guess3").GetCode(), 30);
    EXPECT_EQ(Users().Authenticate(u"nobody", u"Guess4").GetCode(), 23);
    ASSERT_EQ(Users().AddUser(u"eve").GetCode(), 0);
    ASSERT_EQ(Users().SetPassword(u"eve", u"Hidden5").GetCode(), 0);
    trelUserInfo eve = Record(u"eve", u"eve");
    eve.SetPassword(u"Hidden6");
    ASSERT_EQ(Users().SetUserInfo(u"eve", eve).GetCode(), 0);
    ASSERT_EQ(Users().RenameUser(u"eve", u"eva").GetCode(), 0);
    {
        trelFaultScope faults;
        // Every call on the users table fails, so both changes answer 50 and log their failure.
        faults.FailAlways(trelFsCall::Any, kWinErrorDiskFull, u"*users.trel*");
        EXPECT_EQ(Users().SetPassword(u"eva", u"Hidden7").GetCode(), 50);
        eve.SetUserName(u"eva");
        eve.SetPassword(u"Hidden8");
        EXPECT_EQ(Users().SetUserInfo(u"eva", eve).GetCode(), 50);
    }
    ASSERT_EQ(Users().DeleteUser(u"eva").GetCode(), 0);
    const std::string log = LogText();
    EXPECT_NE(log.find("Found duplicate username"), std::string::npos);
    // No stored password, guessed credential or new password reaches the log, failed writes
    // included.
    for (const char* secret : {"TopSecret", "Guess", "Hidden"})
        EXPECT_EQ(Occurrences(log, secret), 0) << secret;
}

} // namespace
