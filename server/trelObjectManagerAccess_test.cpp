/*
 * Checks InitRevisionManager against a temporary vault. The RevisionVault fixture creates the
 * revision_def folder, installs the object manager, opens the server log and writes the primary
 * and secondary tables; each test then adds an options or status table before building. The tests
 * cover how the options pick the stock or sequential scheme, what the stock scheme accepts and
 * proposes, and how a single-position set-up corrects and writes back its optional flag. They also
 * cover what happens when that write fails, and that a held scheme keeps answering while another
 * thread replaces it.
 */
#include "foundation/trelLog.h"
#include "lifecycle/trelRevManager.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// One row per position; with the "-" separator from WriteOptions they give labels such as A-01 and
// B-07.
const char kPrimary[] = "#D1\t2\r\nA\tZ\r\n";
const char kSecondary[] = "#D1\t2\r\n01\t99\r\n";

struct RevisionVault {
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;
    RevisionVault()
    {
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc\\revision_def")));
        trel_InstallObjectManager(&om);
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        Write(u"primary.trel", kPrimary);
        Write(u"secondary.trel", kSecondary);
    }
    ~RevisionVault()
    {
        trel_GetServerLog().Close();
        trel_UninstallObjectManager(&om);
    }
    trelString Path(const char16_t* name) const { return vault.Sub(trelString(u"tvxrc\\revision_def\\") + name); }
    void Write(const char16_t* name, const std::string& text)
    {
        // A failed assertion here returns only from Write, not from the test that called it.
        ASSERT_TRUE(trel_WriteTestFile(Path(name), trel_TableFileBytes(text)));
        // The tables are read through the cache: tell it the file changed.
        om.GetDataCacheManager()->UpdateItem(Path(name));
    }
    // The server log so far (the fixture's: every test here writes to it).
    std::string Log() const { return trel_ReadTestFile(logFolder.Sub(u"server.log")); }
    size_t LogCount(std::string_view text) const
    {
        const std::string all = Log();
        size_t n = 0;
        // The search resumes one character after each hit, so overlapping matches count: "aa" in
        // "aaa" counts 2.
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
    // Both values go in as text, so values that are not integers, such as "x", can be written.
    void WriteOptions(const char* sequential, const char* optional = "0")
    {
        Write(u"options.trel", std::string("#D3\t2\r\nPRIMARY_SEPARATOR\t-\r\nTRAILING_REV_OPTIONAL_FLAG\t") +
                                   optional + "\r\nUSE_SEQUENTIAL_REV\t" + sequential + "\r\n");
    }
};

TEST(trelObjectManagerRevisions, OptionsChooseTheScheme)
{
    RevisionVault v;
    EXPECT_TRUE(v.om.InitRevisionManager());
    ASSERT_NE(v.om.GetRevManager(), nullptr);
    EXPECT_FALSE(v.om.GetRevManager()->IsSequential()) << "no options file: the stock scheme";
    struct Case {
        const char* value;
        bool sequential;
    };
    // 7 counts as sequential because any nonzero integer does, while "x" fails to read as an
    // integer and falls back to the stock scheme.
    for (const Case c : {Case{"1", true}, Case{"0", false}, Case{"7", true}, Case{"x", false}}) {
        v.WriteOptions(c.value);
        const bool built = v.om.InitRevisionManager();
        EXPECT_EQ(v.om.GetRevManager()->IsSequential(), c.sequential) << c.value;
        // Only the stock scheme's build is required to succeed with these tables.
        if (!c.sequential) {
            EXPECT_TRUE(built) << c.value;
        }
    }
}

TEST(trelObjectManagerRevisions, StockSchemeIsBuiltFromTheVaultFiles)
{
    RevisionVault v;
    v.WriteOptions("0");
    ASSERT_TRUE(v.om.InitRevisionManager());
    std::shared_ptr<trelRevManager> scheme = v.om.GetRevManager();
    bool wc = false, optional = false;
    // B-07 is a primary and a secondary value joined by the options' separator.
    EXPECT_EQ(scheme->Check(u"B-07", wc, optional), 1);
    EXPECT_EQ(scheme->Check(u"B-07+", wc, optional), 0) << "the options file names no working-copy identifier";
    // The missing tertiary file is told as such, once per build.
    EXPECT_EQ(v.LogCount("trelStockRevManager::GetRevInfo() -- Revision file is null."), 1u);
    // EXPECT_TRUE on a count passes for any count above zero.
    EXPECT_TRUE(v.LogCount("Start: Initializing revision manager."));
    EXPECT_TRUE(v.LogCount("End: Initializing revision manager."));
}

TEST(trelObjectManagerRevisions, SchemeTakesTheStatusesRevisionRestrictions)
{
    RevisionVault v;
    v.WriteOptions("0");
    // Statuses in use; "Released" allows a new primary and working copies
    // only.
    ASSERT_TRUE(trel_WriteTestFile(v.vault.Sub(u"tvxrc\\status_defs.trel"),
                                   trel_TableFileBytes("#D4\t3\r\n\t-1\t211001\r\nIn Work\t0\t\r\n"
                                                       "Released\t1\t01001\r\nReleased\t6\t0\r\n")));
    ASSERT_TRUE(v.om.InitRevisionManager());
    trelStringArray list;
    trelString proposed;
    // GetNextRevisions fills four entries and a proposed label, and the statuses table restricts
    // which of them are filled.
    ASSERT_TRUE(v.om.GetRevManager()->GetNextRevisions(u"A-01", u"Released", list, proposed));
    EXPECT_EQ(list, (trelStringArray{u"B-01", u"", u"", u""})); // no working-copy identifier
    EXPECT_EQ(proposed, u"B-01");
    ASSERT_TRUE(v.om.GetRevManager()->GetNextRevisions(u"A-01", u"In Work", list, proposed));
    EXPECT_EQ(list, (trelStringArray{u"B-01", u"A-02", u"", u""}));
}

// With secondary.trel deleted and the cache told, only one position exists, so the optional flag
// of 1 is refused. The scheme then reports it as not optional, and options.trel is rewritten with
// the flag at 0 and its other rows kept.
TEST(trelObjectManagerRevisions, OptionalFlagOnASinglePositionIsWrittenBackAsZero)
{
    RevisionVault v;
    ASSERT_TRUE(trelFileSystem::DeleteFile(v.Path(u"secondary.trel")) == 0);
    v.om.GetDataCacheManager()->UpdateItem(v.Path(u"secondary.trel"));
    v.WriteOptions("0", "1");
    ASSERT_TRUE(v.om.InitRevisionManager());
    EXPECT_FALSE(v.om.GetRevManager()->IsTrailingRevOptional());
    EXPECT_TRUE(v.LogCount("trelStockRevManager::Init() -- Error with revision set-up. Optional position not "
                           "allowed when only a single revision position defined."));
    trelFileData stored;
    ASSERT_TRUE(stored.Use(v.Path(u"options.trel"), trelUse::Rows));
    ASSERT_TRUE(stored.SetIndex(0));
    EXPECT_EQ(stored.LookupValue(u"TRAILING_REV_OPTIONAL_FLAG"), u"0");
    EXPECT_EQ(stored.LookupValue(u"USE_SEQUENTIAL_REV"), u"0");
    EXPECT_EQ(stored.GetRowCount(), 3);
}

TEST(trelObjectManagerRevisions, OptionsFileThatCannotBeCorrectedIsLoggedAndKept)
{
    RevisionVault v;
    ASSERT_TRUE(trelFileSystem::DeleteFile(v.Path(u"secondary.trel")) == 0);
    v.om.GetDataCacheManager()->UpdateItem(v.Path(u"secondary.trel"));
    v.WriteOptions("0", "1");
    const std::string before = trel_ReadTestFile(v.Path(u"options.trel"));
    {
        trelFaultScope faults;
        // While the scope lives every replace of options.trel fails as a full disk, so the
        // correction cannot be written back.
        faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*options.trel");
        // The scheme is still built, with its one position.
        ASSERT_TRUE(v.om.InitRevisionManager());
    }
    EXPECT_TRUE(v.LogCount("trelStockRevManager::Init() -- Unable to write"));
    EXPECT_EQ(trel_ReadTestFile(v.Path(u"options.trel")), before);
    EXPECT_EQ(v.om.GetRevManager()->GetPositionCount(), 1);
}

// Four readers each check 200 times while the main thread rebuilds 50 times. A total of 4 × 200 =
// 800 means no held scheme ever refused A-01.
TEST(trelObjectManagerRevisions, ReplacedSchemeStaysUsableWhileHeld)
{
    RevisionVault v;
    v.WriteOptions("0");
    ASSERT_TRUE(v.om.InitRevisionManager());
    std::atomic<int> valid{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            for (int n = 0; n < 200; ++n) {
                // A scheme that may be replaced meanwhile still answers.
                std::shared_ptr<trelRevManager> held = v.om.GetRevManager();
                bool wc = false, optional = false;
                if (held && held->Check(u"A-01", wc, optional) == 1)
                    ++valid;
            }
        });
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(v.om.InitRevisionManager());
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(valid.load(), 800) << "every held scheme kept its positions";
}

} // namespace
