/*
 * Tests how start-up turns the standard-parts folders listed in the global settings into library
 * projects. LibraryVault builds a vault with tvxrc, projects and transaction folders, and writes a
 * globals table listing the folders it is given. It also opens a server log and installs its own
 * memory tree, restoring the previous tree on destruction. Folder makes a folder under a temporary
 * libraries folder, with sample part files if asked, and Start runs one Init on a freshly
 * installed object manager. The tests compare attribute files, the project list and the globals
 * table byte for byte with expected table text.
 */
#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelGlobalSettings.h"
#include "records/trelProjectInfo.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A vault as the structure check leaves it, whose global settings list the
// given standard-parts folders (and no projects for them yet).
struct LibraryVault {
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelTempFolder libraries;
    // Installed as the tree instance for the fixture's lifetime; previousTree keeps the one it
    // replaced.
    trelMemTreeManager tree;
    trelMemTreeManager* previousTree = nullptr;

    explicit LibraryVault(const std::string& folders)
    {
        for (const char16_t* folder : {u"tvxrc", u"projects", u"_temp\\_transactions"})
            EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(folder)));
        // The tests pass "" here and write globals again once their folders have paths.
        trel_WriteTestFile(vault.Sub(u"tvxrc\\globals.trel"),
                           trel_TableFileBytes("#D1\t2\r\nGEARCRATE_FOLDERS\t" + folders + "\r\n"));
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        previousTree = trelMemTreeManager::SetInstance(&tree);
    }
    ~LibraryVault()
    {
        trelMemTreeManager::SetInstance(previousTree);
        trel_GetServerLog().Close();
    }
    // A folder below the libraries folder, with the three sample parts of
    // the standard-parts library when asked.
    std::string Folder(const std::string& name, bool standardParts) const
    {
        // The native path goes into globals and the expected attributes; its UTF-16 form is used
        // for file calls.
        const std::string path = libraries.NativePath() + "/" + name;
        const trelString folder = trel_Utf8ToUtf16(path);
        // Every folder gets a bearings subfolder, so even a plain folder exists.
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(folder + u"\\bearings"));
        if (standardParts) {
            // The tests expect these three sample parts to make trel_IsGearcrateFolder accept the
            // folder.
            trel_WriteTestFile(folder + u"\\bearings\\thrust roller bearing_ai.mbfprt", "p");
            trel_WriteTestFile(folder + u"\\socket countersunk head screw_din.mbfprt", "p");
            trel_WriteTestFile(folder + u"\\hex bolt_am.mbfprt", "p");
        }
        return path;
    }
    // One start of the object manager, as the server makes it.
    void Start() const
    {
        // A new manager for each start, installed only for Init, so a second start sees only what
        // the first wrote to disk.
        trelObjectManager om;
        trel_InstallObjectManager(&om);
        EXPECT_TRUE(om.Init(false));
        trel_UninstallObjectManager(&om);
    }
    std::string Log() const { return trel_ReadTestFile(logFolder.Sub(u"server.log")); }
    std::string Read(trelStringView relative) const { return trel_ReadTestFile(vault.Sub(relative)); }
};

// Attribute table bytes of a project: description, parent, flag, folder.
std::string Attributes(const std::string& description, const std::string& parent, const std::string& flag,
                       const std::string& folder)
{
    // Expected attribute table: a header, then one value per line: description, parent, flag,
    // folder.
    return trel_TableFileBytes("#2\r\n#D4\t1\r\n" + description + "\r\n" + parent + "\r\n" + flag + "\r\n" + folder +
                               "\r\n");
}

TEST(LibraryProjects, TwoStandardPartsFoldersOnAFirstStartThenASecondStartLeavesThem)
{
    LibraryVault v("");
    const std::string first = v.Folder("parts", true);
    const std::string second = v.Folder("parts2", true);
    // Both folders, joined by ';', are written once their paths are known.
    trel_WriteTestFile(v.vault.Sub(u"tvxrc\\globals.trel"),
                       trel_TableFileBytes("#D1\t2\r\nGEARCRATE_FOLDERS\t" + first + ";" + second + "\r\n"));
    v.Start();

    // The first folder is the standard-parts project, the second library
    // project 1 (with the warning); both unrestricted over their folders,
    // under "Library Components", which the start made.
    EXPECT_EQ(v.Read(u"projects\\Gearcrate References\\tvxrc\\attributes.trel"),
              Attributes("Gearcrate References", "Library Components", "0", first));
    EXPECT_EQ(v.Read(u"projects\\Standard Library References-1\\tvxrc\\attributes.trel"),
              Attributes("Standard Library References-1", "Library Components", "0", second));
    // The parent itself has flag 1, no parent and no folder.
    EXPECT_EQ(v.Read(u"projects\\Library Components\\tvxrc\\attributes.trel"),
              Attributes("Library Components", "", "1", ""));
    EXPECT_EQ(v.Read(u"tvxrc\\projects.trel"),
              trel_TableFileBytes("#D3\t3\r\n0\tLibrary Components\tLibrary Components\r\n"
                                  "1\tGearcrate References\tGearcrate References\r\n"
                                  "1\tStandard Library References-1\tStandard Library References-1\r\n"));
    // The warning names the second standard-parts folder, which became library project 1.
    EXPECT_NE(v.Log().find("trelObjectManager::InitNonRevisionManagedFolders() -- Found second directory that looks "
                           "like gearcrate: " +
                           second + ", This could cause unexpected behavior"),
              std::string::npos);
    // The project list of the settings is written back.
    const std::string globals = v.Read(u"tvxrc\\globals.trel");
    // The expected row is searched for with the first two bytes of its encoded form dropped, so it
    // can match inside the whole file.
    EXPECT_NE(globals.find(trel_TableFileBytes("GEARCRATE_PROJECTS\tGearcrate References;Standard Library "
                                               "References-1\r\n")
                               .substr(2)),
              std::string::npos);

    // A second start finds the list complete and the parents in place: it
    // changes nothing.
    const trelFolderSnapshot before = trelFolderSnapshot::Take(v.vault.Sub(u"projects"));
    // The list now has as many projects as folders, and both parents are in place, so this start
    // creates and refiles nothing.
    v.Start();
    EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(v.vault.Sub(u"projects"))));
    EXPECT_EQ(globals, v.Read(u"tvxrc\\globals.trel"));
}

TEST(LibraryProjects, PlainAndMissingFoldersBecomeNumberedLibraryProjects)
{
    LibraryVault v("");
    const std::string plain = v.Folder("plain", false);
    const std::string missing = v.libraries.NativePath() + "/missing";
    trel_WriteTestFile(v.vault.Sub(u"tvxrc\\globals.trel"),
                       trel_TableFileBytes("#D1\t2\r\nGEARCRATE_FOLDERS\t" + plain + ";" + missing + "\r\n"));
    v.Start();
    EXPECT_EQ(v.Read(u"projects\\Standard Library References-1\\tvxrc\\attributes.trel"),
              Attributes("Standard Library References-1", "Library Components", "0", plain));
    EXPECT_EQ(v.Read(u"projects\\Standard Library References-2\\tvxrc\\attributes.trel"),
              Attributes("Standard Library References-2", "Library Components", "0", missing));
    // Neither folder passes the standard-parts check, so no Gearcrate References project exists.
    EXPECT_FALSE(trelFileSystem::Exists(v.vault.Sub(u"projects\\Gearcrate References")));
    EXPECT_NE(v.Log().find("Unable to open non-revision managed project directory: " + missing +
                           ", creating empty project: Standard Library References-2"),
              std::string::npos);
}

TEST(LibraryProjects, NoFoldersNoProjects)
{
    LibraryVault v("");
    v.Start();
    std::vector<trelFileInfo> entries;
    // With no folders and no library projects, the unforced call creates no parent, so projects
    // stays empty.
    ASSERT_EQ(0u, trelFileSystem::ListDirectory(v.vault.Sub(u"projects"), entries));
    EXPECT_TRUE(entries.empty());
    // The check-in's forced call makes the parent project all the same.
    trelObjectManager om;
    trel_InstallObjectManager(&om);
    // InitProjects loads the project list, so ProjectExists can answer; force then creates the
    // parent even though no library project exists.
    om.InitProjects();
    EXPECT_TRUE(om.InitLibraryComponentsProject(true));
    EXPECT_TRUE(om.ProjectExists(u"Library Components"));
    trel_UninstallObjectManager(&om);
}

} // namespace
