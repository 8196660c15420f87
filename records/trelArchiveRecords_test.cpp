// The records that travel in class-library archives: their byte layouts,
// and the common rules (every field survives, a cut or hostile archive only
// raises the archive's exception and allocates no more than it holds).
#include "records/trelCatalogStatus.h"
#include "records/trelDocumentInfo.h"
#include "records/trelProjectInfo.h"
#include "records/trelProjectRange.h"
#include "records/trelRevisionInfo.h"
#include "records/trelServerInfo.h"
#include "records/trelTierReferences.h"
#include "records/trelVaultStartupInfo.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"
#include "records/trelGlobalSettings.h"
#include "testsupport/trelAllocWatch.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// Serializes the object into memory through a storing archive and returns the bytes written.
std::string Store(trelMfcObject& object)
{
    trelMemoryByteSink sink;
    trelMfcArchive ar(sink);
    object.Serialize(ar);
    return sink.Take();
}

// Reads the object back through a loading archive over the bytes; a short or malformed image
// surfaces as the archive's exception thrown from Serialize.
void Load(trelMfcObject& object, const std::string& bytes)
{
    trelMemoryByteSource source(bytes);
    trelMfcArchive ar(source);
    object.Serialize(ar);
}

std::string Hex(const std::string& bytes)
{
    return trel_BytesToHex(bytes);
}
// Round-trips a spaced literal through bytes, so golden strings written with spaces and inline
// comments compare equal to the canonical hex of stored bytes.
std::string Hex(const char* hex)
{
    return trel_BytesToHex(trel_HexToBytes(hex));
}

// One parameter of the suite: a printable name and a maker, so each test builds fresh instances
// rather than sharing one record.
struct ArchiveKind {
    const char* name;
    std::function<std::unique_ptr<trelMfcObject>()> make;
};

// Lets gtest print the parameter by its name instead of its raw bytes.
void PrintTo(const ArchiveKind& kind, std::ostream* os)
{
    *os << kind.name;
}

template <typename T>
ArchiveKind Kind(const char* name)
{
    return {name, [] { return std::unique_ptr<trelMfcObject>(new T); }};
}

// The seven record types run through the parameterised tests; a type left out of this list gets
// none of the round-trip or cut-archive checks. The function-local static is built once, on first
// use.
const std::vector<ArchiveKind>& AllArchiveRecords()
{
    static const std::vector<ArchiveKind> kinds = {
        Kind<trelProjectInfo>("ProjectInfo"),       Kind<trelCatalogStatus>("CatalogStatus"),
        Kind<trelServerInfo>("ServerInfo"),         Kind<trelVaultStartupInfo>("VaultStartupInfo"),
        Kind<trelProjectRange>("ProjectRange"),     Kind<trelRevisionInfo>("RevisionInfo"),
        Kind<trelGlobalSettings>("GlobalSettings"),
    };
    return kinds;
}

// Every listed type must also be a field source; a dynamic_cast to a reference throws
// std::bad_cast for one that is not.
trelFieldSource& Fields(trelMfcObject& object)
{
    return dynamic_cast<trelFieldSource&>(object);
}

class EveryArchiveRecord : public ::testing::TestWithParam<ArchiveKind> {};

} // namespace

TEST_P(EveryArchiveRecord, SurvivesStoreAndLoad)
{
    auto original = GetParam().make();
    // Fills every field through the record's field list, so the checks below cover each field the
    // archive carries.
    trel_FillFields(Fields(*original), 50, 3, true);
    const std::string bytes = Store(*original);
    auto loaded = GetParam().make();
    Load(*loaded, bytes);
    // On a mismatch, both field dumps are printed one above the other to show which field was
    // lost.
    EXPECT_TRUE(trel_FieldsEqual(Fields(*original), Fields(*loaded), true))
        << trel_Utf16ToUtf8(trel_DumpFields(Fields(*original), true)) << "----\n"
        << trel_Utf16ToUtf8(trel_DumpFields(Fields(*loaded), true));
    // Storing the loaded copy must give the same bytes, which catches a field that compares equal
    // yet is written differently.
    EXPECT_EQ(Hex(bytes), Hex(Store(*loaded)));
}

TEST_P(EveryArchiveRecord, CutAndHostileArchives)
{
    auto filled = GetParam().make();
    trel_FillFields(Fields(*filled), 1, 3, true);
    const std::string good = Store(*filled);
    // Every proper prefix, from empty up to one byte short, must fail with end of file. A load
    // that succeeds on a prefix means the record stops reading before its image ends.
    for (size_t n = 0; n < good.size(); ++n) {
        auto record = GetParam().make();
        try {
            Load(*record, good.substr(0, n));
            ADD_FAILURE() << "loaded " << n << " of " << good.size() << " bytes";
        } catch (const trelArchiveException& e) {
            EXPECT_EQ(trelArchiveException::kEndOfFile, e.GetCause());
        }
    }
    // A fixed seed makes the 300 archives the same on every run, so a failure can be reproduced
    // from its printed hex.
    std::mt19937 rng(99);
    const uint32_t interesting[] = {0, 1, 0xFFFEFF, 0xFFFFFFFF, 0x7FFFFFFF, 0x00FFFFFF, 0x40000000};
    trelAllocWatch watch;
    for (int i = 0; i < 300; ++i) {
        std::string bytes;
        // Each archive has zero to 29 words, each written low byte first; about two in three words
        // come from the list above and the rest are fully random.
        for (size_t w = rng() % 30; w > 0; --w) {
            uint32_t v = rng() % 3 ? interesting[rng() % std::size(interesting)] : uint32_t(rng());
            for (int b = 0; b < 4; ++b)
                bytes.push_back(char(v >> (8 * b)));
        }
        // Reset before the record is constructed, so the record's own allocations count towards
        // the largest one seen.
        watch.Reset();
        auto record = GetParam().make();
        // Whether the load fails does not matter here; only the largest allocation is checked.
        try {
            Load(*record, bytes);
        } catch (const trelArchiveException&) {
        }
        if (trelAllocWatch::Available()) {
            // The bound grows with the input: 29 words are 116 bytes, so no single allocation may
            // exceed 4560 bytes. A loader that reserves a count read from the archive before
            // reading the data fails this check.
            EXPECT_LE(watch.Largest(), 4 * bytes.size() + 4096) << Hex(bytes);
        }
    }
}

// Names each instance after its kind, for example SurvivesStoreAndLoad/ProjectInfo.
INSTANTIATE_TEST_SUITE_P(ArchiveRecords, EveryArchiveRecord, ::testing::ValuesIn(AllArchiveRecords()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(trelArchiveRecords, GoldenLayouts)
{
    // A default-constructed record has a fixed image of its own.
    trelVaultStartupInfo startup;
    EXPECT_EQ(Hex(Store(startup)), Hex("00 00 00 00 01 00 00 00 00 00 00 00"));

    trelProjectRange range;
    range.SetText1(u"x");
    range.SetValues(5, 7, 0, 2);
    const char* rangeBytes = "FF FE FF 01 78 00  FF FE FF 00"
                             " 02 00 00 00 05 00 00 00 07 00 00 00 00 00 00 00";
    EXPECT_EQ(Hex(Store(range)), Hex(rangeBytes));
    // The same image loads through the constructor that takes an archive, giving back all five
    // values.
    const std::string rangeImage = trel_HexToBytes(rangeBytes);
    trelMemoryByteSource source(rangeImage);
    trelMfcArchive in(source);
    trelProjectRange loaded(in);
    EXPECT_EQ(u"x", loaded.GetText1());
    EXPECT_EQ(5, loaded.GetA());
    EXPECT_EQ(7, loaded.GetB());
    EXPECT_EQ(0, loaded.GetC());
    EXPECT_EQ(2, loaded.GetD());
    // A default range starts with -1, not 0, in its first value.
    EXPECT_EQ(-1, trelProjectRange().GetA());

    trelProjectInfo project;
    project.SetDescription(u"d");
    project.SetParentProject(u"p");
    project.SetAccess(2);
    project.SetAttributeText(u"t");
    project.SetNumber(9);
    project.SetText1(u"x");
    project.SetText2(u"y");
    EXPECT_EQ(Hex(Store(project)), Hex("02 00 00 00  FF FE FF 01 64 00  FF FE FF 01 70 00"
                                       " FF FE FF 01 78 00  FF FE FF 01 79 00  01 00 00 00"
                                       " FF FE FF 01 74 00  09 00 00 00"));

    // The scheme's arrays carry a 4-byte count; the types come before the
    // two flags.
    trelRevisionInfo scheme;
    scheme.GetPrimaryValues() = {u"A", u"B"};
    scheme.SetPrimarySeparator(u"-");
    scheme.SetWorkingCopy(u"+");
    scheme.SetPrimaryType(1);
    scheme.SetSecondaryType(2);
    scheme.SetTertiaryType(3);
    scheme.SetTrailingRevOptional(4);
    scheme.SetUseSequentialRev(5);
    EXPECT_EQ(Hex(Store(scheme)), Hex("02 00 00 00 FF FE FF 01 41 00 FF FE FF 01 42 00  00 00 00 00  00 00 00 00"
                                      " FF FE FF 01 2D 00  FF FE FF 00  FF FE FF 01 2B 00"
                                      " 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00"));
    // The XML store must end with the same 20 bytes as the archive image, so both writers put the
    // five integer settings last and in the same order.
    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(scheme.Write(out));
    EXPECT_EQ(Hex(out.GetContent().substr(out.GetContent().size() - 20)),
              Hex("01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00"));

    trelCatalogStatus status;
    status.SetValue(5, 3);
    status.SetText(1, u"c");
    // Reset comes after a value and a text have been set, so the image checks that Reset clears
    // both.
    status.Reset();
    EXPECT_EQ(Hex(Store(status)), Hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                      " FF FE FF 00 FF FE FF 00"));
}

TEST(trelDocumentInfo, EmptyDocument)
{
    trelDocumentInfo info;
    // The name and the selected revision are set, but they do not appear in the stored image.
    info.SetName(u"not sent");
    info.SetSelectedRevision(u"not sent either");
    // Empty map, empty history table (marker 2, no rows, 0 columns, 0 rows),
    // empty revision list, empty description map.
    const char* empty = "00 00  02 00 00 00 00 00 00 00 00 00 00  00 00  00 00";
    EXPECT_EQ(Hex(Store(info)), Hex(empty));
    trelDocumentInfo loaded;
    Load(loaded, trel_HexToBytes(empty));
    // Loaded from the empty image, there is no record to find, not even for the empty label, and
    // no revision to step to.
    EXPECT_EQ(nullptr, loaded.GetRevisionRecord(u""));
    trelString label;
    EXPECT_FALSE(loaded.GetNextRevision(label));
}

TEST(trelDocumentInfo, ObjectNumberingRunsAcrossTheArchive)
{
    trelDocumentInfo info;
    auto record = std::make_unique<trelDocRevInfo>();
    record->GetPropertyData().AddProperty(u"n", u"v");
    // The record is handed over by unique_ptr, so the document owns it from here on.
    info.SetRevisionRecord(u"A", std::move(record));
    info.GetHistoryTable().AddRowFromArray({u"d", u"u", u"a", u"n"});
    info.GetRevisionList() = {u"A"};
    info.SetProjectDescription(u"P", u"d");
    const char* golden = "01 00  FF FE FF 01 41 00"                                     // map: one entry, "A"
                         " FF FF 01 00 0E 00 74 72 65 6C 44 6F 63 52 65 76 49 6E 66 6F" // class 1, object 2
                         // properties: one row, a new class (3) and object (4)
                         " 02 01 00 FF FF 00 00 0C 00 43 53 74 72 69 6E 67 41 72 72 61 79"
                         " 02 00 FF FE FF 01 6E 00 FF FE FF 01 76 00  02 00 00 00 01 00 00 00"
                         // five empty tables
                         " 02 00 00 00 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00 00 00 00"
                         " 02 00 00 00 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00 00 00 00"
                         " 02 00 00 00 00 00 00 00 00 00 00"
                         // history: its row names the row class seen inside the map (8003)
                         " 02 01 00 03 80 04 00 FF FE FF 01 64 00 FF FE FF 01 75 00 FF FE FF 01 61 00 FF FE FF 01 6E 00"
                         " 04 00 00 00 01 00 00 00"
                         " 01 00 FF FE FF 01 41 00"                    // revision list
                         " 01 00 FF FE FF 01 70 00 FF FE FF 01 64 00"; // descriptions
    const std::string bytes = Store(info);
    EXPECT_EQ(Hex(bytes), Hex(golden));

    trelDocumentInfo loaded;
    Load(loaded, bytes);
    // Storing the loaded copy reproduces the image, object numbering included.
    EXPECT_EQ(Hex(bytes), Hex(Store(loaded)));
    // The empty label finds the last listed revision; labels ignore case.
    ASSERT_NE(nullptr, loaded.GetRevisionRecord(u""));
    EXPECT_EQ(loaded.GetRevisionRecord(u""), loaded.GetRevisionRecord(u"a"));
    EXPECT_EQ(u"v", loaded.GetRevisionRecord(u"A")->GetPropertyData().GetCellString(0, 1));
    EXPECT_EQ(nullptr, loaded.GetRevisionRecord(u"B"));
    // Once a revision is selected, the empty label follows it; here it finds nothing, since B has
    // no record.
    loaded.SetSelectedRevision(u"B");
    EXPECT_EQ(nullptr, loaded.GetRevisionRecord(u""));
    // Project descriptions are found regardless of case: stored under P, found under p. An unknown
    // project gives the empty string.
    EXPECT_EQ(u"d", loaded.GetProjectDescription(u"p"));
    EXPECT_EQ(u"", loaded.GetProjectDescription(u"q"));
    trelString date, user, action, note;
    // One history row was added, so the cursor yields it once and then reports the end.
    ASSERT_TRUE(loaded.GetNextHistory(date, user, action, note));
    EXPECT_EQ(u"n", note);
    EXPECT_FALSE(loaded.GetNextHistory(date, user, action, note));
}

TEST(trelDocumentInfo, LoadingRefusesForeignObjectsAndKeepsNoDuplicate)
{
    // These are the building blocks of the cases. A revision record's body is six tables, as in
    // the golden layout above: its properties table and five empty ones. The tail holds an empty
    // history table and two empty lists.
    const std::string key = trel_HexToBytes("FF FE FF 01 41 00");
    const std::string emptyTable = trel_HexToBytes("02 00 00 00 00 00 00 00 00 00 00");
    const std::string revClass = trel_HexToBytes("FF FF 01 00 0E 00 74 72 65 6C 44 6F 63 52 65 76 49 6E 66 6F");
    std::string sixTables;
    for (int i = 0; i < 6; ++i)
        sixTables += emptyTable;
    const std::string tail = emptyTable + trel_HexToBytes("00 00 00 00");

    // The same label twice: one record kept (the sanitizer sees a leak).
    trelDocumentInfo twice;
    Load(twice,
         trel_HexToBytes("02 00") + key + revClass + sixTables + key + trel_HexToBytes("01 80") + sixTables + tail);
    // Two entries under one label still leave a single record, as the count checks.
    EXPECT_EQ(1, twice.GetRevisionRecordCount());

    struct Case {
        const char* what;
        std::string bytes;
        trelArchiveException::Cause cause;
    } cases[] = {
        {"a table where a revision record belongs",
         trel_HexToBytes("01 00") + key + trel_HexToBytes("FF FF 01 00 0C 00 74 72 65 6C 46 69 6C 65 44 61 74 61") +
             emptyTable + tail,
         trelArchiveException::kBadClass},
        {"a reference to the first record",
         trel_HexToBytes("02 00") + key + revClass + sixTables + key + trel_HexToBytes("02 00") + tail,
         trelArchiveException::kBadIndex},
        {"a count beyond the data", trel_HexToBytes("FF FF FF FF FF 0F") + key, trelArchiveException::kEndOfFile},
    };
    // Each malformed image must fail with its own stated cause, not merely with some exception.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelDocumentInfo info;
        try {
            Load(info, c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const trelArchiveException& e) {
            EXPECT_EQ(c.cause, e.GetCause());
        }
    }
}

TEST(trelTierReferences, RowsNumbersAndCursor)
{
    trelTierReferences refs;
    const trelStringArray row = {
        u"a.prt", u"B", u"1", u"desc", u"num", u"proj", u"2", u"owner", u"1", u"project description", u"x"};
    // A full 11-column row is accepted. A null row and a one-column row are refused, which leaves
    // the row count at 1.
    EXPECT_TRUE(refs.AddReference(&row, 1, 1000));
    EXPECT_FALSE(refs.AddReference(nullptr, 2, 2000));
    const trelStringArray shortRow = {u"b"};
    EXPECT_FALSE(refs.AddReference(&shortRow, 2, 2000));
    EXPECT_EQ(1, refs.GetRowCount());

    trelTierReferences loaded;
    const std::string bytes = Store(refs);
    Load(loaded, bytes);
    // A round trip through the archive gives back the same bytes.
    EXPECT_EQ(Hex(bytes), Hex(Store(loaded)));
    // After the table: the access values, then the modified times.
    EXPECT_EQ(Hex(bytes.substr(bytes.size() - 16)), Hex("01 00 00 00 01 00 00 00 01 00 00 00 E8 03 00 00"));
    // The cursor yields the single row once, and the getters then answer from that row.
    ASSERT_TRUE(loaded.GetNextReference());
    EXPECT_EQ(u"a.prt", loaded.GetName());
    EXPECT_EQ(u"B", loaded.GetRevision());
    EXPECT_EQ(u"proj", loaded.GetProject());
    EXPECT_EQ(u"project description", loaded.GetProjectDescription());
    EXPECT_EQ(u"owner", loaded.GetOwner());
    EXPECT_EQ(2, loaded.GetTier());
    EXPECT_EQ(1, loaded.GetLinkClass());
    EXPECT_EQ(0, loaded.GetLibraryFlag());
    EXPECT_EQ(1, loaded.GetAccess());
    EXPECT_EQ(1000, loaded.GetModifiedTime());
    EXPECT_FALSE(loaded.GetNextReference());
    // Reset rewinds the cursor and clears the current values, so the row can be stepped to again.
    loaded.Reset();
    EXPECT_EQ(u"", loaded.GetName());
    EXPECT_TRUE(loaded.GetNextReference());

    // Numbers without rows, and a count the archive cannot hold.
    const char* noRows = "02 00 00 00 00 00 00 00 00 00 00  01 00 00 00 07 00 00 00  00 00 00 00";
    trelTierReferences numbers;
    // Access values load even when the table has no rows; the cursor still finds nothing.
    Load(numbers, trel_HexToBytes(noRows));
    EXPECT_EQ(std::vector<int32_t>{7}, numbers.GetAccessValues());
    EXPECT_FALSE(numbers.GetNextReference());
    trelAllocWatch watch;
    trelTierReferences huge;
    // A count far beyond the data must end in the archive's exception without any allocation of
    // 4096 bytes or more, so the loader cannot reserve that count in advance.
    EXPECT_THROW(Load(huge, trel_HexToBytes("02 00 00 00 00 00 00 00 00 00 00  FF FF FF FF 07 00 00 00")),
                 trelArchiveException);
    if (trelAllocWatch::Available()) {
        EXPECT_LT(watch.Largest(), 4096u);
    }
}

namespace {

// A source that cannot tell how much follows, as a connection.
class BlindSource : public trelByteSource {
public:
    // Forwards only Read, so the archive cannot learn how many bytes remain and must take lengths
    // and counts as they come.
    explicit BlindSource(std::string_view bytes) : m_inner(bytes) {}
    size_t Read(void* data, size_t size) override { return m_inner.Read(data, size); }

private:
    trelMemoryByteSource m_inner;
};

// A block and a run of values, as an archive record may list them.
struct BlockRecord : trelFieldSource {
    std::string block;
    std::vector<int32_t> values;
    void DescribeFields(trelFieldVisitor& v) override { DescribeArchiveFields(v); }
    void DescribeArchiveFields(trelFieldVisitor& v) override
    {
        v.Bytes(u"Block", block);
        v.IntRun(u"Values", values, 3000);
    }
};

} // namespace

// Lengths and counts beyond what a reader reserves blindly load whole from a
// source that cannot tell its size; a cut one still ends in the archive's
// exception.
TEST(trelArchiveRecords, LongValuesFromASourceOfUnknownSize)
{
    trelTierReferences refs;
    // Creates 2000 rows with distinct names and times, so every row and every access value must
    // arrive through the blind source.
    for (int i = 0; i < 2000; ++i) {
        const trelStringArray row = {
            trel_Format(u"d%d.prt", i), u"A", u"1", u"", u"", u"p", u"1", u"", u"0", u"", u"0"};
        ASSERT_TRUE(refs.AddReference(&row, i, 1000 + i));
    }
    const std::string bytes = Store(refs);
    {
        BlindSource source(bytes);
        trelMfcArchive in(source);
        trelTierReferences loaded;
        loaded.Serialize(in);
        EXPECT_EQ(2000, loaded.GetRowCount());
        EXPECT_EQ(2000u, loaded.GetAccessValues().size());
        EXPECT_TRUE(Store(loaded) == bytes);
    }

    BlockRecord record;
    record.block = std::string(100000, 'b');
    record.values.assign(3000, 7);
    trelMemoryByteSink sink;
    trelMfcArchive out(sink);
    trel_SerializeFields(out, record);
    const std::string image = sink.Take();
    // Three cuts are tried. The whole image loads and compares equal. One byte short, and 50000
    // bytes (which stops inside the 100000-byte block), must both throw.
    for (size_t cut : {image.size(), image.size() - 1, size_t(50000)}) {
        SCOPED_TRACE(cut);
        BlindSource source(std::string_view(image).substr(0, cut));
        trelMfcArchive in(source);
        BlockRecord loaded;
        if (cut == image.size()) {
            trel_SerializeFields(in, loaded);
            EXPECT_TRUE(trel_FieldsEqual(record, loaded, true));
        } else {
            EXPECT_THROW(trel_SerializeFields(in, loaded), trelArchiveException);
        }
    }
}
