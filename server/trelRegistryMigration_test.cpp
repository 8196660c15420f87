/*
 * Tests the registry migration against a temporary registry. It covers the current base key and
 * its server subkey, a missing older key changing nothing, which values are copied with type and
 * data and which are kept or skipped, and the migration of the four listed keys with creation of
 * empty targets.
 */
#include "server/trelRegistryMigration.h"

#include "foundation/trelRegistryAccess.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

// Literal copies of the older and current base keys, so a change to either constant in the header
// makes these tests fail.
const trelString kOlder = u"Software\\Fernleaf\\Trel/Wise";
const trelString kCurrent = u"Software\\Marbleform\\Marbleform 2007\\Trelwise Workgroup";

void Set(const trelString& key, const char16_t* name, uint32_t type, const char* hex)
{
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, key, name, type, trel_HexToBytes(hex)), 0u);
}

// "type:hex" of a value, or "missing".
std::string Get(const trelString& key, const char16_t* name)
{
    uint32_t type = 0;
    std::string data;
    // Any non-zero result, not only file-not-found, is reported as missing.
    if (trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, key, name, &type, &data) != 0)
        return "missing";
    return std::to_string(type) + ":" + trel_BytesToHex(data);
}

// Round-trips the hex text so that expected strings have the same spacing and case as the output
// of Get.
std::string Hex(const char* hex)
{
    return trel_BytesToHex(trel_HexToBytes(hex));
}

size_t ValueCount(const trelString& key)
{
    std::vector<trelRegValue> values;
    EXPECT_EQ(0u, trelRegistry::EnumValues(HKEY_LOCAL_MACHINE, key, values));
    return values.size();
}

} // namespace

TEST(RegistryMigrationTest, CurrentBaseKeyIsTheServerKeysParent)
{
    EXPECT_EQ(trel_GetCurrentBaseRegKey(), kCurrent);
    // The migration's Server target is the key that trel_GetServerRegDWORD reads, which the
    // Request Port check further down relies on.
    EXPECT_EQ(trel_GetCurrentBaseRegKey() + u"\\Server", trel_GetServerRegKey());
}

TEST(RegistryMigrationTest, NoOlderKeyChangesNothing)
{
    trelTempRegistry registry;
    Set(u"Software\\Other", u"Keep", REG_DWORD, "01 00 00 00");
    // Snapshot of the whole registry. With no older key the source cannot be opened, so not even
    // the current key gets created.
    const std::string before = registry.FileText();
    trel_MigrateRegistry();
    EXPECT_EQ(registry.FileText(), before);
    EXPECT_NE(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, kCurrent + u"\\Server"), 0u);
    EXPECT_FALSE(
        trel_CopyRegistryValues(HKEY_LOCAL_MACHINE, kOlder + u"\\Server", HKEY_LOCAL_MACHINE, kCurrent + u"\\Server"));
}

TEST(RegistryMigrationTest, CopiesOnlyMissingValuesWithTypeAndData)
{
    trelTempRegistry registry;
    const trelString oldServer = kOlder + u"\\Server";
    const trelString server = kCurrent + u"\\Server";
    Set(oldServer, u"Request Port", REG_DWORD, "28 A0 00 00"); // 41000
    Set(oldServer, u"Log Path", REG_SZ, "43 00 3A 00");
    Set(oldServer, u"Odd", REG_MULTI_SZ, "41 00 00 00 00 00");
    // A value with no data is still copied, and comes back as type 3 with empty data.
    Set(oldServer, u"Raw", REG_BINARY, "");
    Set(oldServer, u"Data Port", REG_DWORD, "29 A0 00 00");
    Set(oldServer, u"Thread Count", REG_DWORD, "05 00 00 00");
    // Installation values stay behind, in any letter case.
    Set(oldServer, u"Version", REG_SZ, "37 00");
    Set(oldServer, u"INSTALLDIR", REG_SZ, "43 00");
    Set(oldServer, u"InstallDirVault", REG_SZ, "43 00");
    Set(oldServer, u"skip tree build", REG_DWORD, "01 00 00 00");
    // Present under the current key: kept, also when shorter or of another type.
    Set(server, u"data port", REG_DWORD, "01 00 00 00");
    Set(server, u"Thread Count", REG_SZ, "");
    // Keys below a migrated one are not copied.
    Set(oldServer + u"\\Deeper", u"Below", REG_DWORD, "01 00 00 00");
    const std::string olderBefore = Get(oldServer, u"Request Port") + Get(oldServer, u"Version");

    EXPECT_TRUE(trel_CopyRegistryValues(HKEY_LOCAL_MACHINE, oldServer, HKEY_LOCAL_MACHINE, server));

    // The type numbers are the Windows ones: 4 is REG_DWORD, 1 REG_SZ, 7 REG_MULTI_SZ and 3
    // REG_BINARY.
    EXPECT_EQ(Get(server, u"Request Port"), "4:" + Hex("28 A0 00 00"));
    EXPECT_EQ(Get(server, u"Log Path"), "1:" + Hex("43 00 3A 00"));
    EXPECT_EQ(Get(server, u"Odd"), "7:" + Hex("41 00 00 00 00 00"));
    EXPECT_EQ(Get(server, u"Raw"), "3:");
    EXPECT_EQ(Get(server, u"Data Port"), "4:" + Hex("01 00 00 00"));
    // The target's empty REG_SZ survives even though the source holds a DWORD under that name.
    EXPECT_EQ(Get(server, u"Thread Count"), "1:");
    for (const char16_t* name : {u"Version", u"InstallDir", u"InstallDirVault", u"Skip Tree Build"})
        EXPECT_EQ(Get(server, name), "missing");
    // Six values: the four copied ones plus the two that were already present.
    EXPECT_EQ(ValueCount(server), 6u);
    EXPECT_NE(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, server + u"\\Deeper"), 0u);
    EXPECT_EQ(trel_GetServerRegDWORD(u"Request Port", 0), 41000u);
    // The older key is left as it was.
    EXPECT_EQ(Get(oldServer, u"Request Port") + Get(oldServer, u"Version"), olderBefore);
    // Six ordinary values and four installation values; the Deeper subkey adds none.
    EXPECT_EQ(ValueCount(oldServer), 10u);
}

TEST(RegistryMigrationTest, MigratesTheFourKeysAndCreatesMissingTargets)
{
    trelTempRegistry registry;
    Set(kOlder + u"\\Server\\Notifications", u"Enabled", REG_SZ, "54 00");
    Set(kOlder + u"\\Server\\Performance Logging", u"Enable", REG_DWORD, "01 00 00 00");
    Set(kOlder + u"\\WebPortal", u"Url", REG_SZ, "68 00");
    // Other is not one of the migrated keys, and values directly under the base key are not
    // migrated either.
    Set(kOlder + u"\\Other", u"Not Listed", REG_DWORD, "01 00 00 00");
    Set(kOlder, u"At Base", REG_DWORD, "01 00 00 00");

    trel_MigrateRegistry();

    EXPECT_EQ(Get(kCurrent + u"\\Server\\Notifications", u"Enabled"), "1:" + Hex("54 00"));
    EXPECT_EQ(Get(kCurrent + u"\\Server\\Performance Logging", u"Enable"), "4:" + Hex("01 00 00 00"));
    EXPECT_EQ(Get(kCurrent + u"\\WebPortal", u"Url"), "1:" + Hex("68 00"));
    EXPECT_NE(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, kCurrent + u"\\Other"), 0u);
    EXPECT_EQ(Get(kCurrent, u"At Base"), "missing");

    // An older key that exists but holds nothing still creates the target.
    trelTempRegistry empty;
    ASSERT_EQ(trelRegistry::CreateKey(HKEY_LOCAL_MACHINE, kOlder + u"\\WebPortal"), 0u);
    // Returns true although nothing is copied, and the target key is created anyway.
    EXPECT_TRUE(trel_CopyRegistryValues(HKEY_LOCAL_MACHINE, kOlder + u"\\WebPortal", HKEY_LOCAL_MACHINE,
                                        kCurrent + u"\\WebPortal"));
    EXPECT_EQ(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, kCurrent + u"\\WebPortal"), 0u);
}
