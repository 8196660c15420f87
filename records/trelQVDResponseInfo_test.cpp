#include "records/trelQVDResponseInfo.h"

#include "records/trelRequestDocumentInfo.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string WrittenHex(trelRecord& record)
{
    return trel_BytesToHex(Written(record));
}

std::string Hex(const char* hex)
{
    return trel_BytesToHex(trel_HexToBytes(hex));
}

} // namespace

TEST(trelQVDResponseInfo, Bytes)
{
    trelQVDResponseInfo noData(true);
    EXPECT_EQ(WrittenHex(noData), Hex("00 00 00 00 00 00 00 00"));

    trelQVDResponseInfo2 failed(true);
    failed.SetError(22);
    EXPECT_EQ(WrittenHex(failed), Hex("16 00 00 00"));

    // The record frees only a buffer it owns; this one is the caller's.
    char bytes[3] = {'A', 'B', 'C'};
    trelQVDResponseInfo withData(false);
    withData.SetData(bytes);
    withData.SetSize(3);
    EXPECT_EQ(WrittenHex(withData), Hex("00 00 00 00 01 00 00 00 03 00 00 00 03 00 00 00 41 42 43"));

    // A buffer with a size of 0: the size, and no block at all.
    trelQVDResponseInfo emptyBlock(false);
    emptyBlock.SetData(bytes);
    EXPECT_EQ(WrittenHex(emptyBlock), Hex("00 00 00 00 01 00 00 00 00 00 00 00"));

    // An owned buffer is freed with the record (the sanitizer would see a
    // leak otherwise).
    trelQVDResponseInfo owned(true);
    owned.SetData(new char[2]{'x', 'y'});
    owned.SetSize(2);
    EXPECT_EQ(WrittenHex(owned), Hex("00 00 00 00 01 00 00 00 02 00 00 00 02 00 00 00 78 79"));

    // The data pointer set through its address, in both records: the
    // caller's buffer is kept or freed as the record was made.
    trelQVDResponseInfo2 throughPointer(true);
    throughPointer.SetSize(1);
    throughPointer.GetDataBuffer() = new char[1]{'z'};
    EXPECT_TRUE(throughPointer.OwnsData());
    EXPECT_EQ(WrittenHex(throughPointer), Hex("00 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 7A"));
    trelQVDResponseInfo borrowed(false);
    borrowed.SetSize(3);
    borrowed.GetDataBuffer() = bytes;
    EXPECT_EQ(static_cast<const char*>(borrowed.GetDataBuffer()), bytes);
    EXPECT_FALSE(borrowed.OwnsData());
    EXPECT_EQ(WrittenHex(borrowed), Hex("00 00 00 00 01 00 00 00 03 00 00 00 03 00 00 00 41 42 43"));
}

TEST(trelQVDResponseInfo, Reading)
{
    struct Case {
        const char* what;
        const char* payload;
        bool result;
        int32_t error;
        int32_t size;
        const char* data;
    } cases[] = {
        {"error only", "16 00 00 00", true, 22, 0, nullptr},
        {"no data", "00 00 00 00 00 00 00 00", true, 0, 0, nullptr},
        {"data", "00 00 00 00 01 00 00 00 02 00 00 00 02 00 00 00 41 42", true, 0, 2, "AB"},
        {"size 0 with data status", "00 00 00 00 01 00 00 00 00 00 00 00", false, 1, 0, nullptr},
        {"negative size", "00 00 00 00 01 00 00 00 FE FF FF FF", false, 1, 0, nullptr},
        // The size names more than the block holds: the record keeps what
        // arrived and says so.
        {"block shorter than size", "00 00 00 00 01 00 00 00 05 00 00 00 02 00 00 00 41 42", true, 0, 2, "AB"},
    };
    for (const auto& c : cases) {
        ReaderOf in(trel_HexToBytes(c.payload));
        trelQVDResponseInfo record(false);
        EXPECT_EQ(record.Read(in), c.result) << c.what;
        EXPECT_EQ(record.GetError(), c.error) << c.what;
        EXPECT_EQ(record.GetSize(), c.size) << c.what;
        if (c.data) {
            ASSERT_NE(record.GetData(), nullptr) << c.what;
            EXPECT_EQ(std::string(record.GetData(), static_cast<size_t>(record.GetSize())), c.data) << c.what;
            EXPECT_TRUE(record.OwnsData()) << c.what;
        } else {
            EXPECT_EQ(record.GetData(), nullptr) << c.what;
        }
        EXPECT_EQ(in.GetRemaining(), 0u) << c.what;
    }
}

TEST(trelRequestDocumentInfo, BytesAndFailures)
{
    trelRequestDocumentInfo request;
    request.m_strDoc = u"a";
    request.m_bLatestOnly = true;
    EXPECT_EQ(WrittenHex(request), Hex("01 00 00 00 02 00 00 00 61 00 01 00 00 00"));
    EXPECT_EQ(request.GetRequestType(), 60);
    EXPECT_TRUE(request.IsValid());
    EXPECT_FALSE(trelRequestDocumentInfo().IsValid());

    // A message cut inside "LatestOnly": the failure is swallowed.
    ReaderOf cut(trel_HexToBytes("01 00 00 00 02 00 00 00 62 00 01 00"));
    trelRequestDocumentInfo back;
    EXPECT_FALSE(back.Read(cut));
    EXPECT_EQ(back.m_strDoc, u"b");
}
