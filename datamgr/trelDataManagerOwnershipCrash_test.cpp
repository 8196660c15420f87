// Ownership changes and moves cut short at each of their file calls, as a
// crash there would: after the recovery of the next start the vault is
// byte for byte as before the operation or as after it, and the tables a
// restart loads the pool and the tree from agree on every owner.
#include "datamgr/trelDataManager.h"

#include "foundation/trelFileData.h"
#include "foundation/trelTransactionRecovery.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "records/trelGlobalSettings.h"
#include "testsupport/trelCrashHarness.h"
#include "testsupport/trelOwnershipTestVault.h"
#include "testsupport/trelResultParts.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace trelOwnershipTest;

namespace {

constexpr int kTreeInfoOwner = 4;

// The owner that the "owner.trel" of a document's folder names, read from
// the disk (empty when there is no file); false when it cannot be read.
bool OwnerFile(const trelString& folder, trelString& owner)
{
    trelFileData table;
    if (!table.Use(folder + u"\\owner.trel", trelUse::Create | trelUse::AnyFolder))
        return false;
    owner.clear();
    for (int row = 0; row < table.GetRowCount() && owner.empty(); ++row)
        owner = table.GetCellString(row, 0);
    return true;
}

// What a restart loads the pool and the memory tree from agrees with the
// owner tables: each document has a row in the tree-info table of exactly
// the project whose folder holds it, and that row names the owner its
// "owner.trel" names.
bool TablesAgree(const OwnershipVault& v, const std::vector<trelString>& documents)
{
    for (const trelString& document : documents) {
        trelString folderName = document;
        folderName[folderName.rfind(u'.')] = u'_';
        int homes = 0;
        for (const char16_t* project : {u"Alpha", u"Beta"}) {
            const trelString projectFolder = v.vault.Sub(u"projects\\" + trelString(project));
            trelFileData treeInfo;
            if (!treeInfo.Use(projectFolder + u"\\tvxrc\\treeinfo.trel", trelUse::Create | trelUse::AnyFolder))
                return false;
            int row = -1;
            for (int r = 0; r < treeInfo.GetRowCount(); ++r)
                if (trel_EqualsNoCase(treeInfo.GetCellString(r, 0), document))
                    row = r;
            const trelString folder = projectFolder + u"\\" + folderName;
            if ((row >= 0) != trelFileSystem::IsDirectory(folder))
                return false;
            if (row < 0)
                continue;
            ++homes;
            trelString owner;
            if (!OwnerFile(folder, owner) || owner != treeInfo.GetCellString(row, kTreeInfoOwner))
                return false;
        }
        if (homes != 1)
            return false;
    }
    return true;
}

// Puts the pool and the memory tree back as the vault's files were before
// the operation: the documents' owners and projects as given.
void PutBack(OwnershipVault& v, const std::vector<std::pair<trelString, trelString>>& owners,
             trelStringView gearProject)
{
    v.om.GetDataCacheManager()->Clear();
    for (const auto& [document, owner] : owners) {
        v.om.dpSetOwnership(document, owner);
        (void)v.tree.SetOwner(document, owner);
    }
    trelString project;
    v.om.dpGetProject(kGear, project);
    if (project != gearProject) {
        v.om.dpSetProject(kGear, gearProject);
        (void)v.tree.MoveDocument(kGear, gearProject);
    }
}

trelCrashTestCounts RunCrash(OwnershipVault& v, std::function<bool()> work, std::function<void()> reset)
{
    // The search index's stale mark is written after the commit, outside
    // the operation (the index is no part of it): set beforehand, the
    // operation leaves the settings file alone.
    trelGlobalSettings settings;
    EXPECT_TRUE(v.om.GetGlobalSettings(settings));
    settings.IndexNeedsRebuild = 1;
    EXPECT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    trelCrashTest test;
    test.vault = v.vault.Root();
    test.work = std::move(work);
    test.reset = std::move(reset);
    const trelString root = v.vault.Root();
    test.start = [root] { return trel_RecoverTransactions(root) != TREL_RECOVERY_INCOMPLETE; };
    // Every state a start leaves is also checked for what a restart loads.
    // The projects' tree files are the memory tree's, written when it
    // changes (also when the reset puts it back), and rebuilt from the
    // tables: they are left out.
    test.filter = [&v](trelFolderSnapshot s) {
        EXPECT_TRUE(TablesAgree(v, {kGear, u"shaft.mbfprt", u"bolt.mbfprt"}));
        s.Remove(u"projects\\Alpha\\tvxrc\\tree.trel");
        s.Remove(u"projects\\Beta\\tvxrc\\tree.trel");
        return s;
    };
    test.childEvery = 7;
    test.endStartEvery = 10;
    test.startCallStride = 3;
    test.startChildEvery = 4;
    return trel_RunCrashTest(test);
}

} // namespace

TEST(OwnershipCrash, ATakeOrAReleaseEndedAtAnyCallSettlesAsBeforeOrAfter)
{
    {
        SCOPED_TRACE("take");
        OwnershipVault v;
        const trelCrashTestCounts counts = RunCrash(
            v, [] { return trelDataManager().SetOwnership(kGear, u"bob", u"", false).GetCode() == 0; },
            [&v] {
                PutBack(v, {{kGear, u""}}, u"Alpha");
            });
        EXPECT_GT(counts.asBefore, 0u);
        EXPECT_GT(counts.asAfter, 0u);
    }
    {
        SCOPED_TRACE("release");
        OwnershipVault v;
        const trelCrashTestCounts counts = RunCrash(
            v,
            [] {
                int code = -1;
                return trel_ResultParts(trelDataManager().ReleaseOwnership(u"shaft.mbfprt", u"ann"), code);
            },
            [&v] {
                PutBack(v, {{u"shaft.mbfprt", u"ann"}}, u"Alpha");
            });
        EXPECT_GT(counts.asBefore, 0u);
        EXPECT_GT(counts.asAfter, 0u);
    }
}

TEST(OwnershipCrash, AListTakeOverTwoProjectsEndedAtAnyCallSettlesAsBeforeOrAfter)
{
    OwnershipVault v;
    FixedHistoryClock clock;
    const trelCrashTestCounts counts = RunCrash(
        v,
        [] {
            int code = -1;
            return trel_ResultParts(trelDataManager().ArraySetOwnership({kGear, u"bolt.mbfprt"}, u"bob"), code) &&
                   code == 0;
        },
        [&v] {
            PutBack(v, {{kGear, u""}, {u"bolt.mbfprt", u""}}, u"Alpha");
        });
    EXPECT_GT(counts.asBefore, 0u);
    EXPECT_GT(counts.asAfter, 0u);
}

TEST(OwnershipCrash, AMoveEndedAtAnyCallSettlesAsBeforeOrAfter)
{
    OwnershipVault v;
    PrepareGearMove(v);
    FixedHistoryClock clock;
    const trelCrashTestCounts counts = RunCrash(
        v,
        [] {
            int code = -1;
            return trel_ResultParts(trelDataManager().MoveDocument(kGear, u"Beta", u"bob", false, true), code);
        },
        [&v] {
            PutBack(v, {{kGear, u"bob"}}, u"Alpha");
        });
    EXPECT_GT(counts.crashPoints, 30u);
    EXPECT_GT(counts.asBefore, 0u);
    EXPECT_GT(counts.asAfter, 0u);
}
