// The readers of the request port's raw-style bodies (every raw-body row's,
// through trel_ReadRequestBody), over memory and over a socket pair as the
// handlers read them.
#include "network/trelRequestBodies.h"

#include "testsupport/trelTestClient.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace trelWire;
using namespace std::string_literals;

namespace {

// Reads the body of a code from the bytes; the bytes left unread, or -1
// when the reader threw.
int64_t ReadBody(int32_t code, const std::string& bytes)
{
    // Each call reads from its own memory source, so the three tries of a case never share
    // leftover bytes.
    trelMemoryByteSource source(bytes);
    trelMfcArchive ar(source);
    try {
        // The check sits inside the try, so a throw skips it; a code without a reader fails this
        // expectation but still reports its unread bytes.
        EXPECT_TRUE(trel_ReadRequestBody(code, ar));
    } catch (const trelArchiveException&) {
        return -1;
    }
    return static_cast<int64_t>(source.Remaining());
}

} // namespace

TEST(trelRequestBodies, EachCodeReadsItsWholeBodyAndNothingMore)
{
    // The bytes that trelProjectInfo's own Serialize reads, placed after the project name in the
    // bodies of codes 31 and 33.
    const std::string info = U32(1) + ArchiveString(u"d") + ArchiveString(u"p") + ArchiveString(u"") +
                             ArchiveString(u"") + U32(1) + ArchiveString(u"") + U32(0);
    // The bytes of a trelProjectRange, the last field of code 59's tree-branch body, after its two
    // counts, two texts and two u32s.
    const std::string range = ArchiveString(u"") + ArchiveString(u"") + U32(0) + U32(1) + U32(2) + U32(3);
    struct Case {
        int32_t code;
        std::string body;
    } cases[] = {
        {31, ArchiveString(u"new") + info},
        {33, ArchiveString(u"prj") + info},
        {32, ArchiveString(u"prj")},
        {87, ArchiveString(u"a.pdf")},
        {36, U32(7)},
        {37, U32(0)},
        {90, U32(0)},
        {38, ArchiveStringArray({u"a.pdf", u"b.pdf"})},
        {41, ArchiveStringArray({u"a.pdf"}) + ArchiveStringArray({})},
        {50, ArchiveString(u"a.pdf") + ArchiveString(u"A")},
        {11, ArchiveString(u"a.pdf") + ArchiveString(u"")},
        {119, ArchiveString(u"a.pdf") + ArchiveString(u"A") + ArchiveString(u"Released")},
        {51, U32(5) + ArchiveStringArray({u"x"}) + ArchiveStringArray({u"Finish"})},
        {53, U32(1) + ArchiveStringArray({u"a.pdf"})},
        {121, U32(1) + ArchiveStringArray({u"a.pdf"}) + ArchiveStringArray({u"A"})},
        {59, ArchiveCount(0) + ArchiveCount(0) + ArchiveString(u"") + ArchiveString(u"") + U32(1) + U32(0) + range},
        {114, ArchiveCount(0)},
        {116, ArchiveStringArray({u"a.pdf"})},
        {123, ArchiveString(u"")},
        {124, ArchiveString(u"p")},
        {125, ArchiveString(u"p")},
        {126, ArchiveString(u"p")},
        {3, ArchiveString(u"a.pdf")},
        {5, ArchiveString(u"a.pdf")},
        {14, ArchiveString(u"a.pdf")},
        {16, ArchiveString(u"a.pdf")},
        {17, ArchiveString(u"old") + ArchiveString(u"new")},
        {24, ArchiveString(u"a.pdf") + U32(1)},
        {30, ArchiveString(u"a.mbfasm") + ArchiveString(u"b.mbfprt")},
        {39, ArchiveStringArray({u"a.pdf"}) + ArchiveStringArray({u"A"})},
        {88, ArchiveString(u"a.mbfasm") + ArchiveString(u"A") + U32(1) + U32(0)},
        {89, ArchiveString(u"a.mbfasm") + ArchiveString(u"") + U32(0) + U32(1)},
        {127, ArchiveString(u"a.mbfprt") + ArchiveString(u"A") + ArchiveString(u"Default")},
        {7, ArchiveString(u"a.pdf")},
        {8, ArchiveString(u"a.pdf")},
        {43, ArchiveStringArray({u"a.pdf", u"b.pdf"})},
        {44, ArchiveCount(0)},
        {18, ArchiveString(u"a.pdf") + ArchiveString(u"") + ArchiveString(u"a note")},
        {21, ArchiveString(u"a.pdf") + ArchiveString(u"p")},
        {45, ArchiveStringArray({u"a.pdf"}) + ArchiveString(u"p")},
        {19, ArchiveString(u"a.pdf") + ArchiveString(u"A")},
        {27, ArchiveString(u"a.pdf") + ArchiveString(u"")},
        {35, ArchiveString(u"a.pdf") + ArchiveString(u"B")},
        {40, ArchiveStringArray({u"a.pdf", u"b.pdf"}) + ArchiveStringArray({u"A"})},
        {58, ArchiveStringArray({u"a.pdf"})},
        {25, ArchiveString(u"a.pdf") + ArchiveString(u"A") + ArchiveString(u"Cost")},
        {42, ArchiveStringArray({u"a.pdf"}) + ArchiveStringArray({u"A"}) + ArchiveStringArray({u"Cost"})},
        {55, ArchiveString(u"a.pdf") + ArchiveString(u"A") + ArchiveString(u"") + ArchiveString(u"why") +
                 ArchiveStringArray({u"Cost"}) + ArchiveStringArray({u"5"})},
        {56, ArchiveString(u"a.pdf") + ArchiveString(u"B") + ArchiveString(u"bump")},
        {57, ArchiveStringArray({u"a.pdf"}) + U32(1) + U32(0) + U32(0) + ArchiveString(u"B") + ArchiveString(u"")},
    };
    // Three tries pin each reader to its exact length: a whole body leaves 0 bytes, the body with
    // an extra x leaves 1, and the body cut by one byte throws.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The whole body: nothing left over; one byte more stays unread.
        EXPECT_EQ(ReadBody(c.code, c.body), 0);
        EXPECT_EQ(ReadBody(c.code, c.body + "x"), 1);
        // One byte short: the reader throws.
        EXPECT_EQ(ReadBody(c.code, c.body.substr(0, c.body.size() - 1)), -1);
    }
    // The code list and the case table must have the same size, so a raw-body row added without a
    // case here fails this check.
    EXPECT_EQ(trel_RequestBodyCodes().size(), std::size(cases));
    trelMemoryByteSource none("");
    trelMfcArchive ar(none);
    // An empty archive is enough here: 54 is expected to answer false, the answer for a code
    // without a reader.
    EXPECT_FALSE(trel_ReadRequestBody(54, ar));
}

TEST(trelRequestBodies, RevisionListsRunBesideTheDocuments)
{
    // Built with revisions, as for code 121, so the second list is read and then fitted to the
    // documents.
    trelRevisionTimesBody times(true);
    // Mode 2, three documents and a single revision: after reading, the revision list is padded
    // with two empty revisions to match.
    const std::string bytes = U32(2) + ArchiveStringArray({u"a", u"b", u"c"}) + ArchiveStringArray({u"A"});
    trelMemoryByteSource source(bytes);
    trelMfcArchive ar(source);
    times.Read(ar);
    EXPECT_EQ(times.mode, 2);
    EXPECT_EQ(times.revisions, (trelStringArray{u"A", u"", u""}));
    // A document list keeps its revisions as sent; RevisionAt gives the empty revision for index 1
    // instead of padding the list.
    trelDocumentListBody list;
    list.revisions = {u"A"};
    list.documents = {u"a", u"b"};
    EXPECT_EQ(list.RevisionAt(0), u"A");
    EXPECT_EQ(list.RevisionAt(1), u"");
}

TEST(trelRequestBodies, AHugeCountOverTheConnectionReservesNothingAhead)
{
    // A text array announcing 2^31 texts, of which three arrive before the
    // end of the data: the reader fails at the end, having made room only
    // for what it read.
    int pair[2];
    // A local stream pair: the test writes on pair[0], and the reader receives on pair[1].
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const std::string bytes =
        "\xFF\xFF\x00\x00\x00\x80"s + ArchiveString(u"a") + ArchiveString(u"b") + ArchiveString(u"c");
    ASSERT_EQ(::send(pair[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::shutdown(pair[0], SHUT_WR);
    trelNameListBody body;
    bool threw = false;
    try {
        // The 1 MiB limit is far above these bytes, so the failure comes from the end of data and
        // not from the limit.
        trel_ReceiveRequestBody(pair[1], body, 1u << 20);
    } catch (const trelArchiveException&) {
        threw = true;
    }
    EXPECT_TRUE(threw);
    // The array grew only with the three texts received; a capacity sized to the announced count
    // would be far above 4096.
    EXPECT_LE(body.names.capacity(), 4096u);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(trelRequestBodies, ABodyPastItsLimitIsRefusedBeforeItsBytesAreTaken)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // The count (2 bytes) and two names of 10 units (24 bytes each): the
    // second name's 20 bytes of text would take the body past 40.
    const std::string bytes = ArchiveStringArray({u"0123456789", u"abcdefghij"});
    ASSERT_EQ(::send(pair[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::shutdown(pair[0], SHUT_WR);
    trelNameListBody body;
    bool refused = false;
    try {
        // With a limit of 40 against 50 bytes: the count and the first name end at byte 26, and
        // the second name's 4-byte header brings the total to 30. Its 20 text bytes would then
        // reach 50.
        trel_ReceiveRequestBody(pair[1], body, 40);
    } catch (const trelArchiveException& e) {
        // Only a refusal with cause kBadData counts; an exception from running out of data would
        // leave refused false.
        refused = e.GetCause() == trelArchiveException::kBadData;
    }
    EXPECT_TRUE(refused);
    // The second name's text is still on the connection.
    char rest[64];
    // 30 of the 50 bytes were taken before the refusal, so one recv returns the other 20.
    EXPECT_EQ(::recv(pair[1], rest, sizeof rest, 0), 20);
    ::close(pair[0]);
    ::close(pair[1]);
    // The whole list within its limit.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(::send(pair[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    // The limit equals the body's 50 bytes, and a body exactly at its limit is accepted.
    trel_ReceiveRequestBody(pair[1], body, static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(body.names, (trelStringArray{u"0123456789", u"abcdefghij"}));
    ::close(pair[0]);
    ::close(pair[1]);
}
