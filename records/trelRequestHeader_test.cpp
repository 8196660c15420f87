/*
 * Checks the request header in both of its forms: the message sent over a loopback socket and read
 * back, the copy rule, the exception on a cut message and the hidden password in dumps, and the
 * archive image, bare, inside a longer frame and as a persistent object, with its string length
 * forms.
 */
#include "records/trelRequestHeader.h"

#include "foundation/trelVersion.h"
#include "platform/trelSocket.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

const char* const kHeaderPayload = "01 00 00 00 02 00 00 00 75 00"
                                   " 01 00 00 00 00 00 00 00"
                                   " 01 00 00 00 00 00 00 00"
                                   " 3D 00 00 00 E8 03 00 00 00 00 00 00 01 00 00 00";

// Sets only user, code, build and type, so project and password stay empty and body length stays
// 0; kHeaderPayload is this header's message.
trelRequestHeader ExampleHeader()
{
    trelRequestHeader h;
    h.SetUser(u"u");
    h.SetRequestCode(61);
    h.SetClientBuild(1000);
    h.SetClientType(1);
    return h;
}

} // namespace

TEST(trelRequestHeader, MessageOnTheSocket)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    trelRequestHeader header = ExampleHeader();
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(header.Write(out));
    out.SetSocket(client.Get());
    ASSERT_TRUE(out.Commit());

    // Commit sends 46 bytes: four before the header message and the 42 of the payload, so the
    // reader below starts after the first four.
    std::string wire(46, '\0');
    ASSERT_EQ(::recv(server.Get(), wire.data(), wire.size(), MSG_WAITALL), 46);
    EXPECT_EQ(trel_BytesToHex(wire), trel_BytesToHex(trel_HexToBytes(std::string("2A 00 00 00 ") + kHeaderPayload)));

    ReaderOf in(wire.substr(4));
    trelRequestHeader read;
    EXPECT_TRUE(read.Read(in));
    EXPECT_TRUE(trel_FieldsEqual(read, header)) << trel_Utf16ToUtf8(trel_DumpFields(read));
    EXPECT_EQ(read.GetRequestCode(), 61);
    EXPECT_EQ(read.GetUser(), u"u");
}

TEST(trelRequestHeader, ConstructionAndCopy)
{
    trelRequestHeader fresh;
    // The default constructor takes the build from trelVersion rather than 0, while body length
    // and client type start at 0.
    EXPECT_EQ(fresh.GetClientBuild(), static_cast<int32_t>(trelVersion().GetBuildCode()));
    EXPECT_EQ(fresh.GetBodyLength(), 0);
    EXPECT_EQ(fresh.GetClientType(), 0);

    trelRequestHeader h = ExampleHeader();
    h.SetPassword(u"secret");
    h.SetProject(u"p");
    h.SetBodyLength(99);
    // The copy keeps password, project and the rest, and only the body length returns to 0, so it
    // is set again before all fields are compared.
    trelRequestHeader copy(h);
    EXPECT_EQ(copy.GetBodyLength(), 0); // the one field a copy leaves out
    copy.SetBodyLength(99);
    EXPECT_TRUE(trel_FieldsEqual(copy, h));
}

TEST(trelRequestHeader, CutHeaderThrowsAndDumpHidesThePassword)
{
    std::string payload = trel_HexToBytes(kHeaderPayload);
    // A cut message makes Read throw XMLStoreException from the int reader instead of returning
    // false, so the test has to catch it.
    ReaderOf in(payload.substr(0, 30)); // ends inside "Build"
    trelRequestHeader h;
    try {
        (void)h.Read(in); // throws
        FAIL() << "no exception";
    } catch (const XMLStoreException& e) {
        EXPECT_EQ(e.GetMessage(), u"ReadInt() : CFileException on read.");
    }

    trelRequestHeader withPassword = ExampleHeader();
    withPassword.SetPassword(u"hunter2");
    // The password is marked secret, so the dump shows a placeholder in place of its text.
    trelString dump = trel_DumpFields(withPassword);
    EXPECT_EQ(dump.find(u"hunter2"), trelString::npos) << trel_Utf16ToUtf8(dump);
    EXPECT_NE(dump.find(u"Password: (secret)"), trelString::npos);
}

namespace {

// Writes the header's archive image into memory through Serialize, the same call that reads it
// back.
std::string ArchiveOf(trelRequestHeader& header)
{
    trelMemoryByteSink sink;
    trelMfcArchive ar(sink);
    header.Serialize(ar);
    return sink.Take();
}

} // namespace

TEST(trelRequestHeader, AdminArchiveForm)
{
    trelRequestHeader h;
    h.SetUser(u"a");
    h.SetRequestCode(1006);
    // A build made of four distinct bytes makes the byte order of the 4-byte values visible in the
    // expected image.
    h.SetClientBuild(0x01020304);
    h.SetBodyLength(5);
    h.SetClientType(2);
    std::string bytes = ArchiveOf(h);
    EXPECT_EQ(trel_BytesToHex(bytes), trel_BytesToHex(trel_HexToBytes("FF FE FF 01 61 00 FF FE FF 00 FF FE FF 00"
                                                                      " EE 03 00 00 04 03 02 01"
                                                                      " 05 00 00 00 02 00 00 00")));
    trelMemoryByteSource source(bytes);
    trelMfcArchive in(source);
    trelRequestHeader read;
    read.Serialize(in);
    // The read matches the written header and consumes the image exactly.
    EXPECT_TRUE(trel_FieldsEqual(read, h, true));
    EXPECT_EQ(source.Remaining(), 0u);

    // The admin frame holds the image and one more 4-byte value after it.
    std::string frame = bytes + trel_HexToBytes("99 99 99 99");
    trelMemoryByteSource frameSource(frame);
    trelMfcArchive frameIn(frameSource);
    trelRequestHeader fromFrame;
    // Serialize stops at the end of the header image, so the trailing value is still there for the
    // next read.
    fromFrame.Serialize(frameIn);
    EXPECT_EQ(fromFrame.GetRequestCode(), 1006);
    EXPECT_EQ(frameIn.ReadUInt32(), 0x99999999u);

    // As a persistent object: the new-class tag, schema 1, the 17-character
    // name, then the same image; loading makes the header by its class name.
    trelMemoryByteSink objectSink;
    trelMfcArchive objectOut(objectSink);
    objectOut.WriteObject(&h);
    const std::string object = objectSink.Take();
    EXPECT_EQ(trel_BytesToHex(object), trel_BytesToHex(trel_HexToBytes("FF FF 01 00 11 00"
                                                                       " 74 72 65 6C 52 65 71 75 65 73 74"
                                                                       " 48 65 61 64 65 72") +
                                                       bytes));
    trelMemoryByteSource objectSource(object);
    trelMfcArchive objectIn(objectSource);
    // ReadObjectOf relies on the registration in trelRequestHeader.cpp to find the class by the
    // name written before the image.
    std::unique_ptr<trelRequestHeader> made = objectIn.ReadObjectOf<trelRequestHeader>();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(trel_FieldsEqual(*made, h, true));
}

TEST(trelRequestHeader, ArchiveStringForms)
{
    // Each case sets the user, the first archive string, and checks the bytes before its text; the
    // prefix grows from 4 to 6 bytes between 254 and 255 units and to 10 bytes between 65533 and
    // 65534.
    struct Case {
        const char* what;
        trelString text;
        std::string prefix; // the bytes before the text's units
    } cases[] = {
        {"ab", u"ab", trel_HexToBytes("FF FE FF 02")},
        {"empty", u"", trel_HexToBytes("FF FE FF 00")},
        {"254 units", trelString(254, u'x'), trel_HexToBytes("FF FE FF FE")},
        {"255 units", trelString(255, u'x'), trel_HexToBytes("FF FE FF FF FF 00")},
        {"65533 units", trelString(65533, u'x'), trel_HexToBytes("FF FE FF FF FD FF")},
        {"65534 units", trelString(65534, u'x'), trel_HexToBytes("FF FE FF FF FF FF FE FF 00 00")},
    };
    for (const auto& c : cases) {
        trelRequestHeader h;
        h.SetUser(c.text);
        std::string bytes = ArchiveOf(h);
        EXPECT_EQ(trel_BytesToHex(bytes.substr(0, c.prefix.size())), trel_BytesToHex(c.prefix)) << c.what;
        // The text follows as two bytes per UTF-16 unit, low byte first.
        EXPECT_EQ(bytes.substr(c.prefix.size(), 2 * c.text.size()), trel_ToUtf16LeBytes(c.text)) << c.what;
        trelMemoryByteSource source(bytes);
        trelMfcArchive in(source);
        trelRequestHeader read;
        read.Serialize(in);
        EXPECT_EQ(read.GetUser(), c.text) << c.what;
    }
    // A reader also takes 8-bit text (no marker, the length first).
    std::string eightBit = trel_HexToBytes("02 61 E9 00 FF FE FF 00 EE 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    trelMemoryByteSource source(eightBit);
    trelMfcArchive in(source);
    trelRequestHeader read;
    read.Serialize(in);
    // Each 8-bit byte becomes one unit, so the two-byte text reads back as two characters, and the
    // later fields follow in the usual order.
    EXPECT_EQ(read.GetUser(), u"a\u00E9");
    EXPECT_EQ(read.GetPassword(), u"");
    EXPECT_EQ(read.GetRequestCode(), 1006);

    // Cut short: the archive's end-of-file exception.
    std::string cut = trel_HexToBytes("FF FE FF 05 61 00");
    trelMemoryByteSource cutSource(cut);
    trelMfcArchive cutIn(cutSource);
    trelRequestHeader none;
    // Serialize reports the cut by throwing trelArchiveException, not through a return value, so
    // the later fields are never reached.
    EXPECT_THROW(none.Serialize(cutIn), trelArchiveException);
}
