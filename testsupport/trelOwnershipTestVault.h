#pragma once
// A small vault written by hand for the tests of document ownership, notes
// and moves: restricted projects Alpha and Beta, the unrestricted project
// Open, four users, an object manager and a memory tree loaded from them,
// and the gear's revisions made ready for a move.
//
// Header only, for the test programs that link the core library.
#include "datamgr/trelDataManager.h"
#include "datamgr/trelStorageFile.h"
#include "datamgr/trelUserManager.h"
#include "foundation/trelError.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "records/trelHistoryData.h"
#include "server/trelObjectManager.h"
#include "server/trelSvrDoc.h"
#include "testsupport/trelDoneOrMissing.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestCompound.h"
#include "platform/trelTextConvert.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace trelOwnershipTest {

constexpr char kGearRow[] = "gear.mbfprt\tN-1\tGear\tC\t\t\t0\t0\t0\t0\r\n";
constexpr char kShaftRow[] = "shaft.mbfprt\tN-2\tShaft\tA\tann\t\t0\t0\t0\t0\r\n";
constexpr char kBoltRow[] = "bolt.mbfprt\tN-3\tBolt\tA\t\t\t0\t0\t0\t0\r\n";
constexpr char16_t kGear[] = u"gear.mbfprt";

// The restricted project Alpha (ann, bob and root may write, carl may read;
// root administers it) with the free document gear.mbfprt and shaft.mbfprt
// owned by ann, the unrestricted project Open with free.pdf, the users, and
// an object manager and memory tree loaded from them.
struct OwnershipVault {
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;
    trelMemTreeManager tree;
    trelMemTreeManager* previousTree = nullptr;

    OwnershipVault()
    {
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"_temp\\_transactions")));
        Write("tvxrc\\users.trel", "#D4\t2\r\nann\tpw\r\nbob\tpw\r\ncarl\tpw\r\nroot\tpw\r\n");
        Write("projects\\Alpha\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\nAlpha desc\r\n\r\n1\r\n\r\n");
        Write("projects\\Alpha\\tvxrc\\access_write.trel", "#D3\t3\r\nann\tU\t+\r\nbob\tU\t+\r\nroot\tU\t+\r\n");
        Write("projects\\Alpha\\tvxrc\\access_read.trel", "#D1\t3\r\ncarl\tU\t+\r\n");
        Write("projects\\Alpha\\tvxrc\\admin.trel", "#D1\t3\r\nroot\tU\t+\r\n");
        Write("projects\\Alpha\\tvxrc\\treeinfo.trel", std::string("#D2\t10\r\n") + kGearRow + kShaftRow);
        Write("projects\\Alpha\\shaft_mbfprt\\owner.trel", "#D1\t1\r\nann\r\n");
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"projects\\Alpha\\gear_mbfprt\\C")));
        Write("projects\\Open\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\nOpen desc\r\n\r\n0\r\n\r\n");
        // Beta: restricted, ann and bob may write; bolt.mbfprt is free.
        Write("projects\\Beta\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\nBeta desc\r\n\r\n1\r\n\r\n");
        Write("projects\\Beta\\tvxrc\\access_write.trel", "#D2\t3\r\nann\tU\t+\r\nbob\tU\t+\r\n");
        Write("projects\\Beta\\tvxrc\\treeinfo.trel", std::string("#D1\t10\r\n") + kBoltRow);
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"projects\\Beta\\bolt_mbfprt\\A")));
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        trel_InstallObjectManager(&om);
        previousTree = trelMemTreeManager::SetInstance(&tree);
        om.InitGlobalSettings();
        om.InitProjects();
        om.GetUserManager()->Init();
        om.InitAccessManager();
        EXPECT_TRUE(om.dpAdd(u"gear.mbfprt", u"Alpha", u"C", u"", u"N-1", u"Gear", u"", 0, 0));
        EXPECT_TRUE(om.dpAdd(u"shaft.mbfprt", u"Alpha", u"A", u"", u"N-2", u"Shaft", u"ann", 0, 0));
        EXPECT_TRUE(om.dpAdd(u"free.pdf", u"Open", TREL_NOT_REVISION_MANAGED, u"", u"", u"", u"", 0, 0));
        EXPECT_TRUE(om.dpAdd(u"bolt.mbfprt", u"Beta", u"A", u"", u"N-3", u"Bolt", u"", 0, 0));
        std::unique_ptr<trelFileData> projects(om.GetServerObject(u"projects.trel"));
        EXPECT_EQ(tree.LoadProjects(projects.get()), 1);
        std::unique_ptr<trelFileData> treeInfo(om.GetProjectObject(u"Alpha", u"treeinfo.trel"));
        EXPECT_EQ(tree.LoadProjectDocuments(u"Alpha", treeInfo.get()), 1);
        std::unique_ptr<trelFileData> betaInfo(om.GetProjectObject(u"Beta", u"treeinfo.trel"));
        EXPECT_EQ(tree.LoadProjectDocuments(u"Beta", betaInfo.get()), 1);
        om.SetLastChangeTimeForTest(0);
    }
    ~OwnershipVault()
    {
        trelMemTreeManager::SetInstance(previousTree);
        trel_UninstallObjectManager(&om);
        trel_GetServerLog().Close();
    }
    void Write(const std::string& relative, const std::string& text)
    {
        ASSERT_TRUE(trel_WriteTestFile(Sub(relative), trel_TableFileBytes(text)));
    }
    trelString Sub(const std::string& relative) const
    {
        return vault.Sub(trelString(relative.begin(), relative.end()));
    }
    std::string Read(const std::string& relative) const { return trel_ReadTestFile(Sub(relative)); }
    trelFolderSnapshot Projects() const { return trelFolderSnapshot::Take(vault.Sub(u"projects")); }
    trelString TreeOwner(trelStringView document) const
    {
        const trelMemTreeItem* item = tree.FindItem(document);
        return item ? item->GetOwner() : u"<no item>";
    }
};

inline std::string TreeInfoWithGearOwner(const std::string& owner)
{
    return trel_TableFileBytes("#D2\t10\r\ngear.mbfprt\tN-1\tGear\tC\t" + owner + "\t\t0\t0\t0\t0\r\n" + kShaftRow);
}

// The history clock fixed at 07/14/2017 02:40:00 UTC while it lives.
struct FixedHistoryClock {
    FixedHistoryClock()
    {
        trelHistoryData::SetClock([]() -> int64_t { return 1500000000; });
    }
    ~FixedHistoryClock() { trelHistoryData::SetClock(nullptr); }
    FixedHistoryClock(const FixedHistoryClock&) = delete;
    FixedHistoryClock& operator=(const FixedHistoryClock&) = delete;
};

constexpr int64_t kStoredTime = 1400000000;

// gear.mbfprt made ready to move: revisions A (a plain stored file) and C
// (a compound file), their properties tables, a latest copy, a
// custom-properties row, the latest folder setting on, and bob its owner.
inline void PrepareGearMove(OwnershipVault& v)
{
    v.Write("tvxrc\\globals.trel", "#D2\t2\r\nUSE_LATEST_FOLDER\t1\r\nALLOW_NOTIFICATIONS\t0\r\n");
    ASSERT_TRUE(v.om.InitGlobalSettings());
    v.Write("projects\\Alpha\\gear_mbfprt\\revisions.trel", "#D2\t4\r\nA\t\t0\t0\r\nC\t\t0\t0\r\n");
    v.Write("projects\\Alpha\\gear_mbfprt\\A\\properties.trel", "#D1\t3\r\nDescription\tGear\t\r\n");
    v.Write("projects\\Alpha\\gear_mbfprt\\C\\properties.trel",
            "#D2\t3\r\nDescription\tGear\t\r\nProject\tAlpha\t\r\n");
    ASSERT_EQ(0u, trelFileSystem::WriteFile(v.Sub("projects\\Alpha\\gear_mbfprt\\A\\_mbfprt"), "plain"));
    ASSERT_EQ(0u,
              trelFileSystem::WriteFile(v.Sub("projects\\Alpha\\gear_mbfprt\\C\\_mbfprt"), trel_MakeCompoundFile({})));
    ASSERT_EQ(0u, trelFileSystem::SetModifiedTime(v.Sub("projects\\Alpha\\gear_mbfprt\\C\\_mbfprt"), kStoredTime));
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(v.Sub("projects\\Alpha\\latest")));
    ASSERT_EQ(0u, trelFileSystem::WriteFile(v.Sub("projects\\Alpha\\latest\\gear.mbfprt"), "latest"));
    v.Write("projects\\Alpha\\tvxrc\\custom_properties.trel",
            "#D3\t2\r\n\tMaterial\r\ngear.mbfprt\tSteel\r\nshaft.mbfprt\tIron\r\n");
    ASSERT_EQ(trelDataManager().SetOwnership(kGear, u"bob", u"", false).GetCode(), 0);
    v.om.SetLastChangeTimeForTest(0);
}

inline trelString StoredProject(const trelString& path)
{
    trelStorageFile file;
    trelString value;
    EXPECT_TRUE(file.Open(path));
    file.GetCustomProperty(u"Project", value);
    EXPECT_TRUE(file.Close());
    return value;
}

inline trelString TreeProject(const OwnershipVault& v, trelStringView document)
{
    const trelMemTreeItem* item = v.tree.FindItem(document);
    return item ? item->GetProject() : u"<no item>";
}

// Whether the gear's move is whole: every file in its new place and form.
inline void ExpectGearMoved(OwnershipVault& v)
{
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\gear_mbfprt")));
    EXPECT_EQ(v.Read("projects\\Beta\\gear_mbfprt\\owner.trel"), trel_TableFileBytes("#D1\t1\r\nbob\r\n"));
    for (const char* revision : {"A", "C"})
        EXPECT_EQ(v.Read(std::string("projects\\Beta\\gear_mbfprt\\") + revision + "\\properties.trel"),
                  trel_TableFileBytes("#D2\t3\r\nDescription\tGear\t\r\nProject\tBeta\t\r\n"));
    // The compound file carries the new project and keeps its time; the
    // plain one is left as it was.
    const trelString compound = v.Sub("projects\\Beta\\gear_mbfprt\\C\\_mbfprt");
    EXPECT_EQ(StoredProject(compound), u"Beta");
    EXPECT_EQ(trel_GetFileModifiedTime(compound), kStoredTime);
    EXPECT_EQ(v.Read("projects\\Beta\\gear_mbfprt\\A\\_mbfprt"), "plain");
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub("projects\\Alpha\\latest\\gear.mbfprt")));
    EXPECT_EQ(v.Read("projects\\Beta\\latest\\gear.mbfprt"), "latest");
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\treeinfo.trel"),
              trel_TableFileBytes(std::string("#D1\t10\r\n") + kShaftRow));
    EXPECT_EQ(v.Read("projects\\Beta\\tvxrc\\treeinfo.trel"),
              trel_TableFileBytes(std::string("#D2\t10\r\n") + kBoltRow +
                                  "gear.mbfprt\tN-1\tGear\tC\tbob\t\t0\t0\t0\t0\r\n"));
    EXPECT_EQ(v.Read("projects\\Alpha\\tvxrc\\custom_properties.trel"),
              trel_TableFileBytes("#D2\t2\r\n\tMaterial\r\nshaft.mbfprt\tIron\r\n"));
    EXPECT_EQ(v.Read("projects\\Beta\\tvxrc\\custom_properties.trel"),
              trel_TableFileBytes("#D2\t2\r\n\tMaterial\r\ngear.mbfprt\tSteel\r\n"));
    // The note, with both projects in double quotes.
    EXPECT_EQ(v.Read("projects\\Beta\\gear_mbfprt\\history.trel"),
              trel_TableFileBytes(
                  "#D1\t4\r\n07/14/2017 02:40:00\tbob\tChange Project\tMoved from \"Alpha\" to \"Beta\"\r\n"));
    trelString project;
    EXPECT_TRUE(v.om.dpGetProject(kGear, project));
    EXPECT_EQ(project, u"Beta");
    EXPECT_EQ(TreeProject(v, kGear), u"Beta");
}

inline void ExpectNoJournalLeft(OwnershipVault& v)
{
    EXPECT_TRUE(trel_NoJournalLeft(v.vault.Sub(u"_temp\\_transactions")));
}

} // namespace trelOwnershipTest
