// Document properties over a small vault written by hand: the ordered list,
// the summary, the value grid, the property record, and the property
// change with its stored file, tables, pool and tree, including every file
// call failing in turn.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelPropertyCache.h"
#include "datamgr/trelStorageFile.h"
#include "datamgr/trelUserManager.h"
#include "foundation/trelError.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelTransactionRecovery.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "records/trelDocumentSummary.h"
#include "records/trelHistoryData.h"
#include "records/trelPropertyData.h"
#include "records/trelPropertyEntry.h"
#include "records/trelPropertyInfo.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelDoneOrMissing.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelResultParts.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestCompound.h"
#include "testsupport/trelTestZqProvider.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The document every test works on; it is registered in the pool with latest revision B and is the
// only row of the tree-info table.
constexpr char16_t kGear[] = u"gear.mbfprt";
// Modified time put on both stored files after they are written, so a change can be checked for
// leaving that time as it was.
constexpr int64_t kFileTime = 1400000000;
// Handed to dpAdd as the modified time. The summary reports it back both as m_nSavedTime and,
// formatted, as the time in the trailing comment.
constexpr int kModified = 1400000000; // 5/13/2014 4:53:20 PM UTC
constexpr int kCreated = 1300000000;

// The project's tree-info row for gear: name, number N-1, description Gear, revision B, owner ann,
// status In Work and four zeros. A change of the latest Description rewrites the third column.
constexpr char kTreeInfo[] = "#D1\t10\r\ngear.mbfprt\tN-1\tGear\tB\tann\tIn Work\t0\t0\t0\t0\r\n";
// Rows are name, value and configuration, the last empty for document-level rows. Zeta and
// lowercase alpha are here so the listing test can show a sort that ignores case.
constexpr char kPropertiesA[] = "#D8\t3\r\nDescription\tOld gear\t\r\nNumber\tN-1\t\r\nRevision\tA\t\r\n"
                                "Status\tIn Work\t\r\nAuthor\tann\t\r\nProject\tAlpha\t\r\nZeta\tz\t\r\nalpha\ta\t\r\n";
// The latest revision's table. Material and Weight follow the fixed rows, and the last row belongs
// to the configuration Default, so it is not a document-level Description.
constexpr char kPropertiesB[] = "#D9\t3\r\nDescription\tGear\t\r\nNumber\tN-1\t\r\nRevision\tB\t\r\n"
                                "Status\tIn Work\t\r\nAuthor\tann\t\r\nProject\tAlpha\t\r\nMaterial\tSteel\t\r\n"
                                "Weight\t5\t\r\nDescription\tGear cfg\tDefault\r\n";
// Revision A has both times filled, while B's are zero until a change of B writes them.
constexpr char kRevisions[] = "#D2\t4\r\nA\t\t1100000000\t1000000000\r\nB\t\t0\t0\r\n";
// A header row naming the custom column Material, then gear's value Steel in that column.
constexpr char kCustomTable[] = "#D2\t2\r\n\tMaterial\r\ngear.mbfprt\tSteel\r\n";

// The restricted project Alpha (ann and bob write, carl reads; dan has no
// right) with gear.mbfprt owned by ann: revisions A and B (the latest),
// each with its properties table and a compound stored file (B's holds the
// custom property Weight); the custom property Material defined; property
// changes allowed on the latest revision only.
struct PropertiesVault {
    // Each fixture owns its own registry, vault and log folder, so every PropertiesVault starts
    // from the same files.
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;
    trelMemTreeManager tree;
    // The tree instance installed before this fixture's own, put back in the destructor.
    trelMemTreeManager* previousTree = nullptr;

    // setting is written as SET_DOCUMENT_PROPERTIES. In the tests, 0 refuses every change with
    // 102, 1 lets only the latest revision change, and 2 lets an older revision change too.
    explicit PropertiesVault(int setting = 1)
    {
        // The transaction journal folder that NoJournalLeft and trel_RecoverTransactions look in.
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"_temp\\_transactions")));
        // dan is a known user but appears in neither access table, which is why the summary test
        // gets 101 for him.
        Write("tvxrc\\users.trel", "#D4\t2\r\nann\tpw\r\nbob\tpw\r\ncarl\tpw\r\ndan\tpw\r\n");
        Write("tvxrc\\cust_prop_defs.trel", "#D1\t1\r\nMaterial\r\n");
        Write("tvxrc\\globals.trel", "#D1\t2\r\nSET_DOCUMENT_PROPERTIES\t" + std::to_string(setting) + "\r\n");
        Write("projects\\Alpha\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\nAlpha desc\r\n\r\n1\r\n\r\n");
        Write("projects\\Alpha\\tvxrc\\access_write.trel", "#D2\t3\r\nann\tU\t+\r\nbob\tU\t+\r\n");
        Write("projects\\Alpha\\tvxrc\\access_read.trel", "#D1\t3\r\ncarl\tU\t+\r\n");
        Write("projects\\Alpha\\tvxrc\\treeinfo.trel", kTreeInfo);
        Write("projects\\Alpha\\tvxrc\\custom_properties.trel", kCustomTable);
        Write("projects\\Alpha\\gear_mbfprt\\revisions.trel", kRevisions);
        Write("projects\\Alpha\\gear_mbfprt\\A\\properties.trel", kPropertiesA);
        Write("projects\\Alpha\\gear_mbfprt\\B\\properties.trel", kPropertiesB);
        // Both stored files start as empty compound files; only B's then gets the custom property
        // Weight=5.
        for (const char* revision : {"A", "B"}) {
            const trelString path = StoredFile(revision);
            EXPECT_EQ(0u, trelFileSystem::WriteFile(path, trel_MakeCompoundFile({})));
            if (revision[0] == 'B') {
                trelStorageFile file;
                EXPECT_TRUE(file.Open(path));
                EXPECT_TRUE(file.SetCustomProperty(u"Weight", u"5"));
                EXPECT_TRUE(file.Close());
            }
            // The time is set after the property write above, so the file's time is kFileTime
            // however long the setup takes.
            EXPECT_EQ(0u, trelFileSystem::SetModifiedTime(path, kFileTime));
        }
        // The server log is opened before the object manager is installed.
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        trel_InstallObjectManager(&om);
        previousTree = trelMemTreeManager::SetInstance(&tree);
        // These initialisations read the files written above, so they must come after every Write.
        om.InitGlobalSettings();
        om.InitProjects();
        om.GetUserManager()->Init();
        om.InitAccessManager();
        om.GetCustPropDefsManager()->Load(0);
        // Puts gear into the pool with latest revision B and description Gear; PoolDescription
        // reads that description back.
        EXPECT_TRUE(om.dpAdd(kGear, u"Alpha", u"B", u"In Work", u"N-1", u"Gear", u"ann", kModified, kCreated));
        std::unique_ptr<trelFileData> projects(om.GetServerObject(u"projects.trel"));
        // Each load must find exactly one item: the project Alpha, then the document gear.
        EXPECT_EQ(tree.LoadProjects(projects.get()), 1);
        std::unique_ptr<trelFileData> treeInfo(om.GetProjectObject(u"Alpha", u"treeinfo.trel"));
        EXPECT_EQ(tree.LoadProjectDocuments(u"Alpha", treeInfo.get()), 1);
        // A fixed clock, so history rows can be compared byte for byte.
        trelHistoryData::SetClock([]() -> int64_t { return 1500000000; }); // 07/14/2017 02:40:00
        // Resets the change time so that IsChangedSince(0) reports only changes made by the test
        // itself, not by the setup.
        om.SetLastChangeTimeForTest(0);
    }
    // Undoes the constructor's global installs in reverse order, so the next test sees the
    // previous clock, tree and object manager.
    ~PropertiesVault()
    {
        trelHistoryData::SetClock(nullptr);
        trelMemTreeManager::SetInstance(previousTree);
        trel_UninstallObjectManager(&om);
        trel_GetServerLog().Close();
    }
    // ASSERT_TRUE here only ends this helper, not the calling test.
    void Write(const std::string& relative, const std::string& text)
    {
        ASSERT_TRUE(trel_WriteTestFile(Sub(relative), trel_TableFileBytes(text)));
    }
    // Widens each char on its own, so relative paths must be plain ASCII.
    trelString Sub(const std::string& relative) const
    {
        return vault.Sub(trelString(relative.begin(), relative.end()));
    }
    std::string Read(const std::string& relative) const { return trel_ReadTestFile(Sub(relative)); }
    trelString StoredFile(const char* revision) const
    {
        // Each revision's stored file lives in that revision's folder under the fixed name
        // _mbfprt.
        return Sub(std::string("projects\\Alpha\\gear_mbfprt\\") + revision + "\\_mbfprt");
    }
    // A picture of everything below the projects folder, compared later with trel_SameSnapshot to
    // prove nothing was written.
    trelFolderSnapshot Projects() const { return trelFolderSnapshot::Take(vault.Sub(u"projects")); }
    trelString TreeDescription() const
    {
        // "<no item>" makes a missing tree item show up as a failed comparison instead of a null
        // dereference.
        const trelMemTreeItem* item = tree.FindItem(kGear);
        return item ? item->GetDescription() : u"<no item>";
    }
    trelString PoolDescription()
    {
        trelString project, latest, number, description, owner;
        // dpGetBasic fills five strings; only the description is checked by the tests.
        om.dpGetBasic(kGear, project, latest, number, description, owner);
        return description;
    }
    // True when no journal is left behind, meaning a change or its undo was carried to its end.
    bool NoJournalLeft() const { return trel_NoJournalLeft(vault.Sub(u"_temp\\_transactions")); }
};

// The stored file's custom properties as "name=value" in the file's order.
std::vector<std::string> FileProperties(trelStringView path)
{
    std::vector<std::string> result;
    trelStorageFile file;
    // A file that will not open shows up as this single entry, so the comparison fails with a
    // readable value.
    if (!file.Open(path))
        return {"<not opened>"};
    trelStringArray names;
    file.GetCustomPropertyNames(names);
    for (const trelString& name : names) {
        trelString value;
        file.GetCustomProperty(name, value);
        // Narrows each char16_t by truncation, which is enough for the ASCII names and values used
        // here.
        result.push_back(std::string(name.begin(), name.end()) + "=" + std::string(value.begin(), value.end()));
    }
    (void)file.Close(); // read only
    return result;
}

// Only the name and value columns are read; the configuration column is dropped, so configuration
// rows look like document rows here.
std::vector<std::string> Rows(trelFileData& table)
{
    std::vector<std::string> rows;
    // Row 0 is read too: the listing has no header row.
    for (int row = 0; row < table.GetRowCount(); ++row) {
        const trelString name = table.GetCellString(row, 0), value = table.GetCellString(row, 1);
        rows.push_back(std::string(name.begin(), name.end()) + "=" + std::string(value.begin(), value.end()));
    }
    return rows;
}

// Status is refused, Weight with an empty value is removed from the table and from the stored
// file, Material changes, and Color is new. The refusal makes the call return 6 instead of 0.
const trelStringArray kChangeNames = {u"Description", u"Status", u"Weight", u"Material", u"Color"};
const trelStringArray kChangeValues = {u"Big gear", u"Released", u"", u"Iron", u"Red"};
// Description is rewritten in place, Status keeps In Work, the Weight row is gone, Material
// becomes Iron, the Default row stays, and Color is appended at the end.
constexpr char kPropertiesBAfter[] = "#D9\t3\r\nDescription\tBig gear\t\r\nNumber\tN-1\t\r\nRevision\tB\t\r\n"
                                     "Status\tIn Work\t\r\nAuthor\tann\t\r\nProject\tAlpha\t\r\nMaterial\tIron\t\r\n"
                                     "Description\tGear cfg\tDefault\r\nColor\tRed\t\r\n";

} // namespace

// Revision A's table has no Material row, yet the listing shows Material= from the custom-property
// definitions. It comes after the first five rows and before the remaining names, which are sorted
// as alpha, Project, Zeta regardless of case.
TEST(DocumentProperties, ListKeepsTheFirstRowsThenDefinitionsThenTheRestSorted)
{
    PropertiesVault v;
    std::unique_ptr<trelPropertyData> list(trelDataManager().GetDocProperties(kGear, u"A", u""));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Rows(*list),
              (std::vector<std::string>{"Description=Old gear", "Number=N-1", "Revision=A", "Status=In Work",
                                        "Author=ann", "Material=", "alpha=a", "Project=Alpha", "Zeta=z"}));
    EXPECT_EQ(list->GetProperty(u"zeta"), u"z"); // keyed without regard to case
    EXPECT_EQ(list->GetFilePath(), v.Sub("projects\\Alpha\\gear_mbfprt\\A\\properties.trel"));

    // Fewer than five rows: empty rows stand in; no document-level row at
    // all: an empty list.
    v.Write("projects\\Alpha\\gear_mbfprt\\A\\properties.trel", "#D3\t3\r\nNumber\t7\t\r\nDescription\tx\t\r\n"
                                                                "Material\tIron\tDefault\r\n");
    // The cache must be cleared, or the list would be served from the copy read before the file
    // was rewritten.
    v.om.GetDataCacheManager()->Clear();
    list.reset(trelDataManager().GetDocProperties(kGear, u"A", u""));
    ASSERT_NE(list, nullptr);
    // Two document rows are padded with three empty ones up to five, then Material= comes from the
    // definitions. The Material row tied to Default does not fill in its value.
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"Number=7", "Description=x", "=", "=", "=", "Material="}));
    v.Write("projects\\Alpha\\gear_mbfprt\\A\\properties.trel", "#D1\t3\r\nMaterial\tIron\tDefault\r\n");
    v.om.GetDataCacheManager()->Clear();
    list.reset(trelDataManager().GetDocProperties(kGear, u"A", u""));
    ASSERT_NE(list, nullptr);
    // With only a configuration row, nothing at document level remains, so the definition row is
    // not added either.
    EXPECT_EQ(list->GetRowCount(), 0);
    // An unsafe name reads nothing.
    EXPECT_EQ(trelDataManager().GetDocProperties(u"..", u"A", u"Alpha"), nullptr);
}

TEST(DocumentProperties, SettingChangesTheFileAndEveryTableTogether)
{
    PropertiesVault v;
    const trelFolderSnapshot before = v.Projects();
    // An empty revision means the latest, B. The result is 6 because Status is refused while the
    // other names are applied.
    EXPECT_EQ(trelDataManager().SetDocProperties(kGear, u"", u"", u"ann", u"n1", kChangeNames, kChangeValues), 6);

    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\B\\properties.trel"), trel_TableFileBytes(kPropertiesBAfter));
    // Status was refused; Weight went from the table and the file; the file
    // keeps its time.
    EXPECT_EQ(FileProperties(v.StoredFile("B")),
              (std::vector<std::string>{"Description=Big gear", "Material=Iron", "Color=Red"}));
    // The stored file's property edit must not move its modified time.
    EXPECT_EQ(trel_GetFileModifiedTime(v.StoredFile("B")), kFileTime);
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"),
              trel_TableFileBytes("#D1\t10\r\ngear.mbfprt\tN-1\tBig gear\tB\tann\tIn Work\t0\t0\t0\t0\r\n"));
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\custom_properties.trel"),
              trel_TableFileBytes("#D2\t2\r\n\tMaterial\r\ngear.mbfprt\tIron\r\n"));
    // Only B's row changes, from zeros to the pool's modified and created times.
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\revisions.trel"),
              trel_TableFileBytes("#D2\t4\r\nA\t\t1100000000\t1000000000\r\nB\t\t1400000000\t1300000000\r\n"));
    // A changed document gets one history row with the fixed clock's time, the user, "Prop Chg:"
    // and the note n1.
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\history.trel"),
              trel_TableFileBytes("#D1\t4\r\n07/14/2017 02:40:00\tann\tProp Chg:\tn1\r\n"));
    // Revision A is as it was.
    EXPECT_TRUE(
        trel_SameSnapshot(before.Below(u"Alpha\\gear_mbfprt\\A"), v.Projects().Below(u"Alpha\\gear_mbfprt\\A")));
    EXPECT_TRUE(v.NoJournalLeft());

    EXPECT_EQ(v.PoolDescription(), u"Big gear");
    EXPECT_EQ(v.TreeDescription(), u"Big gear");
    // The pool's change time has moved past the 0 set in the fixture.
    EXPECT_TRUE(v.om.IsChangedSince(0));
    trelString description, number;
    v.om.GetPropertyCache()->Get(kGear, u"B", u"", description, number);
    EXPECT_EQ(description, u"Big gear");
    trelString material;
    // Column 0 of the tree's custom properties is Material, the only column of
    // custom_properties.trel.
    EXPECT_TRUE(v.om.dpGetTreeCustomProperty(kGear, u"", 0, material));
    EXPECT_EQ(material, u"Iron");

    // Clearing Description keeps its row, empty, and the file's property,
    // empty; no note, no history row.
    EXPECT_EQ(trelDataManager().SetDocProperties(kGear, u"B", u"", u"ann", u"", {u"Description"}, {u""}), 0);
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\B\\properties.trel"),
              trel_TableFileBytes("#D9\t3\r\nDescription\t\t\r\nNumber\tN-1\t\r\nRevision\tB\t\r\n"
                                  "Status\tIn Work\t\r\nAuthor\tann\t\r\nProject\tAlpha\t\r\nMaterial\tIron\t\r\n"
                                  "Description\tGear cfg\tDefault\r\nColor\tRed\t\r\n"));
    EXPECT_EQ(FileProperties(v.StoredFile("B")),
              (std::vector<std::string>{"Description=", "Material=Iron", "Color=Red"}));
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\history.trel"),
              trel_TableFileBytes("#D1\t4\r\n07/14/2017 02:40:00\tann\tProp Chg:\tn1\r\n"));
    EXPECT_EQ(v.PoolDescription(), u"");
}

TEST(DocumentProperties, RefusedChangesWriteNothing)
{
    // Each case's setting becomes a fresh fixture's SET_DOCUMENT_PROPERTIES, and code is the
    // return expected from SetDocProperties.
    struct Case {
        const char* what;
        const char16_t* document;
        const char16_t* revision;
        const char16_t* user;
        trelStringArray names;
        trelStringArray values;
        int setting;
        int code;
    } cases[] = {
        {"not the owner", kGear, u"", u"bob", {u"Description"}, {u"x"}, 1, 102},
        {"the owner's name in another case", kGear, u"", u"ANN", {u"Description"}, {u"x"}, 1, 102},
        {"changes switched off", kGear, u"", u"ann", {u"Description"}, {u"x"}, 0, 102},
        {"an older revision while only the latest may change", kGear, u"A", u"ann", {u"Description"}, {u"x"}, 1, 102},
        {"no such revision", kGear, u"C", u"ann", {u"Description"}, {u"x"}, 1, 200},
        {"no such document", u"none.mbfprt", u"", u"ann", {u"Description"}, {u"x"}, 1, 22},
        {"an unsafe name", u"..", u"", u"ann", {u"Description"}, {u"x"}, 1, 22},
        {"lists of different length", kGear, u"", u"ann", {u"Description", u"Number"}, {u"x"}, 1, 13},
        {"only names the server keeps",
         kGear,
         u" B ",
         u" ann ",
         {u"Status", u"Author", u"", u"project"},
         {u"x", u"y", u"z", u"w"},
         1,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh vault per case, so the before-and-after snapshots of one case cannot be
        // disturbed by another.
        PropertiesVault v(c.setting);
        const trelFolderSnapshot before = v.Projects();
        EXPECT_EQ(trelDataManager().SetDocProperties(c.document, c.revision, u"", c.user, u"note", c.names, c.values),
                  c.code);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
        EXPECT_EQ(v.PoolDescription(), u"Gear");
        // No refused change may mark the pool as changed.
        EXPECT_FALSE(v.om.IsChangedSince(0));
    }
    PropertiesVault v;
    // With the server lock refused, the call returns 10. The refusal is turned off again before
    // the fixture is destroyed.
    v.om.RefuseServerLockForTest(true);
    EXPECT_EQ(trelDataManager().SetDocProperties(kGear, u"", u"", u"ann", u"", {u"Description"}, {u"x"}), 10);
    v.om.RefuseServerLockForTest(false);
}

TEST(DocumentProperties, AnOlderRevisionChangesItsOwnTableOnly)
{
    // Any revision may change (setting 2); the tree-info row, the pool, the
    // tree and the project's custom-property table show the latest
    // revision and stay.
    PropertiesVault v(2);
    // With setting 2, revision A may change. Material, missing from A's table, is appended at the
    // end after alpha.
    EXPECT_EQ(trelDataManager().SetDocProperties(kGear, u"A", u"", u"ann", u"", {u"Description", u"Material"},
                                                 {u"Older", u"Brass"}),
              0);
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\A\\properties.trel"),
              trel_TableFileBytes("#D9\t3\r\nDescription\tOlder\t\r\nNumber\tN-1\t\r\nRevision\tA\t\r\n"
                                  "Status\tIn Work\t\r\nAuthor\tann\t\r\nProject\tAlpha\t\r\nZeta\tz\t\r\n"
                                  "alpha\ta\t\r\nMaterial\tBrass\t\r\n"));
    // Tree info, custom properties, pool and tree keep showing the latest revision B, so they stay
    // as they were.
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"), trel_TableFileBytes(kTreeInfo));
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\custom_properties.trel"), trel_TableFileBytes(kCustomTable));
    EXPECT_EQ(v.PoolDescription(), u"Gear");
    EXPECT_EQ(v.TreeDescription(), u"Gear");
    trelString description, number;
    // The property cache does follow revision A's new description.
    v.om.GetPropertyCache()->Get(kGear, u"A", u"", description, number);
    EXPECT_EQ(description, u"Older");
}

// Every file-system call of a change failing in turn, alone or followed by
// a second failure during the undo (then the next start's recovery runs):
// the vault as before, with pool and tree unchanged, or as after.
TEST(DocumentProperties, EachFailingFileCallLeavesTheVaultBeforeOrAfter)
{
    // times 1 fails only the chosen call. times 2 also fails the next call, which is expected to
    // land in the undo, leaving recovery to finish the job.
    for (uint32_t times : {1u, 2u}) {
        // nth counts file-system calls from 1 upward; each pass builds a new vault and fails the
        // nth call of one identical change.
        for (uint32_t nth = 1;; ++nth) {
            SCOPED_TRACE(testing::Message() << "call " << nth << ", failing " << times);
            PropertiesVault v;
            const trelFolderSnapshot before = v.Projects();
            int code = -1;
            uint32_t fired = 0;
            {
                trelFaultScope faults;
                const int id = faults.Fail(trelFsCall::Any, kWinErrorDiskFull, {}, nth, times);
                // The same change as the setting test, so success is recognised by its result 6.
                code = trelDataManager().SetDocProperties(kGear, u"", u"", u"ann", u"n1", kChangeNames, kChangeValues);
                // Read inside the scope, while the fault is still registered.
                fired = faults.Fired(id);
            }
            // A failure after the point where the change is kept still yields the complete after
            // state.
            if (code == 6) {
                EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\B\\properties.trel"),
                          trel_TableFileBytes(kPropertiesBAfter));
                EXPECT_EQ(
                    v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"),
                    trel_TableFileBytes("#D1\t10\r\ngear.mbfprt\tN-1\tBig gear\tB\tann\tIn Work\t0\t0\t0\t0\r\n"));
                EXPECT_EQ(FileProperties(v.StoredFile("B")),
                          (std::vector<std::string>{"Description=Big gear", "Material=Iron", "Color=Red"}));
                EXPECT_EQ(v.PoolDescription(), u"Big gear");
            } else {
                // Any other outcome must be 50 with the vault, journal, pool, tree and change time
                // all as before.
                EXPECT_EQ(code, 50);
                if (times > 1) {
                    // Only a failed undo leaves work for recovery, which must not report itself
                    // incomplete before the snapshot is compared.
                    EXPECT_NE(trel_RecoverTransactions(v.vault.Root()), TREL_RECOVERY_INCOMPLETE);
                }
                EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
                EXPECT_TRUE(v.NoJournalLeft());
                EXPECT_EQ(v.PoolDescription(), u"Gear");
                EXPECT_EQ(v.TreeDescription(), u"Gear");
                EXPECT_FALSE(v.om.IsChangedSince(0));
            }
            // Once the nth call is never reached, every call of the change has been failed in
            // turn, and the loop ends.
            if (fired == 0)
                break; // the whole change ran without reaching the nth call
            // Stops a change that keeps issuing calls from looping forever.
            ASSERT_LT(nth, 400u);
        }
    }
}

TEST(DocumentProperties, AConfigurationChangesItsRowsAndTheCadFileOrNothing)
{
    PropertiesVault v;
    // trelTestZqProvider stands in for the CAD program while scope is alive; the stored file B is
    // given the configuration Default.
    trelTestZqProvider provider;
    trelTestZqScope scope(&provider);
    provider.PutDocument(v.StoredFile("B")).AddConfiguration(u"Default");
    const trelFolderSnapshot before = v.Projects();

    // The CAD file cannot be saved: the table and the note are undone.
    provider.Fail("SaveDocument");
    // A failed CAD save gives 50 and undoes the table rows and the history note.
    EXPECT_EQ(trelDataManager().SetDocProperties(kGear, u"", u"Default", u"ann", u"c1", {u"Weight", u"Description"},
                                                 {u"7", u""}),
              50);
    EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
    EXPECT_TRUE(v.NoJournalLeft());

    // The identical call now returns 0, so Weight, refused by nothing here, is accepted for a
    // configuration.
    EXPECT_EQ(trelDataManager().SetDocProperties(kGear, u"", u"Default", u"ann", u"c1", {u"Weight", u"Description"},
                                                 {u"7", u""}),
              0);
    // Weight 7 is added as a Default row beside the document-level Weight 5. The empty Description
    // removes the Default Description row instead of keeping it empty.
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\B\\properties.trel"),
              trel_TableFileBytes("#D9\t3\r\nDescription\tGear\t\r\nNumber\tN-1\t\r\nRevision\tB\t\r\n"
                                  "Status\tIn Work\t\r\nAuthor\tann\t\r\nProject\tAlpha\t\r\nMaterial\tSteel\t\r\n"
                                  "Weight\t5\t\r\nWeight\t7\tDefault\r\n"));
    // A configuration change's history row names the configuration.
    EXPECT_EQ(v.Read("projects\\Alpha\\gear_mbfprt\\history.trel"),
              trel_TableFileBytes("#D1\t4\r\n07/14/2017 02:40:00\tann\tConfig Prop Chg: Default\tc1\r\n"));
    const trelTestZqProvider::Document cadFile = provider.GetDocument(v.StoredFile("B"));
    const trelTestZqProvider::Configuration* configuration = cadFile.FindConfiguration(u"Default");
    ASSERT_NE(configuration, nullptr);
    ASSERT_NE(configuration->properties.Find(u"Weight"), nullptr);
    EXPECT_EQ(configuration->properties.Find(u"Weight")->value, u"7");
    // The document-level rows, the stored file's own properties and the
    // tree-info row are untouched.
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"), trel_TableFileBytes(kTreeInfo));
    // The compound file's own custom properties keep only the document-level Weight=5.
    EXPECT_EQ(FileProperties(v.StoredFile("B")), (std::vector<std::string>{"Weight=5"}));
    trelString description, number;
    v.om.GetPropertyCache()->Get(kGear, u"B", u"Default", description, number);
    EXPECT_EQ(description, u"");
}

TEST(DocumentProperties, ValueGridHasOneRowPerDocumentAndRefusesOversizedAsks)
{
    PropertiesVault v;
    std::vector<trelStringArray> values;
    // One row per document and one column per name. A applies to the first document; the third
    // gear has no revision, so it reads latest B, where Material is Steel. none.pdf gives an empty
    // row, not an error.
    EXPECT_EQ(trelDataManager().GetPropertyValues({kGear, u"none.pdf", kGear}, {u"A"},
                                                  {u"zeta", u"Material", u"Status", u"none"}, values),
              0);
    EXPECT_EQ(values, (std::vector<trelStringArray>{
                          {u"z", u"", u"In Work", u""}, {u"", u"", u"", u""}, {u"", u"Steel", u"In Work", u""}}));
    // An empty document list or an empty name list returns 1.
    EXPECT_EQ(trelDataManager().GetPropertyValues({}, {}, {u"x"}, values), 1);
    EXPECT_EQ(trelDataManager().GetPropertyValues({kGear}, {}, {}, values), 1);
    // 1,001 documents by 1,000 names: refused before anything is made.
    const trelStringArray many(1001, trelString(kGear)), names(1000, trelString(u"x"));
    // 1,001 by 1,000 is refused with values left empty, while 1,000 by 1,000 below is accepted, so
    // the limit lies between those two sizes.
    EXPECT_EQ(trelDataManager().GetPropertyValues(many, {}, names, values), 1);
    EXPECT_TRUE(values.empty());
    const trelStringArray exact(1000, trelString(u"none.pdf"));
    EXPECT_EQ(trelDataManager().GetPropertyValues(exact, {}, names, values), 0);
    EXPECT_EQ(values.size(), 1000u);
}

TEST(DocumentProperties, SummaryNeedsAccessAndTheStoredFile)
{
    PropertiesVault v;
    trelDocumentSummary summary;
    // The spaces around the name are trimmed. carl, who only reads, may see the summary, and an
    // empty revision gives the current one, B.
    EXPECT_EQ(trelDataManager().GetDocProperties2(u" gear.mbfprt ", u"", u"carl", 1, summary), 0);
    EXPECT_EQ(summary.m_strCurrentRevision, u"B");
    EXPECT_EQ(summary.m_strNumber, u"N-1");
    EXPECT_EQ(summary.m_strDescription, u"Gear");
    EXPECT_EQ(summary.m_strProject, u"Alpha");
    EXPECT_EQ(summary.m_strModifiedDateTime, u"5/13/2014 4:53:20 PM");
    EXPECT_EQ(summary.m_nSavedTime, kModified);
    EXPECT_EQ(summary.m_strOwner, u"ann");
    EXPECT_EQ(summary.m_strStatusPropertyName, u"Status");
    EXPECT_EQ(summary.m_strStatusPropertyValue, u"In Work");

    // dan, with no access to Alpha, gets 101.
    EXPECT_EQ(trelDataManager().GetDocProperties2(kGear, u"", u"dan", 1, summary), 101);
    // A revision that does not exist and a document that does not exist both give 22.
    EXPECT_EQ(trelDataManager().GetDocProperties2(kGear, u"C", u"ann", 1, summary), 22);
    EXPECT_EQ(trelDataManager().GetDocProperties2(u"none.pdf", u"", u"ann", 1, summary), 22);
    // A stored file that is gone: 22 unless the revision is archived.
    ASSERT_EQ(0u, trelFileSystem::DeleteFile(v.StoredFile("A")));
    EXPECT_EQ(trelDataManager().GetDocProperties2(kGear, u"A", u"ann", 1, summary), 22);
    v.Write("projects\\Alpha\\gear_mbfprt\\revisions.trel", "#D2\t4\r\nA\tarchived\t1100000000\t1000000000\r\n"
                                                            "B\t\t0\t0\r\n");
    // Both the cache and the summary are cleared, so the rewritten revisions table is read again
    // and no field is left over from the earlier call.
    v.om.GetDataCacheManager()->Clear();
    summary.Clear();
    EXPECT_EQ(trelDataManager().GetDocProperties2(kGear, u"A", u"ann", 1, summary), 0);
    EXPECT_EQ(summary.m_strDescription, u"Old gear");
    // An archived revision without its file still reports its table's description, but no modified
    // time.
    EXPECT_EQ(summary.m_strModifiedDateTime, u"");
}

TEST(DocumentProperties, PropertyRecordsAndStoredFileProperties)
{
    PropertiesVault v;
    trelPropertyInfo document;
    EXPECT_EQ(trelDataManager().GetPropertyInfo(kGear, u"", u"", document).GetCode(), 0);
    std::vector<std::string> labels;
    document.ResetCursor();
    // The cursor is reset first so that GetNext starts from the first entry.
    while (trelPropertyEntry* entry = document.GetNext()) {
        const trelString label = entry->GetLabel();
        labels.push_back(std::string(label.begin(), label.end()));
    }
    // The document record lists B's six fixed rows, then Material and Weight; the Default row is
    // left out.
    EXPECT_EQ(labels, (std::vector<std::string>{"Description", "Number", "Revision", "Status", "Author", "Project",
                                                "Material", "Weight"}));
    trelPropertyInfo configuration;
    // The Default configuration has one entry, its own Description.
    EXPECT_EQ(trelDataManager().GetPropertyInfo(kGear, u"B", u"Default", configuration).GetCode(), 0);
    EXPECT_EQ(configuration.GetCount(), 1);
    EXPECT_EQ(configuration.GetValue(u"Description"), u"Gear cfg");
    // An unknown document gives 13 here, while the summary gives 22.
    EXPECT_EQ(trelDataManager().GetPropertyInfo(u"none.pdf", u"", u"", configuration).GetCode(), 13);

    trelString value;
    int code = -1;
    // The name is matched without regard to case, and an unknown configuration Elsewhere still
    // reads the stored file's Weight=5.
    EXPECT_TRUE(
        trel_ResultParts(trelDataManager().GetCustomProperty(kGear, u"B", u"Elsewhere", u"weight", value), code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(value, u"5");
    // Revision A's file has no Weight: false with code 0 and an emptied value.
    EXPECT_FALSE(trel_ResultParts(trelDataManager().GetCustomProperty(kGear, u"A", u"", u"Weight", value), code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(value, u"");
    // A missing revision is false with code 50.
    EXPECT_FALSE(trel_ResultParts(trelDataManager().GetCustomProperty(kGear, u"C", u"", u"Weight", value), code));
    EXPECT_EQ(code, 50);
    int count = -1;
    std::unique_ptr<trelFileData> table(trelDataManager().GetPropertiesDefData(kGear, u"A", u"", count));
    ASSERT_NE(table, nullptr);
    // The count comes back 0 and the table has nine rows for revision A.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(table->GetRowCount(), 9);
}

// Changes of one document from several threads at once: each reads the
// table and writes it back under the server lock, so none is lost.
TEST(DocumentProperties, ConcurrentChangesOfOneDocumentAreAllKept)
{
    PropertiesVault v;
    constexpr int kThreads = 8;
    std::vector<int> codes(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&codes, i] {
            // Names P0 to P7, each new, so no thread's name collides with a fixed row or another
            // thread's name.
            const trelString name = u"P" + trelString(1, static_cast<char16_t>(u'0' + i));
            codes[static_cast<size_t>(i)] =
                trelDataManager().SetDocProperties(kGear, u"", u"", u"ann", u"n", {name}, {name + u"-value"});
        });
    for (std::thread& thread : threads)
        thread.join();
    std::unique_ptr<trelPropertyData> list(trelDataManager().GetDocProperties(kGear, u"", u""));
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        // Each call returns 0, and each value is found both in the table and in the stored file,
        // so no write overwrote another.
        EXPECT_EQ(codes[static_cast<size_t>(i)], 0);
        const trelString name = u"P" + trelString(1, static_cast<char16_t>(u'0' + i));
        EXPECT_EQ(list->GetProperty(name), name + u"-value");
        trelString value;
        int code = -1;
        EXPECT_TRUE(trel_ResultParts(trelDataManager().GetCustomProperty(kGear, u"", u"", name, value), code));
        EXPECT_EQ(value, name + u"-value");
    }
    // One history row per change.
    const std::string history = v.Read("projects\\Alpha\\gear_mbfprt\\history.trel");
    // After one change the history header begins with 1; eight changes must leave 8 at the same
    // place.
    const std::string header = trel_TableFileBytes("#D8\t4\r\n");
    EXPECT_EQ(history.substr(0, header.size()), header);
    EXPECT_TRUE(v.NoJournalLeft());
}
