// The indexer the object manager hands out and its forwarding.
#include "datamgr/trelDataManager.h"
#include "platform/trelFileSystem.h"
#include "records/trelCatalogStatus.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "search/trelDebugIndexer.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelServerLogScope.h"
#include "tree/trelMemTreeTestVault.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

// Fixture over the memory-tree test vault with its global settings set up first; the helpers read
// the settings through the object manager and write them through the data manager.
class trelIndexerTest : public trelMemTreeTestVault {
protected:
    void SetUp() override
    {
        trelMemTreeTestVault::SetUp();
        ASSERT_TRUE(m_om.InitGlobalSettings());
    }
    // Stores EnableMSSearch through the data manager; the tests expect the indexer's very next
    // call to follow it, with 0 choosing the metadata indexer and 1 the catalog indexer.
    void SetSearch(int enable)
    {
        trelGlobalSettings settings;
        m_om.GetGlobalSettings(settings);
        settings.EnableMSSearch = enable;
        ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    }
    // Reads IndexNeedsRebuild afresh each time, so a test sees what the last change wrote.
    int IndexNeedsRebuild()
    {
        trelGlobalSettings settings;
        m_om.GetGlobalSettings(settings);
        return settings.IndexNeedsRebuild;
    }
    // The settings file; a test deletes it to find out whether a later call writes the settings
    // again.
    trelString Globals() { return m_vault.Sub(u"tvxrc\\globals.trel"); }
};

} // namespace

// GetCurrent is expected to be indexer 0 (Metadata) under the default setting and indexer 1
// (MSSearch) once the setting is 1, and to switch back on the first call after the setting returns
// to 0.
TEST_F(trelIndexerTest, EachCallFollowsTheSettingOfItsMoment)
{
    trelDebugIndexer* indexer = m_om.GetIndexer();
    ASSERT_NE(indexer, nullptr);
    EXPECT_EQ(indexer->GetName(), u"Metadata");
    EXPECT_EQ(indexer->GetCurrent(), indexer->GetIndexerAt(0));
    SetSearch(1);
    EXPECT_EQ(indexer->GetName(), u"MSSearch");
    EXPECT_EQ(indexer->GetCurrent(), indexer->GetIndexerAt(1));
    SetSearch(0);
    EXPECT_EQ(indexer->GetName(), u"Metadata");

    // Both answer searches from the memory tree; neither gives a result set.
    for (int enable : {0, 1}) {
        SetSearch(enable);
        trelRequestAdvFind request;
        trelStringSet names(false, 257);
        EXPECT_FALSE(indexer->GetResultsSet(request, names));
        EXPECT_NE(indexer->AdvFind(request), nullptr);
        trelRequestAdvFindNext next;
        EXPECT_NE(indexer->AdvFindNext(next), nullptr);
        trelRequestGenerateAdvFindReport report;
        EXPECT_NE(indexer->GenerateAdvFindReport(report), nullptr);
        // Slot 2 is set by the catalog indexer only after it finds its catalog, so it stays 0
        // under either setting here.
        trelCatalogStatus status;
        indexer->GetCatalogStatus(status);
        EXPECT_EQ(status.GetValue(2), 0) << "no catalog";
    }
}

// An empty revision without allRevisions is refused and logged before either indexer runs, which
// the untouched IndexNeedsRebuild confirms; with allRevisions the empty revision passes and the
// metadata indexer sets the flag to 1.
TEST_F(trelIndexerTest, ChangesWithoutARevisionAreRefusedAndLogged)
{
    trelServerLogScope log;
    trelDebugIndexer* indexer = m_om.GetIndexer();
    EXPECT_FALSE(indexer->AddDoc(u"a.mbfprt", u"", u"P", false));
    EXPECT_FALSE(indexer->RemoveDoc(u"a.mbfprt", u"", u"P", false));
    EXPECT_TRUE(
        log.Contains("trelDebugIndexer::AddDoc() does not automatically grab latest revision if none passed in"));
    EXPECT_TRUE(
        log.Contains("trelDebugIndexer::RemoveDoc() does not automatically grab latest revision if none passed in"));
    EXPECT_EQ(IndexNeedsRebuild(), 0) << "neither indexer was reached";

    // All revisions needs no revision.
    EXPECT_TRUE(indexer->AddDoc(u"a.mbfprt", u"", u"P", true));
    EXPECT_EQ(IndexNeedsRebuild(), 1);
}

// Under the default (metadata) setting the first change sets IndexNeedsRebuild and writes the
// settings file; once the flag is set, a later change leaves the deleted file absent.
TEST_F(trelIndexerTest, MetadataIndexerMarksTheIndexStaleOnce)
{
    trelDebugIndexer* indexer = m_om.GetIndexer();
    EXPECT_TRUE(indexer->RemoveDoc(u"a.mbfprt", u"A", u"P", false));
    EXPECT_EQ(IndexNeedsRebuild(), 1);
    // (the settings were written and loaded again from the file)

    // The flag is set: a second change writes nothing.
    ASSERT_EQ(trelFileSystem::DeleteFile(Globals()), 0u);
    EXPECT_TRUE(indexer->AddDoc(u"a.mbfprt", u"A", u"P", false));
    EXPECT_FALSE(trelFileSystem::Exists(Globals()));

    // The catalog indexer, chosen, takes the change itself.
    SetSearch(1);
    // With the catalog indexer chosen and the flag cleared, the change goes to the catalog
    // indexer, whose AddDoc writes no settings, so the flag stays 0.
    trelGlobalSettings settings;
    m_om.GetGlobalSettings(settings);
    settings.IndexNeedsRebuild = 0;
    ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    (void)indexer->AddDoc(u"a.mbfprt", u"A", u"P", false); // only the flag is looked at
    EXPECT_EQ(IndexNeedsRebuild(), 0);
}

// A separate object manager with its own lock and event names is asked by eight threads at once;
// all must get the same non-null indexer, and a later call returns it again.
TEST_F(trelIndexerTest, EightThreadsGetOneIndexer)
{
    trelObjectManager om(u"trelIndexerTestLock", u"trelIndexerTestEvent");
    std::vector<trelDebugIndexer*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&om, &seen, i] { seen[i] = om.GetIndexer(); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(std::set<trelDebugIndexer*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(om.GetIndexer(), seen[0]);
}
