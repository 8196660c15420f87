// The report side of the usage log: the writer and monitor threads, the
// send check, and the report block written into the performance-email log.
#include "datamgr/trelDataManager.h"
#include "foundation/trelCriticalSectionToken.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "platform/trelFileSystem.h"
#include "records/trelCustPropDefsInfo.h"
#include "records/trelProjectAttributesData.h"
#include "server/EventLog.h"
#include "server/EventLogMonitor.h"
#include "server/EventLogger.h"
#include "server/trelObjectManager.h"
#include "server/trelReportBlock.h"
#include "server/trelReportCodec.h"
#include "server/trelServer.h"

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Value names under the usage log's registry key: WriteEncodedLog stores Send State and Last Save
// Time, the send check stores Finished Last Time, and a reset empties Last Date Code.
constexpr const char16_t* kRegSendState = u"Send State";
constexpr const char16_t* kRegLastSaveTime = u"Last Save Time";
constexpr const char16_t* kRegFinishedLastTime = u"Finished Last Time";
constexpr const char16_t* kRegLastDateCode = u"Last Date Code";

// The saver: builds and writes one report from the lines collected for it.
class EventLogSaver : public trelThread {
public:
    EventLogSaver(EventLog& log, trelStringArray lines, std::function<void()> beforeReport)
        : m_log(log), m_lines(std::move(lines)), m_beforeReport(std::move(beforeReport))
    {
    }

protected:
    // Runs the before-report hook when one is set, then builds and writes the report from this
    // thread's own copy of the lines.
    bool InitInstance() override
    {
        if (m_beforeReport)
            m_beforeReport();
        m_log.WriteEncodedLog(m_lines);
        m_lines.clear();
        return false;
    }

private:
    EventLog& m_log;
    trelStringArray m_lines;
    std::function<void()> m_beforeReport;
};

} // namespace

// Sets now's local day to hour:minute:00 and lets mktime choose daylight saving. If that instant
// is not after now, the same clock time intervalDays later is used. With now at 03:00 UTC, 02:30
// and an interval of 3, today's 02:30 has passed, so the wake is 02:30 three days on; at exactly
// 02:30 the next interval is taken too.
int64_t EventLog::ComputeWakeTime(int64_t now, int hour, int minute, int intervalDays)
{
    const time_t t = static_cast<time_t>(now);
    tm local{};
    localtime_r(&t, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    // mktime normalises the tm it is given, so the attempt for today uses a copy and local keeps
    // the fields the days are added to.
    tm today = local;
    int64_t wake = static_cast<int64_t>(mktime(&today));
    if (wake <= now) {
        local.tm_mday += intervalDays;
        // The later day may lie across a daylight saving change, so mktime decides the offset
        // again.
        local.tm_isdst = -1;
        wake = static_cast<int64_t>(mktime(&local));
    }
    return wake;
}

int64_t EventLog::GetNextWakeTime() const
{
    return ComputeWakeTime(Now(), m_nMonitorHour, m_nMonitorMinute, m_nMonitorInterval);
}

// The save interval is in days: with 7, the log is due 604800 seconds after the last save.
bool EventLog::IsSaveDue()
{
    return Now() - m_nLastSaveTime >= static_cast<int64_t>(m_nSaveInterval) * 86400;
}

bool EventLog::ShouldSend()
{
    int64_t size;
    {
        trelCriticalSectionToken lock(&m_fileLock);
        size = m_file.Size();
    }
    // A non-empty file is sent once a save is due, and a file over the size limit in kilobytes is
    // sent at once. With a limit of 100, a file of 102401 bytes is sent even if it was saved
    // yesterday.
    return (size > 0 && IsSaveDue()) || size > static_cast<int64_t>(m_nSizeLimit) * 1024;
}

// Returns 0 at once when the log is disabled. Otherwise, the write-allowed event is reset for the
// check and set again before returning 1, whether or not a report was started.
int EventLog::CheckSendCriteria()
{
    if (!IsEnabled())
        return 0;
    m_writeAllowedEvent.Reset();
    trel_LogMessage(TREL_LOG_DETAIL2, u"Checking Event Log Send Criteria");
    if (ShouldSend()) {
        WriteRegDWORD(kRegFinishedLastTime, 1);
        UpdateActiveIdle();
        // The closing time and counters are written before SaveEventLog collects the lines, so the
        // report carries them.
        WriteLine(trel_Format(u"<FT>%i\n", static_cast<int32_t>(Now())));
        WriteCounters(u"<EF>");
        SaveEventLog();
        // A reset truncates the file under its lock and forgets the date code in memory and in the
        // registry; the saver already holds its own copy of the lines.
        if (m_nResetAfterSave) {
            trel_LogMessage(TREL_LOG_DETAIL2, u"Resetting Event Log");
            {
                trelCriticalSectionToken lock(&m_fileLock);
                m_file.Truncate();
            }
            m_nFinishedLastTime = 1;
            m_strLastDateCode.clear();
            trel_SetRegString(trel_GetEventLogRegKey(), kRegLastDateCode, u"");
        }
    }
    bool empty;
    {
        trelCriticalSectionToken lock(&m_fileLock);
        empty = m_file.Size() == 0;
    }
    // An empty file, whether after a reset or before anything was written, gets a header and a
    // period start before writing is allowed again.
    if (empty) {
        WriteHeader();
        WritePeriodStart();
    }
    m_writeAllowedEvent.Set();
    trel_LogMessage(TREL_LOG_DETAIL2, u"Allowing Event Log to be Written");
    return 1;
}

// Reads the file under its lock. Lines starting with ';' and blank lines are dropped, a trailing
// LF and then CR are removed, and ';' ends each kept line. The count of kept characters goes in
// front as lines[0]: "abc\r\n" becomes "abc;" and adds 4.
void EventLog::CollectLines(trelStringArray& lines)
{
    lines.clear();
    int count = 0;
    {
        trelCriticalSectionToken lock(&m_fileLock);
        m_file.Rewind();
        trelString line;
        while (m_file.ReadLine(line)) {
            if (!line.empty() && line[0] == u';')
                continue;
            if (!line.empty() && line.back() == u'\n')
                line.pop_back();
            if (!line.empty() && line.back() == u'\r')
                line.pop_back();
            if (line.empty())
                continue;
            line.push_back(u';');
            count += static_cast<int>(line.size());
            lines.push_back(line);
        }
        m_file.SeekToEnd();
    }
    lines.insert(lines.begin(), trel_Format(u"%d", count));
}

int EventLog::SaveEventLog()
{
    if (!IsEnabled())
        return 0;
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: EventLog::SaveEventLog");
    trelStringArray lines;
    CollectLines(lines);
    // The saver is created suspended and its handle is recorded under m_threadsLock before it
    // runs, so StopThreads can find it. If creation fails, the saver is deleted, yet 1 is still
    // returned.
    auto* saver = new EventLogSaver(*this, std::move(lines), m_sources.beforeReport);
    if (saver->CreateThread(true)) {
        trelPlainLock guard(m_threadsLock);
        m_savers.push_back(saver->GetHandle());
        saver->ResumeThread();
    } else {
        delete saver;
    }
    trel_LogMessage(TREL_LOG_NORMAL, u"Finish: EventLog::SaveEventLog");
    return 1;
}

int EventLog::WriteEncodedLog(trelStringArray& lines)
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Saving Event Log");
    // lines[0] and statistics[0] are the counts put in front by CollectLines and
    // WriteVaultStatistics; their sum only sizes the reserve, and the loop from index 1 skips the
    // count.
    int n = lines.empty() ? 0 : std::stoi(std::string(lines[0].begin(), lines[0].end()));
    trelStringArray statistics;
    if (WriteVaultStatistics(statistics) && !statistics.empty()) {
        n += std::stoi(std::string(statistics[0].begin(), statistics[0].end()));
        lines.insert(lines.end(), statistics.begin() + 1, statistics.end());
    }
    trelString text;
    text.reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (size_t i = 1; i < lines.size(); ++i)
        text += lines[i];

    trelString block;
    try {
        // A throw from building or encoding returns 1 without touching the e-mail log, the send
        // state or the save time.
        const trelString encoded = trel_EncodeReport(trel_BuildReport(text));
        block = trel_FormatReportBlock(trel_ReportTagFromDateCode(trel_Format(u"%d", 1)), encoded);
    } catch (...) {
        // Nothing half-made replaces the waiting report.
        trel_LogMessage(TREL_LOG_ERRORA, u"EventLog::WriteEncodedLog() -- the report could not be compressed.");
        return 1;
    }
    trelLog* email = trel_GetPerformanceEmailLog();
    // The block is written only when Clear returns 0 and the performance-email category is on. The
    // send state follows Clear's result in memory and registry, the save time is recorded either
    // way, and Clear's result is returned.
    const int result = email->Clear();
    if (result == 0) {
        if (email->IsOn(TREL_LOG_PERFORMANCE_EMAIL))
            email->WriteText(block);
        m_nSendState = 1;
        WriteRegDWORD(kRegSendState, 1);
    } else {
        m_nSendState = 0;
        WriteRegDWORD(kRegSendState, 0);
    }
    m_nLastSaveTime = static_cast<int32_t>(Now());
    WriteRegDWORD(kRegLastSaveTime, static_cast<uint32_t>(m_nLastSaveTime));
    trel_LogMessage(TREL_LOG_NORMAL, u"Finish: Saving Event Log");
    return result;
}

void EventLog::StartThreads()
{
    // With noThreads set, nothing starts. The flag and stop event are cleared first, so threads
    // started after an earlier stop do not end at once.
    if (m_sources.noThreads)
        return;
    m_bStopping = false;
    m_stopEvent.Reset();
    trelPlainLock guard(m_threadsLock);
    for (trelThread* t :
         {static_cast<trelThread*>(new EventLogMonitor(*this)), static_cast<trelThread*>(new EventLogger(*this))}) {
        // Each thread starts suspended and is resumed after its handle is stored; one that cannot
        // be created is deleted and skipped.
        if (!t->CreateThread(true)) {
            delete t;
            continue;
        }
        m_threads.push_back(t->GetHandle());
        t->ResumeThread();
    }
}

void EventLog::StopThreads(SaverWait saverWait)
{
    m_bStopping = true;
    m_stopEvent.Set();
    m_writeAllowedEvent.Set();
    m_queueEvent.Set();
    std::vector<trelThreadHandle> threads;
    {
        trelPlainLock guard(m_threadsLock);
        // Handles are taken out under the lock and waited on after it is released.
        threads.swap(m_threads);
    }
    // The monitor and the writer end once told: each waits only for the
    // events set above, and between its waits does a bounded piece of work
    // on the log's own file (the monitor's send check starts a saver; it
    // does not wait for it).
    for (const trelThreadHandle& h : threads)
        h.WaitForExit();
    // Taken after the monitor ended, so that a saver its last send check
    // started is among them.
    std::vector<trelThreadHandle> savers;
    {
        trelPlainLock guard(m_threadsLock);
        savers.swap(m_savers);
    }
    // A saver is told nothing: it reads the vault's statistics under the
    // server's read lock, which it waits for without a limit, and whoever
    // stops the log may hold that lock (the administrator's switch that
    // turns the report off is served under the server's write lock). A stop
    // waits for it up to the saver wait; one still running then keeps the
    // object, whose owner does not destroy it meanwhile.
    std::vector<trelThreadHandle> left;
    for (const trelThreadHandle& h : savers) {
        // kUntilEnded waits for each saver without a limit; otherwise each saver gets up to the
        // saver wait, and those still running are logged and put back in m_savers.
        if (saverWait == SaverWait::kUntilEnded)
            h.WaitForExit();
        else if (!h.WaitForExit(m_sources.saverWait))
            left.push_back(h);
    }
    if (left.empty())
        return;
    trel_LogMessage(TREL_LOG_ERRORA,
                    u"EventLog::Stop() -- %d report(s) being saved did not end in time; the usage log is left to them.",
                    static_cast<int>(left.size()));
    trelPlainLock guard(m_threadsLock);
    m_savers.insert(m_savers.end(), left.begin(), left.end());
}

// Returns 0 with empty lines when there is no object manager or the read lock is refused, and 1
// otherwise. The lines are a character count, a <VAULT> line with the definition count (-1 when it
// cannot be read), and one <PROJECT> line per project.
int WriteVaultStatistics(trelStringArray& lines)
{
    lines.clear();
    trel_LogMessage(TREL_LOG_DETAIL2, u"Start: WriteVaultStatistics");
    trelObjectManager* om = trel_GetObjectManager();
    if (!om) {
        trel_LogMessage(TREL_LOG_DETAIL2, u"End: WriteVaultStatistics");
        return 0;
    }
    // The statistics read the vault's tables: no writer may change them
    // half-way.
    ReadWriteLockInstance serverLock(om->GetServerLock());
    if (!serverLock.AcquireRead()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"WriteVaultStatistics: the server lock was not granted.");
        trel_LogMessage(TREL_LOG_DETAIL2, u"End: WriteVaultStatistics");
        return 0;
    }
    trelDataManager dm;
    trelCrypt crypt;
    int total = 0;
    auto add = [&](trelString line) {
        total += static_cast<int>(line.size());
        lines.push_back(std::move(line));
    };
    int definitions = -1;
    {
        trelCustPropDefsInfo info;
        if (om->GetCustPropDefsManager()->GetCustPropInfo(&info) == 0)
            definitions = info.GetCount();
    }
    add(trel_Format(u"%s %d;", u"<VAULT>", definitions));
    trel_LogMessage(TREL_LOG_DETAIL2, u"Start: WriteProjectStatistics");
    trelStringArray projects;
    om->GetProjects(projects);
    for (size_t i = 0; i < projects.size(); ++i) {
        const trelString& project = projects[i];
        trel_LogMessage(TREL_LOG_DETAIL2, u"Start: Project %d", static_cast<int>(i));
        trelString parent;
        if (std::unique_ptr<trelProjectAttributesData> attributes{dm.GetProjectAttributesData(project)})
            parent = attributes->GetParent();
        trel_LogMessage(TREL_LOG_DETAIL2, u"Gather Project %d", static_cast<int>(i));
        trelStringArray names, revisions;
        om->dpGetDocuments(project, names, revisions);
        int parts = 0, assemblies = 0, drawings = 0, largestType = -1;
        uint32_t largest = 0, largestPart = 0, largestAssembly = 0, largestDrawing = 0;
        int partConfigs = 0, assemblyConfigs = 0, properties = 0;
        bool any = false;
        for (size_t d = 0; d < names.size(); ++d) {
            const int type = om->GetDocType(names[d]);
            trelFileInfo info;
            const trelString path = trelObjectManager::GetRevisionFilePath(names[d], project, revisions[d]);
            // A document whose file cannot be read records 0xFFFFFFFF. That value wins every later
            // largest-size comparison and is written as -1 after the int cast.
            const uint32_t size = !path.empty() && trelFileSystem::GetInfo(path, info) == 0
                                      ? static_cast<uint32_t>(info.size)
                                      : 0xFFFFFFFFu;
            if (!any || size > largest) {
                largest = size;
                largestType = type;
                any = true;
            }
            trelStringArray customNames;
            // properties keeps the most custom property names on any one document, not a sum;
            // configuration rows are read only for types 2 and 3.
            if (dm.GetCustomPropertyNames(project, names[d], revisions[d], customNames).ok())
                properties = std::max(properties, static_cast<int>(customNames.size()));
            int configs = 0;
            if (type == 2 || type == 3) {
                trelFileData table;
                if (dm.CopyConfigData(names[d], revisions[d], table))
                    configs = table.GetRowCount();
            }
            // Types 3, 2 and 4 feed the part, assembly and drawing counters; other types count
            // only toward the document total and the largest size.
            if (type == 3) {
                ++parts;
                largestPart = std::max(largestPart, size);
                partConfigs = std::max(partConfigs, configs);
            } else if (type == 2) {
                ++assemblies;
                largestAssembly = std::max(largestAssembly, size);
                assemblyConfigs = std::max(assemblyConfigs, configs);
            } else if (type == 4) {
                ++drawings;
                largestDrawing = std::max(largestDrawing, size);
            }
        }
        add(trel_Format(u"%s \"%s\" \"%s\" %d %d %d %d %d %d %d %d %d %d %d %d;", u"<PROJECT>",
                        crypt.Encrypt(project, 1), crypt.Encrypt(parent, 1), static_cast<int>(names.size()), parts,
                        assemblies, drawings, largestType, static_cast<int>(largest), static_cast<int>(largestPart),
                        static_cast<int>(largestAssembly), static_cast<int>(largestDrawing), partConfigs,
                        assemblyConfigs, properties));
        trel_LogMessage(TREL_LOG_DETAIL2, u"End: Project %d", static_cast<int>(i));
    }
    // The character total of every added line goes in front, as in CollectLines.
    lines.insert(lines.begin(), trel_Format(u"%d", total));
    trel_LogMessage(TREL_LOG_DETAIL2, u"End: WriteVaultStatistics");
    return 1;
}
