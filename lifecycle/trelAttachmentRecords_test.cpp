// The records of the attachment requests byte for byte, and when they are
// valid.
#include "foundation/XMLStore.h"
#include "lifecycle/trelRequestAddAttachment.h"
#include "lifecycle/trelRequestRemoveAttachment.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The message as it goes on the wire: its length, then its bytes.
std::string Sent(XMLObj& record)
{
    // Writes the record, then puts its byte count in front as four bytes, lowest first, and
    // returns it all as hex so a mismatch shows byte by byte.
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(out));
    const std::string& content = out.GetContent();
    const uint32_t n = static_cast<uint32_t>(content.size());
    // Little-endian split of the count: for kAttach the content is 54 bytes, so n = 0x36 and the
    // prefix is 36 00 00 00.
    std::string bytes{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                      static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
    return trel_BytesToHex(bytes + content);
}

bool ReadInto(XMLObj& record, const std::string& hexWithLength)
{
    XMLStore in(XMLStore::MODE_READ);
    // substr(4) drops the length prefix, because the store is given only the content that follows
    // it.
    in.SetContent(trel_HexToBytes(hexWithLength).substr(4));
    return record.Read(in);
}

std::string Hex(const char* hex)
{
    // Round-trips the literal through bytes so its spacing and case match what Sent produces.
    return trel_BytesToHex(trel_HexToBytes(hex));
}

// Attach o.pdf to p.prt and Q.
const char kAttach[] = "36 00 00 00"                                           // length 54
                       "6D 00 00 00"                                           // Request 109
                       "01 00 00 00 0A 00 00 00 6F 00 2E 00 70 00 64 00 66 00" // DocToAttach "o.pdf"
                       "02 00 00 00"                                           // AttachToDocuments: 2
                       "01 00 00 00 0A 00 00 00 70 00 2E 00 70 00 72 00 74 00" // "p.prt"
                       "01 00 00 00 02 00 00 00 51 00";                        // "Q"

// Remove the attachment of o.pdf to Q.
const char kRemove[] = "20 00 00 00"                                           // length 32
                       "6E 00 00 00"                                           // Request 110
                       "01 00 00 00 0A 00 00 00 6F 00 2E 00 70 00 64 00 66 00" // DocToRemove "o.pdf"
                       "01 00 00 00 02 00 00 00 51 00";                        // RemoveFromDocument "Q"

// Pins the exact bytes on both sides, so any change to field order or string encoding fails here
// first.
TEST(trelAttachmentRecords, TheAttachRequestIsWrittenAndReadInFieldOrder)
{
    trelRequestAddAttachment request;
    request.SetDocToAttach(u"o.pdf");
    request.SetAttachToDocuments({u"p.prt", u"Q"});
    EXPECT_EQ(Sent(request), Hex(kAttach));

    trelRequestAddAttachment read;
    ASSERT_TRUE(ReadInto(read, kAttach));
    EXPECT_EQ(read.GetDocToAttach(), u"o.pdf");
    EXPECT_EQ(read.GetAttachToDocuments(), (trelStringArray{u"p.prt", u"Q"}));
}

TEST(trelAttachmentRecords, TheRemoveRequestIsWrittenAndReadInFieldOrder)
{
    trelRequestRemoveAttachment request;
    request.SetDocToRemove(u"o.pdf");
    request.SetRemoveFromDocument(u"Q");
    EXPECT_EQ(Sent(request), Hex(kRemove));

    trelRequestRemoveAttachment read;
    ASSERT_TRUE(ReadInto(read, kRemove));
    EXPECT_EQ(read.GetDocToRemove(), u"o.pdf");
    EXPECT_EQ(read.GetRemoveFromDocument(), u"Q");
}

// An empty document name or an empty target list makes each request invalid; one table drives both
// records.
TEST(trelAttachmentRecords, ARequestIsValidOnlyWithBothOfItsNamesAndAReadCutShortFails)
{
    struct Case {
        trelString document;
        trelStringArray targets;
        bool valid;
    };
    const Case cases[] = {
        {u"o.pdf", {u"p.prt"}, true},
        {u"", {u"p.prt"}, false},
        {u"o.pdf", {}, false},
    };
    for (const Case& c : cases) {
        trelRequestAddAttachment attach;
        attach.SetDocToAttach(c.document);
        attach.SetAttachToDocuments(c.targets);
        EXPECT_EQ(attach.IsValid(), c.valid);
        trelRequestRemoveAttachment remove;
        remove.SetDocToRemove(c.document);
        // The remove request has one target, so it takes the first of the list, or an empty name
        // when there is none.
        remove.SetRemoveFromDocument(c.targets.empty() ? trelString() : c.targets.front());
        EXPECT_EQ(remove.IsValid(), c.valid);
    }

    // Writing into a store that reads, or reading from one that writes,
    // fails; so does a message cut inside the target list.
    trelRequestAddAttachment attach;
    // A store in the wrong mode is refused by the record itself, with no exception.
    XMLStore reading(XMLStore::MODE_READ);
    EXPECT_FALSE(attach.Write(reading));
    XMLStore writing(XMLStore::MODE_WRITE);
    EXPECT_FALSE(attach.Read(writing));
    // Thirty content bytes: request id (4), "o.pdf" (18) and the count (4) make 26, and the last 4
    // are only the leading field of "p.prt", so the read stops inside the first target.
    const std::string cut = trel_HexToBytes(kAttach).substr(4, 30);
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(cut);
    bool read = true;
    // A short read may either throw or return false; the test counts both as failure.
    try {
        read = attach.Read(in);
    } catch (const XMLStoreException&) {
        read = false;
    }
    EXPECT_FALSE(read);
}

} // namespace
