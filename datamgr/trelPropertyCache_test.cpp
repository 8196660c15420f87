#include "datamgr/trelPropertyCache.h"

#include "foundation/trelFileData.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// The pool holds plate.mbfprt (project tools, revision A).
class PropertyCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        ASSERT_TRUE(m_om.dpAdd(u"plate.mbfprt", u"tools", u"A", u"", u"", u"", u"", 0, 0));
    }
    void TearDown() override { trel_UninstallObjectManager(&m_om); }

    trelString Table(const char16_t* folder = u"plate_mbfprt") const
    {
        return m_vault.Sub(u"projects\\tools\\") + folder + u"\\A\\properties.trel";
    }
    // Replaces the table whole, as the server writes it, and tells the data
    // cache that it changed (which does not drop it).
    void Write(const std::string& text, const char16_t* folder = u"plate_mbfprt")
    {
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(Table(folder).substr(0, Table(folder).rfind(u'\\'))));
        ASSERT_EQ(trelFileSystem::ReplaceFileAtomic(Table(folder), trel_TableFileBytes(text)), 0u);
        trelFileData::NotifyCacheUpdate(Table(folder));
    }
    std::pair<trelString, trelString> Get(trelStringView document, trelStringView configuration)
    {
        std::pair<trelString, trelString> values{u"stale", u"stale"};
        m_cache.Get(document, u"A", configuration, values.first, values.second);
        return values;
    }
    using Pair = std::pair<trelString, trelString>;

    trelTempVault m_vault;
    trelObjectManager m_om;
    trelPropertyCache& m_cache = *m_om.GetPropertyCache(); // the one the data cache tells
};

TEST_F(PropertyCache, ValuesComeFromTheTableOnce)
{
    Write("#D5\t3\r\nDescription\tPlate\t\r\nNumber\tN1\t\r\nNumber\tN-T\tThin\r\n"
          "Description\tWide plate\tWide\r\nColour\tred\tBare\r\n");
    EXPECT_EQ(Get(u"plate.mbfprt", u""), Pair(u"Plate", u"N1"));
    EXPECT_EQ(Get(u"PLATE.MBFPRT", u""), Pair(u"Plate", u"N1")); // keys ignore case
    EXPECT_EQ(Get(u"plate.mbfprt", u"Thin"), Pair(u"", u"N-T"));
    EXPECT_EQ(Get(u"plate.mbfprt", u"wide"), Pair(u"Wide plate", u""));
    // A configuration without rows of its own has nothing, even though the
    // document has.
    EXPECT_EQ(Get(u"plate.mbfprt", u"Bare"), Pair(u"", u""));

    // Loaded: a changed table is not read again until the revision is
    // invalidated.
    Write("#D1\t3\r\nDescription\tNew\tBare\r\n");
    EXPECT_EQ(Get(u"plate.mbfprt", u"Bare"), Pair(u"", u""));
    m_om.GetDataCacheManager()->RemoveRevision(u"plate.mbfprt", u"A");
    EXPECT_EQ(Get(u"plate.mbfprt", u"Bare"), Pair(u"New", u""));
}

TEST_F(PropertyCache, ATableWithoutValuesIsNotReadAgain)
{
    Write("#D1\t3\r\nColour\tred\t\r\n");
    EXPECT_EQ(Get(u"plate.mbfprt", u""), Pair(u"", u""));
    Write("#D1\t3\r\nDescription\tLate\t\r\n");
    EXPECT_EQ(Get(u"plate.mbfprt", u""), Pair(u"", u""));
    EXPECT_EQ(Get(u"plate.mbfprt", u"Any"), Pair(u"", u""));
}

TEST_F(PropertyCache, ATableThatCannotBeReadLeavesTheRevisionUnmarked)
{
    // Not in the pool yet: its table cannot be found.
    EXPECT_EQ(Get(u"bolt.mbfprt", u""), Pair(u"", u""));
    ASSERT_TRUE(m_om.dpAdd(u"bolt.mbfprt", u"tools", u"A", u"", u"", u"", u"", 0, 0));
    Write("#D1\t3\r\nDescription\tBolt\t\r\n", u"bolt_mbfprt");
    EXPECT_EQ(Get(u"bolt.mbfprt", u""), Pair(u"Bolt", u""));
}

TEST_F(PropertyCache, KeysThatOnlyJoinAlikeStayApart)
{
    const struct {
        const char16_t *document, *revision, *configuration, *description;
    } keys[] = {
        {u"ab", u"c", u"", u"first"},
        {u"a", u"bc", u"", u"second"},
        {u"a", u"b", u"c", u"third"},
        {u"a", u"", u"bc", u"fourth"},
    };
    for (const auto& k : keys)
        m_cache.Update(k.document, k.revision, k.configuration, k.description, u"N");
    for (const auto& k : keys) {
        trelString description, number;
        m_cache.Get(k.document, k.revision, k.configuration, description, number);
        EXPECT_EQ(description, k.description);
        EXPECT_EQ(number, u"N");
    }
    EXPECT_NE(trelPropertyCache::ValueKey(u"ab", u"c", u""), trelPropertyCache::ValueKey(u"a", u"bc", u""));

    // Update replaces; Invalidate drops what the table names and keeps the
    // rest.
    m_cache.Update(u"ab", u"c", u"", u"again", u"N2");
    trelFileData table;
    table.AddRowFromArray({u"Number", u"N2", u""});
    EXPECT_FALSE(m_cache.Invalidate(u"ab", u"c", nullptr));
    trelString description, number;
    m_cache.Get(u"ab", u"c", u"", description, number);
    EXPECT_EQ(description, u"again");
    EXPECT_TRUE(m_cache.Invalidate(u"ab", u"c", &table));
    EXPECT_TRUE(m_cache.Invalidate(u"a", u"b", &table)); // names no "c": kept
    m_cache.Get(u"a", u"b", u"c", description, number);
    EXPECT_EQ(description, u"third");
}

// One thread reads while another rewrites the table and has the data cache
// drop the revision, its document or its project: neither waits for the
// other for ever, and the last table's values are what the cache gives.
TEST_F(PropertyCache, ReadsWhileTheTableIsRewrittenAndDropped)
{
    Write("#D2\t3\r\nDescription\tv0\t\r\nNumber\tn0\t\r\n");
    std::atomic<bool> done{false};
    std::thread reader([&] {
        trelString description, number;
        while (!done.load())
            m_cache.Get(u"plate.mbfprt", u"A", u"", description, number);
    });
    trelDataCacheManager* dataCache = m_om.GetDataCacheManager();
    for (int i = 1; i <= 1000; ++i) {
        Write(trel_Utf16ToUtf8(trel_Format(u"#D2\t3\r\nDescription\tv%d\t\r\nNumber\tn%d\t\r\n", i, i)));
        switch (i % 3) {
        case 0:
            dataCache->RemoveRevision(u"plate.mbfprt", u"A");
            break;
        case 1:
            dataCache->RemoveDocument(u"plate.mbfprt", u"tools");
            break;
        default:
            dataCache->RemoveProject(u"tools");
            break;
        }
    }
    done = true;
    reader.join();
    EXPECT_EQ(Get(u"plate.mbfprt", u""), Pair(u"v1000", u"n1000"));
}

} // namespace
