#include "server/EventLog.h"

#include "foundation/trelCrypt.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVaultRoot.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "records/trelCheckInInfo.h"
#include "records/trelReportItem.h"
#include "records/trelRequestHeader.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The UTF-16LE bytes of an ASCII text: each character followed by a zero.
std::string Wide(std::string_view ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

uint32_t RegDWORD(const char16_t* name)
{
    return trel_GetRegDWORD(HKEY_LOCAL_MACHINE, trel_GetEventLogRegKey(), name, 0xDEADBEEF);
}

void SetReg(const char16_t* name, uint32_t value)
{
    ASSERT_TRUE(trel_SetRegDWORD(trel_GetEventLogRegKey(), name, value));
}

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char16_t* name :
             {u"Log Enabled", u"Email Enabled", u"Log File Size Max", u"Save Interval", u"Monitor Hour",
              u"Monitor Minute", u"Monitor Interval", u"Send State", u"Last Save Time", u"Reset After Save",
              u"Finished Last Time", u"Last Date Code", u"Check In", u"Idle"})
            ASSERT_TRUE(
                trel_DoneOrMissing(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, trel_GetEventLogRegKey(), name)));
        trel_SetVaultRoot(m_vault.Path());
        s_now = 1700000000;
        s_ms = 5000;
    }
    void TearDown() override { trel_SetVaultRoot(u""); }

    static trelEventLogSources Sources()
    {
        trelEventLogSources s;
        s.noThreads = true;
        s.now = [] { return s_now.load(); };
        s.clockMs = [] { return s_ms.load(); };
        s.machine = [](trelMachineFacts& f) {
            f.system.processorCount = 2;
            f.system.architecture = 9;
            f.system.level = 6;
            f.system.revision = 0x9E0A;
            f.system.mhz = 2400;
            f.system.processors = {{"Intel64 Family 6 Model 158 Stepping 10", "GenuineIntel"},
                                   {"Intel64 Family 6 Model 158 Stepping 10", "GenuineIntel"},
                                   {"", "GenuineIntel"},
                                   {"never written", "GenuineIntel"}};
            f.memory = {8ull << 30, 1000, 2000, 3000};
            f.osText = u"Linux 6.1 #1 SMP (Build 12)";
            f.computerName = u"VAULTHOST";
        };
        return s;
    }

    std::string FileBytes()
    {
        std::string bytes;
        EXPECT_EQ(0u, trelFileSystem::ReadFile(m_vault.Sub(u"TrelwiseServerPerformance.log"), bytes));
        return bytes;
    }
    bool FileExists() { return trelFileSystem::Exists(m_vault.Sub(u"TrelwiseServerPerformance.log")); }

    static void Enable()
    {
        SetReg(u"Log Enabled", 1);
        SetReg(u"Email Enabled", 1);
    }

    trelTempFolder m_vault;
    static inline std::atomic<int64_t> s_now{0};
    static inline std::atomic<int64_t> s_ms{0};
};

TEST_F(EventLogTest, OffUnlessBothSwitchesAreSet)
{
    struct Case {
        int logEnabled; // -1: value missing
        int emailEnabled;
    };
    for (Case c : {Case{1, 0}, Case{-1, -1}, Case{0, 1}, Case{0, 0}}) {
        SetUp();
        if (c.logEnabled >= 0)
            SetReg(u"Log Enabled", c.logEnabled);
        if (c.emailEnabled >= 0)
            SetReg(u"Email Enabled", c.emailEnabled);
        EventLog log(Sources());
        log.Start();
        EXPECT_FALSE(log.IsEnabled());
        trelRequestHeader header;
        log.LogRequestStart(&header);
        log.LogRequestFinish(&header);
        log.LogNetSend(0, 10, 1, 1);
        log.LogException(1, u"x");
        EXPECT_EQ(log.GetQueueSize(), 0u);
        EXPECT_EQ(log.GetOpenRequestCount(), 0u);
        EXPECT_FALSE(FileExists()) << c.logEnabled << " " << c.emailEnabled;
        EXPECT_EQ(RegDWORD(u"Finished Last Time"), 0xDEADBEEF);
    }
}

TEST_F(EventLogTest, FreshStartWritesHeaderDateCodeAndPeriodStart)
{
    Enable();
    const char* savedLang = std::getenv("LANG");
    std::string restore = savedLang ? savedLang : "";
    setenv("LANG", "pt_BR.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    s_now = 1700000000;
    EventLog log(Sources()); // created at 1700000000
    s_now = 1700000005;
    log.Start();
    if (savedLang)
        setenv("LANG", restore.c_str(), 1);
    else
        unsetenv("LANG");

    std::string expected = "; Marbleform generated log file - do not edit.\r\n"
                           "<PROC_NUM>2 system processor(s)\r\n"
                           "<PROC_ARCH>9, 6, 40458\r\n"
                           "<OS>Linux 6.1 #1 SMP (Build 12)\r\n"
                           "<MACHINE>VAULTHOST\r\n"
                           "<SPEED_MEM>2400MHz 2147483647 1000 2000 3000\r\n"
                           "<PROCESSOR> 0 \"Intel64 Family 6 Model 158 Stepping 10\" \"GenuineIntel\"\r\n"
                           "<PROCESSOR> 1 \"Intel64 Family 6 Model 158 Stepping 10\" \"GenuineIntel\"\r\n"
                           "1\r\n"
                           "<S>1700000000\r\n"
                           "<ST>1700000005\r\n"
                           "<LOG_VERSION> 1\r\n"
                           "<BUILD> 2 " +
                           std::to_string(static_cast<int32_t>(trelVersion().GetBuildCode())) +
                           "\r\n"
                           "<MSIE>Not present\r\n"
                           "<LANGUAGE> portuguese-brazilian,portuguese-brazilian,1046\r\n";
    EXPECT_EQ(FileBytes(), Wide(expected));
    // The first line's bytes, written out.
    EXPECT_EQ(trel_BytesToHex(FileBytes().substr(0, 8)), "3B 00 20 00 4D 00 61 00");

    EXPECT_TRUE(log.IsStarted());
    EXPECT_EQ(log.GetPeriodStart(), 1700000005);
    EXPECT_EQ(RegDWORD(u"Finished Last Time"), 0u);
    EXPECT_EQ(RegDWORD(u"Last Save Time"), 1700000005u); // 0 becomes now
    EXPECT_EQ(RegDWORD(u"Check In"), 0u);
    EXPECT_EQ(RegDWORD(u"Idle"), 0u);
    EXPECT_EQ(trel_GetRegString(HKEY_LOCAL_MACHINE, trel_GetEventLogRegKey(), u"Last Date Code"), u"1");
    EXPECT_EQ(log.GetFilePath(), m_vault.Sub(u"TrelwiseServerPerformance.log"));
}

TEST_F(EventLogTest, UncleanEndThenCleanStop)
{
    Enable();
    SetReg(u"Finished Last Time", 0);
    SetReg(u"Check In", 120);
    SetReg(u"Idle", 30);
    trel_SetRegString(trel_GetEventLogRegKey(), u"Last Date Code", u"1");
    ASSERT_TRUE(trelFileSystem::WriteFile(m_vault.Sub(u"TrelwiseServerPerformance.log"), Wide("kept\r\n")) == 0);
    {
        EventLog log(Sources());
        trelRequestHeader early; // a request before the start must not touch the previous run's counters
        log.LogRequestStart(&early);
        log.Start();
        s_now += 60;
        log.Stop();
        EXPECT_FALSE(log.IsStarted());
    }
    // No header (the file was not empty), no date code (unchanged).
    const std::string bytes = FileBytes();
    const std::string head = Wide("kept\r\n"
                                  "T=120;I=30;<AT>\r\n"
                                  "<S>1700000000\r\n"
                                  "<ST>1700000000\r\n"
                                  "<LOG_VERSION> 1\r\n");
    const std::string tail = Wide("<FT>1700000060\r\nT=60;I=0;<F>\r\n");
    ASSERT_GE(bytes.size(), head.size() + tail.size());
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    EXPECT_EQ(RegDWORD(u"Finished Last Time"), 1u);
    EXPECT_EQ(RegDWORD(u"Check In"), 60u);

    // The next start finds a clean end: no "<AT>" line.
    std::string before = FileBytes();
    EventLog next(Sources());
    next.Start();
    std::string added = FileBytes().substr(before.size());
    EXPECT_EQ(added.find(Wide("<AT>")), std::string::npos);
    EXPECT_EQ(added.substr(0, Wide("<S>").size()), Wide("<S>"));
}

TEST_F(EventLogTest, GapsBelowHalfAnHourAreActiveLongerOnesIdle)
{
    Enable();
    EventLog log(Sources());
    log.Start();
    trelRequestHeader header;
    s_now += 29 * 60;
    log.LogRequestStart(&header);
    EXPECT_EQ(log.GetActiveSeconds(), 29 * 60);
    EXPECT_EQ(log.GetIdleSeconds(), 0);
    s_now += 31 * 60;
    log.LogRequestStart(&header);
    EXPECT_EQ(log.GetActiveSeconds(), 29 * 60);
    EXPECT_EQ(log.GetIdleSeconds(), 31 * 60);
    s_now += 30 * 60; // exactly half an hour counts as idle
    log.LogRequestStart(&header);
    EXPECT_EQ(log.GetIdleSeconds(), 61 * 60);
    log.LogRequestStart(&header); // same second: nothing changes
    EXPECT_EQ(log.GetActiveSeconds() + log.GetIdleSeconds(), s_now - log.GetPeriodStart());
    EXPECT_EQ(RegDWORD(u"Check In"), 29u * 60);
    EXPECT_EQ(RegDWORD(u"Idle"), 61u * 60);
}

TEST_F(EventLogTest, RequestRecordsCarryScrambledNamesTimeAndDetail)
{
    Enable();
    trelEventLogSources sources = Sources();
    sources.revisionFileSize = [](trelStringView project, trelStringView document) {
        return project == u"Main" && document == u"Plate.TXT" ? 1234 : -2;
    };
    EventLog log(sources);
    log.Start();
    trelRequestHeader a, b;
    a.SetUser(u"alice");
    a.SetProject(u"Main");
    a.SetRequestCode(61);
    a.SetClientBuild(300);
    a.SetClientType(1);
    b.SetUser(u"bob");
    b.SetProject(u"");
    b.SetRequestCode(7);
    b.SetClientBuild(301);
    b.SetClientType(2);

    log.LogRequestStart(&a);
    log.LogRequestStart(&b);
    trelCheckInInfo checkIn;
    checkIn.m_strDoc = u"Plate.TXT";
    checkIn.m_strProject = u"Main";
    log.SetOwnershipDetail(&a, u"first.prt"); // replaced by the next one
    log.SetCheckInDetail(&a, checkIn);
    s_ms += 1234;
    log.LogRequestFinish(&a);
    s_ms += 7;
    log.LogRequestFinish(&b);
    log.LogRequestFinish(&b); // no stored start: no record
    EXPECT_EQ(log.GetOpenRequestCount(), 0u);

    trelCrypt crypt;
    trelString record;
    ASSERT_TRUE(log.PopRecord(record));
    EXPECT_EQ(record, u"<REQ> \"" + crypt.Encrypt(u"alice", 1) + u"\" \"" + crypt.Encrypt(u"Main", 1) +
                          u"\" 1 300 61 1.234 [\"txt\" 1234]\n");
    ASSERT_TRUE(log.PopRecord(record));
    EXPECT_EQ(record, u"<REQ> \"" + crypt.Encrypt(u"bob", 1) + u"\" \"\" 2 301 7 1.241 []\n");
    EXPECT_FALSE(log.PopRecord(record));
    EXPECT_FALSE(log.GetQueueEvent().IsSet());

    // The writer's line in the file.
    const size_t before = FileBytes().size();
    ASSERT_TRUE(log.WriteLine(u"<REQ> \"x\" \"y\" 1 2 3 0.500 []\n"));
    EXPECT_EQ(FileBytes().substr(before), Wide("<REQ> \"x\" \"y\" 1 2 3 0.500 []\r\n"));
}

TEST_F(EventLogTest, TransferAndCrashRecords)
{
    Enable();
    EventLog log(Sources());
    log.Start();
    log.LogNetSend(1000, 1250, 10, 4);
    log.LogNetReceive(0, 12345, 4, 10);
    log.LogDocumentOpen(100, 600, u"alice", u"Bracket.SLDPRT", -1);
    log.LogException(3, u"Access violation\r\nat 0x1234\n");
    log.LogStackFrame(3, u"frame\rone");
    log.LogXmlRead(2000, 2001, 7, 300);
    log.LogXmlWrite(0, 61000, 12, -1);
    EXPECT_TRUE(log.GetQueueEvent().IsSet());

    trelString r;
    std::vector<trelString> records;
    while (log.PopRecord(r))
        records.push_back(r);
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[5], u"<XML_READ> 300 7 0.001\n");
    EXPECT_EQ(records[6], u"<XML_WRITE> -1 12 61.000\n");
    EXPECT_EQ(records[0], u"<NET_SEND> 10 4 0.250\n");
    EXPECT_EQ(records[1], u"<NET_RECEIVE> 4 10 12.345\n");
    EXPECT_EQ(records[2], u"<DOC_OPEN> \"" + trelCrypt().Encrypt(u"alice", 1) + u"\" \"sldprt\" -1 0.500\n");
    EXPECT_EQ(records[3], u"<EXCEPTION> 3 \"Access violationat 0x1234\";\n");
    EXPECT_EQ(records[4], u"<STACK> 3 \"frameone\";\n");
    EXPECT_EQ(log.GetOpenRequestCount(), 0u);

    // A record line as it reaches the file, byte by byte.
    const size_t before = FileBytes().size();
    log.WriteLine(records[0]);
    EXPECT_EQ(trel_BytesToHex(FileBytes().substr(before)),
              "3C 00 4E 00 45 00 54 00 5F 00 53 00 45 00 4E 00 44 00 3E 00 20 00 31 00 30 00 20 00 34 00 20 00 "
              "30 00 2E 00 32 00 35 00 30 00 0D 00 0A 00");
}

TEST_F(EventLogTest, ReportDetailCountsItemsAndDepth)
{
    Enable();
    EventLog log(Sources());
    log.Start();
    // vault -> project -> {part, drawing, configuration -> document}, project -> assembly
    trelReportItem vault(nullptr, 0);
    vault.SetType(trelReportItem::kVault);
    trelReportItem* project = vault.AddChild();
    project->SetType(trelReportItem::kProject);
    trelReportItem* part = project->AddChild();
    part->SetType(trelReportItem::kDocument);
    part->SetFileType(3);
    trelReportItem* drawing = project->AddChild();
    drawing->SetType(trelReportItem::kDocument);
    drawing->SetFileType(4);
    trelReportItem* config = project->AddChild();
    config->SetType(trelReportItem::kConfiguration);
    trelReportItem* hidden = config->AddChild(); // below a configuration: not visited
    hidden->SetType(trelReportItem::kDocument);
    hidden->SetFileType(2);
    trelReportItem* project2 = vault.AddChild();
    project2->SetType(trelReportItem::kProject);
    trelReportItem* assembly = project2->AddChild();
    assembly->SetType(trelReportItem::kDocument);
    assembly->SetFileType(2);

    trelRequestHeader h1, h2, h3;
    struct Case {
        trelRequestHeader* key;
        const trelReportItem* root;
        const char16_t* detail;
    } cases[] = {
        {&h1, &vault, u"3 3 2 1 1 1 2"},
        {&h2, part, u"1 1 0 1 0 0 0"},
        {&h3, nullptr, u"0 0 0 0 0 0 0"},
    };
    for (const Case& c : cases) {
        log.LogRequestStart(c.key);
        log.SetReportDetail(c.key, c.root);
        log.LogRequestFinish(c.key);
        trelString r;
        ASSERT_TRUE(log.PopRecord(r));
        EXPECT_NE(r.find(trelString(u"[") + c.detail + u"]\n"), trelString::npos) << trel_Utf16ToUtf8(r);
    }

    struct Simple {
        std::function<void(trelRequestHeader*)> set;
        const char16_t* detail;
    } simple[] = {
        {[&](trelRequestHeader* k) {
             log.SetArrayOwnershipDetail(k, {u"a.prt", u"b.prt", u"c"});
         },
         u"3"},
        {[&](trelRequestHeader* k) { log.SetArrayMoveDetail(k, 5); }, u"5"},
        {[&](trelRequestHeader* k) { log.SetMoveDocumentDetail(k, u"Plate.Drw.3"); }, u"\"drw.*\""},
        {[&](trelRequestHeader* k) { log.SetDeleteDocumentDetail(k, u"noext"); }, u"\"\""},
    };
    for (const Simple& s : simple) {
        log.LogRequestStart(&h1);
        s.set(&h1);
        log.LogRequestFinish(&h1);
        trelString r;
        ASSERT_TRUE(log.PopRecord(r));
        EXPECT_NE(r.find(trelString(u"[") + s.detail + u"]\n"), trelString::npos) << trel_Utf16ToUtf8(r);
    }
}

TEST_F(EventLogTest, SwitchingTheReportOffStopsTheLog)
{
    Enable();
    EventLog log(Sources());
    log.Start();
    EXPECT_EQ(log.GetEmailEnabled(), 1);
    SetReg(u"Email Enabled", 0);
    EXPECT_EQ(log.GetEmailEnabled(), 0); // re-read from the registry
    SetReg(u"Email Enabled", 1);
    // A request under way when the log is switched off ends without a
    // record, and without a start left behind.
    trelRequestHeader running;
    log.LogRequestStart(&running);
    log.SetEmailEnabled(0);
    log.LogRequestFinish(&running);
    EXPECT_EQ(log.GetOpenRequestCount(), 0u);
    EXPECT_FALSE(log.IsEnabled());
    EXPECT_FALSE(log.IsStarted());
    EXPECT_EQ(RegDWORD(u"Email Enabled"), 0u);
    EXPECT_EQ(RegDWORD(u"Finished Last Time"), 1u);
    log.LogNetSend(0, 1, 1, 1);
    EXPECT_EQ(log.GetQueueSize(), 0u);
}

TEST_F(EventLogTest, AnAbandonedRequestLeavesNeitherStartNorDetailForTheNextAtItsAddress)
{
    Enable();
    EventLog log(Sources());
    log.Start();
    trelRequestHeader header;
    log.LogRequestStart(&header);
    log.SetMoveDocumentDetail(&header, u"Plate.mbfprt");
    log.AbandonRequest(&header);
    EXPECT_EQ(log.GetOpenRequestCount(), 0u);
    log.LogRequestFinish(&header); // no start: no record
    EXPECT_EQ(log.GetQueueSize(), 0u);
    // The next request at the same address carries no detail of the first.
    log.LogRequestStart(&header);
    log.LogRequestFinish(&header);
    trelString record;
    ASSERT_TRUE(log.PopRecord(record));
    EXPECT_NE(record.find(u"[]\n"), trelString::npos) << trel_Utf16ToUtf8(record);
    EXPECT_EQ(log.GetOpenRequestCount(), 0u);
}

TEST_F(EventLogTest, SendStateIsConsumedOnce)
{
    Enable();
    SetReg(u"Send State", 5); // non-zero becomes 1
    trelEventLogSources sources = Sources();
    sources.emailLogHasData = [] { return true; };
    EventLog log(sources);
    log.Start();
    EXPECT_TRUE(log.ConsumeSendState());
    EXPECT_EQ(RegDWORD(u"Send State"), 0u);
    EXPECT_FALSE(log.ConsumeSendState());
}

TEST_F(EventLogTest, ConcurrentRequestsAndWriterLoseNoRecord)
{
    Enable();
    EventLog log(Sources());
    log.Start();
    const size_t headerSize = FileBytes().size();
    constexpr int kThreads = 6;
    constexpr int kRequests = 100;
    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        trelString r;
        for (;;) {
            if (log.PopRecord(r)) {
                log.GetWriteAllowedEvent().Wait();
                log.WriteLine(r);
                ++written;
            } else if (done) {
                if (!log.PopRecord(r))
                    break;
                log.WriteLine(r);
                ++written;
            } else {
                log.GetQueueEvent().Wait(10);
            }
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            trelRequestHeader header;
            header.SetUser(u"user");
            header.SetRequestCode(t);
            for (int i = 0; i < kRequests; ++i) {
                log.LogRequestStart(&header);
                log.SetArrayMoveDetail(&header, i);
                log.LogRequestFinish(&header);
                log.LogNetSend(0, 1, t, i);
            }
        });
    }
    for (auto& w : workers)
        w.join();
    done = true;
    writer.join();
    EXPECT_EQ(written.load(), kThreads * kRequests * 2);
    EXPECT_EQ(log.GetOpenRequestCount(), 0u);
    std::string body = FileBytes().substr(headerSize);
    size_t lines = 0, requests = 0;
    for (size_t at = 0; (at = body.find(Wide("\r\n"), at)) != std::string::npos; at += 4)
        ++lines;
    for (size_t at = 0; (at = body.find(Wide("<REQ>"), at)) != std::string::npos; at += 10)
        ++requests;
    EXPECT_EQ(lines, size_t(kThreads * kRequests * 2));
    EXPECT_EQ(requests, size_t(kThreads * kRequests));
}

} // namespace

TEST_F(EventLogTest, ALineWhoseFlushFailsIsNoLineWritten)
{
    Enable();
    s_now = 1700000000;
    EventLog log(Sources());
    log.Start();
    EXPECT_TRUE(log.WriteLine(u"T=1;I=2;X\n"));
    trelFaultScope faults;
    const int id = faults.Fail(trelFsCall::Sync, kWinErrorDiskFull, u"*TrelwiseServerPerformance.log");
    EXPECT_FALSE(log.WriteLine(u"T=1;I=2;Y\n"));
    EXPECT_EQ(faults.Fired(id), 1u);
}
