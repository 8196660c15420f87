#include "platform/trelCompoundFile.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Bytes that differ from sector to sector, so that a stream read from the
// wrong place or in the wrong order shows.
std::string Pattern(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 512 * 13 + seed) & 0xFF);
    return bytes;
}

uint32_t Get32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

void Set32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

std::unique_ptr<char[]> Owned(const std::string& bytes)
{
    auto copy = std::make_unique<char[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

// A tree with small-block, threshold-sized and large streams (one of them
// crossing several 2 MiB pieces of the file), an empty one, and class ids.
void Fill(trelCompoundFile& file, size_t largeSize = 5 * 1024 * 1024 + 123)
{
    file.Root().classId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    file.SetRootCreationTime(0x01D2030405060708ull);
    file.Root().MakeStream(u"Small")->data = Pattern(700, 1);
    file.Root().MakeStream(u"Threshold")->data = Pattern(4096, 2);
    file.Root().MakeStream(u"Empty");
    auto contents = std::make_unique<trelCompoundEntry>();
    contents->name = u"Contents";
    contents->isStorage = true;
    contents->classId[0] = 0x42;
    contents->MakeStream(u"Large")->data = Pattern(largeSize, 3);
    contents->MakeStream(u"Odd")->data = Pattern(5000, 4);
    file.Root().children.push_back(std::move(contents));
}

// A compound file is read whole; of any other file only as many bytes as
// the signature has are read (fewer when it is shorter), since no parse
// can take it whatever follows.
TEST(trelCompoundFile, ReadWholeReadsACompoundFileWholeAndOfAnyOtherOnlyTheSignaturesLength)
{
    trelTempFolder tmp;
    trelCompoundFile made;
    Fill(made, 300 * 1024);
    const std::string compound = made.Serialize();
    std::string notCompound = Pattern(1024 * 1024, 5);
    std::string almost = compound.substr(0, 4096);
    almost[7] = 0; // the last byte of the signature differs
    struct Case {
        const char16_t* name;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {u"compound.prt", compound, compound},
        {u"large.prt", notCompound, notCompound.substr(0, 8)},
        {u"almost.prt", almost, almost.substr(0, 8)},
        {u"short.prt", "\xD0\xCF\x11", "\xD0\xCF\x11"},
        {u"empty.prt", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        ASSERT_EQ(trelFileSystem::WriteFile(tmp.Sub(c.name), c.bytes), 0u);
        std::unique_ptr<char[]> data;
        size_t size = 99;
        ASSERT_EQ(trelCompoundFile::ReadWhole(tmp.Sub(c.name), data, size), 0u);
        EXPECT_EQ(std::string(data.get(), size), c.expected);
        trelCompoundFile parsed;
        EXPECT_EQ(parsed.ParseKeeping(std::move(data), size), c.expected.size() == compound.size());
    }
    std::unique_ptr<char[]> data;
    size_t size = 0;
    EXPECT_EQ(trelCompoundFile::ReadWhole(tmp.Sub(u"missing.prt"), data, size), kWinErrorFileNotFound);
}

TEST(trelCompoundFile, WritingStraightToTheFileGivesTheSerializedBytes)
{
    for (auto [sectorSize, largeSize] :
         {std::pair<uint32_t, size_t>{512, 5 * 1024 * 1024 + 123}, {4096, 5 * 1024 * 1024 + 123}, {4096, 300001}}) {
        SCOPED_TRACE(sectorSize);
        trelCompoundFile file;
        file.SetSectorSize(sectorSize);
        Fill(file, largeSize);
        const std::string expected = file.Serialize();
        ASSERT_GT(expected.size(), largeSize);

        trelTempFolder folder;
        const trelString path = folder.Sub(u"drawing.bin");
        ASSERT_EQ(trelFileSystem::WriteFile(path, "old"), 0u);
        bool made = false;
        ASSERT_EQ(file.WriteReplacing(path, made), 0u);
        EXPECT_TRUE(made);
        std::string written;
        ASSERT_EQ(trelFileSystem::ReadFile(path, written), 0u);
        EXPECT_TRUE(written == expected) << written.size() << " bytes against " << expected.size();

        trelCompoundFile again;
        ASSERT_TRUE(again.Parse(written));
        EXPECT_EQ(again.GetRootCreationTime(), 0x01D2030405060708ull);
        EXPECT_EQ(again.GetSectorSize(), sectorSize);
    }
}

TEST(trelCompoundFile, FilesOf4096ByteSectorsListOnlyTheTableSectorsTheyHold)
{
    // One 600,000-byte stream: 147 sectors of 4096 bytes, one directory
    // sector, and the table (1,024 marks a sector) in one sector: 149
    // sectors after the header. libgsf wrote a count of 2 here and listed a
    // second table sector past the end of the file.
    trelCompoundFile file;
    file.SetSectorSize(4096);
    file.Root().MakeStream(u"Large")->data = Pattern(600000, 6);
    const std::string bytes = file.Serialize();
    ASSERT_EQ(bytes.size(), 150u * 4096);
    EXPECT_EQ(Get32(bytes, 0x2C), 1u);          // table sectors
    EXPECT_EQ(Get32(bytes, 0x50), 0xFFFFFFFFu); // no second one listed
    const uint32_t table = Get32(bytes, 0x4C);
    EXPECT_EQ(table, 148u);
    EXPECT_EQ(Get32(bytes, (table + 1) * 4096 + 4 * table), 0xFFFFFFFDu);       // its own mark
    EXPECT_EQ(Get32(bytes, (table + 1) * 4096 + 4 * (table + 1)), 0xFFFFFFFFu); // free
    trelCompoundFile again;
    ASSERT_TRUE(again.Parse(bytes));
    ASSERT_TRUE(again.Root().FindStream(u"Large"));
    EXPECT_TRUE(again.Root().FindStream(u"Large")->data == Pattern(600000, 6));

    trelTempFolder folder;
    const trelString path = folder.Sub(u"drawing.bin");
    bool made = false;
    ASSERT_EQ(file.WriteReplacing(path, made), 0u);
    std::string written;
    ASSERT_EQ(trelFileSystem::ReadFile(path, written), 0u);
    EXPECT_TRUE(written == bytes);
}

TEST(trelCompoundFile, AFailingWriteOfTheNewFileLeavesTheOldOne)
{
    trelCompoundFile file;
    Fill(file);
    trelTempFolder folder;
    const trelString path = folder.Sub(u"drawing.bin");
    ASSERT_EQ(trelFileSystem::WriteFile(path, "old"), 0u);
    int failed = 0;
    for (uint32_t nth = 1; nth <= 12; ++nth) {
        SCOPED_TRACE(nth);
        bool made = false;
        trelWinError e = 0;
        bool fired = false;
        {
            trelFaultScope faults;
            const int rule = faults.Fail(trelFsCall::Write, kWinErrorDiskFull, u"", nth);
            e = file.WriteReplacing(path, made);
            fired = faults.Fired(rule) > 0;
        }
        std::vector<trelFileInfo> entries;
        ASSERT_EQ(trelFileSystem::ListDirectory(folder.Path(), entries), 0u);
        EXPECT_EQ(entries.size(), 1u); // no new file left
        std::string now;
        ASSERT_EQ(trelFileSystem::ReadFile(path, now), 0u);
        if (fired) {
            ++failed;
            EXPECT_EQ(e, kWinErrorDiskFull);
            EXPECT_EQ(now, "old");
        } else {
            EXPECT_EQ(e, 0u);
            EXPECT_TRUE(now == file.Serialize());
            ASSERT_EQ(trelFileSystem::WriteFile(path, "old"), 0u);
        }
    }
    EXPECT_GE(failed, 3); // the content, the header's completion, the root entry's times
}

TEST(trelCompoundFile, KeptBytesAreSharedByStreamsStoredInOneRun)
{
    trelCompoundFile file;
    Fill(file);
    const std::string bytes = file.Serialize();

    trelCompoundFile copied;
    ASSERT_TRUE(copied.Parse(bytes));
    trelCompoundFile kept;
    ASSERT_TRUE(kept.ParseKeeping(Owned(bytes), bytes.size()));
    trelCompoundEntry* contents = kept.Root().FindStorage(u"Contents");
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->classId[0], 0x42);
    trelCompoundEntry* large = contents->FindStream(u"Large");
    ASSERT_TRUE(large);
    EXPECT_TRUE(large->data.IsView());
    EXPECT_TRUE(large->data == Pattern(5 * 1024 * 1024 + 123, 3));
    EXPECT_FALSE(kept.Root().FindStream(u"Small")->data.IsView()); // small blocks: copied
    EXPECT_EQ(kept.Root().FindStream(u"Small")->data, Pattern(700, 1));
    EXPECT_TRUE(kept.Root().FindStream(u"Empty")->data.empty());
    EXPECT_FALSE(copied.Root().FindStorage(u"Contents")->FindStream(u"Large")->data.IsView());

    // Kept and copied trees make the same container.
    EXPECT_TRUE(kept.Serialize() == copied.Serialize());

    // A stream given new bytes holds its own; the others still see the file's.
    large->data = std::string("new");
    EXPECT_FALSE(large->data.IsView());
    EXPECT_EQ(large->data, "new");
    trelCompoundEntry odd = std::move(*contents->FindStream(u"Odd"));
    kept = trelCompoundFile();
    EXPECT_EQ(odd.data, Pattern(5000, 4)); // the bytes live as long as a stream refers to them
}

TEST(trelCompoundFile, AStreamStoredOutOfOrderIsCopiedInItsOwnOrder)
{
    trelCompoundFile file;
    const std::string content = Pattern(8192, 5);
    file.Root().MakeStream(u"Big")->data = content;
    std::string bytes = file.Serialize();

    // Make the stream's chain start at its second sector, then go back to
    // its first and on from its third, and swap the two sectors' bytes: the
    // stream reads the same, but no longer in one run of the file.
    const size_t dirAt = (size_t(Get32(bytes, 0x30)) + 1) * 512;
    size_t entry = 0;
    for (size_t at = dirAt; at + 128 <= bytes.size() && !entry; at += 128)
        if (bytes.compare(at, 6, std::string("B\0i\0g\0", 6)) == 0)
            entry = at;
    ASSERT_NE(entry, 0u);
    const uint32_t first = Get32(bytes, entry + 0x74);
    ASSERT_EQ(Get32(bytes, entry + 0x78), 8192u);
    const size_t batAt = (size_t(Get32(bytes, 0x4C)) + 1) * 512;
    ASSERT_EQ(Get32(bytes, batAt + 4 * first), first + 1);
    Set32(bytes, entry + 0x74, first + 1);
    Set32(bytes, batAt + 4 * (first + 1), first);
    Set32(bytes, batAt + 4 * first, first + 2);
    std::string a = bytes.substr((first + 1) * 512, 512);
    std::string b = bytes.substr((first + 2) * 512, 512);
    bytes.replace((first + 1) * 512, 512, b);
    bytes.replace((first + 2) * 512, 512, a);

    trelCompoundFile kept;
    ASSERT_TRUE(kept.ParseKeeping(Owned(bytes), bytes.size()));
    ASSERT_TRUE(kept.Root().FindStream(u"Big"));
    EXPECT_FALSE(kept.Root().FindStream(u"Big")->data.IsView());
    EXPECT_TRUE(kept.Root().FindStream(u"Big")->data == content);
    trelCompoundFile copied;
    ASSERT_TRUE(copied.Parse(bytes));
    EXPECT_TRUE(copied.Root().FindStream(u"Big")->data == content);
}

} // namespace
