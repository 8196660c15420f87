/*
 * Checks the exact bytes that the update-stamp and version requests and responses write through
 * XMLStore. It also checks that a written request reads back and that writing into a store opened
 * for reading fails. Written writes a record into a new write-mode store and returns the store's
 * content.
 */
#include "records/trelRequestGetMarbleformVersion.h"
#include "records/trelRequestGetUpdateStamp.h"
#include "records/trelResponseGetMarbleformVersion.h"
#include "records/trelResponseGetUpdateStamp.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

std::string Written(XMLObj& record)
{
    XMLStore out(XMLStore::MODE_WRITE);
    // A failed write is reported, but the test goes on and the content is still returned.
    EXPECT_TRUE(record.Write(out));
    return out.GetContent();
}

TEST(trelUpdateStampRecords, GoldenBytes)
{
    trelRequestGetUpdateStamp stamp;
    stamp.SetDoc(u"a");
    stamp.SetRev(u"B");
    EXPECT_TRUE(stamp.IsValid());
    // Request 83, "Doc" "a", "Rev" "B".
    EXPECT_EQ(trel_BytesToHex(Written(stamp)),
              "53 00 00 00 01 00 00 00 02 00 00 00 61 00 01 00 00 00 02 00 00 00 42 00");
    trelRequestGetMarbleformVersion version;
    version.SetDoc(u"a");
    // The version request is not valid with Doc alone, and it is written only after Rev is set.
    EXPECT_FALSE(version.IsValid());
    version.SetRev(u"B");
    EXPECT_EQ(trel_BytesToHex(Written(version)),
              "67 00 00 00 01 00 00 00 02 00 00 00 61 00 01 00 00 00 02 00 00 00 42 00");

    // The error record (code, message), then the integer.
    trelResponseGetUpdateStamp stampAnswer;
    stampAnswer.SetError(13, u"");
    stampAnswer.SetValue(42);
    EXPECT_EQ(trel_BytesToHex(Written(stampAnswer)), "0D 00 00 00 01 00 00 00 00 00 00 00 2A 00 00 00");
    trelResponseGetMarbleformVersion versionAnswer;
    versionAnswer.SetValue(-1);
    EXPECT_EQ(trel_BytesToHex(Written(versionAnswer)), "00 00 00 00 01 00 00 00 00 00 00 00 FF FF FF FF");

    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(Written(stamp));
    trelRequestGetUpdateStamp read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.GetRev(), u"B");
    XMLStore wrongMode(XMLStore::MODE_READ);
    // The same request fails to write into a store in read mode.
    EXPECT_FALSE(stamp.Write(wrongMode));
}

} // namespace
