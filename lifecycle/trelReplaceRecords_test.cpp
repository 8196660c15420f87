// The records of replace file (101) and rollback (102), byte for byte.
#include "foundation/XMLStore.h"
#include "lifecycle/trelReplaceFileInfo.h"
#include "lifecycle/trelRequestRollbackToRev.h"
#include "lifecycle/trelResponseRollbackToRev.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

std::string Written(XMLObj& record)
{
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(out));
    return out.GetContent();
}

bool ReadInto(XMLObj& record, const std::string& bytes)
{
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(bytes);
    return record.Read(in);
}

std::string Hex(const std::string& bytes)
{
    return trel_BytesToHex(bytes);
}

// Replace revision B of "a.prt" for ann with the note "fix", keeping the
// old time; no request code in front.
const char kReplace[] = "01 00 00 00 0A 00 00 00 61 00 2E 00 70 00 72 00 74 00" // Doc "a.prt"
                        "01 00 00 00 02 00 00 00 42 00"                         // Rev "B"
                        "01 00 00 00 06 00 00 00 61 00 6E 00 6E 00"             // User "ann"
                        "01 00 00 00 06 00 00 00 66 00 69 00 78 00"             // Note "fix"
                        "FF FF FF FF"                                           // ModTime -1
                        "01 00 00 00";                                          // UseOldTime

// Roll "a.asm" of project "prj" back to A-02.
const char kRollback[] = "66 00 00 00"                                           // Request 102
                         "01 00 00 00 06 00 00 00 70 00 72 00 6A 00"             // Project "prj"
                         "01 00 00 00 0A 00 00 00 61 00 2E 00 61 00 73 00 6D 00" // Doc "a.asm"
                         "01 00 00 00 08 00 00 00 41 00 2D 00 30 00 32 00";      // Rev "A-02"

TEST(trelReplaceRecords, ReplaceRequestCarriesItsSixFieldsWithoutARequestCode)
{
    trelReplaceFileInfo request(u"a.prt", u"B", u"ann", u"fix", -1, true);
    EXPECT_EQ(Hex(Written(request)), Hex(trel_HexToBytes(kReplace)));

    trelReplaceFileInfo read;
    ASSERT_TRUE(ReadInto(read, trel_HexToBytes(kReplace)));
    EXPECT_EQ(read.GetDoc(), u"a.prt");
    EXPECT_EQ(read.GetRev(), u"B");
    EXPECT_EQ(read.GetUser(), u"ann");
    EXPECT_EQ(read.GetNote(), u"fix");
    EXPECT_EQ(read.GetModTime(), -1);
    EXPECT_TRUE(read.GetUseOldTime());
}

TEST(trelReplaceRecords, RollbackRequestAndAnswerAreWrittenAndReadInFieldOrder)
{
    trelRequestRollbackToRev request(u"prj", u"a.asm", u"A-02");
    EXPECT_EQ(Hex(Written(request)), Hex(trel_HexToBytes(kRollback)));
    trelRequestRollbackToRev read;
    ASSERT_TRUE(ReadInto(read, trel_HexToBytes(kRollback)));
    EXPECT_EQ(read.GetProject(), u"prj");
    EXPECT_EQ(read.GetDoc(), u"a.asm");
    EXPECT_EQ(read.GetRev(), u"A-02");

    // The answer is the error record alone: 209, no message.
    trelResponseRollbackToRev answer(trelError(209));
    EXPECT_EQ(Hex(Written(answer)), Hex(trel_HexToBytes("D1 00 00 00 01 00 00 00 00 00 00 00")));
}

} // namespace
