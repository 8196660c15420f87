// Client trees built on eight threads while other threads check documents
// in, remove them, set statuses through the document pool and flush the
// tree files. Nothing here depends on timing: the assertions hold under
// every interleaving.
#include "tree/trelMemTreeManager.h"

#include "platform/trelByteStream.h"
#include "platform/trelFormat.h"
#include "platform/trelMfcArchive.h"
#include "records/trelProjectRange.h"
#include "tree/trelMemTreeTestVault.h"
#include "tree/trelTreeItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Adds nothing to trelMemTreeTestVault.
class MemTreeConcurrencyTest : public trelMemTreeTestVault {};

trelString Part(int i)
{
    return trel_Format(u"part%02d.mbfprt", i);
}
trelString Assembly(int i)
{
    return trel_Format(u"asm%02d.mbfasm", i);
}

// Every link of the named items is made on both sides.
void ExpectSymmetric(trelMemTreeManager& tree, const trelStringArray& names)
{
    // Items not found at check time are skipped; each remaining child must list the item as a
    // parent, and each parent must list it as a child.
    for (const trelString& name : names) {
        trelMemTreeItem* item = tree.FindItem(name);
        if (!item)
            continue;
        for (trelMemTreeItem* child : item->Children())
            EXPECT_TRUE(child->HasParent(item->GetName())) << std::string(name.begin(), name.end());
        for (trelMemTreeItem* parent : item->Parents())
            EXPECT_TRUE(parent->HasChild(item->GetName())) << std::string(name.begin(), name.end());
    }
}

TEST_F(MemTreeConcurrencyTest, BuildersRunWhileDocumentsChange)
{
    Project(u"P");
    trelStringArray names{u"P"};
    for (int i = 0; i < 20; ++i) {
        m_om.dpAdd(Part(i), u"P", u"A", u"", u"", u"", u"", 0, 0);
        m_tree.CheckIn(Part(i), u"P", u"", u"", u"A", u"", u"", {}, {}, 0);
        names.push_back(Part(i));
    }
    for (int i = 0; i < 10; ++i) {
        m_om.dpAdd(Assembly(i), u"P", u"A", u"", u"", u"", u"", 0, 0);
        // Assembly i references parts i, i+5 and i+10, all below 20.
        m_tree.CheckIn(Assembly(i), u"P", u"", u"", u"A", u"", u"", {}, {Part(i), Part(i + 5), Part(i + 10)}, 0);
        names.push_back(Assembly(i));
    }

    std::atomic<int> failures{0};
    std::atomic<int> built{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread sets m_tree as the manager instance before its first call and clears it
            // at the end.
            trelMemTreeManager::SetInstance(&m_tree);
            for (int n = 0; n < 25; ++n) {
                int error = 0;
                trelTreeItem* tree = nullptr;
                // Threads alternate by n+t between whole trees and ranged children of P.
                if ((n + t) % 2 == 0) {
                    tree = m_tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", nullptr, {}, 0);
                } else {
                    trelProjectRange range;
                    // Positions n%7 to n%7+5 and block sizes 0, 4 or 8 vary the ranged requests.
                    range.SetValues(n % 7, n % 7 + 5, (t % 3) * 4, n % 2);
                    tree = m_tree.GetTreeForClient(u"u1", u"P", u"", nullptr, {}, range, false, error);
                }
                if (error != 0)
                    ++failures;
                if (!tree)
                    continue;
                trelMemoryByteSink sink;
                // A tree that fails to serialize or read back counts as a failure, as does a
                // nonzero error.
                try {
                    trelMfcArchive out(sink);
                    tree->SerializeTree(out);
                    delete tree;
                    trelTreeItem back;
                    trelMemoryByteSource source(sink.Bytes());
                    trelMfcArchive in(source);
                    back.SerializeTree(in);
                    // back lives on the stack, so only its linked nodes are freed.
                    back.DeleteLinked();
                    ++built;
                } catch (...) {
                    ++failures;
                }
            }
            trelMemTreeManager::SetInstance(nullptr);
        });
    threads.emplace_back([&] {
        trelMemTreeManager::SetInstance(&m_tree);
        for (int n = 0; n < 40; ++n) {
            const int i = n % 10;
            // Each pass rechecks one assembly with two part references that change with n.
            m_tree.CheckIn(Assembly(i), u"P", u"", u"", trel_Format(u"R%d", n), u"", u"", {},
                           {Part((i + n) % 20), Part((i + 2 * n) % 20)}, 0);
            if (n % 5 == 0) {
                (void)m_tree.RemoveDocument(Part(n % 20), false); // the races are what is tested
                m_tree.CheckIn(Part(n % 20), u"P", u"", u"", u"B", u"", u"", {}, {}, 0);
            }
        }
        trelMemTreeManager::SetInstance(nullptr);
    });
    threads.emplace_back([&] {
        trelMemTreeManager::SetInstance(&m_tree);
        for (int n = 0; n < 60; ++n) {
            m_om.dpSetStatus(Part(n % 20), trel_Format(u"S%d", n));
            m_om.dpSetLatestRevision(Part(n % 20), trel_Format(u"L%d", n));
            if (n % 10 == 0) {
                // Every flush must return 1 while the other threads edit.
                EXPECT_EQ(m_tree.FlushDirtyProjects(), 1);
            }
        }
        trelMemTreeManager::SetInstance(nullptr);
    });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(built.load(), 0);
    ExpectSymmetric(m_tree, names);
    // The status thread sets Part(3) at n 3, 23 and 43, so S43 and L43 come last, and the check-in
    // thread never removes it.
    EXPECT_EQ(m_tree.FindItem(Part(3))->GetStatus(), u"S43");
    EXPECT_EQ(m_tree.FindItem(Part(3))->GetRevision(), u"L43");
    EXPECT_EQ(m_tree.FlushDirtyProjects(), 1);
}

} // namespace
