/*
 * Tests three start-up steps of the object manager against a temporary vault: resolving the queued
 * reference table, loading the mapping and drawing-options tables in Init, and answering tree
 * custom-property lookups for a pooled document. Each test builds a QueueVault. It creates the
 * vault's tvxrc folder, installs its own object manager and opens a server log in a temporary
 * folder. Its destructor closes the log and then uninstalls the manager, the reverse of set-up.
 * Log() reads that log back, so a test can look for a line the code wrote.
 */
#include "datamgr/trelRefQueueManager.h"
#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "records/trelRefQueueEntry.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

namespace {

// Members are built in declaration order, so the vault and log folder exist before om, and om
// outlives the destructor body that uninstalls it.
struct QueueVault {
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;
    QueueVault()
    {
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
        trel_InstallObjectManager(&om);
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
    }
    ~QueueVault()
    {
        trel_GetServerLog().Close();
        trel_UninstallObjectManager(&om);
    }
    std::string Log() const { return trel_ReadTestFile(logFolder.Sub(u"server.log")); }
};

TEST(trelObjectManagerStartup, QueuedReferencesResolveOrStay)
{
    QueueVault v;
    // Pools "there.txt" in project plant at revision A, so the first queued reference below has a
    // target already in the vault.
    ASSERT_TRUE(v.om.dpAdd(u"there.txt", u"plant", u"A", u"", u"", u"", u"", 1, 1));
    // The revisions table written next marks this source as outside revision management, and the
    // assertion after it checks that the pool reads it that way.
    ASSERT_TRUE(v.om.dpAdd(u"source.txt", u"plant", u"Not Revision Managed", u"", u"", u"", u"", 1, 1));
    // The source's revision list tells that it is outside revision management.
    ASSERT_TRUE(trel_WriteTestFile(v.vault.Sub(u"projects\\plant\\source_txt\\revisions.trel"),
                                   trel_TableFileBytes("#D1\t1\r\nNot Revision Managed\r\n")));
    ASSERT_TRUE(v.om.IsNotRevisionManaged(u"source.txt", u""));
    trelRefQueueManager* queue = v.om.GetReferencesQueue();
    // Target already in the vault: resolved. Source gone: kept. Source
    // outside revision management, check-in failing: kept, with a line.
    ASSERT_TRUE(queue->Add(trelRefQueueEntry(u"source.txt", u"A", u"", u"There.TXT", u"", 0), true));
    ASSERT_TRUE(queue->Add(trelRefQueueEntry(u"gone.txt", u"A", u"", u"missing1.txt", u"", 0), true));
    // This row's source exists but cannot be checked in, so the row must stay and the failure must
    // be logged.
    ASSERT_TRUE(queue->Add(trelRefQueueEntry(u"source.txt", u"A", u"", u"missing2.txt", u"Default", 0), true));
    // Writes the three rows, so the count reads 3 before the check-in pass.
    ASSERT_TRUE(queue->Flush());
    ASSERT_EQ(queue->GetRowCount(), 3);

    // Only the resolved row goes: 3 rows become 2, and the two missing targets keep their order.
    EXPECT_TRUE(v.om.CheckInQueuedReferences());
    ASSERT_EQ(queue->GetRowCount(), 2);
    trelRefQueueEntry first, second;
    ASSERT_TRUE(queue->GetRow(0, first));
    ASSERT_TRUE(queue->GetRow(1, second));
    EXPECT_EQ(first.GetReferencedDocument(), u"missing1.txt");
    EXPECT_EQ(second.GetReferencedDocument(), u"missing2.txt");
    // A queue left unchanged after a removal shows the pass saved it.
    EXPECT_FALSE(queue->IsChanged()) << "the queue was saved";
    EXPECT_NE(v.Log().find("check-in of missing2.txt into plant failed"), std::string::npos);
}

// Init loads the mapping stores and the drawing description: what the
// tables say is in effect once the start-up sequence has run.
TEST(trelObjectManagerStartup, InitLoadsTheCadStores)
{
    QueueVault v;
    // The test expects "Description" to map to CadDesc for a.mbfprt from this table, and to Title
    // for notes.doc from the next one.
    ASSERT_TRUE(trel_WriteTestFile(v.vault.Sub(u"tvxrc\\zq_mapping.trel"),
                                   trel_TableFileBytes("#D1\t2\r\nDescription\tCadDesc\r\n")));
    ASSERT_TRUE(trel_WriteTestFile(v.vault.Sub(u"tvxrc\\ole_mapping.trel"),
                                   trel_TableFileBytes("#D1\t2\r\nDescription\tTitle\r\n")));
    ASSERT_TRUE(trel_WriteTestFile(v.vault.Sub(u"tvxrc\\tboptions.trel"), trel_TableFileBytes("#D1\t2\r\n1\t2\r\n")));
    // The mappings and options take effect only once Init(false) has run the start-up sequence.
    ASSERT_TRUE(v.om.Init(false));
    trelString mapped;
    v.om.MapPropertyName(u"a.mbfprt", u"Description", mapped);
    EXPECT_EQ(mapped, u"CadDesc");
    v.om.MapPropertyName(u"notes.doc", u"Description", mapped);
    EXPECT_EQ(mapped, u"Title");
    EXPECT_EQ(v.om.GetAcadDrawingInfoStore()->GetInfo()->GetOptions()->m_nDefaultSearch, 1);
}

} // namespace

namespace {

TEST(trelObjectManagerPoolValues, DocumentWithoutPropertiesTableAnswersNoValues)
{
    QueueVault v;
    ASSERT_TRUE(v.om.dpAdd(u"bare.txt", u"plant", u"A", u"", u"", u"", u"", 1, 1));
    // Pre-filled with "stale" to show the call clears its output even when it fails.
    trelStringArray values{u"stale"};
    // bare.txt has no properties table for revision A, so the lookup answers false, not an empty
    // list.
    EXPECT_FALSE(v.om.dpGetTreeCustomProperties(u"bare.txt", u"", values));
    EXPECT_TRUE(values.empty());
    trelString value = u"x";
    // The failed load also clears the single-value output that was preset to "x".
    EXPECT_FALSE(v.om.dpGetTreeCustomProperty(u"bare.txt", u"", 0, value));
    EXPECT_EQ(value, u"");
    // With a properties table the document answers (no definitions: no values).
    ASSERT_TRUE(trel_WriteTestFile(v.vault.Sub(u"projects\\plant\\bare_txt\\A\\properties.trel"),
                                   trel_TableFileBytes("#D1\t3\r\nAuthor\tme\t\r\n")));
    // With the table present the lookup succeeds, but with no property definitions the value array
    // has zero slots, so the Author row fills nothing.
    EXPECT_TRUE(v.om.dpGetTreeCustomProperties(u"bare.txt", u"", values));
    EXPECT_TRUE(values.empty());
}

} // namespace
