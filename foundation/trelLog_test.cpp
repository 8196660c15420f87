/*
 * Tests the log by writing into a temporary folder and reading the bytes back, checking the stamp,
 * TAB, 8-bit text and line end, the mask Open derives, the refusals and the reported failures. The
 * fixture swaps in a reporter that collects event texts in g_events, so a test can count the
 * failures a log reported. TearDown puts the default reporter back. A fixed clock makes the stamps
 * predictable. The server-log tests share the one process-wide log, and each closes it before
 * ending, since ServerLogWritesOnlyWhileOpen asserts it starts closed.
 */
#include "foundation/trelLog.h"

#include "foundation/trelActionCopyFile.h"
#include "foundation/trelError.h"
#include "foundation/trelErrorText.h"
#include "platform/trelEventLog.h"
#include "platform/trelFileSystem.h"
#include "platform/trelMfcArchive.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// 03/07/2006 14:05:09 UTC (the tests run with TZ=UTC).
int64_t FixedClock()
{
    return 1141740309;
}

// Shared by all tests. SetUp empties it, so each test sees only the failures it caused.
std::vector<trelString> g_events;
void RecordEvent(trelStringView text)
{
    g_events.emplace_back(text);
}

std::string ReadAll(const trelString& path)
{
    std::string bytes;
    // A failed read fails the test without stopping it; the returned bytes are then empty.
    EXPECT_EQ(0u, trelFileSystem::ReadFile(path, bytes));
    return bytes;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        // The reporter is static, shared by every log, so the capture also covers logs made inside
        // the test body.
        trelLog::SetEventReporter(&RecordEvent);
    }
    void TearDown() override { trelLog::SetEventReporter(nullptr); }
    trelTempFolder m_folder;
};

TEST_F(LogTest, LineBytesAreStampTabTextAndCrCrLf)
{
    trelLog log;
    // kMaskNotSet opens with the default mask, which holds both Normal and ErrorA, so both lines
    // below are written.
    ASSERT_TRUE(log.Open(m_folder.Sub(u"server.log"), trelLog::kMaskNotSet));
    log.SetClock(&FixedClock);
    EXPECT_TRUE(log.WriteLine(TREL_LOG_NORMAL, u"Server is running."));
    // A character beyond the 8-bit code page becomes '?', the rest of the
    // line stays; an LF in the text reaches the file as CR LF.
    EXPECT_TRUE(log.LogMessage(TREL_LOG_ERRORA, u"%s=%d", u"caf\u00e9 \u4e2d|\nx", 7));

    const std::string expected =
        trel_HexToBytes("30 33 2F 30 37 2F 32 30 30 36 20 31 34 3A 30 35 3A 30 39 09" // 03/07/2006 14:05:09 TAB
                        "53 65 72 76 65 72 20 69 73 20 72 75 6E 6E 69 6E 67 2E"       // Server is running.
                        "0D 0D 0A"
                        "30 33 2F 30 37 2F 32 30 30 36 20 31 34 3A 30 35 3A 30 39 09"
                        "63 61 66 E9 20 3F 7C 0D 0A 78 3D 37" // caf\xe9 ?|CR LF x=7
                        "0D 0D 0A");
    const std::string got = ReadAll(m_folder.Sub(u"server.log"));
    // Compared as hex, so that a failure shows which byte differs.
    EXPECT_EQ(trel_BytesToHex(expected), trel_BytesToHex(got));
    // A write that worked reports nothing.
    EXPECT_TRUE(g_events.empty());
}

TEST_F(LogTest, OpenSetsMaskAndMaskText)
{
    struct Case {
        uint32_t given;
        uint32_t mask;
        const char16_t* text;
    };
    // Worked cases. 0x2 keeps Detail and gains Notify, giving 0x10002; its text starts with a
    // comma because Normal is absent. 0x40000 lies above every level bit, so only Notify remains.
    // 0xFFFFFFFE is not the not-set value, so it keeps every level bit but Normal, giving 0x3FFFE.
    const Case cases[] = {
        {0xFFFFFFFF, 0x10031, u"Normal, ErrorX, ErrorA, Notify"},
        {0, 0x10000, u", Notify"},
        {0x2, 0x10002, u", Detail, Notify"},
        {0x40000, 0x10000, u", Notify"},
        {0xFFFFFFFE, 0x3FFFE,
         u", Detail, Detail2, Detail3, ErrorX, ErrorA, ErrorB, ErrorC, Alert, Assert, Break, Trace, "
         u"Timing Start, Timing End, Timing, Testing, Notify, Performance Email"},
        {0x20001, 0x30001, u"Normal, Notify, Performance Email"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // A fresh log per case, since a second Open on the same log would keep the first mask.
        trelLog log;
        EXPECT_TRUE(log.Open(m_folder.Sub(trel_Format(u"m%d.log", i++)), c.given));
        EXPECT_EQ(c.mask, log.GetMask()) << std::hex << c.given;
        trelString text;
        log.GetMaskText(text);
        EXPECT_EQ(trelString(c.text), text) << std::hex << c.given;
    }
    // A log that was never opened keeps kMaskNotSet and names it rather than listing its bits.
    trelLog never;
    trelString text;
    never.GetMaskText(text);
    EXPECT_EQ(u"Not set", text);
    EXPECT_EQ(trelLog::kMaskNotSet, never.GetMask());
}

TEST_F(LogTest, SecondOpenIsRefusedAndKeepsFirstPathAndMask)
{
    // The constructor opens the file at once; 0x2 becomes 0x10002.
    trelLog log(m_folder.Sub(u"a.log"), 0x2);
    ASSERT_TRUE(log.IsOpen());
    // Refused, and b.log is not created, as checked below.
    EXPECT_FALSE(log.Open(m_folder.Sub(u"b.log"), 0xFFFFFFFF));
    EXPECT_EQ(m_folder.Sub(u"a.log"), log.GetPath());
    EXPECT_EQ(0x10002u, log.GetMask());
    EXPECT_FALSE(trelFileSystem::Exists(m_folder.Sub(u"b.log")));
}

TEST_F(LogTest, LevelOutsideMaskWritesNothing)
{
    trelLog log(m_folder.Sub(u"x.log"), 0x20); // ErrorA (+ Notify)
    // Normal shares no bit with 0x10020, so this returns false and writes nothing.
    EXPECT_FALSE(log.WriteLine(TREL_LOG_NORMAL, u"dropped"));
    EXPECT_FALSE(log.LogMessage(TREL_LOG_DETAIL, u"dropped %d", 1));
    EXPECT_EQ(0u, log.GetLength());
    EXPECT_TRUE(log.WriteLine(TREL_LOG_NOTIFY, u"n"));
    // A level of several bits is written when any one of them is in the mask.
    EXPECT_TRUE(log.WriteLine(TREL_LOG_NORMAL | TREL_LOG_ERRORA, u"e"));
    const std::string got = ReadAll(m_folder.Sub(u"x.log"));
    // Exactly two lines, counted by their LF bytes.
    EXPECT_EQ(2, std::count(got.begin(), got.end(), '\n'));

    // Never opened, so even Notify and raw text are refused.
    trelLog closed;
    EXPECT_FALSE(closed.WriteLine(TREL_LOG_NOTIFY, u"never"));
    EXPECT_FALSE(closed.WriteText(u"never"));
}

TEST_F(LogTest, WriteTextAppendsExactlyTheText)
{
    // WriteText takes no level: the mask does not gate it.
    trelLog log(m_folder.Sub(u"p.log"), TREL_LOG_PERFORMANCE_EMAIL);
    EXPECT_TRUE(log.WriteText(u"abc"));
    EXPECT_EQ("abc", ReadAll(m_folder.Sub(u"p.log")));
    EXPECT_EQ(3u, log.GetLength());
}

TEST_F(LogTest, ExistingContentIsKeptAndClearEmpties)
{
    // The file already holds bytes before Open; they must survive, because Open appends.
    ASSERT_EQ(0u, trelFileSystem::WriteFile(m_folder.Sub(u"k.log"), "old\n"));
    trelLog log(m_folder.Sub(u"k.log"), 0);
    log.WriteText(u"new");
    EXPECT_EQ("old\nnew", ReadAll(m_folder.Sub(u"k.log")));
    // Clear returns 0 on success, and later writes start from an empty file, as the "z" check
    // shows.
    EXPECT_EQ(0, log.Clear());
    EXPECT_EQ(0u, log.GetLength());
    log.WriteText(u"z");
    EXPECT_EQ("z", ReadAll(m_folder.Sub(u"k.log")));

    // On a closed log both calls fail and each reports one event, in call order; GetLength still
    // returns 0.
    trelLog closed;
    EXPECT_EQ(1, closed.Clear());
    EXPECT_EQ(0u, closed.GetLength());
    ASSERT_EQ(2u, g_events.size());
    EXPECT_NE(trelString::npos,
              g_events[0].find(u"Original message: trelLog::DeleteLog() -- Could not set length to zero."));
    EXPECT_NE(trelString::npos, g_events[1].find(u"Original message: trelLog::GetLength() -- Could not get length"));
}

TEST_F(LogTest, OpenFailureGoesToEventLog)
{
    trelLog log;
    // The missing folder makes Open fail. The mask is still set, as the 0x10031 check shows, but
    // the log stays closed.
    EXPECT_FALSE(log.Open(m_folder.Sub(u"missing\\server.log"), 0xFFFFFFFF));
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(0x10031u, log.GetMask());
    ASSERT_EQ(1u, g_events.size());
    // The system text ends in its own period, so the event text shows two.
    EXPECT_EQ(u"Exception: The system cannot find the path specified.. Original message: Could not open file.",
              g_events[0]);
    EXPECT_FALSE(log.WriteLine(TREL_LOG_NOTIFY, u"x"));
}

class RecordingEventSink : public trelEventLogSink {
public:
    bool Write(const trelEventLogEntry& entry) override
    {
        entries.push_back(entry);
        return true;
    }
    std::vector<trelEventLogEntry> entries;
};

TEST_F(LogTest, FailuresGoToTheSystemEventLogByDefault)
{
    RecordingEventSink sink;
    trelEventLogSink* previous = trel_SetEventLogSink(&sink);
    // nullptr selects the default reporter, which writes through the event log sink installed
    // above.
    trelLog::SetEventReporter(nullptr);
    trelLog log;
    EXPECT_FALSE(log.Open(m_folder.Sub(u"missing\\server.log"), 0));
    // Restored before the asserts, so that a failing ASSERT, which returns early, cannot leave the
    // recording sink in place.
    trel_SetEventLogSink(previous);
    ASSERT_EQ(1u, sink.entries.size());
    EXPECT_EQ(u"Trelwise Server", sink.entries[0].source);
    EXPECT_EQ(EVENTLOG_ERROR_TYPE, sink.entries[0].type);
    EXPECT_EQ(0xC0000002u, sink.entries[0].eventId);
    ASSERT_EQ(1u, sink.entries[0].strings.size());
    EXPECT_NE(trelString::npos, sink.entries[0].strings[0].find(u". Original message: Could not open file."));
}

TEST_F(LogTest, WriteErrorLogsMessageAndCode)
{
    trelLog log(m_folder.Sub(u"e.log"), 0xFFFFFFFF);
    log.SetClock(&FixedClock);
    // Code 22 with message "x" gives the line text "x (22)".
    const trelError error(22, u"x");
    EXPECT_TRUE(log.WriteError(&error, TREL_LOG_ERRORA));
    // A null error still logs its fixed text at the given level, but returns false.
    EXPECT_FALSE(log.WriteError(nullptr, TREL_LOG_NORMAL));
    // Returns true though nothing is written, unlike WriteLine, which returns false for a level
    // outside the mask.
    EXPECT_TRUE(log.WriteError(&error, TREL_LOG_DETAIL)); // not in the mask: nothing written
    EXPECT_EQ("03/07/2006 14:05:09\tx (22)\r\r\n"
              "03/07/2006 14:05:09\tCould not write NULL trelError Object.\r\r\n",
              ReadAll(m_folder.Sub(u"e.log")));
}

// The system's text of an error goes into a line without the line end the
// system gives it: a failed copy's message, logged as a failed operation
// logs it, is one line with its stamp, the code after the text.
TEST_F(LogTest, ASystemErrorTextStaysInsideTheLineItIsPutIn)
{
    // Pins the system text that the checks below rely on.
    EXPECT_EQ(trel_GetErrorText(3), u"The system cannot find the path specified.");
    trelLog log(m_folder.Sub(u"e.log"), 0xFFFFFFFF);
    log.SetClock(&FixedClock);
    // Both paths sit in a folder that does not exist, so the copy fails with code 3.
    trelActionCopyFile copy(m_folder.Sub(u"none\\a.trel"), m_folder.Sub(u"none\\b.trel"), m_folder.Sub(u""));
    ASSERT_FALSE(copy.Perform());
    trelString text;
    uint32_t code = 0;
    (void)copy.GetError(text, code);
    ASSERT_EQ(code, 3u);
    EXPECT_TRUE(log.LogMessage(TREL_LOG_ERRORX, u"Could not complete transaction: %s [%d]", text, 3));
    const std::string got = ReadAll(m_folder.Sub(u"e.log"));
    EXPECT_EQ(got.rfind("03/07/2006 14:05:09\tCould not complete transaction: ", 0), 0u) << got;
    // The only CR or LF bytes are the final three, so the system text brought no line end of its
    // own.
    EXPECT_EQ(got.find_first_of("\r\n"), got.size() - 3) << got;
    EXPECT_NE(got.find("The system cannot find the path specified. (3) [3]\r\r\n"), std::string::npos) << got;
}

TEST_F(LogTest, EventTextCutsTheMessage)
{
    // 300 characters exceed the 255 that are kept, so 45 are dropped.
    const trelString longMessage(300, u'm');
    const trelString text = trelLog::EventText(longMessage, u"orig");
    EXPECT_EQ(u"Exception: " + trelString(255, u'm') + u". Original message: orig", text);
}

// Refuses every write, so an archive built on it fails to copy.
class RefusingSink : public trelByteSink {
public:
    bool Write(const void*, size_t) override { return false; }
};

TEST_F(LogTest, WriteToFileCopiesTheFileBytes)
{
    trelLog log(m_folder.Sub(u"c.log"), 0);
    trelMemoryByteSink sink;
    trelMfcArchive archive(sink);
    // A marker byte, so the test sees the log's bytes appended after existing archive content.
    archive.WriteUInt8('<');
    EXPECT_FALSE(log.WriteToFile(nullptr));
    EXPECT_TRUE(log.WriteToFile(&archive)); // an empty log adds nothing
    EXPECT_EQ("<", sink.Bytes());
    // The LF reaches the file as CR LF, and the copy carries the file's bytes as they are.
    log.WriteText(u"a\nb");
    EXPECT_TRUE(log.WriteToFile(&archive));
    EXPECT_EQ("<a\r\nb", sink.Bytes());
    EXPECT_TRUE(g_events.empty());

    RefusingSink refusing;
    trelMfcArchive failing(refusing);
    // The refused write makes the copy return false and report one event.
    EXPECT_FALSE(log.WriteToFile(&failing));
    ASSERT_EQ(1u, g_events.size());
    EXPECT_NE(trelString::npos, g_events[0].find(u". Original message: trelLog::WriteToFile()"));
}

TEST_F(LogTest, Frequencies)
{
    trelLog log;
    // Alert 1 and Assert 2 are kept; Break 3 and Trace -1 are out of range and stored as 0.
    log.SetFrequencies(1, 2, 3, -1);
    EXPECT_TRUE(log.FrequencyApplies(TREL_LOG_ALERT, TREL_LOG_ALERT));
    EXPECT_TRUE(log.FrequencyApplies(TREL_LOG_ALERT, 0));
    EXPECT_FALSE(log.FrequencyApplies(TREL_LOG_ALERT, TREL_LOG_NORMAL));
    // Assert's frequency 2 applies to every level, even Normal.
    EXPECT_TRUE(log.FrequencyApplies(TREL_LOG_ASSERT, TREL_LOG_NORMAL));
    EXPECT_FALSE(log.FrequencyApplies(TREL_LOG_BREAK, TREL_LOG_BREAK)); // 3 is stored as 0
    EXPECT_FALSE(log.FrequencyApplies(TREL_LOG_TRACE, TREL_LOG_TRACE));
}

TEST_F(LogTest, ThreadsWriteWholeLines)
{
    trelLog log(m_folder.Sub(u"t.log"), 0xFFFFFFFF);
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes lines of its own length and letter, so a line mixed from two writes
        // shows a wrong filler or breaks the count.
        threads.emplace_back([&log, t] {
            const trelString filler(40 + t * 13, char16_t(u'a' + t));
            for (int i = 0; i < kLines; ++i)
                log.LogMessage(TREL_LOG_NORMAL, u"thread %d line %d %s", t, i, filler);
        });
    }
    for (auto& th : threads)
        th.join();

    const std::string all = ReadAll(m_folder.Sub(u"t.log"));
    std::set<std::string> seen;
    size_t pos = 0;
    int count = 0;
    while (pos < all.size()) {
        // A missing CR CR LF means a torn final line.
        size_t end = all.find("\r\r\n", pos);
        ASSERT_NE(std::string::npos, end);
        const std::string line = all.substr(pos, end - pos);
        pos = end + 3;
        ++count;
        // "MM/DD/YYYY HH:MM:SS" TAB "thread T line I " filler
        ASSERT_GT(line.size(), 20u);
        // The stamp is 19 characters, so the TAB sits at index 19.
        ASSERT_EQ('\t', line[19]) << line;
        int t = -1, i = -1;
        ASSERT_EQ(2, sscanf(line.c_str() + 20, "thread %d line %d ", &t, &i)) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        const std::string filler = line.substr(line.rfind(' ') + 1);
        EXPECT_EQ(std::string(40 + t * 13, char('a' + t)), filler) << line;
        // Each thread/line pair must appear once: no line is lost or doubled.
        EXPECT_TRUE(seen.insert(std::to_string(t) + "/" + std::to_string(i)).second);
    }
    EXPECT_EQ(kThreads * kLines, count);
}

TEST_F(LogTest, ServerLogWritesOnlyWhileOpen)
{
    trelLog& server = trel_GetServerLog();
    // The log is process-wide. This test needs it closed at entry and leaves it closed.
    ASSERT_FALSE(server.IsOpen());
    EXPECT_FALSE(trel_LogMessage(TREL_LOG_NOTIFY, u"before %d", 1));
    // Notify is always in the mask, yet a closed log reports it off.
    EXPECT_FALSE(trel_LogIsOn(TREL_LOG_NOTIFY));

    ASSERT_TRUE(server.Open(m_folder.Sub(u"server.log"), 0xFFFFFFFF));
    server.SetClock(&FixedClock);
    EXPECT_TRUE(trel_LogIsOn(TREL_LOG_ERRORA));
    EXPECT_FALSE(trel_LogIsOn(TREL_LOG_DETAIL));
    EXPECT_TRUE(trel_LogMessage(TREL_LOG_NORMAL, u"Listening on port %d", 40000));
    EXPECT_FALSE(trel_LogMessage(TREL_LOG_DETAIL, u"hidden"));

    server.Close();
    // Restores the system clock for later users of the process-wide log.
    server.SetClock(nullptr);
    EXPECT_FALSE(trel_LogMessage(TREL_LOG_NOTIFY, u"after"));
    EXPECT_EQ("03/07/2006 14:05:09\tListening on port 40000\r\r\n", ReadAll(m_folder.Sub(u"server.log")));
    trelString text;
    // After Close the mask is back to not set.
    server.GetMaskText(text);
    EXPECT_EQ(u"Not set", text);
}

} // namespace

namespace {

// Closes the server log while four threads keep writing, and checks that writing stops at Close.
TEST_F(LogTest, ServerLogClosedWhileThreadsLog)
{
    trelLog& server = trel_GetServerLog();
    ASSERT_TRUE(server.Open(m_folder.Sub(u"race.log"), 0xFFFFFFFF));
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load())
                if (trel_LogMessage(TREL_LOG_NORMAL, u"busy %d", 1))
                    ++written;
        });
    }
    // Waits until the writers are running before closing.
    while (written.load() < 50)
        std::this_thread::yield();
    server.Close();
    // Counts made after this point come from writes that passed the level test before Close.
    const int afterClose = written.load();
    stop = true;
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(trel_LogMessage(TREL_LOG_NOTIFY, u"after"));
    // A write that passed the level test just before Close may still count,
    // but nothing reaches the file after it.
    const std::string all = ReadAll(m_folder.Sub(u"race.log"));
    // Each of the four threads may finish at most one write that was under way at Close, hence the
    // allowance of 4.
    EXPECT_LE(std::count(all.begin(), all.end(), '\n'), afterClose + 4);
}

} // namespace
