/*
 * Checks that the error record's store form matches exact bytes, survives round trips and wrong
 * modes, reports its codes correctly, and can be thrown and caught.
 */
#include "foundation/trelError.h"

#include "foundation/XMLStore.h"
#include "foundation/trelException.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

} // namespace

TEST(trelError, MessageFormAndRoundTrip)
{
    struct Case {
        int32_t code;
        trelString message;
        const char* hex;
    } cases[] = {
        {22, u"x", "16 00 00 00 01 00 00 00 02 00 00 00 78 00"},
        {0, u"", "00 00 00 00 01 00 00 00 00 00 00 00"},
        {-1, u"\u00E9", "FF FF FF FF 01 00 00 00 02 00 00 00 E9 00"},
    };
    for (const auto& c : cases) {
        trelError out(c.code, c.message);
        XMLStore writer(XMLStore::MODE_WRITE);
        EXPECT_TRUE(out.Write(writer));
        // Both sides pass through the same hex formatting, so only the bytes decide the match, not
        // the spacing of the expected text.
        EXPECT_EQ(trel_BytesToHex(writer.GetContent()), trel_BytesToHex(trel_HexToBytes(c.hex)));
        ReaderOf reader(writer.GetContent());
        // Starting from 99 and "old" shows that Read replaced both fields rather than leaving
        // them.
        trelError in(99, u"old");
        EXPECT_TRUE(in.Read(reader));
        EXPECT_EQ(in.GetCode(), c.code);
        EXPECT_EQ(in.GetMessage(), c.message);
    }
}

TEST(trelError, WrongModeTouchesNothing)
{
    ReaderOf reader(trel_HexToBytes("16 00 00 00 01 00 00 00 00 00 00 00"));
    trelError e(5, u"five");
    EXPECT_FALSE(e.Write(reader));
    // A refused Write leaves all 12 bytes unread in the reader.
    EXPECT_EQ(reader.GetRemaining(), 12u);

    XMLStore writer(XMLStore::MODE_WRITE);
    EXPECT_FALSE(e.Read(writer));
    EXPECT_EQ(writer.GetContent(), "");
    EXPECT_EQ(e.GetCode(), 5);
    EXPECT_EQ(e.GetMessage(), u"five");
}

TEST(trelError, CutMessageLeavesRecordUnchanged)
{
    // The code arrives, the message text is cut short.
    ReaderOf reader(trel_HexToBytes("16 00 00 00 01 00 00 00 08 00 00 00 78 00"));
    trelError e(5, u"five");
    // The void cast discards the nodiscard result, and the record must keep its old values after
    // the throw.
    EXPECT_THROW((void)e.Read(reader), XMLStoreException);
    EXPECT_EQ(e.GetCode(), 5);
    EXPECT_EQ(e.GetMessage(), u"five");

    // Only the code: the missing message reads as empty.
    ReaderOf codeOnly(trel_HexToBytes("28 00 00 00"));
    EXPECT_TRUE(e.Read(codeOnly));
    EXPECT_EQ(e.GetCode(), 40);
    EXPECT_EQ(e.GetMessage(), u"");
}

TEST(trelError, CodeTests)
{
    // INT32_MIN shows that IsError returns the code itself, so a negative code still tests as an
    // error.
    for (int32_t code : {0, 1, 22, 900, -7, INT32_MIN}) {
        trelError e(code);
        EXPECT_EQ(e.IsOK(), e.Succeeded()) << code;
        EXPECT_EQ(e.IsOK(), code == 0) << code;
        EXPECT_EQ(e.IsError(), code) << code;
    }
    trelError e;
    EXPECT_TRUE(e.SetCode(TREL_ERR_LOCKED));
    EXPECT_TRUE(e.SetMessage(u"m"));
    trelError copy(e);
    trelError assigned;
    // Assignment must return the object it assigned to.
    EXPECT_EQ(&(assigned = e), &assigned);
    EXPECT_EQ(copy.GetCode(), 10);
    EXPECT_EQ(assigned.GetMessage(), u"m");
}

TEST(trelError, ThrownAndCaughtByValue)
{
    try {
        throw trelError(TREL_ERR_NOT_FOUND, u"gone");
    } catch (const trelError& e) {
        EXPECT_EQ(e.GetCode(), 22);
        EXPECT_EQ(e.GetMessage(), u"gone");
    }
    try {
        // The expected text shows trelException filling %s and %d from its arguments.
        throw trelException(1005, u"Revision %s of %d", u"B", 7);
    } catch (const trelException& e) {
        EXPECT_EQ(e.GetCode(), 1005);
        EXPECT_EQ(e.GetMessage(), u"Revision B of 7");
    }
}
