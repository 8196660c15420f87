// Renaming and deleting users across the vault's tables, in one commit.
#include "lifecycle/trelModifyUser.h"

#include "datamgr/trelUserManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelUserAdminVault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trelUserAdminVault::TreeInfoRow;

// Header line at the top of Alpha's tree-information table in every case; the expected rows built
// by TreeInfoRow are appended to it.
const std::string kAlphaTreeInfo = "#D3\t10\r\n";

// A path under the vault root and the exact text the fixture's Text must return for it after the
// operation.
struct FileText {
    const char* path;
    std::string text; // "-": no such file
};

} // namespace

// Each case starts from a reset fixture and checks the listed tables byte for byte, the owner line
// in the memory dump, the user manager, the login under the new name and the transaction folder.
TEST(trelModifyUser, RenameAndDeleteChangeEveryTableThatNamesTheUser)
{
    struct Case {
        const char* what;
        const char16_t* oldName;
        const char16_t* newName; // empty: delete
        std::vector<FileText> files;
        const char* owners; // the memory's owner line afterwards
    } cases[] = {
        {"rename",
         u"ann",
         u"ann2",
         {{"tvxrc\\admin.trel", "#D2\t3\r\nadmin\tU\t+\r\nstaff\tG\t+\r\n"},
          {"projects\\Alpha\\tvxrc\\admin.trel", "#D1\t3\r\nann2\tU\t+\r\n"},
          {"projects\\Alpha\\tvxrc\\access_read.trel", "#D2\t3\r\nann2\tU\t+\r\ndesign\tG\t+\r\n"},
          {"projects\\Alpha\\tvxrc\\access_write.trel", "#D2\t3\r\nann2\tU\t+\r\nstaff\tG\t+\r\n"},
          {"projects\\Alpha\\tvxrc\\treeinfo.trel", kAlphaTreeInfo + TreeInfoRow("a.sldprt", "ann2") +
                                                        TreeInfoRow("b.sldprt", "ann2") +
                                                        TreeInfoRow("c.sldprt", "bob")},
          {"projects\\Alpha\\a_sldprt\\owner.trel", "#D1\t1\r\nann2\r\n"},
          {"projects\\Alpha\\b_sldprt\\owner.trel", "#D1\t1\r\ncarl\r\n"},
          {"projects\\Beta\\d_sldasm\\owner.trel", "#D1\t1\r\nann2\r\n"},
          // Only the "U" row follows; staff's "ann" G row stays.
          {"tvxrc\\groups\\design.trel", "#D3\t2\r\nann2\tU\r\nbob\tU\r\nstaff\tG\r\n"},
          {"tvxrc\\groups\\staff.trel", "#D2\t2\r\ncarl\tU\r\nann\tG\r\n"}},
         "owners: a.sldprt=ann2/ann2 b.sldprt=ann/ann c.sldprt=bob/bob d.sldasm=ann2/ann2"},
        {"rename to the same name in another case rewrites every key",
         u"ann",
         u"ANN",
         {{"projects\\Alpha\\tvxrc\\admin.trel", "#D1\t3\r\nANN\tU\t+\r\n"},
          {"projects\\Alpha\\a_sldprt\\owner.trel", "#D1\t1\r\nANN\r\n"},
          {"tvxrc\\groups\\design.trel", "#D3\t2\r\nANN\tU\r\nbob\tU\r\nstaff\tG\r\n"}},
         "owners: a.sldprt=ANN/ANN b.sldprt=ann/ann c.sldprt=bob/bob d.sldasm=ANN/ANN"},
        {"delete",
         u"ann",
         u"",
         {{"projects\\Alpha\\tvxrc\\admin.trel", "-"},
          {"projects\\Alpha\\tvxrc\\access_read.trel", "#D1\t3\r\ndesign\tG\t+\r\n"},
          {"projects\\Alpha\\tvxrc\\treeinfo.trel",
           kAlphaTreeInfo + TreeInfoRow("a.sldprt", "") + TreeInfoRow("b.sldprt", "") + TreeInfoRow("c.sldprt", "bob")},
          {"projects\\Alpha\\a_sldprt\\owner.trel", "-"},
          {"projects\\Alpha\\b_sldprt\\owner.trel", "#D1\t1\r\ncarl\r\n"},
          {"projects\\Beta\\d_sldasm\\owner.trel", "-"},
          {"tvxrc\\groups\\design.trel", "#D2\t2\r\nbob\tU\r\nstaff\tG\r\n"},
          {"tvxrc\\groups\\staff.trel", "#D2\t2\r\ncarl\tU\r\nann\tG\r\n"}},
         "owners: a.sldprt=/ b.sldprt=ann/ann c.sldprt=bob/bob d.sldasm=/"},
    };
    // Opened before the fixture and the loop, so the messages of every case are still there for
    // the checks after the loop.
    trelServerLogScope log;
    trelUserAdminFixture v;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset puts the vault back before each case, so a case never sees the previous case's
        // rename or delete.
        v.Reset();
        EXPECT_EQ(0, trelModifyUser().Run(c.oldName, c.newName));
        for (const FileText& f : c.files)
            EXPECT_EQ(v.Text(f.path), f.text) << f.path;
        // The owner line is looked for inside the whole memory dump, which is printed when it is
        // missing.
        EXPECT_NE(v.Memory().find(c.owners), std::string::npos) << v.Memory();
        trelUserManager& users = *v.Om().GetUserManager();
        // "ann" must remain only in the case-only rename, whose new name "ANN" makes the right
        // side true; the plain rename and the delete expect false.
        EXPECT_EQ(users.Exists(u"ann"), trelString(c.newName) == u"ANN");
        // An empty new name has a zero first character, so the delete case skips the login check.
        if (*c.newName) {
            int code = -1;
            // The new name must accept "pw", the password the user had under the old name.
            EXPECT_TRUE(v.Om().AuthenticateUser(c.newName, u"pw", code)) << "the password goes with the name";
        }
        EXPECT_TRUE(trel_NoJournalLeft(v.Root() + u"_temp\\_transactions")) << "no backup left";
    }
    // b_sldprt's owner file holds carl while the memory names ann, so that file is left as it was
    // and the skip is logged.
    EXPECT_TRUE(log.Contains("Owner file: "));
    EXPECT_TRUE(log.Contains("b_sldprt\\owner.trel not changed because current user (carl) is not the same as "
                             "original user"));
}

// The snapshot and memory dump are taken once: each refused call must leave both exactly as they
// were, so no Reset is needed between cases.
TEST(trelModifyUser, RefusalsComeBeforeAnyWrite)
{
    struct Case {
        const char* what;
        const char16_t* oldName;
        const char16_t* newName;
        int code;
    } cases[] = {
        {"empty old name", u"", u"x", 1},
        {"the new name is another user", u"ann", u"Bob", 32},
        {"the new name is a group", u"ann", u"DESIGN", 35},
    };
    trelServerLogScope log;
    trelUserAdminFixture v;
    const trelFolderSnapshot files = v.Files();
    const std::string memory = v.Memory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.code, trelModifyUser().Run(c.oldName, c.newName));
        EXPECT_TRUE(trel_SameSnapshot(files, v.Files()));
        EXPECT_EQ(memory, v.Memory());
    }
    // At least one of the refusals must write this message to the server log.
    EXPECT_TRUE(log.Contains("trelDataManager::CreateProject() -- Original user string is empty."));
}

// A table that is there but cannot be read would keep the user's rows, and
// so the user's rights, for the next user of that name: nothing is written.
TEST(trelModifyUser, ATableThatCannotBeReadStopsTheOperationBeforeAnyWrite)
{
    // pattern is a wildcard path whose opens fail; log is the message the aborted delete must
    // write for that table.
    struct Case {
        const char16_t* pattern;
        const char* log;
    } cases[] = {
        {u"*\\tvxrc\\admin.trel", "Transaction aborted; unable to change admin.trel"},
        {u"*\\Alpha\\tvxrc\\access_write.trel", "Unable to change users on access_write.trel for project: Alpha"},
        {u"*\\Alpha\\tvxrc\\treeinfo.trel", "Unable to read treeinfo.trel of project: Alpha"},
        {u"*\\d_sldasm\\owner.trel", "Unable to read the owner file of: d.sldasm"},
        {u"*\\groups\\staff.trel", "Failed to obtain group data file for: staff"},
    };
    trelServerLogScope log;
    trelUserAdminFixture v;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.log));
        v.Reset();
        // Taken after Reset, so each case compares against its own starting vault.
        const trelFolderSnapshot files = v.Files();
        const std::string memory = v.Memory();
        // Emptied so the tables are opened from their files while the fault is active instead of
        // being served from the cache.
        v.Om().GetDataCacheManager()->Clear();
        int code = -1;
        {
            // The faults end at the closing brace, so the snapshot and memory comparisons below
            // read the files normally.
            trelFaultScope faults;
            faults.FailAlways(trelFsCall::Open, kWinErrorAccessDenied, c.pattern);
            code = trelModifyUser().DeleteUser(u"ann");
        }
        // 1 is the failure code: any unreadable table must refuse the whole delete with nothing
        // written.
        EXPECT_EQ(1, code);
        EXPECT_TRUE(trel_SameSnapshot(files, v.Files()));
        EXPECT_EQ(memory, v.Memory());
        EXPECT_TRUE(log.Contains(c.log));
    }
}

// dave appears in no table, so deleting him succeeds with 0 and the vault's files stay as they
// were.
TEST(trelModifyUser, DeletingAUserNobodyKnowsChangesNothing)
{
    trelUserAdminFixture v;
    const trelFolderSnapshot files = v.Files();
    EXPECT_EQ(0, trelModifyUser().DeleteUser(u"dave"));
    EXPECT_TRUE(trel_SameSnapshot(files, v.Files()));
}

TEST(trelModifyUser, EachFailingFileCallLeavesVaultAndMemoryAsBeforeOrAfter)
{
    trelServerLogScope log;
    trelUserAdminFixture v;
    // bob is in one member table and owns one document: few tables, so few
    // calls to fail in turn.
    auto run = [&](const char16_t* newName) {
        // The returned callable captures the fixture by reference and newName by value; an empty
        // newName makes it a delete.
        return [&v, newName] {
            const int code = trelModifyUser().Run(u"bob", newName);
            if (code == 0)
                v.Om().InitAccessManager(); // as the admin handler does
            return code;
        };
    };
    {
        SCOPED_TRACE("rename");
        trelUserAdminVault::EachVaultCallFailsInTurn(v.Root(), v.Om(), v.Tree(), run(u"robert"), 0);
    }
    {
        SCOPED_TRACE("delete");
        trelUserAdminVault::EachVaultCallFailsInTurn(v.Root(), v.Om(), v.Tree(), run(u""), 0);
    }
}
