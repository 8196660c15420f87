// The records of the archive, restore and listing requests byte for byte,
// and the walker of their project-wide lists.
#include "foundation/XMLStore.h"
#include "lifecycle/trelRequestDeleteRev.h"
#include "lifecycle/trelRequestRestoreRev.h"
#include "lifecycle/trelRequestRevData.h"
#include "lifecycle/trelResponseDeleteRev.h"
#include "lifecycle/trelResponseRestoreRev.h"
#include "lifecycle/trelResponseRevData.h"
#include "lifecycle/trelRevisionGroups.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The message as it goes on the wire: its length, then its bytes.
std::string Sent(XMLObj& record)
{
    // Writes the record into a fresh store and frames it as the wire does: a four-byte
    // little-endian length, then the content. A 94-byte content gives "5E 00 00 00", the first
    // line of kArchiveTools. The whole frame comes back as hex, so a mismatch shows which byte
    // differs.
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(out));
    const std::string& content = out.GetContent();
    const uint32_t n = static_cast<uint32_t>(content.size());
    std::string bytes{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                      static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
    return trel_BytesToHex(bytes + content);
}

// The expected frames carry their length prefix. Only the bytes after it are handed to the store,
// and the prefix is not checked against the content's size.
bool ReadInto(XMLObj& record, const std::string& hexWithLength)
{
    XMLStore in(XMLStore::MODE_READ);
    // substr(4) drops exactly the four length bytes that Sent puts in front.
    in.SetContent(trel_HexToBytes(hexWithLength).substr(4));
    return record.Read(in);
}

std::string Hex(const char* hex)
{
    // Sends hand-written hex through bytes and back, so the expected text is spelled the same way
    // as the output of trel_BytesToHex in Sent and compares as text.
    return trel_BytesToHex(trel_HexToBytes(hex));
}

// Project-wide archive of Tools: Plate.dwg A and B.
const char kArchiveTools[] =
    "5E 00 00 00"                                                                   // length 94
    "40 00 00 00"                                                                   // Request 64
    "01 00 00 00 0A 00 00 00 54 00 6F 00 6F 00 6C 00 73 00"                         // Project "Tools"
    "01 00 00 00 00 00 00 00"                                                       // Doc ""
    "00 00 00 00"                                                                   // Revs: none
    "04 00 00 00"                                                                   // ArchiveData: 4
    "01 00 00 00 12 00 00 00 50 00 6C 00 61 00 74 00 65 00 2E 00 64 00 77 00 67 00" // "Plate.dwg"
    "01 00 00 00 02 00 00 00 32 00"                                                 // "2"
    "01 00 00 00 02 00 00 00 41 00"                                                 // "A"
    "01 00 00 00 02 00 00 00 42 00";                                                // "B"

// Restore answered 0 with the missing folder "x\B".
const char kRestoreMissing[] = "1E 00 00 00"                                // length 30
                               "00 00 00 00"                                // Err 0
                               "01 00 00 00 00 00 00 00"                    // Message ""
                               "01 00 00 00"                                // MissingDirs: 1
                               "01 00 00 00 06 00 00 00 78 00 5C 00 42 00"; // "x\B"

// The listing of a document the pool does not know: code 21, its name and
// the time.
const char kListingUnknown[] =
    "52 00 00 00"                                                                   // length 82
    "15 00 00 00"                                                                   // Err 21
    "01 00 00 00 00 00 00 00"                                                       // Message ""
    "02 00 00 00"                                                                   // ArchiveData: 2
    "01 00 00 00 12 00 00 00 50 00 6C 00 61 00 74 00 65 00 2E 00 64 00 77 00 67 00" // "Plate.dwg"
    "01 00 00 00 1C 00 00 00 31 00 33 00 33 00 33 00 32 00 3A 00 31 00 34 00 3A 00 30 00 35 00 3A 00 30 00 39 00"
    // "13332:14:05:09"
    "00 00 00 00"; // RestoreData: none

TEST(trelArchiveRecords, TheProjectWideArchiveRequestIsWrittenAndReadInFieldOrder)
{
    trelRequestDeleteRev request;
    request.SetProject(u"Tools");
    request.SetArchiveData({u"Plate.dwg", u"2", u"A", u"B"});
    // Only the project and the list are set, yet the frame also carries an empty Doc and an empty
    // Revs count, in field order. An unset field still takes its place on the wire.
    EXPECT_EQ(Sent(request), Hex(kArchiveTools));

    trelRequestDeleteRev read;
    ASSERT_TRUE(ReadInto(read, kArchiveTools));
    EXPECT_EQ(read.GetProject(), u"Tools");
    // The unset fields read back as empty, not as missing.
    EXPECT_EQ(read.GetDoc(), u"");
    EXPECT_TRUE(read.GetRevs().empty());
    EXPECT_EQ(read.GetArchiveData(), (trelStringArray{u"Plate.dwg", u"2", u"A", u"B"}));
    EXPECT_TRUE(read.IsValid());
}

TEST(trelArchiveRecords, TheRestoreAnswerCarriesItsMissingFoldersAfterTheError)
{
    trelResponseRestoreRev response;
    response.SetMissingDirs({u"x\\B"});
    // Nothing but the missing folders is set, so the frame shows the default error 0 and an empty
    // message ahead of them.
    EXPECT_EQ(Sent(response), Hex(kRestoreMissing));

    trelResponseRestoreRev read;
    ASSERT_TRUE(ReadInto(read, kRestoreMissing));
    EXPECT_EQ(read.GetErrorCode(), 0);
    EXPECT_EQ(read.GetMissingDirs(), trelStringArray{u"x\\B"});
}

TEST(trelArchiveRecords, TheListingAnswerCarriesTheListingThenAnEmptyRestoreList)
{
    trelResponseRevData response;
    // An empty message is still written with its own marker and length, as the table shows.
    response.SetError(21, u"");
    response.SetArchiveData({u"Plate.dwg", u"13332:14:05:09"});
    EXPECT_EQ(Sent(response), Hex(kListingUnknown));

    trelResponseRevData read;
    ASSERT_TRUE(ReadInto(read, kListingUnknown));
    EXPECT_EQ(read.GetErrorCode(), 21);
    EXPECT_EQ(read.GetArchiveData(), (trelStringArray{u"Plate.dwg", u"13332:14:05:09"}));
    EXPECT_TRUE(read.GetRestoreData().empty());
}

TEST(trelArchiveRecords, EachRecordReadsBackWhatItWroteAndValidityFollowsItsTargets)
{
    trelRequestRestoreRev restore;
    restore.SetDoc(u"Plate.dwg");
    restore.SetRevs({u"B"});
    restore.SetRestoreData({u"Base.dwg", u"1", u"02"});
    restore.SetMissingDirs({u"m"});
    // Written straight into a store, without the length frame that Sent adds, so the content
    // starts with the request's own bytes.
    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(restore.Write(out));
    trelRequestRestoreRev again;
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(out.GetContent());
    ASSERT_TRUE(again.Read(in));
    // trel_FieldsEqual compares every field, including the restore data and the missing folders
    // that the other tests leave empty.
    EXPECT_TRUE(trel_FieldsEqual(restore, again));
    // "Request" travels first, written from the class.
    EXPECT_EQ(trel_BytesToHex(out.GetContent().substr(0, 4)), Hex("49 00 00 00"));

    trelRequestRevData listing;
    XMLStore listed(XMLStore::MODE_WRITE);
    ASSERT_TRUE(listing.Write(listed));
    // A listing request with no field set still writes these first four bytes from its class.
    EXPECT_EQ(trel_BytesToHex(listed.GetContent().substr(0, 4)), Hex("26 04 00 00"));
    // Unlike the archive and restore requests below, a listing request with nothing set counts as
    // valid.
    EXPECT_TRUE(listing.IsValid());

    // A request names a document, a project or a list.
    trelRequestDeleteRev archive;
    EXPECT_FALSE(archive.IsValid());
    // A non-empty list alone makes an archive request valid, without a document or a project.
    archive.SetArchiveData({u"Plate.dwg"});
    EXPECT_TRUE(archive.IsValid());
    trelRequestRestoreRev none;
    EXPECT_FALSE(none.IsValid());
    none.SetProject(u"Tools");
    EXPECT_TRUE(none.IsValid());
}

TEST(trelArchiveRecords, AListIsWalkedGroupByGroupOrRefusedWhole)
{
    struct Case {
        trelStringArray list;
        bool accepted;
        std::vector<trelRevisionGroup> groups;
    };
    // Each case gives a list, whether the walker accepts it, and the groups it must yield. Only
    // accepted lists have groups.
    const std::vector<Case> cases = {
        {{}, true, {}},
        {{u"Plate.dwg", u"2", u"A", u"B", u"Base.dwg", u"1", u"02"},
         true,
         {{u"Plate.dwg", {u"A", u"B"}}, {u"Base.dwg", {u"02"}}}},
        // Text without leading digits counts as 0; blanks and a sign lead.
        {{u"Plate.dwg", u"x", u"Base.dwg", u" +1x", u"02"}, true, {{u"Plate.dwg", {}}, {u"Base.dwg", {u"02"}}}},
        {{u"Plate.dwg", u"-0"}, true, {{u"Plate.dwg", {}}}},
        {{u"Plate.dwg", u"-1", u"A"}, false, {}},
        {{u"Plate.dwg", u"99999999999", u"A"}, false, {}},
        {{u"Plate.dwg", u"18446744073709551617", u"A"}, false, {}},
        {{u"Plate.dwg", u"3", u"A", u"B"}, false, {}},
        {{u"Plate.dwg"}, false, {}},
        {{u"Plate.dwg", u"1", u"A", u"Base.dwg"}, false, {}},
        // One document in two groups.
        {{u"Plate.dwg", u"1", u"A", u"PLATE.DWG", u"1", u"B"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.list.size()) + " entries");
        // The output starts with a stale group. A refused list must leave it empty and an accepted
        // one must replace it, not add to it.
        std::vector<trelRevisionGroup> groups{{u"stale", {}}};
        // ASSERT stops the loop at the first wrong case, so later cases are not read against a
        // wrong output.
        ASSERT_EQ(trel_ReadRevisionGroups(c.list, groups), c.accepted);
        ASSERT_EQ(groups.size(), c.groups.size());
        for (size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].document, c.groups[i].document);
            EXPECT_EQ(groups[i].labels, c.groups[i].labels);
        }
    }
}

} // namespace
