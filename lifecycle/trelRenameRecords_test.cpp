// The records of the rename request (70) byte for byte, and when the
// request is valid.
#include "foundation/XMLStore.h"
#include "lifecycle/trelRequestRenameDoc.h"
#include "lifecycle/trelResponseRenameDoc.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The message as it goes on the wire: its length, then its bytes.
std::string Sent(XMLObj& record)
{
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(out));
    const std::string& content = out.GetContent();
    const uint32_t n = static_cast<uint32_t>(content.size());
    std::string bytes{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                      static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
    return trel_BytesToHex(bytes + content);
}

bool ReadInto(XMLObj& record, const std::string& hexWithLength)
{
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(trel_HexToBytes(hexWithLength).substr(4));
    try {
        return record.Read(in);
    } catch (const XMLStoreException&) {
        return false;
    }
}

std::string Hex(const char* hex)
{
    return trel_BytesToHex(trel_HexToBytes(hex));
}

// Rename Shaft.mbfprt to Shaft2.mbfprt in Pump.
const char kRename[] = "56 00 00 00"                                     // length 86
                       "46 00 00 00"                                     // Request 70
                       "01 00 00 00 08 00 00 00 50 00 75 00 6D 00 70 00" // Project "Pump"
                       "01 00 00 00 18 00 00 00"                         // Doc, 24 bytes:
                       "53 00 68 00 61 00 66 00 74 00 2E 00"             //   "Shaft."
                       "6D 00 62 00 66 00 70 00 72 00 74 00"             //   "mbfprt"
                       "01 00 00 00 1A 00 00 00"                         // NewDoc, 26 bytes:
                       "53 00 68 00 61 00 66 00 74 00 32 00 2E 00"       //   "Shaft2."
                       "6D 00 62 00 66 00 70 00 72 00 74 00";            //   "mbfprt"

// The same without a project (the operation does not read it).
const char kRenameNoProject[] = "28 00 00 00"                                // length 40
                                "46 00 00 00"                                // Request 70
                                "01 00 00 00 00 00 00 00"                    // Project ""
                                "01 00 00 00 06 00 00 00 61 00 2E 00 62 00"  // Doc "a.b"
                                "01 00 00 00 06 00 00 00 63 00 2E 00 62 00"; // NewDoc "c.b"

// The answer: code 100, an empty message.
const char kRefused[] = "0C 00 00 00"              // length 12
                        "64 00 00 00"              // code 100
                        "01 00 00 00 00 00 00 00"; // message ""

TEST(trelRenameRecords, TheRequestIsWrittenAndReadInFieldOrder)
{
    trelRequestRenameDoc request;
    request.SetProject(u"Pump");
    request.SetDoc(u"Shaft.mbfprt");
    request.SetNewDoc(u"Shaft2.mbfprt");
    EXPECT_EQ(Sent(request), Hex(kRename));

    trelRequestRenameDoc read;
    ASSERT_TRUE(ReadInto(read, kRename));
    EXPECT_EQ(read.GetProject(), u"Pump");
    EXPECT_EQ(read.GetDoc(), u"Shaft.mbfprt");
    EXPECT_EQ(read.GetNewDoc(), u"Shaft2.mbfprt");
    EXPECT_EQ(read.GetRequestType(), 70);

    trelRequestRenameDoc bare;
    bare.SetDoc(u"a.b");
    bare.SetNewDoc(u"c.b");
    EXPECT_EQ(Sent(bare), Hex(kRenameNoProject));
}

TEST(trelRenameRecords, TheAnswerIsTheCodeWithAnEmptyMessage)
{
    trelResponseRenameDoc response(trelError(100));
    EXPECT_EQ(Sent(response), Hex(kRefused));
    trelResponseRenameDoc read;
    ASSERT_TRUE(ReadInto(read, kRefused));
    EXPECT_EQ(read.GetError().GetCode(), 100);
}

TEST(trelRenameRecords, ARequestIsValidOnlyWithBothNamesAndAReadCutShortFails)
{
    struct Case {
        const char16_t* doc;
        const char16_t* newDoc;
        bool valid;
    };
    const Case cases[] = {{u"a.b", u"c.b", true}, {u"", u"c.b", false}, {u"a.b", u"", false}};
    for (const Case& c : cases) {
        trelRequestRenameDoc request;
        request.SetDoc(c.doc);
        request.SetNewDoc(c.newDoc);
        EXPECT_EQ(request.IsValid(), c.valid);
    }

    trelRequestRenameDoc request;
    XMLStore reading(XMLStore::MODE_READ);
    EXPECT_FALSE(request.Write(reading));
    XMLStore writing(XMLStore::MODE_WRITE);
    EXPECT_FALSE(request.Read(writing));
    // Cut inside the new name; and a length that runs past the message.
    const std::string whole = trel_HexToBytes(kRename);
    for (size_t keep : {size_t(70), size_t(86)}) {
        std::string cut = whole.substr(4, keep);
        if (keep == 86)
            cut[56] = '\x7F'; // NewDoc announces 127 bytes
        XMLStore in(XMLStore::MODE_READ);
        in.SetContent(cut);
        bool read = true;
        try {
            read = request.Read(in);
        } catch (const XMLStoreException&) {
            read = false;
        }
        EXPECT_FALSE(read) << keep;
    }
}

} // namespace
