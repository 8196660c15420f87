/*
 * Checks the version helpers against fixed build codes. It covers the running build's own code,
 * version text and build number, the major version decoded from several codes, and the service
 * pack, release name, build number and formatted text for a set of codes.
 */
#include "foundation/trelVersion.h"

#include <gtest/gtest.h>

namespace {

// The build code has to agree across the object, the vault maximum and the literal parsed by
// ComputeBuildCode. A change to the literal means updating every expectation here together.
TEST(VersionTest, ThisBuild)
{
    trelVersion version;
    EXPECT_EQ(2151841823u, version.GetBuildCode());
    EXPECT_EQ(2151841823u, version.GetMaxVaultBuildCode());
    EXPECT_EQ(15, version.GetCurrentMajorVersion());
    EXPECT_EQ(2151841823u, trelVersion::ComputeBuildCode(trelVersion::GetVersionLiteral()));
    trelString text;
    version.GetVersionText(text);
    EXPECT_EQ(u"Marbleform 2007 SP 0.0", text);
    // The same string is reused, so the build-number call has to replace the version text that is
    // already in it.
    EXPECT_TRUE(trel_GetBuildNumberText(version.GetBuildCode(), text));
    EXPECT_EQ(u"9022", text);
}

TEST(VersionTest, MajorVersion)
{
    // Each pair is a build code and the major version it must decode to. The last code lies below
    // the scheme, so it yields a large major instead of 0.
    const std::pair<uint32_t, int> cases[] = {
        {0, 0},    {2001832801u, 0}, {2151841823u, 15}, {2131832801u, 13}, {2131832800u, 12},
        {1u, 229}, // below the scheme: the difference wraps
    };
    for (auto [code, major] : cases)
        EXPECT_EQ(major, trelVersion::GetMajorVersion(code)) << code;
}

TEST(VersionTest, CodeTexts)
{
    // One row per code. Each flag says whether the matching getter has to report success, and the
    // string beside it is the text that getter must leave behind.
    struct Case {
        uint32_t code;
        bool hasServicePack;
        const char16_t* servicePack;
        bool hasRelease;
        const char16_t* release;
        bool hasBuildNumber;
        const char16_t* buildNumber;
        const char16_t* versionText;
    };
    const Case cases[] = {
        // 15.2.3.1234: major 13 and up take the service pack from digits 2-3 and 4.
        {2152064035u, true, u"SP 2.3", true, u"Marbleform 2007", true, u"1234", u"Marbleform 2007 SP 2.3"},
        // 12.3.4.5678: older codes take it from digits 3-4 and 5.
        {2122178479u, true, u"SP 34.5", true, u"Marbleform 2004", true, u"5678", u"Marbleform 2004 SP 34.5"},
        // Major 20 has no release name: the numeric text stays.
        {2201955146u, true, u"SP 1.2", false, u"", true, u"2345", u"2201955/146"},
        // Below the decodable codes nothing is known.
        {3001200u, false, u"", false, u"", false, u"0", u"3001/200"},
        {999u, false, u"", false, u"", false, u"0", u"   0/999"},
    };
    for (const Case& c : cases) {
        trelString text;
        EXPECT_EQ(c.hasServicePack, trel_GetServicePackText(c.code, text)) << c.code;
        if (c.hasServicePack) {
            EXPECT_EQ(trelString(c.servicePack), text) << c.code;
        }
        // The release text is compared even when the call fails, so a failing call has to leave
        // the cleared string empty.
        text.clear();
        EXPECT_EQ(c.hasRelease, trel_GetReleaseName(c.code, text)) << c.code;
        EXPECT_EQ(trelString(c.release), text) << c.code;
        // This call is not preceded by a clear, so it has to overwrite the release name. When it
        // fails it leaves "0".
        EXPECT_EQ(c.hasBuildNumber, trel_GetBuildNumberText(c.code, text)) << c.code;
        EXPECT_EQ(trelString(c.buildNumber), text) << c.code;
        // When no release name is known, the formatted text falls back to a numeric form split by
        // a slash, as the last three rows show.
        trelVersion::FormatVersionText(c.code, text);
        EXPECT_EQ(trelString(c.versionText), text) << c.code;
    }
}

} // namespace
