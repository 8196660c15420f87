/*
 * Exercises the mapping store against a temporary vault, whose tvxrc folder is made and whose
 * object manager is installed before each test and removed after. Store contents are read through
 * CreateCopy. The tests check how Load tidies a table file, what Set answers and writes, that a
 * failed write leaves both the folder and the mapping as they were, and the byte form of the
 * mapping message.
 */
#include "datamgr/trelZqOleMappingInfoStore.h"

#include "foundation/XMLStore.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

class MappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(u"tvxrc")), 0u);
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
    }
    void TearDown() override { trel_UninstallObjectManager(&m_om); }
    // The table that a store built with the OLE flag false reads and writes.
    trelString Table() { return m_vault.Sub(u"tvxrc\\zq_mapping.trel"); }
    std::vector<std::pair<trelString, trelString>> Pairs(trelZqOleMappingInfoStore& store)
    {
        // A failed copy yields no pairs rather than a null pointer.
        std::unique_ptr<trelZqOleMappingInfo> copy(store.CreateCopy());
        return copy ? copy->GetPairs() : std::vector<std::pair<trelString, trelString>>{};
    }

    trelTempVault m_vault;
    trelObjectManager m_om;
};

TEST_F(MappingTest, LoadNormalisesTheTable)
{
    struct Case {
        const char* what;
        const char* file;
        // Each case gives the file text written before Load, the text expected afterwards, and the
        // pairs expected in memory.
        const char* rewritten; // null: unchanged
        std::vector<std::pair<trelString, trelString>> pairs;
    } cases[] = {
        {"three columns",
         "#D2\t3\r\nDescription\tDesc\tx\r\nNumber\tNum\ty\r\n",
         "#D2\t2\r\nDescription\tDesc\r\nNumber\tNum\r\n",
         {{u"Number", u"Num"}, {u"Description", u"Desc"}}},
        {"empty value removed",
         "#D3\t2\r\nA\ta\r\nB\t\r\nC\tc\r\n",
         "#D2\t2\r\nA\ta\r\nC\tc\r\n",
         {{u"A", u"a"}, {u"C", u"c"}}},
        {"value differing in case dropped", "#D2\t2\r\nA\tname\r\nB\tNAME\r\n", nullptr, {{u"A", u"name"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(trel_WriteTestFile(Table(), trel_TableFileBytes(c.file)));
        // The data cache is cleared so that each case's Load can meet the file just written rather
        // than one kept from an earlier case.
        m_om.GetDataCacheManager()->Clear();
        trelZqOleMappingInfoStore store(false);
        ASSERT_TRUE(store.Load());
        EXPECT_EQ(trel_ReadTestFile(Table()), trel_TableFileBytes(c.rewritten ? c.rewritten : c.file));
        auto pairs = Pairs(store);
        // Both lists are sorted because the map's order is not the order of the rows.
        std::sort(pairs.begin(), pairs.end());
        auto expected = c.pairs;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(pairs, expected);
    }
}

TEST_F(MappingTest, SetValidatesSavesAndReloads)
{
    trelZqOleMappingInfoStore store(false);
    EXPECT_EQ(store.GetFileName(), u"zq_mapping.trel");
    EXPECT_EQ(trelZqOleMappingInfoStore(true).GetFileName(), u"ole_mapping.trel");
    trelZqOleMappingInfo mapping;
    ASSERT_TRUE(mapping.Add(u"Description", u"Desc"));
    // This Add is refused because DESC matches Desc without regard to case. The next one is
    // accepted because keys are compared exactly, which leaves Validate to find the case-blind key
    // clash.
    EXPECT_FALSE(mapping.Add(u"Other", u"DESC"));
    ASSERT_TRUE(mapping.Add(u"description", u"d2"));
    EXPECT_EQ(store.Set(&mapping).GetCode(), 66);
    // A mapping refused by Validate never reaches the file.
    EXPECT_FALSE(trelFileSystem::Exists(Table()));
    EXPECT_EQ(store.Set(nullptr).GetCode(), 13);

    trelZqOleMappingInfo good;
    ASSERT_TRUE(good.Add(u"Number", u"PartNo"));
    EXPECT_EQ(store.Set(&good).GetCode(), 0);
    EXPECT_EQ(trel_ReadTestFile(Table()), trel_TableFileBytes("#D1\t2\r\nNumber\tPartNo\r\n"));
    trelString value;
    EXPECT_TRUE(store.Lookup(u"Number", value));
    EXPECT_EQ(value, u"PartNo");
    // Lookup compares keys exactly, so the lower-case key is not found.
    EXPECT_FALSE(store.Lookup(u"number", value));

    trelZqOleMappingInfo none;
    // Setting an empty mapping succeeds and leaves no table file behind.
    EXPECT_EQ(store.Set(&none).GetCode(), 0);
    EXPECT_FALSE(trelFileSystem::Exists(Table()));
    EXPECT_TRUE(Pairs(store).empty());
}

TEST_F(MappingTest, AFailedWriteAnswers50AndChangesNothing)
{
    trelZqOleMappingInfoStore store(false);
    trelZqOleMappingInfo first;
    first.Add(u"A", u"a");
    ASSERT_EQ(store.Set(&first).GetCode(), 0);
    trelZqOleMappingInfo second;
    second.Add(u"B", u"b");
    trelFolderSnapshot before = trelFolderSnapshot::Take(m_vault.Root());
    int failures = 0;
    for (trelFsCall call :
         {trelFsCall::Replace, trelFsCall::Write, trelFsCall::Open, trelFsCall::Move, trelFsCall::DeleteFile}) {
        SCOPED_TRACE(int(call));
        int32_t code;
        {
            trelFaultScope faults;
            faults.FailAlways(call, kWinErrorDiskFull, u"*zq_mapping*");
            code = store.Set(&second).GetCode();
        }
        // A call that the write does not use lets Set succeed, and such a case is skipped.
        if (code == 0)
            continue; // the write did not use that call
        EXPECT_EQ(code, 50);
        ++failures;
        // A failing write must leave the vault's files exactly as they were and the first mapping
        // in memory.
        EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(m_vault.Root())));
        EXPECT_EQ(Pairs(store), (std::vector<std::pair<trelString, trelString>>{{u"A", u"a"}}));
    }
    // At least one of the calls must have been used by the write, or the test proves nothing.
    EXPECT_GT(failures, 0);
}

TEST_F(MappingTest, MessageForm)
{
    trelZqOleMappingInfo mapping;
    mapping.Add(u"N", u"x");
    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(mapping.Write(out));
    // Count 1, then the two texts: flag 1, byte count, UTF-16LE.
    EXPECT_EQ(
        trel_BytesToHex(out.GetContent()),
        trel_BytesToHex(trel_HexToBytes("01 00 00 00 01 00 00 00 02 00 00 00 4E 00 01 00 00 00 02 00 00 00 78 00")));
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(out.GetContent());
    trelZqOleMappingInfo read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.GetPairs(), mapping.GetPairs());
    XMLStore hostile(XMLStore::MODE_READ);
    hostile.SetContent(trel_HexToBytes("FF FF FF 7F"));
    // Content that does not hold a valid mapping message makes Read throw rather than return
    // false.
    EXPECT_THROW((void)read.Read(hostile), XMLStoreException);
}

} // namespace
