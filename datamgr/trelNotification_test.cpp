/*
 * Tests notification delivery, the settings record, and the registry, against a temporary
 * registry, vault, server log and queue folder. Most tests build a NotifyFixture before any
 * trelNotification, because the notification reads its format name in its constructor. Delivered
 * messages are checked by reading the queue folder. Log contents are checked as raw file text.
 */
#include "datamgr/trelNotification.h"

#include "datamgr/trelNotificationInfo.h"
#include "foundation/XMLStore.h"
#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "platform/trelFileSystem.h"
#include "platform/trelMessageQueue.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A fixed time source keeps the time stamp in "notify.log" the same on every run, so the entry can
// be compared byte for byte.
int64_t FixedClock()
{
    return 1700000000; // 11/14/2023 22:13:20 UTC
}

// A registry, a vault with its server log, and a queue root holding the
// queue "trel" (the format name points at it unless a test changes it).
struct NotifyFixture {
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelTempFolder queueRoot;

    // The queue folder value points at the temporary root, and "private$\trel" is created under
    // it, so the default format name resolves to a queue that exists.
    NotifyFixture()
    {
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        trel_SetServerRegString(TREL_REG_MESSAGE_QUEUE_FOLDER, trel_Utf8ToUtf16(queueRoot.NativePath()));
        trel_SetServerRegString(TREL_REG_MSMQ_FORMAT_NAME, u"DIRECT=OS:.\\private$\\trel");
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(queueRoot.Sub(u"private$\\trel")));
        trelNotification::SetLogClockForTest(&FixedClock);
    }
    ~NotifyFixture()
    {
        // The clock is a process-wide static, so it is reset here so later tests get the system
        // clock again.
        trelNotification::SetLogClockForTest(nullptr);
        trel_GetServerLog().Close();
    }
    void LogNotifications(bool on) const
    {
        trel_SetRegDWORD(trel_GetServerRegKey(), TREL_REG_LOG_NOTIFICATIONS, on ? 1 : 0);
    }
    std::vector<trelQueueMessage> Waiting() const
    {
        std::vector<trelQueueMessage> messages;
        // The queue folder is given with a trailing backslash, in the same form that Deliver
        // strips before its name check.
        EXPECT_TRUE(trelMessageQueue::ReadWaiting(queueRoot.Sub(u"private$\\trel\\"), messages));
        return messages;
    }
    std::string ServerLog() const { return trel_ReadTestFile(logFolder.Sub(u"server.log")); }
    std::string NotifyLog() const { return trel_ReadTestFile(vault.Sub(u"notify.log")); }
};

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search restarts one character after each match, so overlapping matches are counted too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(trelNotification, ErrorNames)
{
    const std::vector<std::pair<uint32_t, const char16_t*>> cases = {
        {0xC00E0002, u"MQ_ERROR_PROPERTY"},       {0xC00E0003, u"MQ_ERROR_QUEUE_NOT_FOUND"},
        {0xC00E001C, u"UNKNOWN ERROR"},           {0xC00E001E, u"MQ_ERROR_ILLEGAL_FORMATNAME"},
        {0xC00E005D, u"MQ_ERROR_LABEL_TOO_LONG"}, {0xC00E0065, u"MQ_ERROR_WRITE_NOT_ALLOWED"},
        {0xC00E0066, u"UNKNOWN ERROR"},           {0, u"UNKNOWN ERROR"},
    };
    // Both unlisted codes and 0 map to "UNKNOWN ERROR".
    for (const auto& [code, name] : cases)
        EXPECT_EQ(trelString(name), trel_MQErrorName(code)) << std::hex << code;
}

TEST(trelNotification, SettingsRecordAndRegistry)
{
    trelTempRegistry registry;
    trelNotificationInfo info;
    // With an empty temporary registry, every flag reads as on and the format name reads as empty.
    ASSERT_EQ(0, info.LoadFromRegistry().GetCode());
    for (size_t i = 0; i < TREL_NOTIFICATION_EVENT_COUNT; ++i)
        EXPECT_TRUE(info.GetFlag(i)) << i; // nothing stored: every event on
    EXPECT_EQ(u"", info.GetFormatName());

    // Index 1 is the second table entry, "checkin". The other events stay on, which the checks
    // through trel_IsNotificationEventEnabled confirm.
    info.SetFlag(1, false); // checkin
    info.SetFormatName(u"Q");
    ASSERT_EQ(0, info.SaveToRegistry().GetCode());
    EXPECT_FALSE(trel_IsNotificationEventEnabled(u"checkin"));
    EXPECT_TRUE(trel_IsNotificationEventEnabled(u"bumprevision"));
    EXPECT_TRUE(trel_IsNotificationEventEnabled(u"changedocstatus"));
    trelNotificationInfo back;
    // A fresh object loaded back from the registry shows that SaveToRegistry wrote both the flag
    // and the format name.
    ASSERT_EQ(back.LoadFromRegistry().GetCode(), 0);
    EXPECT_FALSE(back.GetFlag(1));
    EXPECT_TRUE(back.GetFlag(0));
    EXPECT_EQ(u"Q", back.GetFormatName());

    XMLStore out(XMLStore::MODE_WRITE);
    // The written bytes follow the message form: the flags in table order, then the format name
    // string.
    ASSERT_TRUE(back.Write(out));
    std::string expected = trel_HexToBytes("01 00 00 00 00 00 00 00"); // changedocstatus on, checkin off
    for (int i = 2; i < 14; ++i)
        expected += trel_HexToBytes("01 00 00 00");
    expected += trel_HexToBytes("01 00 00 00 02 00 00 00 51 00"); // "Q"
    EXPECT_EQ(trel_BytesToHex(expected), trel_BytesToHex(out.GetContent()));

    // A flag keeps the low byte of what it reads.
    std::string in = trel_HexToBytes("00 01 00 00");
    // The first value has a zero low byte and reads as off. The other 13 have a nonzero low byte
    // plus a higher byte set, and read as on.
    for (int i = 1; i < 14; ++i)
        in += trel_HexToBytes("01 01 00 00");
    in += trel_HexToBytes("01 00 00 00 00 00 00 00");
    XMLStore reader(XMLStore::MODE_READ);
    reader.SetContent(in);
    trelNotificationInfo read;
    // Read normalizes each flag to 0 or 1, so GetFlag sees the low-byte rule.
    ASSERT_TRUE(read.Read(reader));
    EXPECT_FALSE(read.GetFlag(0));
    EXPECT_TRUE(read.GetFlag(1));
}

TEST(trelNotification, DeliveredToTheQueue)
{
    NotifyFixture f;
    trelNotification n;
    // Send runs before Test, so the queue holds the checkin message first and the test message
    // second.
    EXPECT_EQ(1, n.Send(u"checkin", u"<doc/>"));
    EXPECT_EQ(0, n.Test().GetCode());
    const std::vector<trelQueueMessage> messages = f.Waiting();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(u"checkin", messages[0].label);
    EXPECT_EQ(u"<doc/>", messages[0].body);
    EXPECT_EQ(u"Test Message", messages[1].label);
    EXPECT_EQ(u"This is a test message.", messages[1].body);
    EXPECT_EQ("", f.NotifyLog()); // logging is off by default
}

TEST(trelNotification, RefusedFormatNamesAndMissingQueues)
{
    struct Case {
        const char16_t* formatName;
        const char* testMessage;
    };
    const Case cases[] = {
        {u"DIRECT=OS:.\\private$\\missing", "MSMQ Error: MQ_ERROR_QUEUE_NOT_FOUND (0xC00E0003)"},
        {u"", "MSMQ Error: MQ_ERROR_ILLEGAL_FORMATNAME (0xC00E001E)"},
        {u"DIRECT=OS:.\\private$\\..", "MSMQ Error: MQ_ERROR_ILLEGAL_FORMATNAME (0xC00E001E)"},
        {u"DIRECT=OS:.\\private$\\a*b", "MSMQ Error: MQ_ERROR_ILLEGAL_FORMATNAME (0xC00E001E)"},
        {u"PUBLIC=1234", "MSMQ Error: MQ_ERROR_UNSUPPORTED_FORMATNAME_OPERATION (0xC00E0020)"},
        {u"DIRECT=OS:faraway\\private$\\trel", "MSMQ Error: MQ_ERROR_MACHINE_NOT_FOUND (0xC00E000D)"},
    };
    // Each case builds its own fixture and sets the format name before constructing the
    // notification, which reads the name only then.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.testMessage);
        NotifyFixture f;
        trel_SetServerRegString(TREL_REG_MSMQ_FORMAT_NAME, c.formatName);
        trelNotification n;
        // Send answers 0 for every refusal, whether the reason is a missing queue, a bad name or
        // an unknown host.
        EXPECT_EQ(0, n.Send(u"checkin", u"<doc/>"));
        const trelError e = n.Test();
        EXPECT_EQ(750, e.GetCode());
        EXPECT_EQ(c.testMessage, trel_Utf16ToUtf8(e.GetMessage()));
        EXPECT_NE(std::string::npos,
                  f.ServerLog().find("trelNotification::Send() -- Unable to send notification to: [" +
                                     trel_Utf16ToUtf8(c.formatName) +
                                     "]. MSMQ may not be installed or configured incorrectly. HRESULT Error: "));
        // No case may leave a message behind in the real queue folder.
        EXPECT_TRUE(f.Waiting().empty());
    }
    NotifyFixture f;
    trel_SetServerRegString(TREL_REG_MSMQ_FORMAT_NAME, u"DIRECT=OS:.\\private$\\missing");
    trelNotification n;
    EXPECT_EQ(n.Send(u"checkin", u"x"), 0);
    // 0xC00E0003 printed through the int32_t cast and %d gives this decimal. The "\r\r\n" comes
    // from the log's text mode.
    EXPECT_NE(std::string::npos, f.ServerLog().find("HRESULT Error: -1072824317\r\r\n"));
}

TEST(trelNotification, DiskFullLosesTheMessageButNotTheOperation)
{
    NotifyFixture f;
    trelFaultScope faults;
    // Every write to a path matching "*private$*" fails with a full disk, so the queue cannot
    // store the message.
    faults.FailAlways(trelFsCall::Write, kWinErrorDiskFull, u"*private$*");
    trelNotification n;
    EXPECT_EQ(0, n.Send(u"checkin", u"<doc/>"));
    // The storage failure surfaces as Test's message, while Send only answered 0.
    EXPECT_EQ("MSMQ Error: MQ_ERROR_MESSAGE_STORAGE_FAILED (0xC00E002A)", trel_Utf16ToUtf8(n.Test().GetMessage()));
    EXPECT_TRUE(f.Waiting().empty());
}

TEST(trelNotification, NotifyLogEntryWithoutAQueue)
{
    NotifyFixture f;
    f.LogNotifications(true);
    trel_SetServerRegString(TREL_REG_MSMQ_FORMAT_NAME, u"");
    trelNotification n;
    // With an empty format name the queue refuses, but the log entry is written first and still
    // appears.
    EXPECT_EQ(0, n.Send(u"checkin", u"<a b=\"1\"/>"));
    // One time-stamped line in text mode: every LF is stored as CR LF.
    EXPECT_EQ("11/14/2023 22:13:20\t----------------------------------\r\r\n\r\r\n"
              "MSMQ Header: checkin\r\r\n\r\r\n"
              "MSMQ Body:\r\r\n\r\r\n"
              "<a b=\"1\"/>\r\r\n\r\r\n",
              f.NotifyLog());
    EXPECT_NE(std::string::npos, f.ServerLog().find("Unable to send notification to: []."));
    // The queue test writes no entry.
    (void)n.Test();
    // Only the entry from Send is counted, because Test does not write "notify.log".
    EXPECT_EQ(1u, Occurrences(f.NotifyLog(), "MSMQ Header:"));
}

TEST(trelNotification, NotifyLogHeldElsewhereStillSends)
{
    NotifyFixture f;
    f.LogNotifications(true);
    trelLog other;
    // A second open log holds the file, so WriteNotifyLog cannot open it.
    ASSERT_TRUE(other.Open(f.vault.Sub(u"notify.log"), trelLog::kMaskNotSet));
    trelNotification n;
    // Delivery still succeeds even though the log entry was skipped.
    EXPECT_EQ(1, n.Send(u"checkin", u"<doc/>"));
    EXPECT_NE(std::string::npos, f.ServerLog().find("notify.log could not be used. May be open."));
    EXPECT_EQ(1u, f.Waiting().size());
    EXPECT_EQ("", f.NotifyLog());
}

TEST(trelNotification, EightSendersLoseNothing)
{
    NotifyFixture f;
    f.LogNotifications(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            trelNotification n;
            EXPECT_EQ(1, n.Send(u"checkin", u"<doc n=\"" + trel_Utf8ToUtf16(std::to_string(t)) + u"\"/>"));
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(8u, f.Waiting().size());
    const std::string log = f.NotifyLog();
    EXPECT_EQ(8u, Occurrences(log, "MSMQ Header: checkin"));
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(1u, Occurrences(log, "<doc n=\"" + std::to_string(t) + "\"/>"));
    // Taking turns means no sender found the file held, so no log entry was dropped.
    EXPECT_EQ(std::string::npos, f.ServerLog().find("could not be used"));
}

} // namespace
