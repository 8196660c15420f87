/*
 * Tests the vault version file and the validation decision against temporary vaults and registry
 * values. Table-driven cases cover each version-file state the check reads, the take-over or
 * refusal of a newer major version, rewriting the file directly and through the data cache, the
 * globals flag, the decision rules, and the registry values through a start-up. VersionVault makes
 * the tvxrc folder so that the version file can be written. Its bytes are compared before and
 * after a call to show whether anything was written. The last test runs the start-up order twice
 * on one vault.
 */
#include "server/trelVaultVersion.h"

#include "foundation/trelFileData.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Build codes of a.b.c.d: a*10^7 + b*10^5 + c*10^4 + d + 2,001,832,801.
constexpr uint32_t kBuild15_9022 = 2151841823u; // this server
// An older major version than this server's.
constexpr uint32_t kBuild14_9022 = 2141841823u;
// The same major version as this server with a higher build.
constexpr uint32_t kBuild15_9999 = 2151842800u;
// The lowest build of the next major version.
constexpr uint32_t kBuild16_0 = 2161832801u;
// Used in the tests as the highest accepted vault build, one above kBuild16_0's build number
// range.
constexpr uint32_t kBuild16_9022 = 2161841823u;

// The version file holding 2151841823, byte for byte.
const std::string kVersionFile15 = std::string("\xFF\xFE", 2) +
                                   std::string("#\0D\0"
                                               "1\0\t\0"
                                               "1\0\r\0\n\0",
                                               14) +
                                   std::string("2\0"
                                               "1\0"
                                               "5\0"
                                               "1\0"
                                               "8\0"
                                               "4\0"
                                               "1\0"
                                               "8\0"
                                               "2\0"
                                               "3\0"
                                               "\r\0\n\0",
                                               24);

// A temporary registry and vault with the tvxrc folder made, since the version file cannot be
// written without it.
struct VersionVault {
    trelTempRegistry registry;
    trelTempVault vault;

    VersionVault() { EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc"))); }
    trelString VersionPath() const { return vault.Sub(u"tvxrc\\version.trel"); }
    void WriteVersionText(const std::string& text) const
    {
        // trel_TableFileBytes turns the given table text into the bytes the file holds.
        ASSERT_TRUE(trel_WriteTestFile(VersionPath(), trel_TableFileBytes(text)));
    }
    std::string VersionBytes() const { return trel_ReadTestFile(VersionPath()); }
};

TEST(VaultVersion, OwnBuildCodeIsThatOf15_0_0_9022)
{
    // last starts non-zero to show that the check overwrites it.
    uint32_t last = 1, current = 0;
    VersionVault v;
    EXPECT_TRUE(trelVaultVersion::CheckVaultVersion(last, current));
    EXPECT_EQ(current, kBuild15_9022);
    // The known version strings are computed to the constants, so the tables below rest on the
    // same codes.
    EXPECT_EQ(trelVersion::ComputeBuildCode("15.0.0.9022"), kBuild15_9022);
    EXPECT_EQ(trelVersion::ComputeBuildCode("16.0.0.9022"), kBuild16_9022);
}

// Every vault state the check meets: what it reads, whether it opens the
// vault, and that it leaves the file as it was (no file stays no file).
TEST(VaultVersion, CheckReadsAndRefusesWithoutWriting)
{
    struct Case {
        const char* name;
        bool hasFile;
        std::string text;
        uint32_t last;
        bool opens;
    };
    // Each case that does not parse gives last 0, and 0 opens the vault because it counts as
    // older.
    const Case cases[] = {
        {"no file", false, "", 0, true},
        {"older major", true, "#D1\t1\r\n2141841823\r\n", kBuild14_9022, true},
        {"same build", true, "#D1\t1\r\n2151841823\r\n", kBuild15_9022, true},
        {"same major, higher build", true, "#D1\t1\r\n2151842800\r\n", kBuild15_9999, true},
        {"newer major", true, "#D1\t1\r\n2161832801\r\n", kBuild16_0, false},
        {"index header line", true, "#0\r\n#D1\t1\r\n2161841823\r\n", kBuild16_9022, false},
        {"cell not a number", true, "#D1\t1\r\n15.0.0.9022\r\n", 0, true},
        {"trailing text", true, "#D1\t1\r\n2161832801x\r\n", 0, true},
        {"above 32 bits", true, "#D1\t1\r\n6456809119\r\n", 0, true},
        {"negative", true, "#D1\t1\r\n-2143125473\r\n", 0, true},
        {"empty cell", true, "#D1\t1\r\n\r\n", 0, true},
        {"no rows", true, "#D0\t0\r\n", 0, true},
    };
    // Each case gets a fresh vault, so no file from an earlier case is left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VersionVault v;
        if (c.hasFile)
            v.WriteVersionText(c.text);
        // For the "no file" case these bytes are whatever the reader returns for a missing file,
        // and the Exists check below covers that case.
        const std::string before = v.VersionBytes();
        // 12345 shows that last is always replaced, even when the file is missing.
        uint32_t last = 12345, current = 0;
        // The refused cases show that this server's own maximum lies below kBuild16_0.
        EXPECT_EQ(trelVaultVersion::CheckVaultVersion(last, current), c.opens);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(current, kBuild15_9022);
        // No case writes: the refused ones are refused before writing, and the opened ones are not
        // newer majors.
        EXPECT_EQ(v.VersionBytes(), before);
        EXPECT_EQ(trelFileSystem::Exists(v.VersionPath()), c.hasFile);
    }
}

TEST(VaultVersion, NewerMajorWithinTheAcceptedMaximumIsTakenOver)
{
    VersionVault v;
    v.WriteVersionText("#D1\t1\r\n2161832801\r\n");
    uint32_t last = 0;
    // kBuild16_0 is above the current major but not above the given maximum, so the file is
    // rewritten with the current build.
    EXPECT_TRUE(trelVaultVersion::CheckVaultVersion(last, kBuild15_9022, kBuild16_9022));
    EXPECT_EQ(last, kBuild16_0); // the caller still learns what was there
    // After the take-over the file holds this server's build, byte for byte.
    EXPECT_EQ(v.VersionBytes(), kVersionFile15);

    // Just above the maximum: refused, untouched.
    v.WriteVersionText("#D1\t1\r\n2161841824\r\n");
    const std::string before = v.VersionBytes();
    // One above the maximum: refused before anything is written.
    EXPECT_FALSE(trelVaultVersion::CheckVaultVersion(last, kBuild15_9022, kBuild16_9022));
    EXPECT_EQ(v.VersionBytes(), before);
}

TEST(VaultVersion, WriteReplacesTheWholeFile)
{
    VersionVault v;
    // With no file present, Write creates it.
    ASSERT_TRUE(trelVaultVersion::WriteVaultVersion());
    EXPECT_EQ(v.VersionBytes(), kVersionFile15);

    // A file with more rows and columns is replaced by the one cell.
    v.WriteVersionText("#D2\t2\r\n1\t2\r\n3\t4\r\n");
    // RemoveAllRows drops both rows before the one cell is added.
    ASSERT_TRUE(trelVaultVersion::WriteVaultVersion());
    EXPECT_EQ(v.VersionBytes(), kVersionFile15);
    // Reading back parses the cell just written.
    EXPECT_EQ(trelVaultVersion::ReadVaultVersion(), kBuild15_9022);
}

TEST(VaultVersion, WriteWithoutTvxrcFolderFails)
{
    trelTempRegistry registry;
    trelTempVault vault;
    // The vault has no tvxrc folder here, so the flush fails and no file is made.
    EXPECT_FALSE(trelVaultVersion::WriteVaultVersion());
    EXPECT_FALSE(trelFileSystem::Exists(vault.Sub(u"tvxrc\\version.trel")));
}

// Once the data cache is set up the version table goes through it, and a
// reader of the cache sees the new code at once.
TEST(VaultVersion, WriteThroughTheDataCacheRefreshesIt)
{
    VersionVault v;
    v.WriteVersionText("#D1\t1\r\n2141841823\r\n");
    trelObjectManager om;
    ASSERT_TRUE(trel_InstallObjectManager(&om));
    // Once Init has run, WriteVaultVersion takes the table from GetServerObject instead of making
    // a fresh one.
    om.GetDataCacheManager()->Init(true);
    ASSERT_TRUE(om.GetDataCacheManager()->IsInitialised());
    {
        // The cache sees the file's old code before the write.
        std::unique_ptr<trelFileData> cached(om.GetServerObject(u"version.trel"));
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->GetCellString(0, 0), u"2141841823");
    }
    // The write goes through the cache's table and its Flush.
    EXPECT_TRUE(trelVaultVersion::WriteVaultVersion());
    EXPECT_EQ(v.VersionBytes(), kVersionFile15);
    {
        std::unique_ptr<trelFileData> cached(om.GetServerObject(u"version.trel"));
        ASSERT_TRUE(cached);
        // A new read from the cache sees the new code without a reload.
        EXPECT_EQ(cached->GetCellString(0, 0), u"2151841823");
    }
    // Uninstalled so that later tests do not take the cached path.
    trel_UninstallObjectManager(&om);
}

TEST(VaultVersion, ProjectsDataUpdateFromGlobalSettings)
{
    struct Case {
        const char* name;
        const char* globals; // null: no file
        bool expected;
    };
    // "key in other case" shows the index lookup ignores letter case, while the value must be the
    // integer 1.
    const Case cases[] = {
        {"no globals table", nullptr, false},
        {"no row", "#D1\t2\r\nHideNoAccess\t1\r\n", false},
        {"one", "#D2\t2\r\nHideNoAccess\t0\r\nUPDATE_PROJECTS_DATA_FILES\t1\r\n", true},
        {"key in other case", "#D1\t2\r\nupdate_projects_data_files\t1\r\n", true},
        {"zero", "#D1\t2\r\nUPDATE_PROJECTS_DATA_FILES\t0\r\n", false},
        {"two", "#D1\t2\r\nUPDATE_PROJECTS_DATA_FILES\t2\r\n", false},
        {"text", "#D1\t2\r\nUPDATE_PROJECTS_DATA_FILES\tTRUE\r\n", false},
        {"empty", "#D1\t2\r\nUPDATE_PROJECTS_DATA_FILES\t\r\n", false},
        {"one column", "#D1\t1\r\nUPDATE_PROJECTS_DATA_FILES\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VersionVault v;
        // A null text leaves no globals file, which gives false.
        if (c.globals) {
            ASSERT_TRUE(trel_WriteTestFile(v.vault.Sub(u"tvxrc\\globals.trel"), trel_TableFileBytes(c.globals)));
        }
        EXPECT_EQ(trelVaultVersion::NeedsProjectsDataUpdate(), c.expected);
    }
}

// The decision, one row per rule and the combinations that must not
// validate on their own.
TEST(ValidationDecision, DecideTable)
{
    struct Case {
        const char* name;
        const char16_t* force;
        const char16_t* validate;
        const char16_t* next;
        const char16_t* every;
        const char16_t* inProgress;
        bool dataUpdate;
        uint32_t last;
        bool expected;
    };
    // Most cases pass the current build as last, so only the registry texts and the data flag
    // decide.
    const uint32_t cur = kBuild15_9022;
    // Each flag alone except Force Update must not validate; Validate Vault needs Next or Every
    // Startup as well.
    const Case cases[] = {
        {"nothing asks", u"", u"", u"", u"", u"", false, cur, false},
        {"no version file", u"", u"", u"", u"", u"", false, 0, true},
        {"older major", u"", u"", u"", u"", u"", false, kBuild14_9022, true},
        {"older build, same major", u"", u"", u"", u"", u"", false, cur - 1, true},
        {"higher build, same major", u"", u"", u"", u"", u"", false, kBuild15_9999, false},
        {"force update", u"TRUE", u"", u"", u"", u"", false, cur, true},
        {"force update, any case", u"tRuE", u"", u"", u"", u"", false, cur, true},
        {"force update FALSE", u"FALSE", u"", u"", u"", u"", false, cur, false},
        {"force update 1", u"1", u"", u"", u"", u"", false, cur, false},
        {"data update", u"", u"", u"", u"", u"", true, cur, true},
        {"validate vault alone", u"", u"TRUE", u"", u"", u"", false, cur, false},
        {"every startup alone", u"", u"", u"", u"TRUE", u"", false, cur, false},
        {"next startup alone", u"", u"", u"TRUE", u"", u"", false, cur, false},
        {"validate + every", u"", u"TRUE", u"", u"TRUE", u"", false, cur, true},
        {"validate + next", u"", u"true", u"True", u"", u"", false, cur, true},
        {"validate FALSE + next + every", u"", u"FALSE", u"TRUE", u"TRUE", u"", false, cur, false},
        {"interrupted alone", u"", u"", u"", u"", u"TRUE", false, cur, false},
        {"interrupted, older build", u"", u"", u"", u"", u"TRUE", false, kBuild14_9022, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trelValidationDecision d;
        // Texts are set directly, so no registry is read here.
        d.SetTexts(c.force, c.validate, c.next, c.every, c.inProgress);
        EXPECT_EQ(d.Decide(c.dataUpdate, c.last, cur), c.expected);
        // IsValidating must report the same result Decide returned.
        EXPECT_EQ(d.IsValidating(), c.expected);
    }
}

// The five values as the registry holds them, with absent values read as empty.
struct RegistryValues {
    trelString force, validate, next, every, marker;
    static RegistryValues Read()
    {
        return {trel_GetServerRegString(trelValidationDecision::kForceUpdate),
                trel_GetServerRegString(trelValidationDecision::kValidateVault),
                trel_GetServerRegString(trelValidationDecision::kValidateNextStartup),
                trel_GetServerRegString(trelValidationDecision::kValidateEveryStartup),
                trel_GetServerRegString(trelValidationDecision::kInProgress)};
    }
    // Compares all five texts, so a value written or deleted that should not be shows up.
    bool operator==(const RegistryValues&) const = default;
};

void SetServerValues(const RegistryValues& r)
{
    const std::pair<const char16_t*, const trelString*> values[] = {
        {trelValidationDecision::kForceUpdate, &r.force},
        {trelValidationDecision::kValidateVault, &r.validate},
        {trelValidationDecision::kValidateNextStartup, &r.next},
        {trelValidationDecision::kValidateEveryStartup, &r.every},
        {trelValidationDecision::kInProgress, &r.marker},
    };
    for (const auto& [name, text] : values) {
        // An empty text leaves the value absent, not set to an empty string.
        if (!text->empty()) {
            ASSERT_TRUE(trel_SetServerRegString(name, *text));
        }
    }
}

// The registry values through a start-up: written when validation begins,
// cleared at the end of a successful one.
TEST(ValidationDecision, RegistryValuesThroughAStartUp)
{
    struct Case {
        const char* name;
        RegistryValues before;
        uint32_t last;
        bool validates;
        RegistryValues afterMark;
        RegistryValues afterSuccess;
    };
    const uint32_t cur = kBuild15_9022;
    // afterMark is the registry once validation has begun; afterSuccess is the registry after both
    // clear calls of a successful start-up.
    const Case cases[] = {
        {"nothing set, current vault", {}, cur, false, {}, {}},
        {"new vault", {}, 0, true, {u"", u"", u"", u"", u"TRUE"}, {}},
        {"force update", {u"true", u"", u"", u"", u""}, cur, true, {u"true", u"", u"", u"", u"TRUE"}, {}},
        {"next startup",
         {u"", u"TRUE", u"TRUE", u"", u""},
         cur,
         true,
         {u"", u"TRUE", u"TRUE", u"", u"TRUE"},
         {u"", u"FALSE", u"", u"", u""}},
        {"every startup stays",
         {u"", u"TRUE", u"", u"TRUE", u""},
         cur,
         true,
         {u"", u"TRUE", u"", u"TRUE", u"TRUE"},
         {u"", u"TRUE", u"", u"TRUE", u""}},
        // A marker left by an interrupted start is not written again (its
        // text stays as found) and goes once a start-up succeeds.
        {"interrupted, validating", {u"", u"", u"", u"", u"true"}, 0, true, {u"", u"", u"", u"", u"true"}, {}},
        // Not validating: nothing is cleared, the marker stays.
        {"interrupted, not validating",
         {u"", u"", u"", u"", u"TRUE"},
         cur,
         false,
         {u"", u"", u"", u"", u"TRUE"},
         {u"", u"", u"", u"", u"TRUE"}},
        {"next startup without master",
         {u"", u"", u"TRUE", u"", u""},
         cur,
         false,
         {u"", u"", u"TRUE", u"", u""},
         {u"", u"", u"TRUE", u"", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trelTempRegistry registry;
        // Writes this case's starting values before the decision reads them.
        SetServerValues(c.before);
        trelValidationDecision d;
        d.ReadRegistry();
        EXPECT_EQ(d.Decide(false, c.last, cur), c.validates);
        // The marker is written only when this start validates and no marker was found.
        d.MarkValidationStarted();
        EXPECT_TRUE(RegistryValues::Read() == c.afterMark);
        // The clear calls run as at the end of a successful start-up.
        d.ClearForceUpdate();
        d.ClearValidationValues();
        EXPECT_TRUE(RegistryValues::Read() == c.afterSuccess);
    }
}

// Two starts on a new vault: the first validates and leaves the version
// file; the second, with nothing else asking, does not.
TEST(ValidationDecision, SecondStartOfANewVaultDoesNotValidate)
{
    // One vault is used for both starts, so the file the first start writes is read by the second.
    VersionVault v;
    // The first start validates because there is no version file (last 0); the second finds the
    // current build and no registry flag.
    for (bool expected : {true, false}) {
        trelValidationDecision d;
        d.ReadRegistry();
        uint32_t last = 0, current = 0;
        ASSERT_TRUE(trelVaultVersion::CheckVaultVersion(last, current));
        // No globals file exists, so the data-update flag is false in both starts.
        EXPECT_EQ(d.Decide(trelVaultVersion::NeedsProjectsDataUpdate(), last, current), expected);
        d.MarkValidationStarted();
        d.ClearForceUpdate();
        // Written between the two clear calls, in the start-up order the header gives.
        ASSERT_TRUE(trelVaultVersion::WriteVaultVersion());
        d.ClearValidationValues();
        // The first start wrote the marker and cleared it; the second never wrote it.
        EXPECT_EQ(trel_GetServerRegString(trelValidationDecision::kInProgress), u"");
    }
    // After both starts the file holds only this server's build.
    EXPECT_EQ(v.VersionBytes(), kVersionFile15);
}

} // namespace
