/*
 * Tests the queue at three levels. The first is the exact message-file bytes and the decoder's
 * refusals. The second is Resolve's format-name rules, which do not touch the disk. The third is
 * real sends into a temporary root, including failures injected into each file-system step.
 * QueueRoot creates only the "orders" queue folder and passes the root's native path, so each send
 * also goes through the Linux-to-Windows path conversion.
 */
#include "platform/trelMessageQueue.h"

#include "platform/trelCaseFold.h"
#include "platform/trelComputerName.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(trelMessageQueue, MessageFileBytes)
{
    // The expected bytes are: label length 2, then "ab" as 61 00 62 00; body length 3, then '<',
    // U+00E9 and U+000B, each as two little-endian bytes. Comparing hex strings keeps a mismatch
    // readable.
    EXPECT_EQ(trel_BytesToHex(trel_HexToBytes("54 51 4D 31"                       // TQM1
                                              " 02 00 00 00 61 00 62 00"          // label "ab"
                                              " 03 00 00 00 3C 00 E9 00 0B 00")), // body "<", e acute, U+000B
              trel_BytesToHex(trelMessageQueue::Encode(u"ab", u"<\u00e9\u000b")));
    // An empty label and body still write both zero lengths, 12 bytes in all.
    EXPECT_EQ(trel_BytesToHex(trel_HexToBytes("54 51 4D 31 00 00 00 00 00 00 00 00")),
              trel_BytesToHex(trelMessageQueue::Encode(u"", u"")));

    trelQueueMessage m;
    ASSERT_TRUE(trelMessageQueue::Decode(trelMessageQueue::Encode(u"ab", u"<\u00e9\u000b"), m));
    EXPECT_EQ(u"ab", m.label);
    EXPECT_EQ(u"<\u00e9\u000b", m.body);
    const std::string good = trelMessageQueue::Encode(u"ab", u"c");
    // Each bad input breaks one rule. They are: empty input, wrong magic, a body one byte short,
    // one trailing byte, a label length of 0xFFFFFFFF with only two bytes behind it, and a body
    // length of 1 with only half a unit present.
    const std::vector<std::string> bad = {
        "",
        "TQM2" + good.substr(4),
        good.substr(0, good.size() - 1),
        good + std::string(1, '\0'),
        trel_HexToBytes("54 51 4D 31 FF FF FF FF 00 00"),
        trel_HexToBytes("54 51 4D 31 00 00 00 00 01 00 00 00 41"),
    };
    for (const std::string& bytes : bad) {
        SCOPED_TRACE(trel_BytesToHex(bytes));
        EXPECT_FALSE(trelMessageQueue::Decode(bytes, m));
    }
}

TEST(trelMessageQueue, FormatNames)
{
    struct Case {
        trelString formatName;
        uint32_t error;
    };
    const trelString host = trel_GetComputerName();
    // "a\b" and "a/b" show that the queue must be one folder, and "DIRECT=OS:\private$\q" has an
    // empty machine. DIRECT=TCP and a bare name are illegal, while PUBLIC= and PRIVATE= are
    // unsupported in either case. The machine matches without regard to case, including this
    // computer's folded name.
    const std::vector<Case> cases = {
        {u"", TREL_MQ_ERROR_ILLEGAL_FORMATNAME},
        {u"DIRECT=OS:.\\private$\\..", TREL_MQ_ERROR_ILLEGAL_FORMATNAME},
        {u"DIRECT=OS:.\\private$\\.", TREL_MQ_ERROR_ILLEGAL_FORMATNAME},
        {u"DIRECT=OS:.\\private$\\", TREL_MQ_ERROR_ILLEGAL_FORMATNAME},
        {u"DIRECT=OS:.\\private$\\a\\b", TREL_MQ_ERROR_ILLEGAL_FORMATNAME},
        {u"DIRECT=OS:.\\private$\\a/b", TREL_MQ_ERROR_ILLEGAL_FORMATNAME},
        {u"DIRECT=OS:.\\queue", TREL_MQ_ERROR_ILLEGAL_FORMATNAME},
        {u"DIRECT=OS:\\private$\\q", TREL_MQ_ERROR_ILLEGAL_FORMATNAME},
        {u"DIRECT=TCP:127.0.0.1\\private$\\q", TREL_MQ_ERROR_ILLEGAL_FORMATNAME},
        {u"q", TREL_MQ_ERROR_ILLEGAL_FORMATNAME},
        {u"PUBLIC=0e1b4c4e-0000-0000-0000-000000000000", TREL_MQ_ERROR_UNSUPPORTED_FORMATNAME_OPERATION},
        {u"private=0e1b4c4e-0000-0000-0000-000000000000\\1", TREL_MQ_ERROR_UNSUPPORTED_FORMATNAME_OPERATION},
        {u"DIRECT=OS:elsewhere\\private$\\q", TREL_MQ_ERROR_MACHINE_NOT_FOUND},
        {u"DIRECT=OS:.\\private$\\q", TREL_MQ_OK},
        {u"direct=os:LOCALHOST\\PRIVATE$\\q", TREL_MQ_OK},
        {u"DIRECT=OS:" + trel_FoldCase(host) + u"\\private$\\q", TREL_MQ_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trel_Utf16ToUtf8(c.formatName));
        trelString folder;
        EXPECT_EQ(c.error, trelMessageQueue::Resolve(u"/var/spool/trelwise", c.formatName, folder));
        // A failed Resolve must leave the folder empty; only a success gives the converted root
        // path.
        EXPECT_EQ(c.error == TREL_MQ_OK ? trelString(u"\\var\\spool\\trelwise\\private$\\q\\") : trelString(), folder);
    }
}

struct QueueRoot {
    trelTempFolder root;
    trelString Queue() const { return root.Sub(u"private$\\orders\\"); }
    // Only the queue folder is created here; "tmp" and "new" are left for Send to make.
    QueueRoot() { EXPECT_EQ(0u, trelFileSystem::CreateDirectories(root.Sub(u"private$\\orders"))); }
    uint32_t Send(trelStringView label, trelStringView body) const
    {
        return trelMessageQueue::Send(trel_Utf8ToUtf16(root.NativePath()), u"DIRECT=OS:.\\private$\\orders", label,
                                      body);
    }
    size_t Count(trelStringView sub) const
    {
        std::vector<trelFileInfo> entries;
        EXPECT_EQ(0u, trelFileSystem::ListDirectory(Queue() + trelString(sub), entries));
        return entries.size();
    }
};

TEST(trelMessageQueue, MessagesArriveInSendOrder)
{
    QueueRoot q;
    // Twenty sends in a row can fall in the same microsecond, so this order can rest on the
    // counter in the file names.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(TREL_MQ_OK, q.Send(u"label" + trel_Utf8ToUtf16(std::to_string(i)), u"body"));
    std::vector<trelQueueMessage> messages;
    ASSERT_TRUE(trelMessageQueue::ReadWaiting(q.Queue(), messages));
    ASSERT_EQ(20u, messages.size());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(u"label" + trel_Utf8ToUtf16(std::to_string(i)), messages[static_cast<size_t>(i)].label);
    // Every successful send moved its file out of "tmp".
    EXPECT_EQ(0u, q.Count(u"tmp"));
}

TEST(trelMessageQueue, RefusedSendsLeaveNothing)
{
    QueueRoot q;
    // A send to a queue whose folder does not exist must not create that folder.
    EXPECT_EQ(TREL_MQ_ERROR_QUEUE_NOT_FOUND, trelMessageQueue::Send(trel_Utf8ToUtf16(q.root.NativePath()),
                                                                    u"DIRECT=OS:.\\private$\\missing", u"l", u"b"));
    EXPECT_FALSE(trelFileSystem::Exists(q.root.Sub(u"private$\\missing")));
    // 251 units is one over TREL_MQ_MAX_LABEL. The 250-unit send succeeds and is the single
    // message that "new" holds in the loop below.
    EXPECT_EQ(TREL_MQ_ERROR_LABEL_TOO_LONG, q.Send(trelString(251, u'x'), u"b"));
    EXPECT_EQ(TREL_MQ_OK, q.Send(trelString(250, u'x'), u"b"));

    // Each pass fails one step (open, write, sync or move) with disk full, for paths matching
    // "*orders*". Every pass must report a storage failure, leave "tmp" empty and keep "new" at
    // that one earlier message.
    const trelFsCall calls[] = {trelFsCall::Open, trelFsCall::Write, trelFsCall::Sync, trelFsCall::Move};
    for (trelFsCall call : calls) {
        SCOPED_TRACE(static_cast<int>(call));
        trelFaultScope faults;
        faults.Fail(call, kWinErrorDiskFull, u"*orders*");
        EXPECT_EQ(TREL_MQ_ERROR_MESSAGE_STORAGE_FAILED, q.Send(u"l", u"b"));
        EXPECT_EQ(0u, q.Count(u"tmp"));
        EXPECT_EQ(1u, q.Count(u"new"));
    }
}

} // namespace
