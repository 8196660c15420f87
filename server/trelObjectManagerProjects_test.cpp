/*
 * Tests the project and document-type tables of the object manager against a temporary vault that
 * holds the server's "tvxrc" table folder and a "projects" folder, with the manager installed for
 * each fixture test. Helpers write a project's attributes.trel and read its first two rows back
 * from disk, so each test can check what InitProjects or InitDocTypes wrote there. Besides that,
 * the tests check the exact bytes of projects.trel, the in-memory lookups, and the
 * case-insensitive matching of names and extensions. Injected file-system faults and concurrent
 * readers check that a failed or overlapping reload keeps the stored table and the maps whole.
 */
#include "server/trelObjectManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "records/trelProjectAttributesData.h"
#include "records/trelRecordServices.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A vault with the server's table folder and an installed object manager.
class ProjectsTest : public ::testing::Test {
protected:
    // The folders must exist before installation; a fatal ASSERT here ends the fixture before the
    // test body runs.
    void SetUp() override
    {
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(m_vault.Sub(u"tvxrc")));
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(m_vault.Sub(u"projects")));
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
    }
    // Uninstalls the same instance SetUp installed; a test that uninstalls it must install it
    // again so this pairing holds.
    void TearDown() override { trel_UninstallObjectManager(&m_om); }

    // A project folder with its attribute table (current layout).
    void AddProject(trelStringView name, trelStringView description, trelStringView parent)
    {
        // The per-project table folder "projects\<name>\tvxrc" is where GetProjectObject later
        // finds attributes.trel.
        const trelString folder = m_vault.Sub(u"projects\\") + trelString(name) + u"\\tvxrc";
        ASSERT_EQ(trelFileSystem::CreateDirectories(folder), 0u);
        trelProjectAttributesData attributes;
        attributes.SetFilePath(folder + u"\\attributes.trel");
        attributes.ResetRows();
        attributes.SetDescription(description);
        attributes.SetParent(parent);
        attributes.SetIndexColumn(trelProjectAttributesData::kCurrentLayout);
        ASSERT_TRUE(attributes.Flush());
    }

    // Rows 0 and 1 of a project's attribute table as stored on disk.
    std::pair<trelString, trelString> StoredAttributes(trelStringView name)
    {
        // A separate table read straight from the file, not through the object manager, so it
        // shows what Flush actually wrote: cell (0,0) is the description and cell (1,0) the
        // parent, as ReadProjectParents reads them.
        trelFileData table;
        EXPECT_TRUE(
            table.Use(m_vault.Sub(u"projects\\") + trelString(name) + u"\\tvxrc\\attributes.trel", trelUse::Rows));
        return {table.GetCellString(0, 0), table.GetCellString(1, 0)};
    }

    trelTempVault m_vault;
    trelObjectManager m_om;
};

trelStringArray Projects(trelObjectManager& om)
{
    trelStringArray projects;
    om.GetProjects(projects);
    return projects;
}

} // namespace

// Traced: the sorted list puts North and South at depth 0 in that order; pass 0 inserts North's
// children in reverse at the row after North, giving East then West; pass 1 puts Lake under East.
TEST_F(ProjectsTest, ProjectTableListsTheTreeDepthFirstInListOrder)
{
    AddProject(u"North", u"North", u"");
    AddProject(u"East", u"East", u"North");
    AddProject(u"Lake", u"Lake", u"East");
    AddProject(u"West", u"West", u"North");
    AddProject(u"South", u"South", u"");
    int32_t before = 0;
    m_om.GetLastChangeTime(before);

    ASSERT_TRUE(m_om.InitProjects());

    EXPECT_EQ(Projects(m_om), (trelStringArray{u"East", u"Lake", u"North", u"South", u"West"}));
    EXPECT_EQ(trel_ReadTestFile(m_vault.Sub(u"tvxrc\\projects.trel")), trel_TableFileBytes("#D5\t3\r\n"
                                                                                           "0\tNorth\tNorth\r\n"
                                                                                           "1\tEast\tEast\r\n"
                                                                                           "2\tLake\tLake\r\n"
                                                                                           "1\tWest\tWest\r\n"
                                                                                           "0\tSouth\tSouth\r\n"));
    // Lookup ignores case but needs the whole name; a prefix is not a project.
    EXPECT_TRUE(m_om.ProjectExists(u"LAKE"));
    EXPECT_FALSE(m_om.ProjectExists(u"Lak"));
    EXPECT_EQ(m_om.GetProjectDescription(u"west"), u"West");
    // An unknown project has an empty description, not an error.
    EXPECT_EQ(m_om.GetProjectDescription(u"nowhere"), u"");
    // InitProjects marks the vault changed only after projects.trel was flushed.
    EXPECT_TRUE(m_om.GetChangedFlag());

    // A reader through the object manager sees the new table, not a stale
    // cached one.
    std::unique_ptr<trelFileData> table(m_om.GetServerObject(u"projects.trel"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetRowCount(), 5);

    // A project removed from disk leaves the list and the table on the next
    // run.
    ASSERT_EQ(trelFileSystem::DeleteTree(m_vault.Sub(u"projects\\South")), 0u);
    // Each run clears the list and all table rows before rebuilding, so the deleted folder leaves
    // no stale entry: five rows become four.
    ASSERT_TRUE(m_om.InitProjects());
    EXPECT_FALSE(m_om.ProjectExists(u"South"));
    table.reset(m_om.GetServerObject(u"projects.trel"));
    EXPECT_EQ(table->GetRowCount(), 4);
}

// Alpha gets its folder name and is written back because it was empty; Beta's "Alpha" is taken, so
// candidates start at "Beta-0". Apex keeps "zed" unchanged; Zed's folder name matches "zed"
// ignoring case, so it becomes "Zed-0".
TEST_F(ProjectsTest, DuplicateAndMissingDescriptionsAreMadeUniqueAndWrittenBack)
{
    // Found in the order Alpha, Beta: Alpha takes its folder name, so Beta's
    // copy of it is renamed.
    AddProject(u"Alpha", u"", u"");
    AddProject(u"Beta", u"Alpha", u"");
    // Found in the order Apex, Zed: Apex keeps Zed, Zed's own name is taken.
    AddProject(u"Apex", u"zed", u"");
    AddProject(u"Zed", u"", u"");

    ASSERT_TRUE(m_om.InitProjects());

    const struct {
        const char16_t* project;
        const char16_t* description;
    } cases[] = {{u"Alpha", u"Alpha"}, {u"Beta", u"Beta-0"}, {u"Apex", u"zed"}, {u"Zed", u"Zed-0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(trel_Utf16ToUtf8(c.project));
        EXPECT_EQ(m_om.GetProjectDescription(c.project), c.description);
        EXPECT_EQ(StoredAttributes(c.project).first, c.description) << "written back";
    }
    // The next run finds them unique and changes nothing.
    ASSERT_TRUE(m_om.InitProjects());
    EXPECT_EQ(m_om.GetProjectDescription(u"Beta"), u"Beta-0");
    EXPECT_EQ(m_om.GetProjectDescription(u"Zed"), u"Zed-0");
}

// Orphan's parent is no listed project, so it is cleared and Orphan gets a depth-0 row. Ping and
// Pong wait under each other, and Self under itself, because "self" matches "Self" ignoring case;
// no top-level row ever names them, so all passes up to the depth limit place nothing.
TEST_F(ProjectsTest, BrokenParentsAreRepairedOrLeftOutOfTheTable)
{
    AddProject(u"Orphan", u"Orphan", u"Missing");
    AddProject(u"Ping", u"Ping", u"Pong");
    AddProject(u"Pong", u"Pong", u"Ping");
    AddProject(u"Self", u"Self", u"self");

    ASSERT_TRUE(m_om.InitProjects());

    // An unknown parent is removed from the attribute file; the project
    // becomes top-level.
    EXPECT_EQ(StoredAttributes(u"Orphan"), (std::pair<trelString, trelString>{u"Orphan", u""}));
    // Loops of parents never reach the top: listed, but without a row.
    EXPECT_EQ(Projects(m_om), (trelStringArray{u"Orphan", u"Ping", u"Pong", u"Self"}));
    EXPECT_EQ(trel_ReadTestFile(m_vault.Sub(u"tvxrc\\projects.trel")),
              trel_TableFileBytes("#D1\t3\r\n0\tOrphan\tOrphan\r\n"));
    EXPECT_EQ(StoredAttributes(u"Ping").second, u"Pong") << "a listed parent is left alone";
}

// The unsafe name is skipped before its attributes are read, so no description is chosen or
// written into that folder.
TEST_F(ProjectsTest, FolderNamesThatCannotBeOnePathComponentAreNoProjects)
{
    AddProject(u"Good", u"Good", u"");
    // A name the vault could not address as one component (':' is a drive on
    // the other side).
    ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"projects\\c:evil\\tvxrc")), 0u);

    ASSERT_TRUE(m_om.InitProjects());
    EXPECT_EQ(Projects(m_om), (trelStringArray{u"Good"}));
    EXPECT_FALSE(m_om.ProjectExists(u"c:evil"));
    EXPECT_FALSE(trelFileSystem::Exists(m_vault.Sub(u"projects\\c:evil\\tvxrc\\attributes.trel")));
}

TEST_F(ProjectsTest, TableLookupsRefuseNamesThatWouldLeaveTheirFolder)
{
    AddProject(u"P", u"P", u"");
    ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"tvxrc\\globals.trel"), trel_TableFileBytes("#D1\t2\r\nK\tV\r\n")));
    ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"outside.trel"), trel_TableFileBytes("#D1\t1\r\nX\r\n")));

    // Server tables are read from the vault's "tvxrc" folder; globals.trel was written there just
    // above.
    std::unique_ptr<trelFileData> table(m_om.GetServerObject(u"globals.trel"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetCellString(0, 1), u"V");
    table.reset(m_om.GetProjectObject(u"p", u"attributes.trel"));
    ASSERT_TRUE(table) << "project names are matched without regard to case";
    EXPECT_EQ(table->GetCellString(0, 0), u"P");
    table.reset(m_om.GetServerObject(u"nothing_yet.trel"));
    ASSERT_TRUE(table) << "a table not written yet is an empty table";
    EXPECT_EQ(table->GetRowCount(), 0);

    // Each pair must be refused both by the object manager's lookup and by the static
    // OpenProjectObject, including an empty file name and an empty project.
    const struct {
        const char16_t* project; // null: a server table
        const char16_t* file;
    } refused[] = {
        {nullptr, u"..\\outside.trel"}, {nullptr, u"../outside.trel"},       {nullptr, u""},
        {u"..", u"outside.trel"},       {u"P", u"..\\..\\..\\outside.trel"}, {u"P\\..\\..", u"outside.trel"},
        {u"", u"attributes.trel"},      {u"P", u"c:attributes.trel"},
    };
    for (const auto& r : refused) {
        std::unique_ptr<trelFileData> got(r.project ? m_om.GetProjectObject(r.project, r.file)
                                                    : m_om.GetServerObject(r.file));
        EXPECT_FALSE(got) << trel_Utf16ToUtf8(r.project ? r.project : u"(server)") << " " << trel_Utf16ToUtf8(r.file);
        if (r.project) {
            EXPECT_FALSE(std::unique_ptr<trelFileData>(trelObjectManager::OpenProjectObject(r.project, r.file)));
        }
    }

    // A new project table: bound to its path, empty, nothing read.
    std::unique_ptr<trelFileData> fresh(trelObjectManager::OpenProjectObject(u"P", u"tree.trel"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetFilePath(), m_vault.Sub(u"projects\\P\\tvxrc\\tree.trel"));
    fresh.reset(trelObjectManager::OpenProjectObject(u"P", u"attributes.trel"));
    EXPECT_EQ(fresh->GetRowCount(), 0);
}

// A directory named projects.trel makes GetServerObject fail, but ReadProjectFolders has already
// rebuilt the list and descriptions, so they hold even though the call returns false.
TEST_F(ProjectsTest, ProjectTableThatCannotBeReadFailsButTheListIsRebuilt)
{
    AddProject(u"Only", u"Only", u"");
    // Something that is there but is no readable table file.
    ASSERT_EQ(trelFileSystem::CreateDirectory(m_vault.Sub(u"tvxrc\\projects.trel")), 0u);

    EXPECT_FALSE(m_om.InitProjects());
    EXPECT_EQ(Projects(m_om), (trelStringArray{u"Only"}));
    EXPECT_EQ(m_om.GetProjectDescription(u"only"), u"Only");
}

// With both maps still empty, any name gives type 0 and the name "Unknown".
TEST_F(ProjectsTest, DocumentTypesComeFromTheFixedTableAndDescriptionsFromTheVault)
{
    // Before the first load every file is of no known kind.
    EXPECT_EQ(m_om.GetDocType(u"a.mbfprt"), 0);
    EXPECT_EQ(m_om.GetDocTypeName(u"a.bmp"), u"Unknown");

    ASSERT_TRUE(
        trel_WriteTestFile(m_vault.Sub(u"tvxrc\\doc_types.trel"), trel_TableFileBytes("#D3\t2\r\n"
                                                                                      "Images\tBMP, jpg ,gif\r\n"
                                                                                      "Old\tmbfprt\r\n"
                                                                                      "Parts\tMBFPRT\r\n")));
    ASSERT_TRUE(m_om.InitDocTypes());

    // The extension is what follows the last dot, case-folded: "part.PRT.mbfprt" gives "mbfprt"
    // (3), "trailing." gives an empty extension (0), and "dir.mbfprt\file" gives "mbfprt\file",
    // which is in no map (0).
    const struct {
        const char16_t* name;
        int type;
    } types[] = {
        {u"part.PRT.mbfprt", 3},
        {u"a.mbfasm", 2},
        {u"a.b.MBFDRW", 4},
        {u"f.mbflfp", 5},
        {u"b.mbfblk", 5},
        {u"t.mbfdrt", 6},
        {u"x.doc", 7},
        {u"x.xls", 8},
        {u"x.pot", 9},
        {u"x.dwg", 10},
        {u"x.exe", 11},
        {u"x.TIFF", 12},
        {u"x.txt", 13},
        {u"x.iges", 14},
        {u"x.dxf", 15},
        {u"x.pdf", 16},
        {u"x.zip", 17},
        {u"x.docx", 0},
        {u"noext", 0},
        {u"trailing.", 0},
        {u"", 0},
        {u"dir.mbfprt\\file", 0},
        // Short extensions are on in a vault whose settings say nothing else.
        {u"part.PRT", 3},
        {u"a.asm", 2},
        {u"d.drw", 4},
        {u"l.lfp", 5},
        {u"t.drt", 6},
    };
    for (const auto& t : types)
        EXPECT_EQ(m_om.GetDocType(t.name), t.type) << trel_Utf16ToUtf8(t.name);

    // Spaces are stripped from "BMP, jpg ,gif" before splitting on commas. "mbfprt" appears in two
    // rows, and each row overwrites the map entry. An empty file name returns an empty string
    // rather than "Unknown"; dwg has a type but no description.
    const struct {
        const char16_t* name;
        const char16_t* description;
    } names[] = {
        {u"pic.bmp", u"Images"}, {u"pic.JPG", u"Images"}, {u"pic.gif", u"Images"},
        {u"p.mbfprt", u"Parts"}, // the later row wins
        {u"x.dwg", u"Unknown"},  {u"noext", u"Unknown"},  {u"", u""},
    };
    for (const auto& n : names)
        EXPECT_EQ(m_om.GetDocTypeName(n.name), n.description);

    // A table that cannot be read leaves both maps as they were.
    ASSERT_EQ(trelFileSystem::DeleteFile(m_vault.Sub(u"tvxrc\\doc_types.trel")), 0u);
    ASSERT_EQ(trelFileSystem::CreateDirectory(m_vault.Sub(u"tvxrc\\doc_types.trel")), 0u);
    m_om.GetDataCacheManager()->Clear();
    EXPECT_FALSE(m_om.InitDocTypes());
    EXPECT_EQ(m_om.GetDocType(u"a.mbfasm"), 2);
    EXPECT_EQ(m_om.GetDocTypeName(u"pic.gif"), u"Images");
}

// With the setting at 0, the short extensions are never added to the map, but the fixed "mbfprt"
// entry still gives 3.
TEST_F(ProjectsTest, ShortExtensionsFollowTheVaultSetting)
{
    ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"tvxrc\\globals.trel"),
                                   trel_TableFileBytes("#D1\t2\r\nRECOGNIZE_SHORT_EXTENSIONS_AS_ZQ\t0\r\n")));
    ASSERT_TRUE(m_om.InitGlobalSettings());
    ASSERT_TRUE(m_om.InitDocTypes());
    EXPECT_EQ(m_om.GetDocType(u"part.prt"), 0);
    EXPECT_EQ(m_om.GetDocType(u"part.PRT.mbfprt"), 3);

    // The administrator turns them on: the types are read again at once.
    trelGlobalSettings settings;
    // No InitDocTypes call follows the settings write below, so the new short-extension answers
    // must come from that write alone.
    m_om.GetGlobalSettings(settings);
    settings.RecognizeShortExtensionsAsZQ = 1;
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    EXPECT_EQ(m_om.GetDocType(u"part.PRT"), 3);
    EXPECT_EQ(m_om.GetDocType(u"a.asm"), 2);
}

// Record code resolves types through the installed object manager.
TEST_F(ProjectsTest, InstalledObjectManagerAnswersTheRecordsAndTheTableSort)
{
    ASSERT_TRUE(m_om.InitDocTypes());
    EXPECT_EQ(trel_RecordDocType(u"top.mbfasm"), 2);

    // Drawings, other files, assemblies, parts.
    trelFileData table;
    for (const char16_t* name : {u"p.mbfprt", u"a.mbfasm", u"x.txt", u"d.mbfdrw"})
        table.AddRowFromArray({name});
    // Expected types by row: p=3, a=2, x=13, d=4; the order lists row indices drawing first, then
    // the text file, the assembly, and the part last.
    std::vector<int> order;
    table.SortByDocType(0, order);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));

    trel_UninstallObjectManager(&m_om);
    EXPECT_EQ(trel_RecordDocType(u"top.mbfasm"), 0) << "nothing answers for an uninstalled instance";
    // Reinstalled so TearDown has an installed instance to uninstall.
    ASSERT_TRUE(trel_InstallObjectManager(&m_om));
}

// InitDocTypes builds new maps unlocked and swaps them in under the exclusive lock, while
// GetDocType and GetDocTypeName read under the shared lock. Readers should therefore see either
// the old maps or the new ones, never a half-filled pair, and any mismatch is counted in wrong.
TEST_F(ProjectsTest, DocumentTypesStayWholeWhileTheyAreReloaded)
{
    ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(u"tvxrc\\doc_types.trel"),
                                   trel_TableFileBytes("#D1\t2\r\nAssembly\tmbfasm\r\n")));
    ASSERT_TRUE(m_om.InitDocTypes());

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (m_om.GetDocType(u"x.MBFASM") != 2 || m_om.GetDocTypeName(u"x.mbfasm") != u"Assembly")
                    ++wrong;
            }
        });
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(m_om.InitDocTypes());
    stop.store(true);
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Reserved names are matched ignoring case; the empty name, "." and ".." count as reserved, and a
// mere prefix like "latest2" does not.
TEST(ObjectLookupsTest, NamesUsersAndGroupsAndRevisionFiles)
{
    const struct {
        const char16_t* name;
        bool reserved;
    } folders[] = {{u"Latest", true}, {u"LATEST", true}, {u"latest2", false},
                   {u"", true},       {u"TVXRC", true},  {u"obsolete", true},
                   {u".", true},      {u"..", true},     {u"part_mbfprt", false}};
    for (const auto& f : folders)
        EXPECT_EQ(trelObjectManager::IsReservedFolderName(f.name), f.reserved);

    trelObjectManager om;
    EXPECT_EQ(om.GetUserOrGroup(u"Ann"), 0);
    om.SetUserOrGroup(u"Ann", 1);
    om.SetUserOrGroup(u"DESIGN", 2);
    EXPECT_EQ(om.GetUserOrGroup(u"ANN"), 1);
    EXPECT_EQ(om.GetUserOrGroup(u"design"), 2);
    om.SetUserOrGroup(u"ann", 2);
    EXPECT_EQ(om.GetUserOrGroup(u"Ann"), 2) << "one entry per name whatever its case";

    trelTempVault vault;
    // The last dot of "a.b.mbfdrw" becomes an underscore in the document folder, and the
    // revision's file is "_mbfdrw".
    EXPECT_EQ(trelObjectManager::GetRevisionFilePath(u"a.b.mbfdrw", u"P", u"01"),
              vault.Root() + u"projects\\P\\a.b_mbfdrw\\01\\_mbfdrw");
    // The pool holds no document yet: a property read without a project
    // finds no table.
    trelString value = u"stale";
    // A failed read clears the output value rather than leaving "stale" in it.
    EXPECT_FALSE(trelObjectManager::ReadDocPropertyValue(u"a.mbfprt", u"A", u"", u"Status", value));
    EXPECT_EQ(value, u"");
    EXPECT_EQ(om.GetConfigProperty(u"a.mbfprt", u"A", u"Default", u"Description", true), u"");
}

TEST_F(ProjectsTest, AFolderThatCannotBeListedOrATableThatCannotBeWrittenFailsAndKeepsProjectsTrel)
{
    AddProject(u"Only", u"Only", u"");
    ASSERT_TRUE(m_om.InitProjects());
    const trelString path = m_vault.Sub(u"tvxrc\\projects.trel");
    const std::string stored = trel_ReadTestFile(path);
    ASSERT_FALSE(stored.empty());

    struct Case {
        const char* what;
        trelFsCall call;
        const char16_t* pattern;
    };
    // Both faults return the disk-full error. A failed listing makes ListProjectFolders return
    // before anything is cleared, and a failed replace makes Flush fail after the rows were
    // rebuilt in memory.
    for (const Case& c : {Case{"listing projects\\ fails", trelFsCall::List, u"*\\projects"},
                          Case{"disk full writing projects.trel", trelFsCall::Replace, u"*\\projects.trel"}}) {
        SCOPED_TRACE(c.what);
        trelFaultScope faults;
        const int id = faults.Fail(c.call, kWinErrorDiskFull, c.pattern);
        // Neither an empty vault nor a written table: a failure.
        EXPECT_FALSE(m_om.InitProjects());
        EXPECT_EQ(faults.Fired(id), 1u);
        // Either way the stored file keeps its earlier bytes and the list still holds "Only".
        EXPECT_EQ(trel_ReadTestFile(path), stored);
        EXPECT_EQ(Projects(m_om), (trelStringArray{u"Only"}));
    }
}
