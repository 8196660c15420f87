#include "server/EventLog.h"

#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "platform/trelRegistry.h"
#include "server/trelServer.h"

#include "datamgr/trelStorageFile.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestCompound.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <latch>
#include <string>

namespace {

// Seconds of a UTC calendar time.
int64_t Utc(int y, int mo, int d, int h, int mi)
{
    tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return static_cast<int64_t>(timegm(&t));
}

class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        ::setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        ::setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST(EventLogMonitorTime, WakesAtTheConfiguredLocalTime)
{
    struct Case {
        const char* zone;
        int64_t now;
        int hour, minute, interval;
        int64_t wake;
    };
    const Case cases[] = {
        {"UTC", Utc(2026, 6, 1, 1, 0), 2, 30, 1, Utc(2026, 6, 1, 2, 30)},
        {"UTC", Utc(2026, 6, 1, 3, 0), 2, 30, 1, Utc(2026, 6, 2, 2, 30)},
        {"UTC", Utc(2026, 6, 1, 2, 30), 2, 30, 1, Utc(2026, 6, 2, 2, 30)}, // at the time: the next one
        {"UTC", Utc(2026, 6, 1, 3, 0), 2, 30, 3, Utc(2026, 6, 4, 2, 30)},
        // New York, clocks forward on 8 March 2026 and back on 1 November.
        {"America/New_York", Utc(2026, 3, 7, 8, 0), 1, 30, 1, Utc(2026, 3, 8, 6, 30)},  // 03:00 EST -> 01:30 EST
        {"America/New_York", Utc(2026, 3, 8, 8, 0), 4, 0, 1, Utc(2026, 3, 9, 8, 0)},    // 04:00 EDT is now
        {"America/New_York", Utc(2026, 10, 31, 7, 0), 2, 0, 1, Utc(2026, 11, 1, 7, 0)}, // 02:00 EDT -> 02:00 EST
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.zone);
        EXPECT_EQ(EventLog::ComputeWakeTime(c.now, c.hour, c.minute, c.interval), c.wake)
            << c.zone << " " << c.now << " " << c.hour << ":" << c.minute;
    }
}

void SetReg(const char16_t* name, uint32_t value)
{
    ASSERT_TRUE(trel_SetRegDWORD(trel_GetEventLogRegKey(), name, value));
}

// Makes vault's usage log hold a record and be due to be sent (saved long
// ago), with the e-mail log open and setting set to value besides.
void MakeDueLog(const trelTempFolder& vault, const char16_t* setting, uint32_t value)
{
    trel_SetVaultRoot(vault.Path());
    ASSERT_TRUE(trel_GetPerformanceEmailLog()->Open(vault.Sub(u"TrelwiseServerPerformanceEmail.log"),
                                                    TREL_LOG_PERFORMANCE_EMAIL));
    SetReg(u"Log Enabled", 1);
    SetReg(u"Email Enabled", 1);
    SetReg(setting, value);
    SetReg(u"Save Interval", 7);
    SetReg(u"Last Save Time", 1000);
    EventLog log;
    log.Start();
    ASSERT_TRUE(log.IsStarted());
    log.LogException(1, u"boom");
    log.Stop();
    // The writer drained its queue before the log stopped.
    std::string bytes;
    ASSERT_EQ(0u, trelFileSystem::ReadFile(vault.Sub(u"TrelwiseServerPerformance.log"), bytes));
    EXPECT_NE(bytes.find(std::string("b\0o\0o\0m\0", 8)), std::string::npos);
}

TEST(EventLogReport, DueLogIsSentAsABlockAndStartsAfresh)
{
    trelTempFolder vault;
    trelLog* email = trel_GetPerformanceEmailLog();
    ASSERT_NO_FATAL_FAILURE(MakeDueLog(vault, u"Reset After Save", 1));
    {
        EventLog log;
        log.Start(); // the start-up's own send decision finds the file due
        log.Stop();  // waits for the saver
        EXPECT_EQ(log.GetSendState(), 1);
        EXPECT_EQ(trel_GetRegDWORD(HKEY_LOCAL_MACHINE, trel_GetEventLogRegKey(), u"Send State", 9), 1u);
        EXPECT_TRUE(log.ConsumeSendState()) << "the waiting report is announced once";
        EXPECT_FALSE(log.ConsumeSendState());
    }
    std::string block;
    ASSERT_EQ(0u, trelFileSystem::ReadFile(vault.Sub(u"TrelwiseServerPerformanceEmail.log"), block));
    ASSERT_EQ(block.rfind("<!!-BEGIN_V3-!!><", 0), 0u) << block;
    // The log file is written in text mode: each line end CR LF of the block
    // reaches the file as CR CR LF.
    EXPECT_EQ(block.substr(block.size() - 18), ";\r\r\n<!!-END_V3-!!>");
    EXPECT_EQ(trel_GetRegDWORD(HKEY_LOCAL_MACHINE, trel_GetEventLogRegKey(), u"Send State", 9), 0u);
    std::string fresh;
    ASSERT_EQ(0u, trelFileSystem::ReadFile(vault.Sub(u"TrelwiseServerPerformance.log"), fresh));
    EXPECT_EQ(fresh.find(std::string("b\0o\0o\0m\0", 8)), std::string::npos) << "the sent records are gone";
    email->Close();
    trel_SetVaultRoot(u"");
}

// A stop that cannot wait for a report being saved (its saver waits for the
// server lock, which whoever stops the log may hold) logs it and returns;
// the log stays whole for the saver, which finishes its report on it. Here
// a test hook holds the saver until the stop has returned.
TEST(EventLogReport, AStopLeavesTheLogToASaverItCannotWaitFor)
{
    trelServerLogScope server;
    trelTempFolder vault;
    trelLog* email = trel_GetPerformanceEmailLog();
    ASSERT_NO_FATAL_FAILURE(MakeDueLog(vault, u"Send State", 0));
    std::latch saving(1), release(1);
    trelEventLogSources sources;
    sources.saverWait = std::chrono::milliseconds(0);
    sources.beforeReport = [&] {
        saving.count_down();
        release.wait();
    };
    {
        EventLog log(sources);
        log.Start(); // the start-up's send decision starts a saver
        saving.wait();
        log.Stop();
        EXPECT_TRUE(server.Contains("EventLog::Stop() -- 1 report(s) being saved did not end in time; the usage log is "
                                    "left to them."));
        EXPECT_EQ(log.GetSendState(), 0) << "the report is not written yet";
        release.count_down();
        // The log goes only once its saver ended.
    }
    EXPECT_EQ(trel_GetRegDWORD(HKEY_LOCAL_MACHINE, trel_GetEventLogRegKey(), u"Send State", 9), 1u);
    std::string block;
    ASSERT_EQ(0u, trelFileSystem::ReadFile(vault.Sub(u"TrelwiseServerPerformanceEmail.log"), block));
    EXPECT_EQ(block.rfind("<!!-BEGIN_V3-!!><", 0), 0u) << block;
    email->Close();
    trel_SetVaultRoot(u"");
    SetReg(u"Send State", 0);
}

} // namespace

TEST(VaultStatistics, CountTheDefinitionsAndTheMostCustomPropertiesOfADocument)
{
    trelTempVault vault;
    trelTestVaultShape shape;
    shape.documents = 4;
    shape.topProjects = 1;
    shape.subProjectDepth = 0;
    shape.maxRevisions = 1;
    const trelTestVaultModel model = trel_MakeTestVaultModel(shape);
    ASSERT_TRUE(trel_WriteTestVault(model, vault.Root()));
    // The first document's stored file carries three custom properties.
    const trelGenDocument& doc = model.documents[0];
    const trelString path =
        trelObjectManager::GetRevisionFilePath(doc.name, model.projects[doc.project].name, doc.LatestRevision());
    ASSERT_EQ(0u, trelFileSystem::WriteFile(path, trel_MakeCompoundFile({})));
    {
        trelStorageFile file;
        ASSERT_TRUE(file.Open(path));
        for (const char16_t* name : {u"Maker", u"Finish", u"Weight"})
            ASSERT_TRUE(file.SetCustomProperty(name, u"x"));
        ASSERT_TRUE(file.Close());
    }
    trelObjectManager om;
    ASSERT_TRUE(trel_InstallObjectManager(&om));
    ASSERT_TRUE(om.Init(false));
    trelStringArray lines;
    EXPECT_EQ(WriteVaultStatistics(lines), 1);
    trel_UninstallObjectManager(&om);
    trelMemTreeManager::GetInstance()->Reset();
    ASSERT_EQ(lines.size(), 3u);
    // Every definition: the generated vault's five and the six reserved
    // ones (Description, Number, Revision, Author, Project, Status).
    EXPECT_EQ(lines[1], u"<VAULT> 11;");
    // The project line's last number: the most names in one document.
    EXPECT_EQ(lines[2].substr(lines[2].size() - 3), u" 3;");
}
