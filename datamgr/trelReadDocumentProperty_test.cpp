#include "datamgr/trelDataManager.h"

#include "platform/trelFileSystem.h"
#include "records/trelPropertyData2.h"
#include "server/trelDataCacheManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestVaultGenerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class InstalledCache {
public:
    explicit InstalledCache(trelDataCacheManager& cache) { trelDataCacheManager::Install(&cache); }
    ~InstalledCache() { trelDataCacheManager::Install(nullptr); }
};

std::string Narrow(trelStringView text)
{
    return std::string(text.begin(), text.end());
}

// One document-level property read from a cached table gives what the
// repaired table gives, and leaves the file as the repair leaves it: a
// table that needs no repair is read where the cache holds it, one that
// does is repaired first. Each table is written twice, once for each way
// of reading it.
TEST(trelReadDocumentProperty, AnswersAsTheRepairedTableAndRepairsAlike)
{
    using Rows = std::vector<std::vector<trelString>>;
    struct Case {
        const char* what;
        Rows rows;
        int columns;
        const char16_t* expected;
    } cases[] = {
        {"plain", {{u"Title", u"t", u""}, {u"Status", u"Released", u""}}, 3, u"Released"},
        {"name in another case", {{u"STATUS", u"In Work", u""}}, 3, u"In Work"},
        {"configuration row only", {{u"Status", u"x", u"Default"}}, 3, u""},
        {"configuration row first", {{u"Status", u"cfg", u"Default"}, {u"Status", u"doc", u""}}, 3, u"doc"},
        {"repeated in one configuration",
         {{u"Status", u"a", u"C1"}, {u"status", u"b", u"C1"}, {u"Status", u"doc", u""}},
         3,
         u"doc"},
        {"no such row", {{u"Title", u"t", u""}}, 3, u""},
        {"repeated, the first empty", {{u"Status", u"", u""}, {u"sTATUS", u"Released", u""}}, 3, u"Released"},
        {"another name repeated in another case",
         {{u"Title", u"a", u""}, {u"TITLE", u"b", u""}, {u"Status", u"In Work", u""}},
         3,
         u"In Work"},
        {"two columns", {{u"Title", u"t"}, {u"Status", u"Released"}}, 2, u"Released"},
        {"no file", {}, 3, u""},
    };

    trelTempVault vault;
    trelDataCacheManager cache(false, false);
    InstalledCache installed(cache);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelString paths[2];
        for (int way = 0; way < 2; ++way) {
            const trelString document = u"d" + trelString(1, static_cast<char16_t>(u'a' + n++)) + u".prt";
            const trelString folder = trelDataManager::GetRevisionFolder(document, u"A", u"P");
            ASSERT_EQ(0u, trelFileSystem::CreateDirectories(folder));
            paths[way] = folder + u"\\properties.trel";
            if (!c.rows.empty())
                ASSERT_TRUE(trel_WriteTestFile(paths[way], trel_TestTableBytes(c.rows, c.columns)));
            // Held by the cache before it is read.
            trelFileData table;
            ASSERT_TRUE(trelDataManager::LoadTable(table, paths[way]));
            // Read twice: the second read meets what the first learnt or
            // repaired.
            for (int round = 0; round < 2; ++round) {
                trelString value = u"left over";
                if (way == 0) {
                    ASSERT_TRUE(trelDataManager::ReadDocumentProperty(document, u"A", u"P", u"Status", value));
                } else {
                    trelPropertyData2 properties;
                    ASSERT_TRUE(trelDataManager::ReadPropertiesData(properties, document, u"A", u"P"));
                    value = properties.GetProperty(u"Status", u"");
                }
                EXPECT_EQ(Narrow(value), Narrow(c.expected)) << "way " << way << " round " << round;
            }
        }
        EXPECT_EQ(trel_ReadTestFile(paths[0]), trel_ReadTestFile(paths[1]));
    }
}

TEST(trelReadDocumentProperty, RevisionsThatCannotBeNamedHaveNoTable)
{
    trelTempVault vault;
    trelDataCacheManager cache(false, false);
    InstalledCache installed(cache);
    trelString value = u"left over";
    EXPECT_FALSE(trelDataManager::ReadDocumentProperty(u"d.prt", u"..", u"P", u"Status", value));
    EXPECT_EQ(value, u"");
    // No project given, and no pool to ask.
    EXPECT_FALSE(trelDataManager::ReadDocumentProperty(u"d.prt", u"A", u"", u"Status", value));
}

} // namespace
