#include "platform/trelRegistry.h"

#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string Le(trelStringView text)
{
    return trel_ToUtf16LeBytes(text);
}

// Points the registry at a fresh file for one test.
class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("TREL_REGISTRY_FILE");
        m_old = old ? old : "";
        m_native = m_folder.NativePath() + "/conf/registry.reg";
        ::setenv("TREL_REGISTRY_FILE", m_native.c_str(), 1);
    }
    void TearDown() override { ::setenv("TREL_REGISTRY_FILE", m_old.c_str(), 1); }

    trelString Path() const { return trelFileSystem::FromNative(m_native); }
    std::string FileText() const
    {
        std::string bytes;
        EXPECT_EQ(trelFileSystem::ReadFile(Path(), bytes), 0u);
        return bytes;
    }
    void WriteText(std::string_view text)
    {
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(trelFileSystem::FromNative(m_folder.NativePath() + "/conf")));
        ASSERT_EQ(trelFileSystem::WriteFile(Path(), text), 0u);
    }
    static std::string Get(trelStringView key, trelStringView name, uint32_t* type = nullptr)
    {
        std::string data;
        uint32_t t = 0;
        EXPECT_EQ(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, key, name, &t, &data), 0u) << trel_Utf16ToUtf8(name);
        if (type)
            *type = t;
        return data;
    }

    trelTempFolder m_folder;
    std::string m_native;
    std::string m_old;
};

const char16_t kKey[] = u"Software\\Test";

} // namespace

// The file form of every value type, written out by hand.
TEST_F(RegistryFile, WritesEveryTypeInItsFileForm)
{
    struct Case {
        const char16_t* name;
        uint32_t type;
        std::string data;
    } cases[] = {
        {u"Path", REG_SZ, Le(u"C:\\a \"q\"")},
        {u"Count", REG_DWORD, trel_HexToBytes("1e 00 00 00")},
        {u"Blob", REG_BINARY, trel_HexToBytes("01 02 ff")},
        {u"Multi", REG_MULTI_SZ, trel_HexToBytes("41 00 00 00 00 00")},
        {u"Big", REG_QWORD, trel_HexToBytes("01 00 00 00 00 00 00 80")},
        {u"Terminated", REG_SZ, trel_HexToBytes("41 00 00 00")}, // a NUL: kept as bytes
        {u"Odd", REG_SZ, trel_HexToBytes("41 00 42")},
        {u"Lines", REG_SZ, Le(u"a\r\nb")},
        {u"Short", REG_DWORD, trel_HexToBytes("07 00")},
        {u"None", REG_NONE, ""},
        {u"", REG_SZ, Le(u"unnamed")},
        {u"Gr\u00fc\u00dfe", REG_SZ, Le(u"\u20ac")},
    };
    for (const Case& c : cases)
        ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, c.name, c.type, c.data), 0u);
    ASSERT_EQ(trelRegistry::SetValue(HKEY_CURRENT_USER, u"Software\\Other\\", u"X", REG_DWORD,
                                     trel_HexToBytes("ff ff ff ff")),
              0u);

    EXPECT_EQ(FileText(), "[HKEY_LOCAL_MACHINE\\Software\\Test]\n"
                          "\"Path\"=\"C:\\\\a \\\"q\\\"\"\n"
                          "\"Count\"=dword:0000001e\n"
                          "\"Blob\"=hex:01,02,ff\n"
                          "\"Multi\"=hex(7):41,00,00,00,00,00\n"
                          "\"Big\"=hex(b):01,00,00,00,00,00,00,80\n"
                          "\"Terminated\"=hex(1):41,00,00,00\n"
                          "\"Odd\"=hex(1):41,00,42\n"
                          "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00\n"
                          "\"Short\"=hex(4):07,00\n"
                          "\"None\"=hex(0):\n"
                          "@=\"unnamed\"\n"
                          "\"Gr\xC3\xBC\xC3\x9F"
                          "e\"=\"\xE2\x82\xAC\"\n"
                          "\n"
                          "[HKEY_CURRENT_USER\\Software\\Other]\n"
                          "\"X\"=dword:ffffffff\n");

    // Every value reads back with its type and its exact bytes.
    for (const Case& c : cases) {
        uint32_t type = 99;
        EXPECT_EQ(trel_BytesToHex(Get(kKey, c.name, &type)), trel_BytesToHex(c.data)) << trel_Utf16ToUtf8(c.name);
        EXPECT_EQ(type, c.type) << trel_Utf16ToUtf8(c.name);
    }
}

// A file written by hand: comments, CRLF, a BOM, a key named twice, long
// values over continuation lines, and lines the reader does not know.
TEST_F(RegistryFile, ReadsHandWrittenFileAndKeepsWhatItDoesNotKnow)
{
    const std::string original = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                                 "\r\n"
                                 "; settings of the test\r\n"
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\]\r\n"
                                 "\"Request Port\"=dword:0000a028\r\n"
                                 "\"Long\"=hex:01,02,\\\r\n"
                                 "  03,04\r\n"
                                 "\"Broken\"=dword:xyz\r\n"
                                 "\r\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\Unrelated]\r\n"
                                 "\"A\"=\"1\"\r\n"
                                 "[hkey_local_machine\\software\\test]\r\n"
                                 "\"rootPath\"=\"\\\\srv\\\\vault\\\\\"\r\n"
                                 "\"request port\"=dword:0000a029\r\n";
    WriteText(original);

    EXPECT_EQ(Get(u"software\\TEST", u"REQUEST PORT"), trel_HexToBytes("29 a0 00 00"));
    EXPECT_EQ(Get(kKey, u"long"), trel_HexToBytes("01 02 03 04"));
    EXPECT_EQ(Get(kKey, u"RootPath"), Le(u"\\srv\\vault\\"));
    EXPECT_EQ(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, kKey, u"Broken", nullptr, nullptr), 2u);
    std::vector<trelRegUnreadLine> unread;
    ASSERT_EQ(trelRegistry::GetUnreadLines(unread), 0u);
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(unread[0].line, 8u);
    EXPECT_EQ(unread[0].text, "\"Broken\"=dword:xyz");

    std::vector<trelRegValue> values;
    ASSERT_EQ(trelRegistry::EnumValues(HKEY_LOCAL_MACHINE, kKey, values), 0u);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].name, u"Request Port"); // first spelling, last data
    EXPECT_EQ(values[1].name, u"Long");
    EXPECT_EQ(values[2].name, u"rootPath");

    // A write keeps the comment, the header and the unknown line; the key
    // named twice becomes one, spelled as first written.
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\test", u"New", REG_SZ, Le(u"n")), 0u);
    EXPECT_EQ(FileText(), "Windows Registry Editor Version 5.00\n"
                          "; settings of the test\n"
                          "\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\]\n"
                          "\"Request Port\"=dword:0000a029\n"
                          "\"Long\"=hex:01,02,03,04\n"
                          "\"Broken\"=dword:xyz\n"
                          "\"rootPath\"=\"\\\\srv\\\\vault\\\\\"\n"
                          "\"New\"=\"n\"\n"
                          "\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\Unrelated]\n"
                          "\"A\"=\"1\"\n");
}

// A registry exported from Windows: UTF-16LE after its byte-order mark, CRLF
// line ends, the export's first line, a long value over two lines, text
// beyond ASCII. It reads as its UTF-8 form would, and a write keeps its form.
TEST_F(RegistryFile, ReadsAWindowsExportAndWritesItBackInItsForm)
{
    const std::string header = trel_Ascii16("Windows Registry Editor Version 5.00\r\n"
                                            "\r\n"
                                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n"
                                            "\"rootPath\"=\"D:\\\\Vault\\\\\"\r\n"
                                            "\"Request Port\"=dword:00009ca4\r\n"
                                            "\"Names\"=hex(7):41,00,00,00,\\\r\n"
                                            "  00,00\r\n"
                                            "\"Gr");
    // "Grüße"="€𝄞": ü, ß, the euro sign, and G clef as a surrogate pair.
    const std::string greeting = trel_HexToBytes("fc 00 df 00") + trel_Ascii16("e\"=\"") +
                                 trel_HexToBytes("ac 20 34 d8 1e dd") + trel_Ascii16("\"\r\n");
    const std::string exported = trel_HexToBytes("ff fe") + header + greeting;
    WriteText(exported);

    EXPECT_EQ(Get(kKey, u"RootPath"), Le(u"D:\\Vault\\"));
    EXPECT_EQ(Get(kKey, u"request port"), trel_HexToBytes("a4 9c 00 00"));
    EXPECT_EQ(trel_BytesToHex(Get(kKey, u"Names")), "41 00 00 00 00 00");
    EXPECT_EQ(trel_BytesToHex(Get(kKey, u"gr\u00fc\u00dfe")), "AC 20 34 D8 1E DD");
    std::vector<trelRegUnreadLine> unread;
    ASSERT_EQ(trelRegistry::GetUnreadLines(unread), 0u);
    EXPECT_TRUE(unread.empty());

    // Written back in UTF-16LE with CRLF, as the file came; the long value
    // now on one line.
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, u"Data Port", REG_DWORD, trel_HexToBytes("30 75 00 00")),
              0u);
    EXPECT_EQ(trel_BytesToHex(FileText()),
              trel_BytesToHex(trel_HexToBytes("ff fe") +
                              trel_Ascii16("Windows Registry Editor Version 5.00\r\n"
                                           "\r\n"
                                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n"
                                           "\"rootPath\"=\"D:\\\\Vault\\\\\"\r\n"
                                           "\"Request Port\"=dword:00009ca4\r\n"
                                           "\"Names\"=hex(7):41,00,00,00,00,00\r\n"
                                           "\"Gr") +
                              greeting + trel_Ascii16("\"Data Port\"=dword:00007530\r\n")));
    EXPECT_EQ(Get(kKey, u"Data Port"), trel_HexToBytes("30 75 00 00"));
    EXPECT_EQ(Get(kKey, u"rootPath"), Le(u"D:\\Vault\\"));
}

// Every line that plays no part in the keys is named by its number, in
// either form of the file; a UTF-16 file that is not whole text is read but
// never written.
TEST_F(RegistryFile, NamesTheLinesItCannotRead)
{
    const std::string text = "REGEDIT4\n"                             // 1: an export's first line
                             "\"Orphan\"=\"no key above it\"\n"       // 2
                             "; a comment\n"                          // 3
                             "[HKEY_LOCAL_MACHINE\\Software\\Test]\n" // 4
                             "\"Good\"=dword:00000001\n"              // 5
                             "\"Deleted\"=-\n"                        // 6: an import's deletion
                             "\"Long\"=hex:01,\\\n"                   // 7: a bad value over two lines
                             "  zz\n"                                 // 8
                             "stray text\n"                           // 9
                             "[NOT_A_ROOT\\Software]\n"               // 10
                             "\"Other\"=dword:00000002\n";            // 11
    struct Form {
        const char* name;
        std::string bytes;
    } forms[] = {{"UTF-8", text}, {"UTF-16", trel_HexToBytes("ff fe") + trel_Ascii16(text)}};
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        WriteText(form.bytes);
        std::vector<trelRegUnreadLine> unread;
        ASSERT_EQ(trelRegistry::GetUnreadLines(unread), 0u);
        ASSERT_EQ(unread.size(), 5u);
        const std::pair<size_t, std::string> want[] = {{2, "\"Orphan\"=\"no key above it\""},
                                                       {6, "\"Deleted\"=-"},
                                                       {7, "\"Long\"=hex:01,\\"},
                                                       {9, "stray text"},
                                                       {10, "[NOT_A_ROOT\\Software]"}};
        for (size_t i = 0; i < unread.size(); ++i) {
            EXPECT_EQ(unread[i].line, want[i].first);
            EXPECT_EQ(unread[i].text, want[i].second);
        }
        EXPECT_EQ(Get(kKey, u"Good"), trel_HexToBytes("01 00 00 00"));
        // Whole files of either form are written.
        EXPECT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, u"New", REG_SZ, Le(u"n")), 0u);
    }

    // An unpaired surrogate (line 2), an odd last byte (line 3), a file in
    // UTF-16BE: the lines are named, the rest is read, and nothing is
    // written over what could not be read.
    const std::string key16 = trel_Ascii16("[HKEY_LOCAL_MACHINE\\Software\\Test]\r\n");
    const struct {
        const char* name;
        std::string bytes;
        size_t line;
    } damaged[] = {
        {"unpaired surrogate",
         trel_HexToBytes("ff fe") + key16 + trel_Ascii16("\"Bad\"=\"") + trel_HexToBytes("00 d8") +
             trel_Ascii16("\"\r\n") + trel_Ascii16("\"Good\"=dword:00000001\r\n"),
         2},
        {"odd last byte", trel_HexToBytes("ff fe") + key16 + trel_Ascii16("\"Good\"=dword:00000001\r\n\"X\"") + "\x41",
         3},
        {"UTF-16BE", trel_HexToBytes("fe ff 00 5b"), 1},
    };
    for (const auto& file : damaged) {
        SCOPED_TRACE(file.name);
        WriteText(file.bytes);
        std::vector<trelRegUnreadLine> unread;
        ASSERT_EQ(trelRegistry::GetUnreadLines(unread), 0u);
        ASSERT_FALSE(unread.empty());
        EXPECT_EQ(unread[0].line, file.line);
        if (file.line > 1) {
            EXPECT_EQ(Get(kKey, u"Good"), trel_HexToBytes("01 00 00 00"));
        }
        EXPECT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, u"New", REG_SZ, Le(u"n")), 13u);
        EXPECT_EQ(trel_BytesToHex(FileText()), trel_BytesToHex(file.bytes));
    }
}

TEST_F(RegistryFile, KeysAndValuesMissingOrPresent)
{
    // No file at all: every key but the root is missing, nothing is created.
    EXPECT_EQ(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, kKey), 2u);
    EXPECT_EQ(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, u""), 0u);
    EXPECT_EQ(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, kKey, u"x", nullptr, nullptr), 2u);
    EXPECT_EQ(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, kKey, u"x"), 2u);
    std::vector<trelRegValue> values;
    EXPECT_EQ(trelRegistry::EnumValues(HKEY_LOCAL_MACHINE, kKey, values), 2u);
    EXPECT_FALSE(trelFileSystem::Exists(Path()));

    // A created key exists with its parents; a sibling does not.
    ASSERT_EQ(trelRegistry::CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Test\\Deep"), 0u);
    EXPECT_EQ(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, u"software\\test"), 0u);
    EXPECT_EQ(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, u"Software\\Test\\Deep\\"), 0u);
    EXPECT_EQ(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, u"Software\\Tes"), 2u);
    EXPECT_EQ(trelRegistry::OpenKey(HKEY_CURRENT_USER, u"Software\\Test"), 2u);
    EXPECT_EQ(trelRegistry::EnumValues(HKEY_LOCAL_MACHINE, kKey, values), 0u);
    EXPECT_TRUE(values.empty());

    // Overwriting keeps the name's first spelling and the value's place;
    // deleting removes only that value.
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, u"First", REG_SZ, Le(u"1")), 0u);
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, u"Second", REG_SZ, Le(u"2")), 0u);
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, u"FIRST", REG_DWORD, trel_HexToBytes("05 00 00 00")),
              0u);
    ASSERT_EQ(trelRegistry::EnumValues(HKEY_LOCAL_MACHINE, kKey, values), 0u);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, u"First");
    EXPECT_EQ(values[0].type, REG_DWORD);
    EXPECT_EQ(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, kKey, u"first"), 0u);
    EXPECT_EQ(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, kKey, u"first"), 2u);
    EXPECT_EQ(Get(kKey, u"Second"), Le(u"2"));
}

TEST_F(RegistryFile, RefusesNamesTheFileCannotHold)
{
    const trelString nul(u"a\0b", 3);
    const trelString lone(1, u'\xD800');
    for (const trelString& bad : {nul, trelString(u"a\nb"), lone}) {
        EXPECT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, bad, REG_SZ, Le(u"x")), 87u);
        EXPECT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, trelString(kKey) + u"\\" + bad, u"x", REG_SZ, Le(u"x")),
                  87u);
    }
    EXPECT_EQ(trelRegistry::SetValue(static_cast<HKEY>(7), kKey, u"x", REG_SZ, Le(u"x")), 6u);
    EXPECT_FALSE(trelFileSystem::Exists(Path()));
}

// A registry file that cannot be read is never overwritten.
TEST_F(RegistryFile, UnreadableFileIsLeftAlone)
{
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(Path())); // a folder where the file should be
    EXPECT_NE(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, u"x", REG_SZ, Le(u"x")), 0u);
    EXPECT_NE(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, kKey, u"x", nullptr, nullptr), 0u);
    EXPECT_TRUE(trelFileSystem::IsDirectory(Path()));
}

TEST_F(RegistryFile, ConcurrentWritersInOneProcessAllPersist)
{
    constexpr int kThreads = 4, kEach = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                trelString name = trel_FromAscii("t" + std::to_string(t) + "_" + std::to_string(i));
                EXPECT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, name, REG_DWORD,
                                                 std::string(reinterpret_cast<const char*>(&i), 4)),
                          0u);
            }
        });
    for (auto& th : threads)
        th.join();
    std::vector<trelRegValue> values;
    ASSERT_EQ(trelRegistry::EnumValues(HKEY_LOCAL_MACHINE, kKey, values), 0u);
    EXPECT_EQ(values.size(), static_cast<size_t>(kThreads * kEach));
}

// Two processes writing different values at the same time: both persist.
TEST_F(RegistryFile, WritersInTwoProcessesBothPersist)
{
    constexpr int kEach = 30;
    auto writeAll = [](const char* prefix) {
        int failures = 0;
        for (int i = 0; i < kEach; ++i) {
            trelString name = trel_FromAscii(prefix + std::to_string(i));
            if (trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, name, REG_SZ, Le(name)) != 0)
                ++failures;
        }
        return failures;
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(writeAll("child") == 0 ? 0 : 1);
    EXPECT_EQ(writeAll("parent"), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    for (const char* prefix : {"child", "parent"})
        for (int i = 0; i < kEach; ++i) {
            trelString name = trel_FromAscii(prefix + std::to_string(i));
            EXPECT_EQ(Get(kKey, name), Le(name));
        }
}

// Keys below a key, also those only named by deeper keys; deleting a key
// keeps its parent and refuses a key that still has keys below it.
TEST_F(RegistryFile, SubkeysAreListedAndDeletedOneLevelAtATime)
{
    WriteText("[HKEY_CLASSES_ROOT\\CLSID\\{A}\\Deep\\Deeper]\n"
              "[HKEY_CLASSES_ROOT\\clsid\\{B}]\n"
              "@=\"b\"\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{a}\\Other]\n");
    std::vector<trelString> names;
    ASSERT_EQ(trelRegistry::EnumKeys(HKEY_CLASSES_ROOT, u"CLSID", names), 0u);
    EXPECT_EQ(names, (std::vector<trelString>{u"{A}", u"{B}"}));
    ASSERT_EQ(trelRegistry::EnumKeys(HKEY_CLASSES_ROOT, u"", names), 0u);
    EXPECT_EQ(names, (std::vector<trelString>{u"CLSID"}));
    EXPECT_EQ(trelRegistry::EnumKeys(HKEY_CLASSES_ROOT, u"Missing", names), 2u);

    EXPECT_EQ(trelRegistry::DeleteKey(HKEY_CLASSES_ROOT, u"CLSID\\{A}\\Deep"), 5u);
    EXPECT_EQ(trelRegistry::DeleteKey(HKEY_CLASSES_ROOT, u"CLSID\\{A}\\Deep\\Deeper"), 0u);
    EXPECT_EQ(trelRegistry::OpenKey(HKEY_CLASSES_ROOT, u"CLSID\\{A}\\Deep"), 0u);
    EXPECT_EQ(trelRegistry::DeleteKey(HKEY_CLASSES_ROOT, u"CLSID\\{A}\\Deep"), 0u);
    EXPECT_EQ(trelRegistry::DeleteKey(HKEY_CLASSES_ROOT, u"CLSID\\{B}"), 0u);
    EXPECT_EQ(trelRegistry::DeleteKey(HKEY_CLASSES_ROOT, u"CLSID\\{B}"), 2u);
    EXPECT_EQ(trelRegistry::DeleteKey(HKEY_CLASSES_ROOT, u""), 5u);
    // {A} stays, named by the key below it.
    EXPECT_EQ(FileText(), "[HKEY_CLASSES_ROOT\\CLSID\\{a}\\Other]\n");
    EXPECT_EQ(trelRegistry::DeleteKey(HKEY_CLASSES_ROOT, u"CLSID\\{A}\\Other"), 0u);
    EXPECT_EQ(FileText(), "[HKEY_CLASSES_ROOT\\CLSID\\{a}]\n");
}

// Each read sees the file as it stands, whoever changed it last: this
// process's writes, and other writers' too, also those that keep the file's
// inode, size and modification time (an in-place rewrite within one step of
// the file system's clock looks like that).
TEST_F(RegistryFile, ReadsSeeEveryChangeOfTheFile)
{
    const std::string native = m_native;
    auto rewriteInPlaceKeepingTime = [&](std::string_view text) {
        struct stat st {};
        ASSERT_EQ(::stat(native.c_str(), &st), 0);
        WriteText(text); // truncates and writes the same inode
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
    };
    auto replaceByRename = [&](std::string_view text) {
        const std::string temp = native + ".other";
        ASSERT_EQ(trelFileSystem::WriteFile(trelFileSystem::FromNative(temp), text), 0u);
        ASSERT_EQ(::rename(temp.c_str(), native.c_str()), 0);
    };
    auto text = [](char digit) {
        return std::string("[HKEY_LOCAL_MACHINE\\Software\\Test]\n\"v\"=\"") + digit + "\"\n";
    };

    WriteText(text('0'));
    EXPECT_EQ(Get(kKey, u"V"), Le(u"0"));
    rewriteInPlaceKeepingTime(text('1'));
    EXPECT_EQ(Get(kKey, u"v"), Le(u"1"));
    rewriteInPlaceKeepingTime(text('2'));
    EXPECT_EQ(Get(kKey, u"v"), Le(u"2"));
    ASSERT_EQ(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, u"v", REG_SZ, Le(u"3")), 0u);
    EXPECT_EQ(Get(kKey, u"v"), Le(u"3"));
    rewriteInPlaceKeepingTime(text('4'));
    EXPECT_EQ(Get(kKey, u"v"), Le(u"4"));
    replaceByRename(text('5'));
    EXPECT_EQ(Get(kKey, u"v"), Le(u"5"));
    // Read again once the version has had time to settle, then changed.
    ::usleep(50000);
    EXPECT_EQ(Get(kKey, u"v"), Le(u"5"));
    EXPECT_EQ(Get(kKey, u"v"), Le(u"5"));
    rewriteInPlaceKeepingTime(text('6'));
    EXPECT_EQ(Get(kKey, u"v"), Le(u"6"));
    ASSERT_EQ(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, kKey, u"v"), 0u);
    EXPECT_EQ(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, kKey, u"v", nullptr, nullptr), 2u);
    ASSERT_EQ(trelRegistry::CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Test\\Below"), 0u);
    std::vector<trelString> names;
    ASSERT_EQ(trelRegistry::EnumKeys(HKEY_LOCAL_MACHINE, kKey, names), 0u);
    EXPECT_EQ(names, (std::vector<trelString>{u"Below"}));
    ASSERT_EQ(trelRegistry::DeleteKey(HKEY_LOCAL_MACHINE, u"Software\\Test\\Below"), 0u);
    EXPECT_EQ(trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, u"Software\\Test\\Below"), 2u);
}

// Readers on several threads while a writer counts up: every read gives a
// value that was written, never one older than the reader saw before.
TEST_F(RegistryFile, ReadersWhileAWriterChangesTheFileSeeItInOrder)
{
    constexpr uint32_t kWrites = 40;
    auto set = [](uint32_t n) {
        return trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, u"Counter", REG_DWORD,
                                      std::string(reinterpret_cast<const char*>(&n), 4));
    };
    ASSERT_EQ(set(0), 0u);
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            uint32_t last = 0;
            do {
                std::string data;
                ASSERT_EQ(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, kKey, u"counter", nullptr, &data), 0u);
                ASSERT_EQ(data.size(), 4u);
                uint32_t n = 0;
                std::memcpy(&n, data.data(), 4);
                EXPECT_LE(n, kWrites);
                EXPECT_GE(n, last);
                last = n;
            } while (!done.load());
        });
    for (uint32_t i = 1; i <= kWrites; ++i)
        EXPECT_EQ(set(i), 0u);
    done = true;
    for (auto& th : readers)
        th.join();
    uint32_t n = 0;
    std::memcpy(&n, Get(kKey, u"Counter").data(), 4);
    EXPECT_EQ(n, kWrites);
}
