#include "foundation/trelLog.h"
#include "lifecycle/trelRevManager.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct RevisionVault {
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;
    RevisionVault()
    {
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc\\revision_def")));
        trel_InstallObjectManager(&om);
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
    }
    ~RevisionVault()
    {
        trel_GetServerLog().Close();
        trel_UninstallObjectManager(&om);
    }
    void WriteOptions(const char* sequential)
    {
        const std::string text = std::string("#D2\t2\r\nPRIMARY_SEPARATOR\t-\r\nUSE_SEQUENTIAL_REV\t") + sequential + "\r\n";
        ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\revision_def\\options.trel"), trel_TableFileBytes(text)));
        // The table is read through the cache: tell it the file changed.
        om.GetDataCacheManager()->UpdateItem(vault.Sub(u"tvxrc\\revision_def\\options.trel"));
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
    for (const Case c : {Case{"1", true}, Case{"0", false}, Case{"7", true}, Case{"x", false}}) {
        v.WriteOptions(c.value);
        EXPECT_TRUE(v.om.InitRevisionManager());
        EXPECT_EQ(v.om.GetRevManager()->IsSequential(), c.sequential) << c.value;
    }
}

TEST(trelObjectManagerRevisions, ReplacedSchemeStaysUsableWhileHeld)
{
    RevisionVault v;
    v.WriteOptions("1");
    ASSERT_TRUE(v.om.InitRevisionManager());
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            for (int n = 0; n < 200; ++n) {
                std::shared_ptr<trelRevManager> held = v.om.GetRevManager();
                if (!held) continue;
                // A table copy of a scheme that may be replaced meanwhile.
                std::unique_ptr<trelFileData> options = held->GetTable(3);
                if (options && options->GetRowCount() == 2) ++reads;
            }
        });
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(v.om.InitRevisionManager());
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(reads.load(), 800) << "every held scheme kept its tables";
}

}  // namespace
