/*
 * Tests the machine-description texts and the CPU and memory readers against fixed inputs and the
 * live system. The browser test writes to HKEY_LOCAL_MACHINE, runs its steps in order and clears
 * the two values at the end.
 */
#include "server/trelMachineText.h"

#include "platform/trelRegistry.h"
#include "platform/trelSystemInfo.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

namespace {

const trelStringView kBrowserKey = u"Software\\Microsoft\\Internet Explorer";

void SetString(trelStringView name, trelStringView value)
{
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kBrowserKey, name, REG_SZ, trel_ToUtf16LeBytes(value)), 0u);
}

void ClearBrowserKey()
{
    // trel_DoneOrMissing accepts a value that is already absent, so a first run and a rerun both
    // start without "Version" and "Build".
    ASSERT_TRUE(trel_DoneOrMissing(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, kBrowserKey, u"Version")));
    ASSERT_TRUE(trel_DoneOrMissing(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, kBrowserKey, u"Build")));
}

} // namespace

TEST(MachineTextTest, OsTextTurnsSemicolonsIntoColons)
{
    trelOsVersion v;
    v.major = 6;
    v.minor = 1;
    v.build = 0x1234567;
    v.version = "#1 SMP; Debian";
    EXPECT_EQ(trel_FormatOSText(v), u"Linux 6.1 #1 SMP: Debian (Build 17767)");
    trelString text;
    EXPECT_TRUE(trel_GetOSText(text));
    EXPECT_EQ(text.substr(0, 6), u"Linux ");
}

TEST(MachineTextTest, BrowserVersionText)
{
    ClearBrowserKey();
    // The key is missing unless a test made it before: the stand-in registry
    // has no key removal, so only check "Not present" when it is absent.
    if (trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, kBrowserKey) != 0) {
        EXPECT_EQ(trel_GetBrowserVersionText(), u"Not present");
    }

    // The key now exists with neither value, the case that returns "No Version, No Build".
    ASSERT_EQ(trelRegistry::CreateKey(HKEY_LOCAL_MACHINE, kBrowserKey), 0u);
    EXPECT_EQ(trel_GetBrowserVersionText(), u"No Version, No Build");

    // Four bytes stored as REG_DWORD make "Build" present but not a string.
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kBrowserKey, u"Build", REG_DWORD, std::string(4, '\1')), 0u);
    EXPECT_EQ(trel_GetBrowserVersionText(), u"Unreadable Build");

    struct Case {
        const char16_t* build;
        const char16_t* text;
    } cases[] = {
        {u"60002.1234", u"6.00.0002"},
        {u"9600.16384", u"3.xx or less"},
        {u"55213", u"5.00.5213"},
    };
    // "55213" has no dot, so all five digits stay and give "5.00.5213".
    for (const Case& c : cases) {
        SetString(u"Build", c.build);
        EXPECT_EQ(trel_GetBrowserVersionText(), c.text) << trel_Utf16ToUtf8(c.build);
    }
    // Once "Version" is set it is returned as is, whatever "Build" holds.
    SetString(u"Version", u"6.0.2900.2180");
    EXPECT_EQ(trel_GetBrowserVersionText(), u"6.0.2900.2180");
    // Only the values are removed; the key stays for later runs.
    ClearBrowserKey();
}

TEST(MachineTextTest, LanguageNames)
{
    struct Case {
        uint16_t id;
        const char16_t* name;
    } cases[] = {
        {0x0411, u"japanese"},
        {0x040C, u"french"},
        {0x0415, u"polish"},
        {0x0405, u"czech"},
        {0x0407, u"german"},
        {0x0C0A, u"spanish"},
        {0x0410, u"italian"},
        {0x0419, u"russian"},
        {0x0412, u"korean"},
        {0x0404, u"chinese"},
        {0x0804, u"chinese-simplified"},
        {0x0C04, u"english"},
        {0x0416, u"portuguese-brazilian"},
        {0x0816, u"english"},
        {0x0409, u"english"},
        {0x0400, u"english"},
    };
    // In the Windows language-id layout these ids keep the primary language in the low ten bits
    // and the sublanguage above. So 0x0C04 is Chinese with sublanguage 3 and maps to "english".
    for (const Case& c : cases)
        EXPECT_EQ(trel_GetLanguageName(c.id), c.name) << std::hex << c.id;
}

TEST(SystemInfoTest, CpuInfoGivesOneDescriptionPerProcessor)
{
    const char* x86 = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                      "model name\t: Intel(R) Core(TM) i7\nstepping\t: 10\ncpu MHz\t\t: 2400.123\n\n"
                      "processor\t: 1\nvendor_id\t: AuthenticAMD\ncpu family\t: 23\nmodel\t\t: 113\nstepping\t: 0\n"
                      "cpu MHz\t\t: 3600.000\n";
    trelSystemInfo info;
    // 9 is the value trel_ArchitectureFromMachine gives "x86_64". With it the identifier prefix
    // follows the vendor: "Intel64" for GenuineIntel and "AMD64" for AuthenticAMD.
    trel_ParseCpuInfo(x86, 9, info);
    ASSERT_EQ(info.processors.size(), 2u);
    EXPECT_EQ(info.processors[0].identifier, "Intel64 Family 6 Model 158 Stepping 10");
    EXPECT_EQ(info.processors[0].vendor, "GenuineIntel");
    EXPECT_EQ(info.processors[1].identifier, "AMD64 Family 23 Model 113 Stepping 0");
    // mhz, level and revision come from the first processor. "2400.123" is truncated to 2400, and
    // the revision is model * 256 + stepping = 158 * 256 + 10.
    EXPECT_EQ(info.mhz, 2400u);
    EXPECT_EQ(info.level, 6);
    EXPECT_EQ(info.revision, 158 * 256 + 10);

    // Architecture 0, which "i686" maps to, gives the "x86" prefix for the same data.
    trel_ParseCpuInfo(x86, 0, info);
    EXPECT_EQ(info.processors[0].identifier, "x86 Family 6 Model 158 Stepping 10");

    // ARM: no family; the identifier comes from the model name, the vendor
    // from the implementer, and a processor without either stays empty.
    const char* arm = "processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\nmodel name\t: ARMv8 Processor\n\n"
                      "processor\t: 1\nBogoMIPS\t: 50.00\n";
    // The same info object is reused; mhz falls to 0 because neither ARM processor has a "cpu MHz"
    // line.
    trel_ParseCpuInfo(arm, 12, info);
    ASSERT_EQ(info.processors.size(), 2u);
    EXPECT_EQ(info.processors[0].identifier, "ARMv8 Processor");
    EXPECT_EQ(info.processors[0].vendor, "0x41");
    EXPECT_EQ(info.processors[1].vendor, "");
    EXPECT_EQ(info.mhz, 0u);

    struct {
        const char* machine;
        int32_t arch;
    } machines[] = {{"x86_64", 9}, {"i686", 0}, {"aarch64", 12}, {"armv7l", 5}, {"ia64", 6}, {"riscv64", 0xFFFF}};
    for (auto m : machines)
        EXPECT_EQ(trel_ArchitectureFromMachine(m.machine), m.arch) << m.machine;

    // The live reads only check plausible ranges, since real values differ per machine.
    trelSystemInfo live;
    EXPECT_TRUE(trel_GetSystemInfo(live));
    EXPECT_GT(live.processorCount, 0);
    trelMemoryStatus memory;
    ASSERT_TRUE(trel_GetMemoryStatus(memory));
    EXPECT_GT(memory.totalPhysical, 0u);
    EXPECT_LE(memory.availablePhysical, memory.totalPhysical);
    EXPECT_LT(memory.availableVirtual, memory.totalVirtual);
}
