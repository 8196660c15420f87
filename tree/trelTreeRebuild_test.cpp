#include "tree/trelTree.h"

#include "datamgr/trelRefQueueManager.h"
#include "records/trelRefQueueEntry.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelSmallStack.h"
#include "tree/trelTreeTestVault.h"

#include <gtest/gtest.h>

namespace {

class TreeRebuildTest : public trelTreeTestVault {};

TEST_F(TreeRebuildTest, ProjectTreesFollowTheReferences)
{
    // P: two assemblies share a part that has a drawing; a drawing of a
    // model in Q; documents nothing references, by type and extension.
    AddDoc("P", "Top.mbfasm", {{"part.mbfprt"}, {"ghost.mbfprt", "A", 2}});
    AddDoc("P", "top2.mbfasm", {{"part.mbfprt"}});
    AddDoc("P", "part.mbfprt", {}, {{"Top.mbfasm"}, {"top2.mbfasm"}, {"part.mbfdrw"}});
    AddDoc("P", "part.mbfdrw", {{"part.mbfprt"}});
    AddDoc("P", "z.mbfdrw", {{"q.mbfprt"}});
    AddDoc("P", "lone.mbfprt");
    AddDoc("P", "lone.mbfasm");
    AddDoc("P", "notes.txt");
    AddDoc("P", "b.txt");
    AddDoc("P", "a.pdf");
    AddDoc("P", "readme");
    AddDoc("Q", "q.mbfprt", {}, {{"z.mbfdrw"}});
    Commit();

    EXPECT_EQ(trelTree().Build(), 0);
    EXPECT_EQ(ReadTree("P"), TreeBytes({{0, "Top.mbfasm"},
                                        {1, "part.mbfprt"},
                                        {2, "part.mbfdrw"},
                                        {0, "top2.mbfasm"},
                                        {1, "part.mbfprt"},
                                        {2, "part.mbfdrw"},
                                        {0, "z.mbfdrw"},
                                        {0, "lone.mbfasm"},
                                        {0, "lone.mbfprt"},
                                        {0, "readme"},
                                        {0, "a.pdf"},
                                        {0, "b.txt"},
                                        {0, "notes.txt"}}));
    EXPECT_EQ(ReadTree("Q"), TreeBytes({{0, "q.mbfprt"}, {1, "z.mbfdrw"}}));

    // The reference to a document not in the vault waits in the queue once,
    // however often the rebuild runs.
    EXPECT_EQ(trelTree().Build(), 0);
    std::vector<trelRefQueueEntry> queued;
    EXPECT_EQ(m_om.GetReferencesQueue()->FindMatching(
                  trelRefQueueEntry(u"top.mbfasm", u"A", u"", u"ghost.mbfprt", u"", 0), queued),
              1);
    EXPECT_EQ(m_om.GetReferencesQueue()->GetRowCount(), 1);
    // Each project's tree file now passes the check.
    EXPECT_EQ(trelTree().CheckProject(u"P", false), 1);
    EXPECT_EQ(trelTree().CheckProject(u"Q", false), 1);
}

TEST_F(TreeRebuildTest, DocumentListedByTwoProjectsIsReadOnceAndEmptyProjectLosesItsTreeFile)
{
    AddDoc("P", "a.mbfasm", {{"shared.mbfprt"}});
    AddDoc("P", "shared.mbfprt");
    m_docs["Q"].push_back("shared.mbfprt\t\t\tA\t\t\t0\t0\t0\t0");
    m_docs["Q"].push_back("q.mbfasm\t\t\tA\t\t\t0\t0\t0\t0");
    WriteTable(RevPath("Q", "q.mbfasm", "A", "references.trel"), {ItemRow({"shared.mbfprt"})}, 8, 4);
    MakeProjectFolder(u"Empty");
    WriteProjectTable(u"Empty", u"tree.trel", {"0\tgone.mbfprt\t1"}, 3);
    Commit();
    EXPECT_EQ(trelTree().Build(), 0);
    EXPECT_EQ(ReadTree("P"), TreeBytes({{0, "a.mbfasm"}, {1, "shared.mbfprt"}}));
    // Q shows it only below its own assembly.
    EXPECT_EQ(ReadTree("Q"), TreeBytes({{0, "q.mbfasm"}, {1, "shared.mbfprt"}}));
    EXPECT_FALSE(trelFileSystem::Exists(ProjectTable(u"Empty", u"tree.trel")));
}

TEST_F(TreeRebuildTest, LoopBetweenTwoAssembliesIsCutWithBackupsAndNoBackupIsOverwritten)
{
    AddDoc("P", "a.mbfasm", {{"b.mbfasm"}}, {{"b.mbfasm"}});
    AddDoc("P", "b.mbfasm", {{"a.mbfasm"}}, {{"a.mbfasm"}});
    Commit();
    const std::string refsA = trel_ReadTestFile(RevPath("P", "a.mbfasm", "A", "references.trel"));
    const std::string refsB = trel_ReadTestFile(RevPath("P", "b.mbfasm", "A", "references.trel"));
    const std::string usedA = trel_ReadTestFile(RevPath("P", "a.mbfasm", "A", "whereused.trel"));
    const std::string usedB = trel_ReadTestFile(RevPath("P", "b.mbfasm", "A", "whereused.trel"));
    {
        trelServerLogScope log;
        EXPECT_EQ(trelTree().Build(), 0);
        EXPECT_NE(log.Text().find("Removing redundant reference"), std::string::npos);
    }
    // One link went: from the referencing revision's references and from
    // the other document's where-used, each table backed up first.
    const bool cutA = trel_ReadTestFile(RevPath("P", "a.mbfasm", "A", "references.trel")).empty();
    const std::string parent = cutA ? "a.mbfasm" : "b.mbfasm";
    const std::string child = cutA ? "b.mbfasm" : "a.mbfasm";
    EXPECT_TRUE(trel_ReadTestFile(RevPath("P", parent, "A", "references.trel")).empty());
    EXPECT_FALSE(trel_ReadTestFile(RevPath("P", child, "A", "references.trel")).empty());
    EXPECT_TRUE(trel_ReadTestFile(RevPath("P", child, "A", "whereused.trel")).empty());
    EXPECT_EQ(trel_ReadTestFile(RevPath("P", parent, "A", "references.trel_REPAIR_BACKUP")), cutA ? refsA : refsB);
    EXPECT_EQ(trel_ReadTestFile(RevPath("P", child, "A", "whereused.trel_REPAIR_BACKUP")), cutA ? usedB : usedA);
    EXPECT_EQ(ReadTree("P"), TreeBytes({{0, child}, {1, parent}}));

    // The loop comes back: the next repair keeps the first backup and
    // writes a dated one.
    WriteTable(RevPath("P", parent, "A", "references.trel"), {ItemRow({child})}, 8, 4);
    EXPECT_EQ(trelTree().Build(), 0);
    EXPECT_TRUE(trel_ReadTestFile(RevPath("P", parent, "A", "references.trel")).empty());
    EXPECT_EQ(trel_ReadTestFile(RevPath("P", parent, "A", "references.trel_REPAIR_BACKUP")), cutA ? refsA : refsB);
    std::vector<trelFileInfo> entries;
    ASSERT_EQ(trelFileSystem::ListDirectory(DocPath("P", parent, "A"), entries), 0u);
    int backups = 0;
    for (const trelFileInfo& entry : entries)
        backups += trel_FoldCase(entry.name).find(u"references.trel_repair_backup") == 0 ? 1 : 0;
    EXPECT_EQ(backups, 2);
}

TEST_F(TreeRebuildTest, DebugTreeIsWrittenOnlyWithItsSwitch)
{
    AddDoc("P", "a.mbfasm");
    Commit();
    EXPECT_EQ(trelTree().BuildDebugTree(u"DEBUG"), 1);
    EXPECT_FALSE(trelFileSystem::Exists(ProjectTable(u"P", u"tree.DEBUG.trel")));
    EXPECT_FALSE(trelFileSystem::Exists(ProjectTable(u"P", u"tree.trel")));
}

// A chain of 2,000 documents closed into a loop, rebuilt, checked and
// rebuilt singly on a 64 KiB stack: a walk that kept even 32 bytes of
// machine stack per level would overflow it, so no walk recurses per level
// and a chain of any length (10,000 and more) is as safe. (A longer chain
// costs this test its fixture: each new document folder lists the project
// folder to keep names unique without regard to case, so writing n of them
// takes time quadratic in n: 10,000 took five minutes here.)
TEST_F(TreeRebuildTest, LongChainNeedsNoMachineStack)
{
    constexpr int kDepth = 2000;
    for (int i = 0; i < kDepth; ++i) {
        std::vector<Link> references;
        references.push_back({"d" + std::to_string((i + 1) % kDepth) + ".mbfasm"});
        AddDoc("P", "d" + std::to_string(i) + ".mbfasm", references, {}, "A", true);
    }
    // The last one closes a loop back to the first.
    Commit();
    int built = -1, checked = -1, rebuilt = -1, checkedAgain = -1;
    trel_RunOnSmallStack(64 * 1024, [&] {
        trelMemTreeManager::SetInstance(&m_tree);
        built = trelTree().Build();
        checked = trelTree().CheckProject(u"P", false);
        rebuilt = trelTree().RebuildProject(u"P");
        checkedAgain = trelTree().CheckProject(u"P", false);
        trelMemTreeManager::SetInstance(nullptr);
    });
    EXPECT_EQ(built, 0);
    const std::string tree = ReadTree("P");
    EXPECT_NE(tree.find(trel_TableFileBytes("1999	d").substr(2)), std::string::npos);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(checkedAgain, 1);
}

} // namespace
