/*
 * Checks the byte form of the response base and of the two carrying templates against hex golden
 * strings, and reads crafted payloads back through in-memory readers and a loopback socket pair.
 * Each int is four little-endian bytes, and a string is a 4-byte 1, a 4-byte byte count and UTF-16
 * units, so the empty message is "01 00 00 00 00 00 00 00". A cut inside the error part is
 * absorbed by Read, while a cut inside a carried record throws XMLStoreException.
 */
#include "records/trelResponseInfo.h"

#include "foundation/trelErrorCodes.h"
#include "platform/trelSocket.h"
#include "platform/trelTextConvert.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRequestInfoTempl.h"
#include "records/trelResponseInfoTempl.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

// Serializes the record with the test support's Written and renders the bytes as hex, so a
// mismatch prints readably.
std::string WrittenHex(trelRecord& record)
{
    return trel_BytesToHex(Written(record));
}

// Round-trips a hex literal through bytes so that its spacing and case match what trel_BytesToHex
// produces.
std::string Hex(const char* hex)
{
    return trel_BytesToHex(trel_HexToBytes(hex));
}

} // namespace

TEST(trelResponseInfo, Acknowledgement)
{
    trelResponseInfo ack;
    // A default record writes code 0 and the empty message: twelve bytes, four for the code and
    // eight for the message.
    EXPECT_EQ(WrittenHex(ack), Hex("00 00 00 00 01 00 00 00 00 00 00 00"));
    trelResponseInfo refused{trelError(TREL_ERR_CLIENT_OLDER)};
    // Only the first four bytes change, carrying the code given to the constructor; the message
    // stays empty.
    EXPECT_EQ(WrittenHex(refused), Hex("2A 00 00 00 01 00 00 00 00 00 00 00"));
}

TEST(trelResponseInfo, AcknowledgementOnTheSocket)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    trelResponseInfo ack;
    // The 16 bytes a client receives: the length 12, "Err" 0, "Message" "".
    XMLStore raw(XMLStore::MODE_WRITE);
    ASSERT_TRUE(ack.Write(raw));
    raw.SetSocket(server.Get());
    ASSERT_TRUE(raw.Commit());
    // recv with MSG_WAITALL waits for all 16 bytes, so a short count means the length prefix or
    // the body is wrong, not that the data arrived in pieces.
    std::string wire(16, '\0');
    ASSERT_EQ(::recv(client.Get(), wire.data(), wire.size(), MSG_WAITALL), 16);
    EXPECT_EQ(trel_BytesToHex(wire), Hex("0C 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"));

    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(ack.Write(out));
    out.SetSocket(server.Get());
    ASSERT_TRUE(out.Commit());
    XMLStore in(XMLStore::MODE_READ);
    in.SetSocket(client.Get());
    // Load consumes the length prefix, so GetContent holds only the 12-byte body.
    ASSERT_TRUE(in.Load());
    EXPECT_EQ(trel_BytesToHex(in.GetContent()), Hex("00 00 00 00 01 00 00 00 00 00 00 00"));
    trelResponseInfo read;
    // Seeded with non-zero values so that the checks below prove Read overwrites both the code and
    // the message.
    read.SetError(99, u"stale");
    EXPECT_TRUE(read.Read(in));
    EXPECT_EQ(read.GetErrorCode(), 0);
    EXPECT_EQ(read.GetError().GetMessage(), u"");
}

TEST(trelResponseInfo, ReadingTheErrorPart)
{
    struct Case {
        const char* what;
        const char* payload;
        int32_t code;
        trelString message;
    } cases[] = {
        {"code and message", "16 00 00 00 01 00 00 00 02 00 00 00 78 00", 22, u"x"},
        {"only the code", "16 00 00 00", 22, u""},
        {"empty payload", "", TREL_ERR_TRANSFER, u""},
        {"code cut short", "16 00", TREL_ERR_TRANSFER, u""},
        // The code arrives, then the text is cut: 40, and the message read
        // before (none) is kept.
        {"text cut short", "16 00 00 00 01 00 00 00 08 00 00 00 78 00", TREL_ERR_TRANSFER, u""},
    };
    for (const auto& c : cases) {
        // Each payload feeds a fresh record, so a value left over from one case cannot make
        // another pass.
        ReaderOf in(trel_HexToBytes(c.payload));
        trelResponseInfo r;
        // Read succeeds even for the empty and cut payloads, because the failure is turned into an
        // error code instead of a false result.
        EXPECT_TRUE(r.Read(in)) << c.what;
        EXPECT_EQ(r.GetErrorCode(), c.code) << c.what;
        EXPECT_EQ(r.GetError().GetMessage(), c.message) << c.what;
    }
}

TEST(trelResponseInfo, WrongModeTouchesNothing)
{
    trelResponseInfo r;
    r.SetError(13, u"keep");
    XMLStore writer(XMLStore::MODE_WRITE);
    // A store in the wrong mode makes Read and Write return false before the record or the store
    // is touched.
    EXPECT_FALSE(r.Read(writer));
    EXPECT_EQ(r.GetErrorCode(), 13);
    ReaderOf reader(trel_HexToBytes("00 00 00 00"));
    EXPECT_FALSE(r.Write(reader));
    // All four bytes still unread show that Write consumed nothing from the reader.
    EXPECT_EQ(reader.GetRemaining(), 4u);
    EXPECT_EQ(writer.GetContent(), "");
}

TEST(trelResponseInfoTempl, CarriedRecord)
{
    trelPropertyInfo props;
    props.SetValue(u"a", u"b");
    trelResponseInfoTempl<trelPropertyInfo> out;
    out.SetError(0, u"");
    out.SetRecord(&props);
    // Count 1 is the number of properties, and each of the label and the value is one UTF-16 unit.
    const char* bytes = "00 00 00 00 01 00 00 00 00 00 00 00" // Err, Message
                        " 01 00 00 00"                        // Obj
                        " 01 00 00 00"                        // Count
                        " 01 00 00 00 02 00 00 00 61 00"      // Label
                        " 01 00 00 00 02 00 00 00 62 00";     // Value
    EXPECT_EQ(WrittenHex(out), Hex(bytes));
    // SetRecord defaults to not owned, so out never deletes props.
    EXPECT_FALSE(out.IsOwned());

    // Read creates and owns the record.
    ReaderOf in(trel_HexToBytes(bytes));
    trelResponseInfoTempl<trelPropertyInfo> read;
    EXPECT_TRUE(read.Read(in));
    ASSERT_NE(read.GetRecord(), nullptr);
    EXPECT_TRUE(read.IsOwned());
    // The lookup with "A" finds the label written as "a", so property lookup ignores case.
    EXPECT_EQ(read.GetRecord()->GetValue(u"A"), u"b");
    EXPECT_EQ(read.GetRecord()->GetQueryParent(), nullptr);
    // DetachRecord hands the record to taken, which deletes it at the end of the test; afterwards
    // read owns nothing.
    std::unique_ptr<trelPropertyInfo> taken(read.DetachRecord());
    EXPECT_FALSE(read.IsOwned());

    // Flag 0: the carried record stays as it was, and none is made.
    trelPropertyInfo kept;
    kept.SetValue(u"k", u"v");
    trelResponseInfoTempl<trelPropertyInfo> absent;
    absent.SetRecord(&kept);
    // The twelve bytes of the empty error record, followed by an Obj flag of 0.
    ReaderOf noObj(trel_HexToBytes("00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_TRUE(absent.Read(noObj));
    EXPECT_EQ(absent.GetRecord(), &kept);
    EXPECT_EQ(kept.GetValue(u"k"), u"v");
    trelResponseInfoTempl<trelPropertyInfo> none;
    ReaderOf noObj2(trel_HexToBytes("00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_TRUE(none.Read(noObj2));
    EXPECT_EQ(none.GetRecord(), nullptr);

    // A record present is read into in place.
    trelPropertyInfo target;
    target.SetValue(u"old", u"x");
    trelResponseInfoTempl<trelPropertyInfo> inPlace;
    inPlace.SetRecord(&target);
    ReaderOf again(trel_HexToBytes(bytes));
    EXPECT_TRUE(inPlace.Read(again));
    EXPECT_EQ(inPlace.GetRecord(), &target);
    EXPECT_FALSE(inPlace.IsOwned());
    // A count of 1 shows that the read replaced the old property rather than adding to it.
    EXPECT_EQ(target.GetCount(), 1);
    EXPECT_EQ(target.GetValue(u"a"), u"b");

    // A failure while reading the carried record reaches the caller.
    ReaderOf cut(trel_HexToBytes("00 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 09"));
    trelResponseInfoTempl<trelPropertyInfo> failing;
    // Unlike a cut in the error part, this failure is not absorbed: the exception propagates out
    // of Read.
    EXPECT_THROW((void)failing.Read(cut), XMLStoreException);
}

TEST(trelRequestInfoTempl, CarriedRecord)
{
    trelPropertyInfo props;
    trelRequestInfoTempl<trelPropertyInfo> out(1017);
    EXPECT_EQ(out.GetRequestType(), 1017);
    EXPECT_TRUE(out.IsValid());
    // 1017 is 0x3F9, written as F9 03 00 00; with no record attached, the flag that follows is 0.
    EXPECT_EQ(WrittenHex(out), Hex("F9 03 00 00 00 00 00 00"));
    out.SetRecord(&props);
    // Attaching an empty property list turns the flag to 1 and adds the list's count of 0.
    EXPECT_EQ(WrittenHex(out), Hex("F9 03 00 00 01 00 00 00 00 00 00 00"));

    // The code read is dropped: the reader keeps its own.
    ReaderOf in(trel_HexToBytes("07 00 00 00 01 00 00 00 00 00 00 00"));
    trelRequestInfoTempl<trelPropertyInfo> read(1017);
    EXPECT_TRUE(read.Read(in));
    EXPECT_EQ(read.GetRequestType(), 1017);
    EXPECT_TRUE(read.IsOwned());
    // With no record attached before Read, one is created and owned, and its count of 0 matches
    // the payload.
    EXPECT_EQ(read.GetRecord()->GetCount(), 0);
}
