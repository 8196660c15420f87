/*
 * Tests language names for a spread of Windows language ids, the choice of the first existing
 * release key for the English setting, and the fallback from a language folder to english and then
 * to nothing, with message boxes captured by a handler.
 */
#include "foundation/trelLanguageFolder.h"

#include "platform/trelFileSystem.h"
#include "platform/trelMessageBox.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

TEST(trelLanguageFolder, LanguageNames)
{
    struct Case {
        uint16_t id;
        const char16_t* name;
    } cases[] = {
        {0x0411, u"japanese"},
        {0x040C, u"french"},
        {0x0415, u"polish"},
        {0x0404, u"chinese"},
        {0x0804, u"chinese-simplified"},
        {0x0C04, u"english"},
        {0x0407, u"german"},
        {0x0C0A, u"spanish"},
        {0x0410, u"italian"},
        {0x0419, u"russian"},
        {0x0412, u"korean"},
        {0x0405, u"czech"},
        {0x0416, u"portuguese-brazilian"},
        {0x0816, u"english"},
        {0x0409, u"english"},
        {0x0413, u"english"},
    };
    for (const auto& c : cases) {
        // 0x0C04 and 0x0816 share a primary id with a listed language but not its sub-language, so
        // they end at english.
        EXPECT_EQ(trel_GetLanguageName(c.id, false), c.name) << std::hex << c.id;
        EXPECT_EQ(trel_GetLanguageName(c.id, true), u"english");
    }
}

TEST(trelLanguageFolder, UseEnglishFromTheFirstReleaseKeyThatExists)
{
    // Assumes no release key exists yet in the test's registry.
    EXPECT_FALSE(trel_UseEnglishLanguage());
    auto set = [](const char16_t* key, uint32_t type, std::string data) {
        ASSERT_EQ(trelRegistry::SetValue(HKEY_CURRENT_USER, key, u"Use English language", type, data),
                  kWinErrorSuccess);
    };
    set(u"Software\\Marbleform\\Marbleform 2001\\General", REG_DWORD, std::string("\x01\0\0\0", 4));
    EXPECT_TRUE(trel_UseEnglishLanguage());
    // A later release's key comes first, even with the value off or missing.
    ASSERT_EQ(trelRegistry::CreateKey(HKEY_CURRENT_USER, u"Software\\Marbleform\\Marbleform 2002"), kWinErrorSuccess);
    EXPECT_FALSE(trel_UseEnglishLanguage());
    set(u"Software\\Marbleform\\Marbleform 2002\\General", REG_DWORD, std::string("\x02\0\0\0", 4));
    EXPECT_TRUE(trel_UseEnglishLanguage());
    set(u"Software\\Marbleform\\Marbleform 2003\\General", REG_DWORD, std::string("\0\0\0\0", 4));
    EXPECT_FALSE(trel_UseEnglishLanguage());
}

TEST(trelLanguageFolder, FallsBackToEnglishThenToNothing)
{
    trelTempFolder tmp;
    trelString base = tmp.Sub(u"bin");
    std::vector<trelString> shown;
    auto previous = trel_SetMessageBoxHandler([&](trelStringView text, trelStringView, uint32_t) {
        shown.emplace_back(text);
        return IDOK;
    });
    EXPECT_EQ(trel_FindLanguageFolder(base, u"german", false), u"");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(trel_FindLanguageFolder(base, u"german", true), u"");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], u"The " + base + u"\\lang\\german directory could not be found. \nYou may need to reinstall.");

    ASSERT_EQ(trelFileSystem::CreateDirectories(base + u"\\lang\\english"), kWinErrorSuccess);
    EXPECT_EQ(trel_FindLanguageFolder(base, u"german", true), base + u"\\lang\\english");
    ASSERT_EQ(trelFileSystem::CreateDirectories(base + u"\\lang\\German"), kWinErrorSuccess);
    // The returned path is built from the requested name, so it reads german though the folder was
    // created as German; the test expects that lookup to succeed.
    EXPECT_EQ(trel_FindLanguageFolder(base, u"german", true), base + u"\\lang\\german");
    // Found folders show no message, so the count stays at the one from the failed lookup.
    EXPECT_EQ(shown.size(), 1u);
    trel_SetMessageBoxHandler(previous);

    // The program's own folder has no "lang" here.
    EXPECT_EQ(trel_GetLanguageFolder(false), u"");
}
