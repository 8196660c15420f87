/*
 * Tests the registry accessors against a temporary registry kept in a file by trelTempRegistry.
 * The tests cover string and number round trips with their stored bytes and file text, the
 * 255-character read limit, values of other types, deleting, and failure reporting when the
 * registry file cannot be written. Key and value names are checked to match case-insensitively.
 * The last test checks the system error texts, which come without the system's line end.
 */
#include "foundation/trelRegistryAccess.h"

#include "foundation/trelErrorText.h"
#include "platform/trelFileSystem.h"
#include "platform/trelMessageBox.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class RegistryAccess : public ::testing::Test {
protected:
    // Points the registry at another backing file through the environment; the third argument
    // overwrites any earlier setting.
    void UseFile(const std::string& native) { ::setenv("TREL_REGISTRY_FILE", native.c_str(), 1); }
    std::string FileText() { return m_registry.FileText(); }

    trelTempRegistry m_registry;
    // The reference is taken from m_registry, which works because m_registry is declared, and so
    // constructed, first.
    const trelTempFolder& m_folder = m_registry.Folder();
};

const char16_t kServerKey[] = u"Software\\Marbleform\\Marbleform 2007\\Trelwise Workgroup\\Server";

} // namespace

TEST_F(RegistryAccess, ServerKeyPath)
{
    EXPECT_EQ(trel_GetServerRegKey(), kServerKey);
}

TEST_F(RegistryAccess, StringsRoundTripAsUtf16WithoutTerminator)
{
    ASSERT_TRUE(trel_SetRegString(u"Software\\Test", u"Name", u"ABCD"));
    std::string data;
    uint32_t type = 0;
    ASSERT_EQ(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Name", &type, &data), 0u);
    EXPECT_EQ(type, REG_SZ);
    // Comparing as hex shows the bytes: four UTF-16 units, little-endian, with no terminating 00
    // 00.
    EXPECT_EQ(trel_BytesToHex(data), trel_BytesToHex(trel_HexToBytes("41 00 42 00 43 00 44 00")));
    EXPECT_EQ(trel_GetRegString(HKEY_LOCAL_MACHINE, u"software\\test", u"name"), u"ABCD");

    ASSERT_TRUE(trel_SetServerRegString(u"rootPath", u"\\srv\\vault\\"));
    EXPECT_EQ(trel_GetServerRegString(u"ROOTPATH"), u"\\srv\\vault\\");
    // Keys appear in the order written, separated by a blank line, and backslashes in values are
    // doubled in the file text.
    EXPECT_EQ(FileText(), "[HKEY_LOCAL_MACHINE\\Software\\Test]\n"
                          "\"Name\"=\"ABCD\"\n"
                          "\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\Marbleform\\Marbleform 2007\\Trelwise Workgroup\\Server]\n"
                          "\"rootPath\"=\"\\\\srv\\\\vault\\\\\"\n");
}

TEST_F(RegistryAccess, StringReadLimitAndForeignForms)
{
    // 255 units fill the 510 bytes the reader accepts; 256 units make 512 bytes and read as empty.
    const trelString exact(255, u'x');
    ASSERT_TRUE(trel_SetServerRegString(u"Exact", exact));
    ASSERT_TRUE(trel_SetServerRegString(u"TooLong", trelString(256, u'x')));
    EXPECT_EQ(trel_GetServerRegString(u"Exact"), exact);
    EXPECT_EQ(trel_GetServerRegString(u"TooLong"), u"");
    EXPECT_EQ(trel_GetServerRegString(u"Missing"), u"");
    EXPECT_EQ(trel_GetRegString(HKEY_LOCAL_MACHINE, u"Software\\Nowhere", u"Exact"), u"");

    // The type is not checked: the bytes are read as text up to a NUL, and
    // an odd last byte pairs with the zeroed buffer.
    const trelString key = trel_GetServerRegKey();
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, key, u"Number", REG_DWORD, trel_HexToBytes("41 00 42 00")),
              0u);
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, key, u"Stored", REG_SZ, trel_HexToBytes("41 00 00 00 42 00")),
              0u);
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, key, u"Odd", REG_BINARY, trel_HexToBytes("41 00 42")), 0u);
    // DWORD-typed bytes 41 00 42 00 read as "AB", while the REG_SZ value stops at its embedded
    // NUL.
    EXPECT_EQ(trel_GetServerRegString(u"Number"), u"AB");
    EXPECT_EQ(trel_GetServerRegString(u"Stored"), u"A");
    EXPECT_EQ(trel_GetServerRegString(u"Odd"), u"AB");
}

TEST_F(RegistryAccess, NumbersReadAnyTypeOfAtMostFourBytes)
{
    const trelString key = trel_GetServerRegKey();
    EXPECT_EQ(trel_GetServerRegDWORD(u"Request Port", 40000), 40000u); // no key
    ASSERT_TRUE(trel_SetRegDWORD(key, u"Request Port", 41000));
    EXPECT_EQ(trel_GetServerRegDWORD(u"request port", 40000), 41000u);
    EXPECT_EQ(trel_GetRegDWORD(HKEY_LOCAL_MACHINE, key, u"Absent", 7), 7u);
    // The other root does not hold the key, so the default comes back.
    EXPECT_EQ(trel_GetRegDWORD(HKEY_CURRENT_USER, key, u"Request Port", 7), 7u);

    ASSERT_TRUE(trel_SetServerRegString(u"Text4", u"AB"));  // 41 00 42 00
    ASSERT_TRUE(trel_SetServerRegString(u"Text6", u"ABC")); // 6 bytes: too long
    ASSERT_TRUE(trel_SetServerRegString(u"Text2", u"A"));   // 2 bytes
    ASSERT_TRUE(trel_SetServerRegString(u"Empty", u""));    // 0 bytes
    // String bytes read as a number: 41 00 42 00 give 0x00420041, 41 00 gives 0x41, and no bytes
    // give 0 rather than the default.
    EXPECT_EQ(trel_GetServerRegDWORD(u"Text4", 1), 0x00420041u);
    EXPECT_EQ(trel_GetServerRegDWORD(u"Text6", 1), 1u);
    EXPECT_EQ(trel_GetServerRegDWORD(u"Text2", 1), 0x41u);
    EXPECT_EQ(trel_GetServerRegDWORD(u"Empty", 1), 0u);
    ASSERT_TRUE(trel_SetRegDWORD(key, u"All", 0xFFFFFFFFu));
    EXPECT_EQ(trel_GetServerRegDWORD(u"All", 0), 0xFFFFFFFFu);
}

TEST_F(RegistryAccess, DeleteServerValue)
{
    EXPECT_FALSE(trel_DeleteServerRegValue(u"x")); // no server key
    ASSERT_TRUE(trel_SetServerRegString(u"x", u"1"));
    ASSERT_TRUE(trel_SetServerRegString(u"y", u"2"));
    // Uppercase X deletes x, because value names match case-insensitively.
    EXPECT_TRUE(trel_DeleteServerRegValue(u"X"));
    EXPECT_EQ(trel_GetServerRegString(u"x"), u"");
    EXPECT_TRUE(trel_DeleteServerRegValue(u"x")); // already gone
    EXPECT_EQ(trel_GetServerRegString(u"y"), u"2");
}

// A registry that cannot be written: the writers say so; the server writer
// also shows the system's text in a message box captioned "Error".
TEST_F(RegistryAccess, WriteFailures)
{
    ASSERT_EQ(trelFileSystem::WriteFile(m_folder.Sub(u"plain"), "x"), 0u);
    // A path below a regular file cannot be created, so every write fails.
    UseFile(m_folder.NativePath() + "/plain/registry.reg"); // below a plain file

    struct Shown {
        trelString text, caption;
        uint32_t flags;
    };
    std::vector<Shown> shown;
    // Captures the boxes instead of showing them; the previous handler is restored before the
    // assertions, so a failing ASSERT does not leave this handler installed.
    trelMessageBoxHandler old = trel_SetMessageBoxHandler([&](trelStringView text, trelStringView caption, uint32_t f) {
        shown.push_back({trelString(text), trelString(caption), f});
        return IDOK;
    });
    EXPECT_FALSE(trel_SetServerRegString(u"rootPath", u"x"));
    EXPECT_FALSE(trel_SetRegString(u"Software\\Test", u"a", u"x"));
    EXPECT_FALSE(trel_SetRegDWORD(u"Software\\Test", u"a", 1));
    EXPECT_EQ(trel_GetServerRegDWORD(u"rootPath", 9), 9u);
    trel_SetMessageBoxHandler(old);

    // Only the server string writer shows a box; the other two writers fail silently.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Error");
    EXPECT_EQ(shown[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_FALSE(shown[0].text.empty());
    // The box text keeps the system's own line end.
    EXPECT_EQ(shown[0].text.substr(shown[0].text.size() - 2), u"\r\n");
}

// The texts go inside lines and messages: without the system's line end.
TEST(trelErrorText, SystemTexts)
{
    EXPECT_EQ(trel_GetErrorText(2), u"The system cannot find the file specified.");
    EXPECT_EQ(trel_GetErrorText(5), u"Access is denied.");
    // An unknown code gives empty text.
    EXPECT_EQ(trel_GetErrorText(12345), u"");
}
