/*
 * Checks the locale-name mapping against a table of expected Windows language ids. It then checks
 * that the environment lookup follows LC_ALL, then LC_MESSAGES, then LANG. The three variables are
 * restored afterwards, so later tests see the environment unchanged.
 */
#include "platform/trelLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(trelLocale, LanguageIdsOfLocaleNames)
{
    struct Case {
        const char* locale;
        uint16_t id;
    } cases[] = {
        {"ja_JP.UTF-8", 0x0411},
        {"fr_FR", 0x040C},
        {"pl_PL.UTF-8@euro", 0x0415},
        {"zh_TW.UTF-8", 0x0404},
        {"zh_CN.GB2312", 0x0804},
        {"zh", 0x0804},
        {"de_DE", 0x0407},
        {"es_ES", 0x040A},
        {"it_IT", 0x0410},
        {"ru_RU", 0x0419},
        {"ko_KR", 0x0412},
        {"cs_CZ", 0x0405},
        {"pt_BR.UTF-8", 0x0416},
        {"pt_PT", 0x0816},
        {"en_US.UTF-8", 0x0409},
        {"en_GB", 0x0809},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},
        {"", 0x0409},
        {"xx_YY", 0x0400},
    };
    // The locale name is streamed into each check so that a failure names the locale that produced
    // the wrong id.
    for (const auto& c : cases)
        EXPECT_EQ(trel_LangIdFromLocaleName(c.locale), c.id) << c.locale;
}

TEST(trelLocale, UserLanguageFromTheEnvironment)
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool had[3];
    // All three variables are cleared first, so the result with none set must be US English,
    // 0x0409. Each later setenv adds a higher-priority variable, and the expected id follows it:
    // LANG de_DE gives 0x0407, then LC_MESSAGES ja_JP wins with 0x0411, then LC_ALL ko_KR wins
    // with 0x0412.
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        if (v)
            saved[i] = v;
        ::unsetenv(names[i]);
    }
    EXPECT_EQ(trel_GetUserDefaultLangID(), 0x0409);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(trel_GetUserDefaultLangID(), 0x0407);
    ::setenv("LC_MESSAGES", "ja_JP", 1);
    EXPECT_EQ(trel_GetUserDefaultLangID(), 0x0411);
    ::setenv("LC_ALL", "ko_KR", 1);
    EXPECT_EQ(trel_GetUserDefaultLangID(), 0x0412);
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            ::setenv(names[i], saved[i].c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}
