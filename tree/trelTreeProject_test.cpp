#include "tree/trelTree.h"

#include "platform/trelByteStream.h"
#include "platform/trelMfcArchive.h"
#include "tree/trelTreeItem.h"
#include "tree/trelTreeTestVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class TreeProjectTest : public trelTreeTestVault {
protected:
    // P: an assembly over a part with its drawing; an assembly referencing
    // a part of Q and two documents in states 2 and 3.
    void MakeVault()
    {
        AddDoc("P", "a.mbfasm", {{"p.mbfprt"}});
        AddDoc("P", "p.mbfprt");
        AddDoc("P", "d.mbfdrw", {{"p.mbfprt"}});
        AddDoc("P", "x.mbfasm", {{"q.mbfprt"}, {"s2.mbfprt", "A", 2}, {"s3.mbfprt", "A", 3}});
        AddDoc("Q", "q.mbfprt");
        Commit();
    }
    std::string Rebuilt() const
    {
        return TreeBytes({{0, "a.mbfasm"}, {1, "p.mbfprt"}, {2, "d.mbfdrw"}, {0, "x.mbfasm"}, {1, "q.mbfprt"}});
    }
};

TEST_F(TreeProjectTest, CheckFindsForeignTopLevelRowsAndMissingDocuments)
{
    MakeVault();
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int consistent;
    };
    const Case cases[] = {
        {"every document at some depth", {"0\ta.mbfasm\t1", "5\tp.mbfprt\t1", "0\td.mbfdrw\t1", "2\tx.mbfasm\t1"}, 1},
        {"top level names another project's document",
         {"0\ta.mbfasm\t1", "0\tq.mbfprt\t1", "1\tp.mbfprt\t1", "0\td.mbfdrw\t1", "0\tx.mbfasm\t1"},
         0},
        {"one document missing", {"0\ta.mbfasm\t1", "1\tp.mbfprt\t1", "0\td.mbfdrw\t1"}, 0},
        {"no tree file", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteProjectTable(u"P", u"tree.trel", c.rows, 3);
        const std::string before = ReadTree("P");
        EXPECT_EQ(trelTree().CheckProject(u"P", false), c.consistent);
        EXPECT_EQ(ReadTree("P"), before);
        EXPECT_EQ(trelTree().CheckProject(u"P", true), 1);
        EXPECT_EQ(ReadTree("P"), c.consistent ? before : Rebuilt());
    }
}

TEST_F(TreeProjectTest, SingleProjectRebuildLinksTheLatestReferencesOnAScratchTree)
{
    MakeVault();
    trelMemTreeManager* before = trelMemTreeManager::GetInstance();
    EXPECT_EQ(trelTree().RebuildProject(u"P"), 1);
    // The part stands under its assembly and the drawing under the part; the
    // other project's part under the assembly that references it; states 2
    // and 3 are not linked.
    EXPECT_EQ(ReadTree("P"), Rebuilt());
    // The calling thread's tree is its own again, and untouched.
    EXPECT_EQ(trelMemTreeManager::GetInstance(), before);
    EXPECT_EQ(m_tree.FindItem(u"a.mbfasm"), nullptr);
    EXPECT_EQ(trelTree().LinkItemReferences(nullptr), 0);

    // All projects: Q has no tree file yet and gets one.
    EXPECT_EQ(trelTree().CheckAllProjects(), 1);
    EXPECT_EQ(ReadTree("Q"), TreeBytes({{0, "q.mbfprt"}}));
}

TEST_F(TreeProjectTest, LoopAmongLatestReferencesEndsTheDescent)
{
    AddDoc("P", "a.mbfasm", {{"b.mbfasm"}});
    AddDoc("P", "b.mbfasm", {{"a.mbfasm"}, {"c.mbfprt"}});
    AddDoc("P", "c.mbfprt", {{"b.mbfasm"}});
    Commit();
    EXPECT_EQ(trelTree().RebuildProject(u"P"), 1);
    EXPECT_EQ(ReadTree("P"), TreeBytes({{0, "a.mbfasm"}, {1, "b.mbfasm"}, {2, "c.mbfprt"}}));
    EXPECT_EQ(trelTree().CheckProject(u"P", false), 1);
}

// A drawing of P that references only a document of Q, and a part of P that
// only Q's assembly under that drawing references, are reached from no item
// of P's tree: they stand at P's top level instead of being left out, so the
// rebuilt file passes the check.
TEST_F(TreeProjectTest, DocumentsReachedOnlyThroughAnotherProjectStandAtTheTop)
{
    AddDoc("P", "a.mbfasm", {{"p.mbfprt"}});
    AddDoc("P", "p.mbfprt");
    AddDoc("P", "e.mbfdrw", {{"q.mbfprt"}});
    AddDoc("P", "f.mbfdrw", {{"y.mbfasm"}});
    AddDoc("P", "r.mbfprt");
    AddDoc("Q", "q.mbfprt");
    AddDoc("Q", "y.mbfasm", {{"r.mbfprt"}});
    Commit();
    EXPECT_EQ(trelTree().RebuildProject(u"P"), 1);
    const std::string tree = ReadTree("P");
    for (const char* row :
         {"\n0\te.mbfdrw\t1\r", "\n0\tf.mbfdrw\t1\r", "\n0\tr.mbfprt\t1\r", "\n0\ta.mbfasm\t1\r", "\n1\tp.mbfprt\t1\r"})
        EXPECT_NE(tree.find(trel_TableFileBytes(row).substr(2)), std::string::npos) << row;
    EXPECT_EQ(trelTree().CheckProject(u"P", false), 1);
}

// Client trees built on other threads keep their rows while one thread
// rebuilds the project's tree file over and over: the scratch tree is never
// the tree they read.
TEST_F(TreeProjectTest, ReadersKeepTheirRowsWhileAnotherThreadRebuildsTheProject)
{
    MakeVault();
    ASSERT_EQ(trelTree().RebuildProject(u"P"), 1);
    ASSERT_EQ(trelTree().RebuildProject(u"Q"), 1);
    ASSERT_TRUE(m_om.InitMemTree());
    auto serialize = [this](std::string& bytes) {
        int error = 0;
        trelTreeItem* tree = m_tree.BuildTree(u"u1", u"P", error, u"", nullptr, {}, 0);
        if (!tree || error != 0)
            return false;
        trelMemoryByteSink sink;
        {
            trelMfcArchive out(sink);
            tree->SerializeTree(out);
        }
        delete tree;
        bytes.assign(sink.Bytes().begin(), sink.Bytes().end());
        return true;
    };
    std::string expected;
    ASSERT_TRUE(serialize(expected));

    std::atomic<int> differing{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            trelMemTreeManager::SetInstance(&m_tree);
            for (int n = 0; n < 50; ++n) {
                std::string bytes;
                if (!serialize(bytes))
                    ++failed;
                else if (bytes != expected)
                    ++differing;
            }
            trelMemTreeManager::SetInstance(nullptr);
        });
    threads.emplace_back([&] {
        trelMemTreeManager::SetInstance(&m_tree);
        for (int n = 0; n < 50; ++n) {
            if (trelTree().RebuildProject(u"P") != 1 || trelMemTreeManager::GetInstance() != &m_tree)
                ++failed;
        }
        trelMemTreeManager::SetInstance(nullptr);
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(differing.load(), 0);
    EXPECT_EQ(ReadTree("P"), Rebuilt());
}

} // namespace
