/*
 * Tests how the object manager loads the global settings record from the vault's globals.trel, and
 * how trelDataManager::SetGlobalSettings writes it back. Each test builds a SettingsVault, which
 * installs an object manager over a temporary registry and vault and logs to a file of its own.
 * The test then writes or reads the table file by hand and compares it with the record copied out
 * through GetGlobalSettings. Loading tests cover a missing or empty file, every key present, odd
 * values, duplicate keys and unreadable tables; writing tests cover round trips, refused list
 * entries, the latest folders and readers running during writes.
 */
#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "records/trelProjectAttributesData.h"
#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "platform/trelTextConvert.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// An installed object manager on a fresh vault and registry, with the server
// log open on a file of its own.
struct SettingsVault {
    // Members are built in this order and destroyed in reverse, so the registry and vault exist
    // before the manager and outlive it.
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;

    SettingsVault()
    {
        // GlobalsPath puts the table in this folder, so it must exist before a hand-written file
        // or a load's flush can land there; 0 means success.
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
        // The trelDataManager objects made in the tests reach the settings of this manager, as the
        // writing tests show through Copy.
        trel_InstallObjectManager(&om);
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
    }
    ~SettingsVault()
    {
        // Undone in the reverse order of the constructor.
        trel_GetServerLog().Close();
        trel_UninstallObjectManager(&om);
    }
    trelString GlobalsPath() const { return vault.Sub(u"tvxrc\\globals.trel"); }
    // Writes "globals.trel" by hand: header, then one "key TAB value" line
    // per row.
    void WriteGlobals(const Rows& rows) const
    {
        // The header gives the row count and the column count 2; two rows give "#D2\t2\r\n", and
        // no rows give "#D0\t2\r\n", the file without rows.
        std::string text = "#D" + std::to_string(rows.size()) + "\t2\r\n";
        for (const auto& [key, value] : rows)
            text += key + "\t" + value + "\r\n";
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(trel_WriteTestFile(GlobalsPath(), trel_TableFileBytes(text)));
    }
    // The rows of "globals.trel" as the file holds them now.
    Rows ReadGlobals() const
    {
        trelFileData table;
        EXPECT_TRUE(table.Use(GlobalsPath(), trelUse::Rows));
        Rows rows;
        // Column 0 holds the key and column 1 the value, as AppendSetting stores them.
        for (int r = 0; r < table.GetRowCount(); ++r)
            rows.emplace_back(trel_Utf16ToUtf8(table.GetCellString(r, 0)), trel_Utf16ToUtf8(table.GetCellString(r, 1)));
        return rows;
    }
    std::string Log() const { return trel_ReadTestFile(logFolder.Sub(u"server.log")); }
    // The copy is taken through GetGlobalSettings, the same call the concurrent readers use.
    trelGlobalSettings Copy()
    {
        trelGlobalSettings gs;
        EXPECT_TRUE(om.GetGlobalSettings(gs));
        return gs;
    }
};

std::string Root(const SettingsVault& sv)
{
    return trel_Utf16ToUtf8(sv.vault.Root());
}

// The file every load of an empty table writes: each key with its default,
// in reading order.
Rows DefaultRows(const std::string& root)
{
    // 38 rows, in the order of trel_GetGlobalSettingsFileKeys. Text keys default to the vault root
    // plus a suffix and list keys to an empty value.
    // VALIDATE_REVISION_USING_SELECTED_STATUS_CHECKIN is 1 because ALLOW_STATUS_CHANGE_CHECKIN,
    // read earlier in this order, is 0. 4352 is 0x1100.
    return {
        {"USE_LATEST_FOLDER", "1"},
        {"HIDE_NO_ACCESS_FILES", "0"},
        {"ALLOW_USER_SUB_PROJECTS", "0"},
        {"USER_DELETE_DOCS", "2"},
        {"ALLOW_NOTIFICATIONS", "0"},
        {"SET_DOCUMENT_PROPERTIES", "0"},
        {"CHECKIN_REV_PROPERTIES", "0"},
        {"ALLOW_BUMP_REV", "0"},
        {"FORCE_USER_LOGIN", "0"},
        {"GEARCRATE_ALLOW_CHECK_IN", "0"},
        {"GEARCRATE_ALLOW_DELETE_LOCAL", "0"},
        {"REVISION_TABLE_ROWS", "3"},
        {"REVISION_TABLE_REV_LEVEL", "4352"},
        {"REVISION_TABLE_ENABLED", "0"},
        {"REVISION_TABLE_ORDER", "0"},
        {"RECOGNIZE_SHORT_EXTENSIONS_AS_ZQ", "1"},
        {"ALLOW_REFERENCES_TO_DOCS_OWNED_BY_OTHERS", "1"},
        {"FORCE_DOCS_TO_READ_ONLY_WHEN_OWNED_BY_OTHERS", "0"},
        {"BIND_OWNERSHIP_TO_ZQ_ACCESS", "1"},
        {"GEARCRATE_FOLDERS", ""},
        {"ARCHIVE_DIRECTORY", root + "ArchiveDirectory"},
        {"RENAME_ENABLED", "1"},
        {"ALLOW_READ_ONLY_USER_TO_OPEN_DOCS", "1"},
        {"GEARCRATE_PROJECTS", ""},
        {"GEARCRATE_SHOW_LIBRARY_DIR", "1"},
        {"ALLOW_STATUS_CHANGE_CHECKIN", "0"},
        {"ALLOW_SYNC", "1"},
        {"ALLOW_VIEW_MARKUP", "1"},
        {"ALLOW_VIEW_MEASURE", "1"},
        {"ALLOW_VIEW_SAVE", "1"},
        {"ADMINS_RW_ALL_PROJECTS", "0"},
        {"VALIDATE_REVISION_USING_SELECTED_STATUS_CHECKIN", "1"},
        {"UPDATE_PROJECTS_DATA_FILES", "0"},
        {"MSSEARCH_ENABLED", "0"},
        {"MSSEARCH_TVXI_FOLDER", root + "data\\MSSearch"},
        {"MSSEARCH_CATALOG_FOLDER", root + "data"},
        {"MSSEARCH_REBUILD_INDEX", "0"},
        {"ALLOW_SKIP_DRAWINGS", "0"},
    };
}

TEST(GlobalSettingsLoad, MissingFileAndEmptyTableGiveTheDefaultsAndWriteEveryRow)
{
    // A missing file and a file holding only its header must both end as the full default table.
    for (bool emptyFile : {false, true}) {
        SCOPED_TRACE(emptyFile ? "file without rows" : "no file");
        SettingsVault sv;
        if (emptyFile)
            sv.WriteGlobals({});
        // Each key the table lacks gets a row with its default, and the table is flushed before
        // the load returns true.
        ASSERT_TRUE(sv.om.InitGlobalSettings());

        EXPECT_EQ(sv.ReadGlobals(), DefaultRows(Root(sv)));
        const trelGlobalSettings gs = sv.Copy();
        EXPECT_EQ(gs.LatestFolder, 1);
        EXPECT_EQ(gs.UserDeleteDoc, 2);
        EXPECT_EQ(gs.RevisionBlockRows, 3);
        EXPECT_EQ(gs.RevisionBlockRevLevel, 0x1100);
        EXPECT_EQ(gs.BindOwnershipToZQAccess, 1);
        EXPECT_EQ(gs.RenameEnabled, 1);
        EXPECT_EQ(gs.ReadOnlyUserOpenDocs, 1);
        EXPECT_EQ(gs.ValidateRevisionUsingSelectedStatusOnCheckIn, 1);
        EXPECT_EQ(gs.ArchiveDirectory, sv.vault.Root() + u"ArchiveDirectory");
        EXPECT_EQ(gs.TvxiFolder, sv.vault.Root() + u"data\\MSSearch");
        EXPECT_EQ(gs.CatalogFolder, sv.vault.Root() + u"data");
        EXPECT_TRUE(gs.GearcrateFolders.empty());
        EXPECT_TRUE(gs.GearcrateProjects.empty());
        // The status manager is not active while the vault has no status definitions.
        EXPECT_EQ(gs.LifecycleEnabled, 0) << "no statuses in use";
        EXPECT_EQ(gs.WindowsAuthenticationEnabled, 0);
        // The answer is true only for a stored 1, and the default is 0.
        EXPECT_FALSE(sv.om.AdminsHaveRWAccessAllProjects());

        const std::string log = sv.Log();
        EXPECT_NE(log.find("Start: Initializing global settings."), std::string::npos);
        EXPECT_NE(log.find("End: Initializing global settings."), std::string::npos);

        // A second load finds every row and leaves the file as it was.
        const std::string bytes = trel_ReadTestFile(sv.GlobalsPath());
        // Each key now has its row, so no row is appended and the flush writes the same bytes.
        ASSERT_TRUE(sv.om.InitGlobalSettings());
        EXPECT_EQ(trel_ReadTestFile(sv.GlobalsPath()), bytes);
    }
}

TEST(GlobalSettingsLoad, EveryKeyIsReadFromItsRow)
{
    SettingsVault sv;
    // Only a non-empty value matters: WindowsAuthenticationEnabled becomes 1.
    ASSERT_TRUE(trel_SetServerRegString(u"Windows Authentication List", u"DOMAIN\\someone"));
    // Every value differs from its default; keys match in any letter case.
    const Rows rows = {
        {"use_latest_folder", "0"},
        {"HIDE_NO_ACCESS_FILES", "1"},
        {"ALLOW_USER_SUB_PROJECTS", "1"},
        {"USER_DELETE_DOCS", "1"},
        {"ALLOW_NOTIFICATIONS", "1"},
        {"SET_DOCUMENT_PROPERTIES", "1"},
        {"CHECKIN_REV_PROPERTIES", "1"},
        {"ALLOW_BUMP_REV", "1"},
        {"FORCE_USER_LOGIN", "1"},
        {"GEARCRATE_ALLOW_CHECK_IN", "1"},
        {"GEARCRATE_ALLOW_DELETE_LOCAL", "1"},
        {"REVISION_TABLE_ROWS", "7"},
        {"REVISION_TABLE_REV_LEVEL", "12"},
        {"REVISION_TABLE_ENABLED", "1"},
        {"REVISION_TABLE_ORDER", "2"},
        {"RECOGNIZE_SHORT_EXTENSIONS_AS_ZQ", "0"},
        {"ALLOW_REFERENCES_TO_DOCS_OWNED_BY_OTHERS", "0"},
        {"FORCE_DOCS_TO_READ_ONLY_WHEN_OWNED_BY_OTHERS", "1"},
        {"BIND_OWNERSHIP_TO_ZQ_ACCESS", "0"},
        {"GEARCRATE_FOLDERS", "C:\\Lib\\A;;C:\\Lib\\B;\rtrailing text"},
        {"ARCHIVE_DIRECTORY", "D:\\Archive"},
        {"RENAME_ENABLED", "0"},
        {"ALLOW_READ_ONLY_USER_TO_OPEN_DOCS", "0"},
        {"GEARCRATE_PROJECTS", "Std-1;Std-2"},
        {"GEARCRATE_SHOW_LIBRARY_DIR", "0"},
        {"ALLOW_STATUS_CHANGE_CHECKIN", "1"},
        {"ALLOW_SYNC", "0"},
        {"ALLOW_VIEW_MARKUP", "0"},
        {"ALLOW_VIEW_MEASURE", "0"},
        {"ALLOW_VIEW_SAVE", "0"},
        {"ADMINS_RW_ALL_PROJECTS", "1"},
        {"VALIDATE_REVISION_USING_SELECTED_STATUS_CHECKIN", "1"},
        {"UPDATE_PROJECTS_DATA_FILES", "1"},
        {"MSSEARCH_ENABLED", "1"},
        {"MSSEARCH_TVXI_FOLDER", "E:\\Tvxi"},
        {"MSSEARCH_CATALOG_FOLDER", "E:\\Catalog"},
        {"MSSEARCH_REBUILD_INDEX", "1"},
        {"ALLOW_SKIP_DRAWINGS", "1"},
        {"SOME_LATER_KEY", "kept"},
    };
    // SOME_LATER_KEY is not a settings key; it stays in the file untouched.
    sv.WriteGlobals(rows);
    // Statuses in use: the header row of the status definitions says -1.
    ASSERT_TRUE(
        trel_WriteTestFile(sv.vault.Sub(u"tvxrc\\status_defs.trel"), trel_TableFileBytes("#D1\t3\r\n\t-1\t\r\n")));
    // Every key is found, so nothing is appended.
    ASSERT_TRUE(sv.om.InitGlobalSettings());

    const trelGlobalSettings gs = sv.Copy();
    // ValidateRevisionUsingSelectedStatusOnCheckIn is left out because its row holds 1, which need
    // not differ from the entry's default; it is checked on its own below.
    for (const trelGlobalSettingsFileKey& key : trel_GetGlobalSettingsFileKeys())
        if (key.intField && key.intField != &trelGlobalSettings::ValidateRevisionUsingSelectedStatusOnCheckIn) {
            SCOPED_TRACE(trel_Utf16ToUtf8(key.key));
            EXPECT_NE(gs.*key.intField, key.missingValue) << "read from the file, not defaulted";
        }
    EXPECT_EQ(gs.UserDeleteDoc, 1);
    EXPECT_EQ(gs.RevisionBlockRows, 7);
    EXPECT_EQ(gs.RevisionBlockRevLevel, 12);
    EXPECT_EQ(gs.RevisionBlockOrder, 2);
    // ALLOW_STATUS_CHANGE_CHECKIN is 1 here, so the derived default would be 0, yet the row's 1 is
    // used.
    EXPECT_EQ(gs.ValidateRevisionUsingSelectedStatusOnCheckIn, 1) << "a present row wins over the derived default";
    // The load cuts the value at its first CR, leaving "C:\Lib\A;;C:\Lib\B;", and splitting on ";"
    // keeps the empty middle and trailing entries: four in all.
    EXPECT_EQ(gs.GearcrateFolders, (trelStringArray{u"C:\\Lib\\A", u"", u"C:\\Lib\\B", u""}));
    EXPECT_EQ(gs.GearcrateProjects, (trelStringArray{u"Std-1", u"Std-2"}));
    EXPECT_EQ(gs.ArchiveDirectory, u"D:\\Archive");
    EXPECT_EQ(gs.TvxiFolder, u"E:\\Tvxi");
    EXPECT_EQ(gs.CatalogFolder, u"E:\\Catalog");
    EXPECT_EQ(gs.WindowsAuthenticationEnabled, 1);
    // The status definitions written above make the status manager active.
    EXPECT_EQ(gs.LifecycleEnabled, 1);
    EXPECT_TRUE(sv.om.AdminsHaveRWAccessAllProjects());
    // 39 rows in and 39 out: the 38 keys plus SOME_LATER_KEY.
    EXPECT_EQ(sv.ReadGlobals().size(), rows.size()) << "no row added, none dropped";
}

TEST(GlobalSettingsLoad, OddValues)
{
    SettingsVault sv;
    sv.WriteGlobals({
        {"USER_DELETE_DOCS", "5"},
        {"ADMINS_RW_ALL_PROJECTS", "2"},
        {"ALLOW_STATUS_CHANGE_CHECKIN", "1"},
        {"USE_LATEST_FOLDER", ""},
        {"REVISION_TABLE_ROWS", "x9"},
        {"REVISION_TABLE_ORDER", "12abc"},
        {"GEARCRATE_FOLDERS", ""},
    });
    ASSERT_TRUE(sv.om.InitGlobalSettings());
    const trelGlobalSettings gs = sv.Copy();

    // 5 lies outside 0 to 2, so the record gets 0 and the error is logged; the correction comes
    // after the reads, so the file keeps 5.
    EXPECT_EQ(gs.UserDeleteDoc, 0) << "outside 0 to 2 means all access";
    EXPECT_NE(sv.Log().find("trelObjectManager::InitGlobalSettings() -- Invalid delete document setting: 5. "
                            "Defaulting to all access."),
              std::string::npos);
    // 2 is not exactly 1, so the answer is false.
    EXPECT_FALSE(sv.om.AdminsHaveRWAccessAllProjects()) << "on only when exactly 1";
    // The row is missing and ALLOW_STATUS_CHANGE_CHECKIN, read earlier, is 1, so the derived
    // default is 0; that value goes into the record and into the appended row.
    EXPECT_EQ(gs.ValidateRevisionUsingSelectedStatusOnCheckIn, 0);
    // The row exists, so the cell is read as an integer and no default applies.
    EXPECT_EQ(gs.LatestFolder, 0) << "an empty value is 0, not the default";
    // "x9" reads as 0, while "12abc" reads as 12 from its leading digits.
    EXPECT_EQ(gs.RevisionBlockRows, 0);
    EXPECT_EQ(gs.RevisionBlockOrder, 12);
    // An empty list value splits into no entries.
    EXPECT_TRUE(gs.GearcrateFolders.empty());

    const Rows file = sv.ReadGlobals();
    auto valueOf = [&](const std::string& key) {
        for (const auto& [k, v] : file)
            if (k == key)
                return v;
        return std::string("<none>");
    };
    EXPECT_EQ(valueOf("USER_DELETE_DOCS"), "5") << "the file keeps what it said";
    EXPECT_EQ(valueOf("VALIDATE_REVISION_USING_SELECTED_STATUS_CHECKIN"), "0");
    EXPECT_EQ(valueOf("USE_LATEST_FOLDER"), "");
    // 7 rows written, plus the 31 keys they lack, make 38.
    EXPECT_EQ(file.size(), 38u) << "the missing keys were appended";
}

TEST(GlobalSettingsLoad, RowsAfterADuplicateKeyCountAsMissing)
{
    SettingsVault sv;
    sv.WriteGlobals({
        {"REVISION_TABLE_ROWS", "8"},
        {"HIDE_NO_ACCESS_FILES", "1"},
        {"hide_no_access_files", "0"},
        {"ALLOW_SKIP_DRAWINGS", "1"},
    });
    ASSERT_TRUE(sv.om.InitGlobalSettings());
    const trelGlobalSettings gs = sv.Copy();
    EXPECT_EQ(gs.RevisionBlockRows, 8);
    // Of the two rows for this key in different letter case, the first is the one read.
    EXPECT_EQ(gs.HideNoAccess, 1) << "the first row of the key";
    // The row is in the file but the index does not find it, so the default 0 is used.
    EXPECT_EQ(gs.AllowSkipDrawings, 0) << "behind the duplicate: not seen";
    const Rows file = sv.ReadGlobals();
    // 4 rows kept plus 36 appended: the 38 keys less the 2 found. ALLOW_SKIP_DRAWINGS is appended
    // again, and as the last key in reading order its new row ends the file.
    EXPECT_EQ(file.size(), 4u + 36u);
    EXPECT_EQ(file.back(), (std::pair<std::string, std::string>{"ALLOW_SKIP_DRAWINGS", "0"}));
}

TEST(GlobalSettingsLoad, UnreadableTableLeavesRecordAndFileAlone)
{
    SettingsVault sv;
    sv.WriteGlobals({{"USE_LATEST_FOLDER", "0"}, {"REVISION_TABLE_ROWS", "9"}});
    ASSERT_TRUE(sv.om.InitGlobalSettings());
    ASSERT_EQ(sv.Copy().RevisionBlockRows, 9);

    // The file changes on disk but cannot be read back.
    sv.WriteGlobals({{"REVISION_TABLE_ROWS", "4"}});
    const std::string bytes = trel_ReadTestFile(sv.GlobalsPath());
    // Emptied before each load that must fail, so that the load goes to the file on disk.
    sv.om.GetDataCacheManager()->Clear();
    {
        trelFaultScope faults;
        // Every read of a path ending in globals.trel fails while faults lives, up to the closing
        // brace.
        faults.FailAlways(trelFsCall::Read, kWinErrorIoDevice, u"*globals.trel");
        // With no table the load returns before it takes the settings lock, so the record stays as
        // it was.
        EXPECT_FALSE(sv.om.InitGlobalSettings());
        // The writing path fails on the same read and logs its own message.
        EXPECT_FALSE(trelDataManager().SetGlobalSettings(trelGlobalSettings()).ok());
    }
    EXPECT_EQ(sv.Copy().RevisionBlockRows, 9) << "the record keeps its values";
    EXPECT_EQ(sv.Copy().LatestFolder, 0);
    // The failed load appended and flushed nothing, so the rows it never saw are kept.
    EXPECT_EQ(trel_ReadTestFile(sv.GlobalsPath()), bytes) << "nothing written over the rows not seen";
    const std::string log = sv.Log();
    EXPECT_NE(log.find("trelObjectManager::InitGlobalSettings() -- Unable to obtain globals.trel"), std::string::npos);
    EXPECT_NE(log.find("trelDataManager:SetGlobalSettings() -- Unable to retrieve globals.trel"), std::string::npos);

    // A folder in the file's place cannot be read either.
    ASSERT_TRUE(trel_DoneOrMissing(trelFileSystem::DeleteFile(sv.GlobalsPath())));
    // A folder now stands where the file was, so there is no readable table at that path.
    ASSERT_EQ(0u, trelFileSystem::CreateDirectory(sv.GlobalsPath()));
    sv.om.GetDataCacheManager()->Clear();
    EXPECT_FALSE(sv.om.InitGlobalSettings());
    EXPECT_EQ(sv.Copy().RevisionBlockRows, 9);
}

// An empty vault root leaves no table to load or write; the root is restored afterwards for later
// tests.
TEST(GlobalSettingsLoad, NoVaultRootGivesNoTable)
{
    SettingsVault sv;
    const trelString root = trel_GetVaultRoot();
    trel_SetVaultRoot(u"");
    EXPECT_FALSE(sv.om.InitGlobalSettings());
    EXPECT_FALSE(trelDataManager().SetGlobalSettings(trelGlobalSettings()).ok());
    trel_SetVaultRoot(root);
}

// Each integer key is flipped away from its default (0 becomes 1, anything else 0). A few are then
// set to values a flip cannot give, so a round trip shows the exact value.
trelGlobalSettings ChangedSettings()
{
    trelGlobalSettings gs;
    for (const trelGlobalSettingsFileKey& key : trel_GetGlobalSettingsFileKeys())
        if (key.intField)
            gs.*key.intField = key.missingValue == 0 ? 1 : 0;
    gs.UserDeleteDoc = 1;
    gs.RevisionBlockRows = 5;
    gs.RevisionBlockRevLevel = 0x0201;
    gs.RevisionBlockOrder = -3;
    // Texts may hold what the table file escapes, and line breaks.
    gs.ArchiveDirectory = u"F:\\Old\trevisions #1\r\nx";
    gs.TvxiFolder = u"F:\\Index files";
    gs.CatalogFolder = u"F:\\Catalog";
    // The empty entry and the "#" test that list entries survive the table file as they are.
    gs.GearcrateFolders = {u"C:\\Lib\\A", u"", u"C:\\Lib\\#B"};
    gs.GearcrateProjects = {u"Std-1", u"Std-2", u"Std-3"};
    gs.LifecycleEnabled = 1;             // derived, never stored
    gs.WindowsAuthenticationEnabled = 1; // derived, never stored
    return gs;
}

TEST(GlobalSettingsWrite, RoundTripThroughTheTable)
{
    SettingsVault sv;
    // SOME_OLD_KEY is not a settings key; the write drops it.
    sv.WriteGlobals({{"SOME_OLD_KEY", "x"}, {"HIDE_NO_ACCESS_FILES", "0"}});
    ASSERT_TRUE(sv.om.InitGlobalSettings());
    int32_t before = 0;
    // The flag is cleared here so that the write alone can set it again.
    sv.om.ClearChangedFlag();

    const trelGlobalSettings wanted = ChangedSettings();
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(wanted).ok());

    const trelGlobalSettings gs = sv.Copy();
    for (const trelGlobalSettingsFileKey& key : trel_GetGlobalSettingsFileKeys()) {
        SCOPED_TRACE(trel_Utf16ToUtf8(key.key));
        if (key.intField)
            EXPECT_EQ(gs.*key.intField, wanted.*key.intField);
        else if (key.textField)
            EXPECT_EQ(gs.*key.textField, wanted.*key.textField);
        else
            EXPECT_EQ(gs.*key.listField, wanted.*key.listField);
    }
    // The 1s written for the derived fields are ignored.
    EXPECT_EQ(gs.LifecycleEnabled, 0) << "follows the statuses, not the record";
    EXPECT_EQ(gs.WindowsAuthenticationEnabled, 0) << "follows the registry, not the record";
    EXPECT_TRUE(sv.om.GetChangedFlag());
    EXPECT_TRUE(sv.om.IsChangedSince(before));

    // The file as clients' tools and older servers read it.
    const std::string head = trel_TableFileBytes("#D38\t2\r\nUSE_LATEST_FOLDER\t0\r\nHIDE_NO_ACCESS_FILES\t1\r\n");
    EXPECT_EQ(trel_ReadTestFile(sv.GlobalsPath()).substr(0, head.size()), head);
    const Rows file = sv.ReadGlobals();
    ASSERT_EQ(file.size(), 38u) << "every row rewritten; other keys gone";
    EXPECT_EQ(file[0], (std::pair<std::string, std::string>{"USE_LATEST_FOLDER", "0"}));
    // A negative value is stored as its signed text.
    EXPECT_EQ(file[14], (std::pair<std::string, std::string>{"REVISION_TABLE_ORDER", "-3"}));
    // Lists are joined with ";", so the empty entry shows as ";;".
    EXPECT_EQ(file[19], (std::pair<std::string, std::string>{"GEARCRATE_FOLDERS", "C:\\Lib\\A;;C:\\Lib\\#B"}));
    EXPECT_EQ(file[23], (std::pair<std::string, std::string>{"GEARCRATE_PROJECTS", "Std-1;Std-2;Std-3"}));
    EXPECT_EQ(file[34], (std::pair<std::string, std::string>{"MSSEARCH_TVXI_FOLDER", "F:\\Index files"}));

    // Writing the defaults back gives the file a fresh load would make.
    trelGlobalSettings defaults;
    {
        // A separate vault gives the values a fresh load makes; its text defaults carry its own
        // root, so they are rebased onto this vault's root.
        SettingsVault fresh;
        ASSERT_TRUE(fresh.om.InitGlobalSettings());
        defaults = fresh.Copy();
        defaults.ArchiveDirectory = sv.vault.Root() + u"ArchiveDirectory";
        defaults.TvxiFolder = sv.vault.Root() + u"data\\MSSearch";
        defaults.CatalogFolder = sv.vault.Root() + u"data";
    }
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(defaults).ok());
    // Writing the defaults gives exactly the rows and order of a first load.
    EXPECT_EQ(sv.ReadGlobals(), DefaultRows(Root(sv)));
}

TEST(GlobalSettingsWrite, ListEntryThatCannotBeReadBackIsRefused)
{
    SettingsVault sv;
    ASSERT_TRUE(sv.om.InitGlobalSettings());
    const std::string bytes = trel_ReadTestFile(sv.GlobalsPath());
    // An entry holding ";" or a CR would not load back as one entry, because loading splits on ";"
    // and cuts at the first CR.
    for (const trelString& entry : {trelString(u"A;B"), trelString(u"A\rB")}) {
        trelGlobalSettings gs = ChangedSettings();
        gs.GearcrateProjects[1] = entry;
        EXPECT_FALSE(trelDataManager().SetGlobalSettings(gs).ok());
        // A refused write leaves the file bytes unchanged.
        EXPECT_EQ(trel_ReadTestFile(sv.GlobalsPath()), bytes);
        // The record still holds the empty list from the first load.
        EXPECT_EQ(sv.Copy().GearcrateProjects.size(), 0u);
    }
}

TEST(GlobalSettingsWrite, LatestFoldersFollowTheSetting)
{
    SettingsVault sv;
    for (const char16_t* name : {u"Alpha", u"Beta"}) {
        const trelString folder = sv.vault.Sub(u"projects\\") + name + u"\\tvxrc";
        ASSERT_EQ(trelFileSystem::CreateDirectories(folder), 0u);
        trelProjectAttributesData attributes;
        attributes.SetFilePath(folder + u"\\attributes.trel");
        attributes.ResetRows();
        attributes.SetDescription(name);
        attributes.SetIndexColumn(trelProjectAttributesData::kCurrentLayout);
        ASSERT_TRUE(attributes.Flush());
    }
    // The projects are loaded before the settings, so the writes that follow see both.
    ASSERT_TRUE(sv.om.InitProjects());
    sv.WriteGlobals({{"USE_LATEST_FOLDER", "0"}});
    ASSERT_TRUE(sv.om.InitGlobalSettings());
    const trelString alphaLatest = sv.vault.Sub(u"projects\\Alpha\\latest");
    const trelString betaLatest = sv.vault.Sub(u"projects\\Beta\\latest");

    trelGlobalSettings gs = sv.Copy();
    gs.LatestFolder = 1;
    // Switching LatestFolder from 0 to 1 creates a latest folder in each project.
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(gs).ok());
    EXPECT_TRUE(trelFileSystem::IsDirectory(alphaLatest));
    EXPECT_TRUE(trelFileSystem::IsDirectory(betaLatest));
    // The file makes it visible whether the folder survives later writes.
    ASSERT_TRUE(trel_WriteTestFile(alphaLatest + u"\\part.prt", "copy"));

    // Unchanged: the folders and their copies stay.
    gs.HideNoAccess = 1;
    // A write that leaves LatestFolder as it was keeps the folders and their files.
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(gs).ok());
    EXPECT_TRUE(trelFileSystem::Exists(alphaLatest + u"\\part.prt"));

    gs.LatestFolder = 0;
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(gs).ok());
    // Switching back to 0 removes each latest folder with its files, but leaves the project's
    // tvxrc folder in place.
    EXPECT_FALSE(trelFileSystem::Exists(alphaLatest));
    EXPECT_FALSE(trelFileSystem::Exists(betaLatest));
    EXPECT_TRUE(trelFileSystem::IsDirectory(sv.vault.Sub(u"projects\\Alpha\\tvxrc")));
}

TEST(GlobalSettingsWrite, ReadersSeeWholeRecordsWhileTheSettingsChange)
{
    SettingsVault sv;
    ASSERT_TRUE(sv.om.InitGlobalSettings());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> copies{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                trelGlobalSettings gs;
                sv.om.GetGlobalSettings(gs);
                // Every write keeps these in step.
                if (gs.RevisionBlockRows != gs.RevisionBlockOrder + 3 ||
                    gs.GearcrateFolders.size() != gs.GearcrateProjects.size())
                    torn.fetch_add(1);
                // The call is made only to contend for the settings lock alongside the copies.
                sv.om.AdminsHaveRWAccessAllProjects();
                copies.fetch_add(1);
            }
        });
    // Thirty writes, each with a different order and list length.
    for (int i = 1; i <= 30; ++i) {
        trelGlobalSettings gs;
        gs.RevisionBlockOrder = i;
        gs.RevisionBlockRows = i + 3;
        gs.AdminsHaveRWAccessAllProjects = i % 2;
        for (int n = 0; n < i % 5; ++n) {
            gs.GearcrateFolders.push_back(trel_Format(u"F%d", n));
            gs.GearcrateProjects.push_back(trel_Format(u"P%d", n));
        }
        ASSERT_TRUE(trelDataManager().SetGlobalSettings(gs).ok());
    }
    done.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    // At least one copy was taken, so a zero torn count does not come from no reads at all.
    EXPECT_GT(copies.load(), 0);
    // The last write, i = 30, is the one kept.
    EXPECT_EQ(sv.Copy().RevisionBlockOrder, 30);
}

} // namespace
