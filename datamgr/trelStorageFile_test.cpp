/*
 * Checks trelStorageFile against compound files that the test helpers build in a temporary folder.
 * The tests cover the bytes and types it writes, text read in several code pages, ids and names,
 * thumbnails and creation times, and lock conflicts. They also check that a write failing at any
 * injected file call leaves either the old file or the whole new one. Most tests write to the
 * fixture's default path, reopen it with a fresh object, and parse the result separately with
 * trelCompoundFile or trelPropertySetStream.
 */
#include "datamgr/trelStorageFile.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestCompound.h"

#include <gtest/gtest.h>

using namespace std::string_view_literals;

namespace {

// Builds 8-bit text value data: a 4-byte little-endian length that counts the caller's NUL, then
// the bytes, then zero padding to a multiple of 4. For example, "x\0" gives length 2 and 8 bytes.
// Only the low 16 bits of the length are set, which is enough for the 3001-byte case.
trelPropertyValue Lpstr(std::string_view bytesWithNul)
{
    trelPropertyValue v;
    v.type = kVtLpstr;
    uint32_t n = static_cast<uint32_t>(bytesWithNul.size());
    v.data = std::string{char(n), char(n >> 8), 0, 0};
    v.data += bytesWithNul;
    while (v.data.size() % 4)
        v.data += '\0';
    return v;
}

// Writes the value as four little-endian bytes whatever the type, so Int(kVtI2, 65001) stores E9
// FD 00 00 and Int(kVtBool, 0xFFFF) stores FF FF 00 00.
trelPropertyValue Int(uint16_t type, uint32_t value)
{
    trelPropertyValue v;
    v.type = type;
    v.data = std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    return v;
}

class StorageFileTest : public ::testing::Test {
protected:
    // Every call with the default name writes the same part.bin, so each loop case replaces the
    // previous case's file.
    trelString Write(const std::string& bytes, trelStringView name = u"part.bin")
    {
        trelString path = m_folder.Sub(name);
        EXPECT_EQ(trelFileSystem::WriteFile(path, bytes), 0u);
        return path;
    }
    std::string Read(trelStringView path)
    {
        std::string bytes;
        EXPECT_EQ(trelFileSystem::ReadFile(path, bytes), 0u);
        return bytes;
    }
    // Builds a file whose document summary stream holds the user-defined section with the given
    // code page and properties.
    trelString UserDefined(uint32_t codePage, const std::vector<trelTestProperty>& props)
    {
        return Write(
            trel_MakeCompoundFile({{TREL_STREAM_DOC_SUMMARY,
                                    trel_MakePropertySetStream(kFmtIdUserDefinedProperties, codePage, props, true)}}));
    }
    trelTempFolder m_folder;
};

// Starts from a file without property streams, where a read fails and GetCodePage gives 0; the
// first write then creates both sections of a new document summary stream. The reopened file must
// match the name regardless of case ("part"), report code page 1252, and report type 30, the 8-bit
// text type.
TEST_F(StorageFileTest, WithoutAUserDefinedSetAWriteCreatesItAs8BitText)
{
    trelString path = Write(trel_MakeCompoundFile({}));
    trelStorageFile file;
    ASSERT_TRUE(file.Open(path));
    trelString value = u"x";
    EXPECT_FALSE(file.GetCustomProperty(u"Part", value));
    EXPECT_EQ(file.GetCodePage(), 0);
    ASSERT_TRUE(file.SetCustomProperty(u"Part", u"A1"));
    ASSERT_TRUE(file.Close());

    trelCompoundFile written;
    ASSERT_TRUE(written.Parse(Read(path)));
    trelCompoundEntry* stream = written.Root().FindStream(TREL_STREAM_DOC_SUMMARY);
    ASSERT_TRUE(stream);
    // Header, two sections: the document summary one with only its code
    // page, then the user-defined one: dictionary {2: "Part"}, code page
    // 1252, property 2 = "A1" as 8-bit text.
    const std::string expected =
        trel_HexToBytes("FE FF 00 00 0A 00 02 00"
                        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                        "02 00 00 00"
                        "02 D5 CD D5 9C 2E 1B 10 93 97 08 00 2B 2C F9 AE 44 00 00 00"
                        "05 D5 CD D5 9C 2E 1B 10 93 97 08 00 2B 2C F9 AE 5C 00 00 00"
                        // first section (24 bytes)
                        "18 00 00 00 01 00 00 00 01 00 00 00 10 00 00 00 02 00 00 00 E4 04 00 00"
                        // user-defined section (72 bytes)
                        "48 00 00 00 03 00 00 00"
                        "00 00 00 00 20 00 00 00 01 00 00 00 34 00 00 00 02 00 00 00 3C 00 00 00"
                        "01 00 00 00 02 00 00 00 05 00 00 00 50 61 72 74 00 00 00 00"
                        "02 00 00 00 E4 04 00 00"
                        "1E 00 00 00 03 00 00 00 41 31 00 00");
    // The bytes are compared as hex so that a mismatch shows where they differ.
    EXPECT_EQ(trel_BytesToHex(stream->data), trel_BytesToHex(expected));

    trelStorageFile again;
    ASSERT_TRUE(again.Open(path));
    EXPECT_TRUE(again.GetCustomProperty(u"part", value));
    EXPECT_EQ(value, u"A1");
    EXPECT_EQ(again.GetCodePage(), 1252);
    int32_t type = 0;
    EXPECT_TRUE(again.GetCustomPropertyType(u"Part", type));
    EXPECT_EQ(type, 30);
}

// Only the document summary stream is rebuilt. The Contents storage with its eModel stream and the
// Other stream come from trel_MakeCompoundFile and are not touched here, so they must come back
// byte for byte, together with the summary stream, the class ids and the root creation time.
TEST_F(StorageFileTest, AWriteKeepsEveryOtherStreamClassIdsAndTheRootTime)
{
    std::string summary = trel_MakePropertySetStream(kFmtIdSummaryInformation, 1252, {{12, u"", Int(kVtI4, 7)}});
    std::string original = trel_MakeCompoundFile({{TREL_STREAM_SUMMARY, summary}}, 0x01D2030405060708ull);
    trelString path = Write(original);
    // The attribute is set on the original file, and the rewrite must carry it over to the
    // replacement.
    ASSERT_EQ(0u, trelFileSystem::SetAttribute(path, "user.trel.created", "12345"));
    trelCompoundFile before;
    ASSERT_TRUE(before.Parse(original));
    ASSERT_EQ(before.GetRootCreationTime(), 0x01D2030405060708ull);

    trelStorageFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.SetCustomProperty(u"Material", u"Steel"));
    ASSERT_TRUE(file.Close());

    trelCompoundFile after;
    ASSERT_TRUE(after.Parse(Read(path)));
    EXPECT_EQ(after.GetRootCreationTime(), 0x01D2030405060708ull);
    EXPECT_EQ(after.Root().classId, before.Root().classId);
    ASSERT_TRUE(after.Root().FindStorage(u"Contents"));
    EXPECT_EQ(after.Root().FindStorage(u"Contents")->classId, before.Root().FindStorage(u"Contents")->classId);
    EXPECT_EQ(after.Root().FindStorage(u"Contents")->FindStream(u"eModel")->data, std::string(700, 'm'));
    EXPECT_EQ(after.Root().FindStream(u"Other")->data, std::string(5000, 'o'));
    EXPECT_EQ(after.Root().FindStream(TREL_STREAM_SUMMARY)->data, summary);
    std::string created;
    EXPECT_EQ(trelFileSystem::GetAttribute(path, "user.trel.created", created), 0u);
    EXPECT_EQ(created, "12345");
}

// Each case writes its file, reads one name and the code page, and closes. value starts as "?" so
// that a miss must clear it, and the names differ in case from the stored Name so the lookup must
// ignore case.
TEST_F(StorageFileTest, PropertySetCases)
{
    // "é€" in 1252 is E9 80; in UTF-8 C3 A9 E2 82 AC.
    struct Case {
        const char* what;
        uint32_t codePage;
        std::vector<trelTestProperty> props;
        trelString name;
        bool found;
        trelString value;
        int32_t codePageRead;
    } cases[] = {
        {"1252 text", 1252, {{2, u"Name", Lpstr("\xE9\x80\0"sv)}}, u"Name", true, u"\u00E9\u20AC", 1252},
        {"65001 text", 65001, {{2, u"Name", Lpstr("\xC3\xA9\xE2\x82\xAC\0"sv)}}, u"name", true, u"\u00E9\u20AC", 65001},
        {"1200 text",
         1200,
         {{2, u"Name", Lpstr(std::string_view("\xE9\x00\xAC\x20\x00\x00", 6))}},
         u"NAME",
         true,
         u"\u00E9\u20AC",
         1200},
        {"UTF-16 property",
         1252,
         {{2, u"Name", trelPropertySection::MakeLpwstr(u"\u00E9\u20AC")}},
         u"Name",
         true,
         u"\u00E9\u20AC",
         1252},
        {"32-bit integer", 1252, {{2, u"Count", Int(kVtI4, uint32_t(-5))}}, u"Count", true, u"-5", 1252},
        {"other type gives empty text", 1252, {{2, u"Flag", Int(kVtBool, 0xFFFF)}}, u"Flag", true, u"", 1252},
        {"missing", 1252, {{2, u"Name", Lpstr("x\0"sv)}}, u"Other", false, u"", 1252},
        {"long 8-bit text read whole",
         1252,
         {{2, u"Long", Lpstr(std::string(3000, 'a') + '\0')}},
         u"Long",
         true,
         trelString(3000, u'a'),
         1252},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelString path = UserDefined(c.codePage, c.props);
        trelStorageFile file;
        ASSERT_TRUE(file.Open(path));
        trelString value = u"?";
        EXPECT_EQ(file.GetCustomProperty(c.name, value), c.found);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(file.GetCodePage(), c.codePageRead);
        EXPECT_TRUE(file.Close());
    }
}

// Stores the code page property (id 1, no name) with different types. 16-bit values come back
// unsigned, a Bool is sign-extended to -1, and 8-bit text cannot be read as an integer, so it
// gives 65001. The destructor closes each file, and since nothing changed it writes nothing.
TEST_F(StorageFileTest, CodePagePropertyTypes)
{
    struct Case {
        trelPropertyValue value;
        int32_t expected;
    } cases[] = {
        {Int(kVtI2, 65001), 65001}, {Int(kVtUI2, 1252), 1252},  {Int(kVtI4, 1200), 1200},
        {Int(kVtUI4, 932), 932},    {Int(kVtBool, 0xFFFF), -1}, {Lpstr("1252\0"sv), 65001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        trelString path = UserDefined(0, {{1, u"", c.value}});
        trelStorageFile file;
        ASSERT_TRUE(file.Open(path));
        EXPECT_EQ(file.GetCodePage(), c.expected);
    }
}

// Writes text containing a character outside 1252 under a name that differs in case, then reads it
// back. The type written follows the existing property and the code page: UTF-16 stays UTF-16,
// 65001 and 1200 hold the text as 8-bit, and 1252 falls back to UTF-16. Finding a single name
// afterwards shows that the write updated the existing entry.
TEST_F(StorageFileTest, WritesKeepTheTextTypeAndTheCodePage)
{
    struct Case {
        const char* what;
        uint32_t codePage;
        std::vector<trelTestProperty> props;
        uint16_t typeWritten;
    } cases[] = {
        {"existing UTF-16 property stays UTF-16",
         1252,
         {{2, u"Name", trelPropertySection::MakeLpwstr(u"a")}},
         kVtLpwstr},
        {"8-bit in 65001", 65001, {{2, u"Name", Lpstr("a\0"sv)}}, kVtLpstr},
        {"8-bit in 1200 holds UTF-16", 1200, {{2, u"Name", Lpstr(std::string_view("a\0\0\0", 4))}}, kVtLpstr},
        {"1252 cannot hold it: UTF-16", 1252, {{2, u"Name", Lpstr("a\0"sv)}}, kVtLpwstr},
    };
    const trelString text = u"\u00E9\u20AC\u4E2D"; // the last one is no 1252 character
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelString path = UserDefined(c.codePage, c.props);
        {
            trelStorageFile file;
            ASSERT_TRUE(file.Open(path));
            ASSERT_TRUE(file.SetCustomProperty(u"name", text));
            ASSERT_TRUE(file.Close());
        }
        trelStorageFile file;
        ASSERT_TRUE(file.Open(path));
        int32_t type = 0;
        EXPECT_TRUE(file.GetCustomPropertyType(u"Name", type));
        EXPECT_EQ(type, c.typeWritten);
        trelString value;
        EXPECT_TRUE(file.GetCustomProperty(u"Name", value));
        EXPECT_EQ(value, text);
        trelStringArray names;
        EXPECT_EQ(file.GetCustomPropertyNames(names), 1);
    }
}

// With ids 2 and 4 taken, the new names get 3 and 5, so free ids are handed out and the gap is
// filled first. Deleting "a" removes "A" despite the case, and the remaining names keep their
// order.
TEST_F(StorageFileTest, NewNamesGetFreeIdsAndDeleteRemovesTheName)
{
    trelString path = UserDefined(1252, {{2, u"A", Lpstr("1\0"sv)}, {4, u"B", Lpstr("2\0"sv)}});
    {
        trelStorageFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.SetCustomProperty(u"C", u"3"));
        ASSERT_TRUE(file.SetCustomProperty(u"D", u"4"));
        EXPECT_TRUE(file.DeleteCustomProperty(u"a"));
        ASSERT_TRUE(file.Close());
    }
    trelCompoundFile written;
    ASSERT_TRUE(written.Parse(Read(path)));
    trelPropertySetStream stream;
    ASSERT_TRUE(stream.Parse(written.Root().FindStream(TREL_STREAM_DOC_SUMMARY)->data));
    trelPropertySection* set = stream.FindSection(kFmtIdUserDefinedProperties);
    ASSERT_TRUE(set);
    uint32_t id = 0;
    EXPECT_TRUE(set->FindName(u"C", id));
    EXPECT_EQ(id, 3u);
    EXPECT_TRUE(set->FindName(u"D", id));
    EXPECT_EQ(id, 5u);
    EXPECT_FALSE(set->FindName(u"A", id));
    trelStorageFile file;
    ASSERT_TRUE(file.Open(path));
    trelStringArray names;
    EXPECT_EQ(file.GetCustomPropertyNames(names), 3);
    EXPECT_EQ(names, (trelStringArray{u"B", u"C", u"D"}));
}

// Only the value with tag 3 yields a picture. The two hand-built values pass the 12-byte minimum,
// the format check and the tag check, and only their size field rejects them.
TEST_F(StorageFileTest, ThumbnailsAndCreationTime)
{
    struct Case {
        const char* what;
        trelPropertyValue thumbnail;
        std::string picture;
    } cases[] = {
        {"metafile", trel_MakeClipboardValue(3, "WMFDATA!"), "WMFDATA!"},
        {"other format", trel_MakeClipboardValue(8, "DIBDATA!"), ""},
        {"size below 16", trel_HexToBytes("00") == "" ? trelPropertyValue{} : [] {
             trelPropertyValue v;
             v.type = kVtCf;
             v.data = trel_HexToBytes("0C 00 00 00 FF FF FF FF 03 00 00 00 00 00 00 00");
             return v;
         }(),
         ""},
        {"size beyond the value", [] {
             trelPropertyValue v;
             v.type = kVtCf;
             v.data = trel_HexToBytes("00 01 00 00 FF FF FF FF 03 00 00 00 00 00 00 00 00 00 00 00");
             return v;
         }(),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelString path = Write(
            trel_MakeCompoundFile({{TREL_STREAM_SUMMARY, trel_MakePropertySetStream(kFmtIdSummaryInformation, 1252,
                                                                                    {{17, u"", c.thumbnail}})}}));
        trelStorageFile file;
        ASSERT_TRUE(file.Open(path));
        std::vector<uint8_t> buffer;
        EXPECT_EQ(file.GetThumbnail(buffer), static_cast<int32_t>(c.picture.size()));
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.picture);
    }

    // 2001-01-01 00:00:00 UTC = 978307200 = file time 0x01C07385C89DC000.
    trelPropertyValue ft;
    ft.type = kVtFiletime;
    ft.data = trel_HexToBytes("00 C0 9D C8 85 73 C0 01");
    trelString withTime = Write(trel_MakeCompoundFile(
        {{TREL_STREAM_SUMMARY, trel_MakePropertySetStream(kFmtIdSummaryInformation, 1252, {{12, u"", ft}})}}));
    // One object serves all three calls, because GetCreationTime opens and releases the file
    // itself; an empty path just returns false.
    trelStorageFile file;
    int64_t time = 0;
    EXPECT_TRUE(file.GetCreationTime(withTime, time));
    EXPECT_EQ(time, 978307200);
    // Without a creation time: the root entry's (1970-01-01 + 10 s).
    trelString withoutTime = Write(
        trel_MakeCompoundFile({{TREL_STREAM_SUMMARY, trel_MakePropertySetStream(kFmtIdSummaryInformation, 1252, {})}},
                              116444736000000000ull + 100000000ull),
        u"b.bin");
    EXPECT_TRUE(file.GetCreationTime(withoutTime, time));
    EXPECT_EQ(time, 10);
    EXPECT_FALSE(file.GetCreationTime(u"", time));
}

// An exclusive open blocks a second exclusive open with SHAREVIOLATION, and it also blocks the
// shared open that GetCreationTime makes. After the first Close, the same object can open the
// file.
TEST_F(StorageFileTest, OpensConflictAsOnWindows)
{
    trelString path = Write(trel_MakeCompoundFile({}));
    trelStorageFile first;
    ASSERT_TRUE(first.Open(path));
    trelStorageFile second;
    EXPECT_FALSE(second.Open(path));
    EXPECT_EQ(second.GetLastResult(), TREL_STG_E_SHAREVIOLATION);
    int64_t time = 0;
    EXPECT_FALSE(second.GetCreationTime(path, time)); // shared against exclusive
    ASSERT_TRUE(first.Close());
    EXPECT_TRUE(second.Open(path));
    EXPECT_TRUE(second.Close());
}

// Close replaces the file at the path, so the second open locks the replacement. The third open
// failing shows that the lock follows the new file and not the one left behind.
TEST_F(StorageFileTest, ASecondOpenAfterARewriteLocksTheNewFile)
{
    trelString path = Write(trel_MakeCompoundFile({}));
    trelStorageFile first;
    ASSERT_TRUE(first.Open(path));
    ASSERT_TRUE(first.SetCustomProperty(u"A", u"1"));
    ASSERT_TRUE(first.Close()); // the file at the path is a new one now
    trelStorageFile second;
    ASSERT_TRUE(second.Open(path));
    trelStorageFile third;
    EXPECT_FALSE(third.Open(path)); // the lock is on the file the path names
    trelString value;
    EXPECT_TRUE(second.GetCustomProperty(u"A", value));
}

// Injects a disk-full error into the first to fourth call of each kind of file-system call during
// open, write and close. After each run the folder must hold only the file and the lock must be
// gone. The file must be either unchanged or, when only the final Sync failed, the complete new
// file. More than three failed Closes show that the injected errors actually reached the write.
TEST_F(StorageFileTest, EachFailingFileCallOfAWriteLeavesTheFileAsItWas)
{
    trelString path = Write(trel_MakeCompoundFile({}));
    const std::string before = Read(path);
    int failedWrites = 0;
    for (trelFsCall call : {trelFsCall::Open, trelFsCall::Read, trelFsCall::Write, trelFsCall::Sync,
                            trelFsCall::Attribute, trelFsCall::Move, trelFsCall::Stat}) {
        for (uint32_t nth = 1; nth <= 4; ++nth) {
            SCOPED_TRACE(testing::Message() << int(call) << " #" << nth);
            bool closed = false;
            {
                trelFaultScope faults;
                faults.Fail(call, kWinErrorDiskFull, u"", nth);
                trelStorageFile file;
                // If Open or SetCustomProperty fails, the run counts neither as closed nor as a
                // failed write.
                if (file.Open(path) && file.SetCustomProperty(u"A", u"1")) {
                    closed = file.Close();
                    failedWrites += !closed;
                }
            }
            std::vector<trelFileInfo> entries;
            ASSERT_EQ(trelFileSystem::ListDirectory(m_folder.Path(), entries), 0u);
            EXPECT_EQ(entries.size(), 1u); // no temporary file left
            std::string now = Read(path);
            if (!closed && now != before) {
                // Only the folder's fsync after the rename can fail once the
                // new file is in place: the write is reported as failed (it
                // may not survive a crash), and the file is the whole new one.
                EXPECT_EQ(call, trelFsCall::Sync);
                trelStorageFile written;
                trelString value;
                ASSERT_TRUE(written.Open(path));
                EXPECT_TRUE(written.GetCustomProperty(u"A", value));
                EXPECT_EQ(value, u"1");
                EXPECT_TRUE(written.Close());
            }
            // Puts the old bytes back so the next case starts from the same file.
            if (now != before) {
                ASSERT_EQ(trelFileSystem::WriteFile(path, before), 0u);
            }
            trelStorageFile again; // the lock was released
            EXPECT_TRUE(again.Open(path));
        }
    }
    EXPECT_GT(failedWrites, 3);
}

// A missing file gives -1 and false, while a freshly written file has a positive modified time.
TEST(trelStorageFileTimes, MissingFileHasNoModifiedTime)
{
    trelTempFolder folder;
    int64_t time = 0;
    EXPECT_EQ(trel_GetFileModifiedTime(folder.Sub(u"missing")), -1);
    EXPECT_FALSE(trel_TryGetFileModifiedTime(folder.Sub(u"missing"), time));
    ASSERT_EQ(trelFileSystem::WriteFile(folder.Sub(u"f"), "x"), 0u);
    EXPECT_TRUE(trel_TryGetFileModifiedTime(folder.Sub(u"f"), time));
    EXPECT_GT(time, 0);
}

} // namespace
