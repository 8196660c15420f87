#include "server/EventLog.h"

#include "server/trelObjectManager.h"
#include "server/trelServer.h"

#include "foundation/trelCriticalSectionToken.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVaultRoot.h"
#include "foundation/trelVersion.h"
#include "platform/trelComputerName.h"
#include "platform/trelFormat.h"
#include "platform/trelLocale.h"
#include "records/trelCheckInInfo.h"
#include "records/trelReportItem.h"
#include "records/trelRequestHeader.h"
#include "server/trelMachineText.h"

#include <chrono>
#include <climits>
#include <ctime>

namespace {

// Registry values of the settings.
constexpr const char16_t* kRegLogEnabled = u"Log Enabled";
constexpr const char16_t* kRegEmailEnabled = u"Email Enabled";
constexpr const char16_t* kRegSizeMax = u"Log File Size Max";
constexpr const char16_t* kRegSaveInterval = u"Save Interval";
constexpr const char16_t* kRegMonitorHour = u"Monitor Hour";
constexpr const char16_t* kRegMonitorMinute = u"Monitor Minute";
constexpr const char16_t* kRegMonitorInterval = u"Monitor Interval";
constexpr const char16_t* kRegSendState = u"Send State";
constexpr const char16_t* kRegLastSaveTime = u"Last Save Time";
constexpr const char16_t* kRegResetAfterSave = u"Reset After Save";
constexpr const char16_t* kRegFinishedLastTime = u"Finished Last Time";
constexpr const char16_t* kRegLastDateCode = u"Last Date Code";
constexpr const char16_t* kRegCheckIn = u"Check In";
constexpr const char16_t* kRegIdle = u"Idle";

// Machine tags.
constexpr const char16_t* kTagProcNum = u"<PROC_NUM>";
constexpr const char16_t* kTagProcArch = u"<PROC_ARCH>";
constexpr const char16_t* kTagOs = u"<OS>";
constexpr const char16_t* kTagMachine = u"<MACHINE>";
constexpr const char16_t* kTagSpeedMem = u"<SPEED_MEM>";
constexpr const char16_t* kTagProcessor = u"<PROCESSOR>";

// Period tags.
constexpr const char16_t* kTagStart = u"<S>";
constexpr const char16_t* kTagPeriodStart = u"<ST>";
constexpr const char16_t* kTagBuild = u"<BUILD>";
constexpr const char16_t* kTagBrowser = u"<MSIE>";
constexpr const char16_t* kTagLogVersion = u"<LOG_VERSION>";
constexpr const char16_t* kTagLanguage = u"<LANGUAGE>";

// State tags.
constexpr const char16_t* kTagFinished = u"<F>";
constexpr const char16_t* kTagFinishTime = u"<FT>";
constexpr const char16_t* kTagAbnormalEnd = u"<AT>";

constexpr const char16_t* kLogFileName = u"TrelwiseServerPerformance.log";
constexpr int kScrambleMethod = 1;
constexpr int64_t kIdleGapSeconds = 1800;

trelString Extension(trelStringView document)
{
    trelString ext;
    trel_ParseFileExtension(document, &ext, nullptr);
    return ext;
}

// A memory figure of the header: the line holds 32-bit numbers, so larger
// figures are written as the largest one.
// The size of the document's latest revision file; -1 when it is not
// available.
int32_t LatestRevisionFileSize(trelStringView project, trelStringView document)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return -1;
    trelString revision;
    if (!om->dpGetLatestRevision(document, revision))
        return -1;
    const trelString path = trelObjectManager::GetRevisionFilePath(document, project, revision);
    trelFileInfo info;
    if (path.empty() || trelFileSystem::GetInfo(path, info) != kWinErrorSuccess)
        return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(info.size));
}

int32_t MemoryFigure(uint64_t bytes)
{
    return bytes > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(bytes);
}

struct ReportCounts {
    int32_t documents = 0;
    int32_t projects = 0;
    int32_t parts = 0;
    int32_t assemblies = 0;
    int32_t drawings = 0;
    int32_t depth = 0;
};

void CountReportItems(const trelReportItem* item, int32_t depth, ReportCounts& counts)
{
    if (depth > counts.depth)
        counts.depth = depth;
    const int32_t type = item->GetType();
    if (type == trelReportItem::kDocument) {
        ++counts.documents;
        switch (item->GetFileType()) {
        case 3:
            ++counts.parts;
            break;
        case 2:
            ++counts.assemblies;
            break;
        case 4:
            ++counts.drawings;
            break;
        default:
            break;
        }
    } else if (type == trelReportItem::kProject) {
        ++counts.projects;
    } else if (type != trelReportItem::kVault) {
        return; // a configuration: its children are not visited
    }
    for (int i = 0; i < item->GetChildCount(); ++i)
        CountReportItems(item->GetChild(i), depth + 1, counts);
}

} // namespace

trelString trel_GetEventLogRegKey()
{
    return trel_GetServerRegKey() + u"\\Performance Logging";
}

void trel_ReadMachineFacts(trelMachineFacts& facts)
{
    trel_GetSystemInfo(facts.system);
    trel_GetMemoryStatus(facts.memory);
    trel_GetOSText(facts.osText);
    facts.computerName = trel_GetComputerName();
}

EventLog::EventLog(trelEventLogSources sources) : m_sources(std::move(sources))
{
    m_nCreationTime = static_cast<int32_t>(Now());
}

EventLog::~EventLog()
{
    StopThreads(SaverWait::kUntilEnded);
    trelCriticalSectionToken lock(&m_fileLock);
    m_file.Close();
}

int64_t EventLog::Now() const
{
    if (m_sources.now)
        return m_sources.now();
    return static_cast<int64_t>(std::time(nullptr));
}

int64_t EventLog::ClockMs() const
{
    if (m_sources.clockMs)
        return m_sources.clockMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool EventLog::WriteRegDWORD(const char16_t* name, uint32_t value)
{
    // Only the administrator's switch looks at the result.
    return trel_SetRegDWORD(trel_GetEventLogRegKey(), name, value);
}

trelString EventLog::GetFilePath() const
{
    return m_strFilePath;
}

bool EventLog::LoadSettings()
{
    const trelString key = trel_GetEventLogRegKey();
    auto read = [&key](const char16_t* name, int32_t current) {
        return static_cast<int32_t>(trel_GetRegDWORD(HKEY_LOCAL_MACHINE, key, name, static_cast<uint32_t>(current)));
    };
    m_nLogEnabled = read(kRegLogEnabled, m_nLogEnabled);
    if (m_nLogEnabled == 0)
        return false;
    m_nEmailEnabled = read(kRegEmailEnabled, m_nEmailEnabled);
    if (m_nEmailEnabled == 0)
        return false;

    trelString root = trel_GetVaultRoot();
    while (!root.empty() && root.back() == u' ')
        root.pop_back();
    m_strFilePath = trel_Format(u"%s%s%s", root, (!root.empty() && root.back() == u'\\') ? u"" : u"\\", kLogFileName);

    m_nSizeLimit = read(kRegSizeMax, m_nSizeLimit);
    if (m_nSizeLimit == 0)
        m_nSizeLimit = 1000;
    m_nSaveInterval = read(kRegSaveInterval, m_nSaveInterval);
    if (m_nSaveInterval == 0)
        m_nSaveInterval = 7;
    m_nMonitorHour = read(kRegMonitorHour, m_nMonitorHour);
    if (static_cast<uint32_t>(m_nMonitorHour) > 23)
        m_nMonitorHour = 0;
    m_nMonitorMinute = read(kRegMonitorMinute, m_nMonitorMinute);
    if (static_cast<uint32_t>(m_nMonitorMinute) > 59)
        m_nMonitorMinute = 0;
    m_nMonitorInterval = read(kRegMonitorInterval, m_nMonitorInterval);
    if (m_nMonitorInterval == 0)
        m_nMonitorInterval = 1;
    m_nSendState = read(kRegSendState, m_nSendState) != 0 ? 1 : 0;
    m_nLastSaveTime = read(kRegLastSaveTime, m_nLastSaveTime);
    if (m_nLastSaveTime == 0) {
        m_nLastSaveTime = static_cast<int32_t>(Now());
        WriteRegDWORD(kRegLastSaveTime, static_cast<uint32_t>(m_nLastSaveTime));
    }
    m_nResetAfterSave = read(kRegResetAfterSave, m_nResetAfterSave);
    m_nFinishedLastTime = read(kRegFinishedLastTime, m_nFinishedLastTime);
    // A missing value keeps the current text.
    uint32_t type = 0;
    std::string data;
    if (trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, key, kRegLastDateCode, &type, &data) == kWinErrorSuccess)
        m_strLastDateCode = trel_GetRegString(HKEY_LOCAL_MACHINE, key, kRegLastDateCode);
    trelPlainLock guard(m_activeIdleLock);
    m_nActive = read(kRegCheckIn, m_nActive);
    m_nIdle = read(kRegIdle, m_nIdle);
    return true;
}

bool EventLog::Init()
{
    if (!LoadSettings())
        return false;
    {
        trelCriticalSectionToken lock(&m_fileLock);
        if (!m_file.Open(m_strFilePath, trelTextFile::kAppendUpdate))
            return false;
    }
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing Event Log");
    if (ShouldSend()) {
        if (m_nFinishedLastTime == 0) {
            WriteCounters(kTagAbnormalEnd);
            m_nFinishedLastTime = 1;
        }
        SaveEventLog();
        if (m_nResetAfterSave) {
            trel_LogMessage(TREL_LOG_DETAIL2, u"Reset: Event Log)");
            {
                trelCriticalSectionToken lock(&m_fileLock);
                m_file.Truncate();
            }
            m_nFinishedLastTime = 1;
            WriteRegDWORD(kRegFinishedLastTime, 1);
            m_strLastDateCode.clear();
            trel_SetRegString(trel_GetEventLogRegKey(), kRegLastDateCode, u"");
        }
    }
    bool empty;
    {
        trelCriticalSectionToken lock(&m_fileLock);
        empty = m_file.Size() == 0;
    }
    if (empty)
        WriteHeader();
    StartThreads();
    trel_LogMessage(TREL_LOG_NORMAL, u"Finish: Initializing Event Log");
    return true;
}

void EventLog::Start()
{
    trelPlainLock guard(m_startLock);
    if (m_bInitTried)
        return;
    m_bInitTried = true;
    m_nInitialised = Init() ? 1 : 0;
    if (!m_nInitialised) {
        m_nLogEnabled = 0;
        return;
    }
    m_nStarted = 1;
    const bool unfinished = m_nFinishedLastTime == 0;
    m_nFinishedLastTime = 0;
    WriteRegDWORD(kRegFinishedLastTime, 0);
    if (unfinished)
        WriteCounters(kTagAbnormalEnd);
    const trelString dateCode = trel_Format(u"%d", 1);
    if (dateCode != m_strLastDateCode) {
        WriteLine(dateCode + u"\n");
        m_strLastDateCode = dateCode;
        trel_SetRegString(trel_GetEventLogRegKey(), kRegLastDateCode, dateCode);
    }
    WritePeriodStart();
}

void EventLog::Stop()
{
    trelPlainLock guard(m_startLock);
    if (!m_nStarted)
        return;
    StopThreads(SaverWait::kLimited);
    m_nFinishedLastTime = 1;
    WriteRegDWORD(kRegFinishedLastTime, 1);
    UpdateActiveIdle();
    WriteLine(trel_Format(u"%s%i\n", kTagFinishTime, static_cast<int32_t>(Now())));
    WriteCounters(kTagFinished);
    m_nStarted = 0;
}

void EventLog::WriteCounters(const char16_t* tag)
{
    int32_t active, idle;
    {
        trelPlainLock guard(m_activeIdleLock);
        active = m_nActive;
        idle = m_nIdle;
    }
    WriteLine(trel_Format(u"T=%d;I=%d;%s\n", active, idle, tag));
}

int32_t EventLog::GetActiveSeconds() const
{
    trelPlainLock guard(m_activeIdleLock);
    return m_nActive;
}

int32_t EventLog::GetIdleSeconds() const
{
    trelPlainLock guard(m_activeIdleLock);
    return m_nIdle;
}

void EventLog::UpdateActiveIdle()
{
    int32_t active, idle;
    {
        trelPlainLock guard(m_activeIdleLock);
        const int64_t start = m_nPeriodStart.load();
        // Before the first period there is nothing to measure, and the
        // registry still holds the previous run's counters.
        if (start < 0)
            return;
        const int64_t now = Now();
        const int64_t elapsed = now - start;
        if (now != start && elapsed == m_nLastElapsed)
            return;
        if (elapsed - m_nLastElapsed < kIdleGapSeconds)
            m_nActive = static_cast<int32_t>(elapsed - m_nIdle);
        else
            m_nIdle = static_cast<int32_t>(elapsed - m_nActive);
        m_nLastElapsed = elapsed;
        active = m_nActive;
        idle = m_nIdle;
    }
    WriteRegDWORD(kRegCheckIn, static_cast<uint32_t>(active));
    WriteRegDWORD(kRegIdle, static_cast<uint32_t>(idle));
}

bool EventLog::WriteLine(trelStringView text)
{
    trelCriticalSectionToken lock(&m_fileLock);
    if (!m_file.WriteLine(text))
        return false;
    // A line that may not be on the disk is no line written.
    return m_file.Flush();
}

void EventLog::WriteHeader()
{
    trelMachineFacts facts;
    if (m_sources.machine)
        m_sources.machine(facts);
    else
        trel_ReadMachineFacts(facts);
    const trelSystemInfo& sys = facts.system;
    WriteLine(u"; Marbleform generated log file - do not edit.\n");
    WriteLine(trel_Format(u"%s%d system processor(s)\n", kTagProcNum, sys.processorCount));
    WriteLine(trel_Format(u"%s%d, %d, %d\n", kTagProcArch, sys.architecture, sys.level, sys.revision));
    WriteLine(trel_Format(u"%s%s\n", kTagOs, facts.osText));
    trelString name = facts.computerName.substr(0, 15);
    WriteLine(trel_Format(u"%s%s\n", kTagMachine, name));
    WriteLine(trel_Format(u"%s%dMHz %ld %ld %ld %d\n", kTagSpeedMem, sys.mhz, MemoryFigure(facts.memory.totalPhysical),
                          MemoryFigure(facts.memory.availablePhysical), MemoryFigure(facts.memory.totalVirtual),
                          MemoryFigure(facts.memory.availableVirtual)));
    for (size_t n = 0; n < sys.processors.size(); ++n) {
        const trelCpuDescription& cpu = sys.processors[n];
        if (cpu.identifier.empty() || cpu.vendor.empty())
            break;
        WriteLine(
            trel_Format(u"%s %u \"%S\" \"%S\"\n", kTagProcessor, static_cast<uint32_t>(n), cpu.identifier, cpu.vendor));
    }
}

void EventLog::WritePeriodStart()
{
    WriteLine(trel_Format(u"%s%i\n", kTagStart, m_nCreationTime));
    const int64_t now = Now();
    {
        trelPlainLock guard(m_activeIdleLock);
        m_nPeriodStart = now;
        m_nActive = 0;
        m_nIdle = 0;
    }
    WriteLine(trel_Format(u"%s%i\n", kTagPeriodStart, static_cast<int32_t>(now)));
    UpdateActiveIdle();
    WriteLine(trel_Format(u"%s %d\n", kTagLogVersion, 1));
    WriteLine(trel_Format(u"%s %d %d\n", kTagBuild, 2, trelVersion().GetBuildCode()));
    WriteLine(kTagBrowser + trel_GetBrowserVersionText() + u"\n");
    const uint16_t langId = trel_GetUserDefaultLangID();
    const trelString language = trel_GetLanguageName(langId);
    WriteLine(trel_Format(u"%s %s,%s,%1d\n", kTagLanguage, language, language, langId));
}

void EventLog::QueueRecord(trelString line)
{
    trelCriticalSectionToken lock(&m_queueLock);
    m_queue.push_back(std::move(line));
    m_queueEvent.Set();
}

bool EventLog::PopRecord(trelString& record)
{
    trelCriticalSectionToken lock(&m_queueLock);
    if (m_queue.empty()) {
        m_queueEvent.Reset();
        return false;
    }
    record = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

size_t EventLog::GetQueueSize()
{
    trelCriticalSectionToken lock(&m_queueLock);
    return m_queue.size();
}

size_t EventLog::GetOpenRequestCount()
{
    trelCriticalSectionToken lock(&m_timingLock);
    return m_openRequests.size();
}

void EventLog::LogRequestStart(const trelRequestHeader* key)
{
    if (!IsEnabled() || !key)
        return;
    trel_LogMessage(TREL_LOG_DETAIL2, u"Start: Log Request -- Username: %s Project: %s Request: %i", key->GetUser(),
                    key->GetProject(), key->GetRequestCode());
    UpdateActiveIdle();
    const int64_t start = ClockMs();
    trelCriticalSectionToken lock(&m_timingLock);
    m_openRequests[key] = start;
}

void EventLog::AbandonRequest(const trelRequestHeader* key)
{
    trelCriticalSectionToken lock(&m_timingLock);
    m_openRequests.erase(key);
    m_details.erase(key);
}

void EventLog::LogRequestFinish(const trelRequestHeader* key)
{
    if (!key)
        return;
    if (!IsEnabled()) {
        AbandonRequest(key); // switched off while it ran
        return;
    }
    trel_LogMessage(TREL_LOG_DETAIL2, u"Finish:  Log Request -- Username: %s Project: %s Request: %i", key->GetUser(),
                    key->GetProject(), key->GetRequestCode());
    size_t open;
    bool found = false;
    double seconds = 0;
    trelString detail;
    {
        // Only the request's entries are taken under the lock; the record
        // is made outside it, so that requests finishing together do not
        // wait on each other's formatting.
        trelCriticalSectionToken lock(&m_timingLock);
        auto it = m_openRequests.find(key);
        if (it != m_openRequests.end()) {
            found = true;
            seconds = static_cast<double>(ClockMs() - it->second) * 0.001;
            m_openRequests.erase(it);
            auto d = m_details.find(key);
            if (d != m_details.end()) {
                detail = std::move(d->second);
                m_details.erase(d);
            }
        }
        open = m_openRequests.size();
    }
    if (found)
        QueueRecord(trel_Format(u"%s \"%s\" \"%s\" %d %d %d %5.3f [%s]\n", kTagRequest,
                                m_crypt.Encrypt(key->GetUser(), kScrambleMethod),
                                m_crypt.Encrypt(key->GetProject(), kScrambleMethod), key->GetClientType(),
                                key->GetClientBuild(), key->GetRequestCode(), seconds, detail));
    trel_LogMessage(TREL_LOG_DETAIL2, u"Finish: Log Request -- Queue Size: %i", static_cast<int>(open));
}

void EventLog::SetDetail(const trelRequestHeader* key, trelString detail)
{
    if (!IsEnabled() || !key)
        return;
    trelCriticalSectionToken lock(&m_timingLock);
    m_details[key] = std::move(detail);
}

void EventLog::SetCheckInDetail(const trelRequestHeader* key, const trelCheckInInfo& checkIn)
{
    if (!IsEnabled())
        return;
    int32_t size = -1;
    if (m_sources.revisionFileSize)
        size = m_sources.revisionFileSize(checkIn.m_strProject, checkIn.m_strDoc);
    else
        size = LatestRevisionFileSize(checkIn.m_strProject, checkIn.m_strDoc);
    SetDetail(key, trel_Format(u"\"%s\" %d", Extension(checkIn.m_strDoc), size));
}

void EventLog::SetOwnershipDetail(const trelRequestHeader* key, trelStringView document)
{
    SetDetail(key, trel_Format(u"\"%s\"", Extension(document)));
}

void EventLog::SetArrayOwnershipDetail(const trelRequestHeader* key, const trelStringArray& documents)
{
    SetDetail(key, trel_Format(u"%d", static_cast<int>(documents.size())));
}

void EventLog::SetBumpRevisionDetail(const trelRequestHeader* key, trelStringView document)
{
    SetDetail(key, trel_Format(u"\"%s\"", Extension(document)));
}

void EventLog::SetDeleteDocumentDetail(const trelRequestHeader* key, trelStringView document)
{
    SetDetail(key, trel_Format(u"\"%s\"", Extension(document)));
}

void EventLog::SetGetDocumentInfoDetail(const trelRequestHeader* key, trelStringView document, int)
{
    SetDetail(key, trel_Format(u"\"%s\"", Extension(document)));
}

void EventLog::SetDocumentInfoDetail(const trelRequestHeader* key, trelStringView document)
{
    SetDetail(key, trel_Format(u"\"%s\"", Extension(document)));
}

void EventLog::SetMoveDocumentDetail(const trelRequestHeader* key, trelStringView document)
{
    SetDetail(key, trel_Format(u"\"%s\"", Extension(document)));
}

void EventLog::SetArrayMoveDetail(const trelRequestHeader* key, int count)
{
    SetDetail(key, trel_Format(u"%d", count));
}

void EventLog::SetDeleteRevDetail(const trelRequestHeader* key, trelStringView document)
{
    SetDetail(key, trel_Format(u"\"%s\"", Extension(document)));
}

void EventLog::SetRollbackDetail(const trelRequestHeader* key, trelStringView document)
{
    SetDetail(key, trel_Format(u"\"%s\"", Extension(document)));
}

void EventLog::SetReportDetail(const trelRequestHeader* key, const trelReportItem* root)
{
    if (!IsEnabled())
        return;
    ReportCounts counts;
    if (root)
        CountReportItems(root, 0, counts);
    SetDetail(key, trel_Format(u"%d %d %d %d %d %d %d", root ? root->GetType() : 0, counts.documents, counts.projects,
                               counts.parts, counts.assemblies, counts.drawings, counts.depth));
}

void EventLog::LogDocumentOpen(int64_t start, int64_t end, trelStringView user, trelStringView document,
                               int32_t fileSize)
{
    if (!IsEnabled())
        return;
    trel_LogMessage(TREL_LOG_DETAIL2, u"Start: Log Document Open -- Username: %s", user);
    trel_LogMessage(TREL_LOG_DETAIL2, u"Active: Log Document Open -- Username: %s", user);
    UpdateActiveIdle();
    // The download counts as an open request while it is recorded.
    const char marker = 0;
    {
        trelCriticalSectionToken lock(&m_timingLock);
        m_openRequests[&marker] = start;
    }
    QueueRecord(trel_Format(u"%s \"%s\" \"%s\" %d %5.3f\n", kTagDocOpen, m_crypt.Encrypt(user, kScrambleMethod),
                            Extension(document), fileSize, static_cast<double>(end - start) * 0.001));
    size_t open;
    {
        trelCriticalSectionToken lock(&m_timingLock);
        open = m_openRequests.size();
        m_openRequests.erase(&marker);
    }
    trel_LogMessage(TREL_LOG_DETAIL2, u"Finish: Log Document Open -- Queue Size: %i", static_cast<int>(open));
}

void EventLog::LogNetSend(int64_t start, int64_t end, int32_t payloadBytes, int32_t compressedBytes)
{
    if (!IsEnabled())
        return;
    QueueRecord(trel_Format(u"%s %d %d %5.3f\n", kTagNetSend, payloadBytes, compressedBytes,
                            static_cast<double>(end - start) * 0.001));
}

void EventLog::LogNetReceive(int64_t start, int64_t end, int32_t compressedBytes, int32_t expandedBytes)
{
    if (!IsEnabled())
        return;
    QueueRecord(trel_Format(u"%s %d %d %5.3f\n", kTagNetReceive, compressedBytes, expandedBytes,
                            static_cast<double>(end - start) * 0.001));
}

void EventLog::LogXmlRead(int64_t start, int64_t end, int32_t first, int32_t second)
{
    if (!IsEnabled())
        return;
    QueueRecord(trel_Format(u"%s %d %d %5.3f\n", kTagXmlRead, second, first, static_cast<double>(end - start) * 0.001));
}

void EventLog::LogXmlWrite(int64_t start, int64_t end, int32_t first, int32_t second)
{
    if (!IsEnabled())
        return;
    QueueRecord(
        trel_Format(u"%s %d %d %5.3f\n", kTagXmlWrite, second, first, static_cast<double>(end - start) * 0.001));
}

namespace {

trelString OneLine(trelString line)
{
    trelString out;
    out.reserve(line.size() + 1);
    for (char16_t c : line)
        if (c != u'\r' && c != u'\n')
            out += c;
    out += u'\n';
    return out;
}

} // namespace

void EventLog::LogException(int sequence, trelStringView summary)
{
    if (!IsEnabled())
        return;
    QueueRecord(OneLine(trel_Format(u"%s %d \"%s\";", kTagException, sequence, summary)));
}

void EventLog::LogStackFrame(int sequence, trelStringView frame)
{
    if (!IsEnabled())
        return;
    QueueRecord(OneLine(trel_Format(u"%s %d \"%s\";", kTagStack, sequence, frame)));
}

int EventLog::GetEmailEnabled()
{
    m_nEmailEnabled = static_cast<int>(trel_GetRegDWORD(HKEY_LOCAL_MACHINE, trel_GetEventLogRegKey(), kRegEmailEnabled,
                                                        static_cast<uint32_t>(m_nEmailEnabled.load())));
    return m_nEmailEnabled;
}

bool EventLog::SetEmailEnabled(int flag)
{
    if (!WriteRegDWORD(kRegEmailEnabled, static_cast<uint32_t>(flag)))
        return false;
    if (flag == 0 && IsEnabled()) {
        Stop();
        m_nLogEnabled = 0;
    }
    m_nEmailEnabled = flag;
    return true;
}

void EventLog::SwitchOnForTests()
{
    trelPlainLock guard(m_startLock);
    if (!m_nStarted)
        m_nLogEnabled = 1;
}

bool EventLog::ConsumeSendState()
{
    if (m_nSendState == 0 || m_nEmailEnabled == 0)
        return false;
    m_nSendState = 0;
    WriteRegDWORD(kRegSendState, 0);
    return m_sources.emailLogHasData ? m_sources.emailLogHasData() : trel_GetPerformanceEmailLog()->GetLength() > 0;
}

EventLog& trel_GetEventLog()
{
    // Built once, also against concurrent first calls, and never destroyed
    // (not even at the process's end): a saver that a stop left running may
    // still use it.
    static EventLog* const log = new EventLog;
    return *log;
}
