// The rules of every record, run over the lists that the record tests
// instantiate (see trelRecordSuite.h).
#include "records/trelRecordSuite.h"

#include "foundation/trelError.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelAllocWatch.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <random>

namespace {

} // namespace

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(trelEveryRecord);

// Every field survives a write and a read (a field left out of a list, or
// read by the wrong kind, shows here; the order shows in the golden bytes).
TEST_P(trelEveryRecord, SurvivesWriteAndRead)
{
    auto original = GetParam().make();
    trel_FillFields(*original, 100);
    auto fresh = GetParam().make();
    ASSERT_FALSE(trel_FieldsEqual(*original, *fresh)) << "filling changed nothing";
    std::string bytes = Written(*original);
    ReaderOf in(bytes);
    auto read = GetParam().make();
    ASSERT_TRUE(read->Read(in));
    EXPECT_EQ(in.GetRemaining(), 0u);
    EXPECT_TRUE(trel_FieldsEqual(*original, *read)) << trel_Utf16ToUtf8(trel_DumpFields(*original)) << "----\n"
                                                    << trel_Utf16ToUtf8(trel_DumpFields(*read));
    // Written again, the bytes are the same.
    EXPECT_EQ(trel_BytesToHex(Written(*read)), trel_BytesToHex(bytes));
}

// The rule of the record base: the wrong store mode writes or reads nothing
// and leaves the record as it was.
TEST_P(trelEveryRecord, WrongModeTouchesNothing)
{
    auto record = GetParam().make();
    trel_FillFields(*record, 7);
    auto before = GetParam().make();
    trel_FillFields(*before, 7);
    ReaderOf reader(std::string(64, '\x01'));
    EXPECT_FALSE(record->Write(reader));
    EXPECT_EQ(reader.GetRemaining(), 64u);
    XMLStore writer(XMLStore::MODE_WRITE);
    EXPECT_FALSE(record->Read(writer));
    EXPECT_EQ(writer.GetContent(), "");
    EXPECT_TRUE(trel_FieldsEqual(*record, *before));
}

// Cut and random messages: no crash (the sanitizers watch), only the store's
// exception (error 40) or a false result where a record catches it, and no
// allocation beyond what the message could fill.
TEST_P(trelEveryRecord, HostileMessages)
{
    auto filled = GetParam().make();
    trel_FillFields(*filled, 1);
    const std::string good = Written(*filled);
    std::vector<std::string> messages;
    for (size_t n = 0; n < good.size(); n += std::max<size_t>(1, good.size() / 64))
        messages.push_back(good.substr(0, n));
    std::mt19937 rng(4242);
    const uint32_t interesting[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00100000, 0x40000000};
    for (int i = 0; i < 400; ++i) {
        std::string m;
        for (size_t w = rng() % 40; w > 0; --w) {
            uint32_t v = rng() % 3 ? interesting[rng() % std::size(interesting)] : uint32_t(rng());
            for (int b = 0; b < 4; ++b)
                m.push_back(char(v >> (8 * b)));
        }
        messages.push_back(m);
    }
    trelAllocWatch watch;
    for (const auto& m : messages) {
        watch.Reset();
        auto record = GetParam().make();
        ReaderOf in(m);
        try {
            (void)record->Read(in); // hostile bytes: only the memory and the error code matter
        } catch (const XMLStoreException& e) {
            EXPECT_EQ(trel_StoreError(e).GetCode(), 40);
        }
        if (trelAllocWatch::Available()) {
            EXPECT_LE(watch.Largest(), 4 * m.size() + 4096) << trel_BytesToHex(m);
        }
    }
}
