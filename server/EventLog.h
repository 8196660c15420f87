#pragma once
// The usage and performance log: a UTF-16LE text file in the vault root,
// "TrelwiseServerPerformance.log", that records every request with its
// duration and detail, document downloads, network transfers, crashes and
// the machine the server runs on. User and project names are scrambled.
//
// Everything runs only when the registry values "Log Enabled" and "Email
// Enabled" under "...\Server\Performance Logging" are both set. Record
// lines are queued; the writer thread takes them with PopRecord and writes
// them with WriteLine. Header, period-start and state lines are written at
// once under the file lock.
//
// Locks: the timing lock (open requests, detail texts) may be held while the
// queue lock is taken; the file lock and the active/idle lock are always
// taken alone.
#include "foundation/trelCrypt.h"
#include "platform/trelCriticalSection.h"
#include "platform/trelEvent.h"
#include "platform/trelPlainMutex.h"
#include "platform/trelString.h"
#include "platform/trelSystemInfo.h"
#include "platform/trelThread.h"
#include "server/trelTextFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

class trelCheckInInfo;
class trelReportItem;
class trelRequestHeader;

// The facts of the header lines.
struct trelMachineFacts {
    trelSystemInfo system;
    trelMemoryStatus memory;
    trelString osText;
    trelString computerName;
};

// What the log reads from outside; each one left empty uses the system's.
struct trelEventLogSources {
    std::function<int64_t()> now;                   // seconds since 1970
    std::function<int64_t()> clockMs;               // the process clock, milliseconds
    std::function<void(trelMachineFacts&)> machine; // the header's facts
    // The size of a document's latest revision file, -1 when not available.
    // Unset: the size of the latest revision's file in the vault.
    std::function<int32_t(trelStringView project, trelStringView document)> revisionFileSize;
    // Whether the performance-email log holds a report. Unset: whether the
    // server's performance-email log is not empty.
    std::function<bool()> emailLogHasData;
    // Tests that take the queued records themselves start no writer or
    // monitor thread.
    bool noThreads = false;
    // How long a stop waits for a report being saved (EventLog::Stop).
    std::chrono::milliseconds saverWait = std::chrono::minutes(5);
    // Run by a report's saver before it builds the report (tests hold it
    // there).
    std::function<void()> beforeReport;
};

// The registry key of the settings, below HKEY_LOCAL_MACHINE.
trelString trel_GetEventLogRegKey();
// The machine facts of this machine.
void trel_ReadMachineFacts(trelMachineFacts& facts);

class EventLog {
public:
    // Tags of the file's lines.
    static constexpr const char16_t* kTagRequest = u"<REQ>";
    static constexpr const char16_t* kTagDocOpen = u"<DOC_OPEN>";
    static constexpr const char16_t* kTagNetReceive = u"<NET_RECEIVE>";
    static constexpr const char16_t* kTagNetSend = u"<NET_SEND>";
    static constexpr const char16_t* kTagXmlRead = u"<XML_READ>";
    static constexpr const char16_t* kTagXmlWrite = u"<XML_WRITE>";
    static constexpr const char16_t* kTagException = u"<EXCEPTION>";
    static constexpr const char16_t* kTagStack = u"<STACK>";

    explicit EventLog(trelEventLogSources sources = {});
    // Stops the threads and waits for every one of them, a report's saver
    // too, without a limit: the object goes only once no thread of it runs.
    // (The process's one log is never destroyed, trel_GetEventLog.)
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Once: loads the settings and opens the file (a failure leaves the log
    // off), writes the header into an empty file, marks the run unfinished,
    // writes the "<AT>" counters after an unclean end and the date code when
    // it changed, then starts a logging period.
    void Start();
    // Stops the threads and waits for them, then marks the run finished and
    // writes the "<FT>" and "<F>" lines. A report being saved is waited for
    // up to the saver wait (trelEventLogSources): a saver still running then
    // is logged and left the object, which is not to be destroyed while it
    // runs (the destructor waits for it).
    void Stop();

    // Requests: key is the request's header while it runs.
    void LogRequestStart(const trelRequestHeader* key);
    void LogRequestFinish(const trelRequestHeader* key);
    // A request that ends without its record (the admin port's exceptions):
    // its start and detail are forgotten, so that nothing stays keyed by a
    // header about to be freed, for a later request at that address to find.
    void AbandonRequest(const trelRequestHeader* key);

    // Request details, taken by the request's record when it finishes.
    void SetCheckInDetail(const trelRequestHeader* key, const trelCheckInInfo& checkIn);
    void SetOwnershipDetail(const trelRequestHeader* key, trelStringView document);
    void SetArrayOwnershipDetail(const trelRequestHeader* key, const trelStringArray& documents);
    void SetBumpRevisionDetail(const trelRequestHeader* key, trelStringView document);
    void SetDeleteDocumentDetail(const trelRequestHeader* key, trelStringView document);
    void SetGetDocumentInfoDetail(const trelRequestHeader* key, trelStringView document, int unused);
    // The document of a document-info or document-access-info request.
    void SetDocumentInfoDetail(const trelRequestHeader* key, trelStringView document);
    void SetMoveDocumentDetail(const trelRequestHeader* key, trelStringView document);
    void SetArrayMoveDetail(const trelRequestHeader* key, int count);
    // The document of an archive-revisions request.
    void SetDeleteRevDetail(const trelRequestHeader* key, trelStringView document);
    // The document of a roll-back request.
    void SetRollbackDetail(const trelRequestHeader* key, trelStringView document);
    // The report's root item (null without one).
    void SetReportDetail(const trelRequestHeader* key, const trelReportItem* root);

    // start and end are readings of the process clock.
    void LogDocumentOpen(int64_t start, int64_t end, trelStringView user, trelStringView document, int32_t fileSize);
    void LogNetSend(int64_t start, int64_t end, int32_t payloadBytes, int32_t compressedBytes);
    void LogNetReceive(int64_t start, int64_t end, int32_t compressedBytes, int32_t expandedBytes);
    // Message-store reads and writes, in the line form of the transfers with
    // the two numbers written the other way round (second, then first). The
    // server logs none of them; the file's readers know the lines.
    void LogXmlRead(int64_t start, int64_t end, int32_t first, int32_t second);
    void LogXmlWrite(int64_t start, int64_t end, int32_t first, int32_t second);
    void LogException(int sequence, trelStringView summary);
    void LogStackFrame(int sequence, trelStringView frame);

    // Re-reads "Email Enabled" first.
    int GetEmailEnabled();
    // Writes "Email Enabled" first; false when the registry could not be
    // written, and then nothing changes.
    bool SetEmailEnabled(int flag);
    // True once per waiting report (send state and email enabled set, and the
    // performance-email log holds data); clears the send state.
    bool ConsumeSendState();

    // The oldest queued record; false (and the queue event reset) when none.
    bool PopRecord(trelString& record);
    // Writes one line under the file lock and flushes.
    bool WriteLine(trelStringView text);

    void WriteHeader();
    void WritePeriodStart();
    void UpdateActiveIdle();

    // --- The report side: the writer and monitor threads and the report ---

    // The send check of the monitor: 1, or 0 when the log is off.
    int CheckSendCriteria();
    // The file holds data and the save interval has passed, or the file is
    // above the size limit.
    bool ShouldSend();
    bool IsSaveDue();
    // Collects the lines and starts the saver thread with them: 1, or 0 when
    // the log is off.
    int SaveEventLog();
    // The file's record lines, each with ';' appended, preceded by their
    // total length as "%d".
    void CollectLines(trelStringArray& lines);
    // Builds the report of the collected lines and the vault statistics and
    // writes its block into the performance-email log: 0 on success.
    int WriteEncodedLog(trelStringArray& lines);
    // The next wake time of the monitor: today at hour:minute:00 local time,
    // or that time intervalDays later when it is not after now.
    static int64_t ComputeWakeTime(int64_t now, int hour, int minute, int intervalDays);
    int64_t GetNextWakeTime() const;
    // Set by Stop: the threads end (the writer after draining its queue).
    bool IsStopping() const { return m_bStopping.load(); }
    trelEvent& GetStopEvent() { return m_stopEvent; }
    // The send state (1 from a written report until the client's query).
    int32_t GetSendState() const { return m_nSendState.load(); }

    // State for the threads and the tests.
    bool IsEnabled() const { return m_nLogEnabled.load() != 0; }
    // Tests whose process switched the log off earlier (the administrator's
    // switch): on again, as a new object has it before its start, records
    // queued. A started log is left as it is.
    void SwitchOnForTests();
    bool IsStarted() const { return m_nStarted.load() != 0; }
    trelString GetFilePath() const;
    trelEvent& GetQueueEvent() { return m_queueEvent; }
    trelEvent& GetWriteAllowedEvent() { return m_writeAllowedEvent; }
    int32_t GetActiveSeconds() const;
    int32_t GetIdleSeconds() const;
    int64_t GetPeriodStart() const { return m_nPeriodStart.load(); }
    size_t GetQueueSize();
    size_t GetOpenRequestCount();

private:
    void StartThreads();
    // How a stop waits for the savers of reports.
    enum class SaverWait : uint8_t { kLimited, kUntilEnded };
    void StopThreads(SaverWait saverWait);
    bool Init();
    bool LoadSettings();
    void WriteCounters(const char16_t* tag);
    void QueueRecord(trelString line);
    void SetDetail(const trelRequestHeader* key, trelString detail);
    int64_t Now() const;
    int64_t ClockMs() const;
    bool WriteRegDWORD(const char16_t* name, uint32_t value);

    trelEventLogSources m_sources;
    std::atomic<int> m_nStarted{0};
    int m_nInitialised TREL_GUARDED_BY(m_startLock) = 0;
    bool m_bInitTried TREL_GUARDED_BY(m_startLock) = false;
    int32_t m_nCreationTime = 0;
    trelTextFile m_file TREL_GUARDED_BY(m_fileLock);
    trelCriticalSection m_fileLock;
    trelCriticalSection m_queueLock;
    trelCriticalSection m_timingLock;
    trelPlainMutex m_startLock;
    mutable trelPlainMutex m_activeIdleLock;
    trelString m_strFilePath;
    std::atomic<int64_t> m_nPeriodStart{-1};

    // Settings, with the defaults of a fresh log.
    int32_t m_nIdle TREL_GUARDED_BY(m_activeIdleLock) = 0; // I
    std::atomic<int> m_nLogEnabled{1};
    std::atomic<int> m_nEmailEnabled{0};
    std::atomic<int32_t> m_nSendState{0};
    int32_t m_nLastSaveTime = 0;
    int32_t m_nSaveInterval = 7;
    int32_t m_nSizeLimit = 1000;
    int32_t m_nMonitorHour = 0;
    int32_t m_nMonitorMinute = 0;
    int32_t m_nMonitorInterval = 1;
    int32_t m_nResetAfterSave = 1;
    int32_t m_nFinishedLastTime = 1;
    trelString m_strLastDateCode;
    int32_t m_nActive TREL_GUARDED_BY(m_activeIdleLock) = 0; // T
    int64_t m_nLastElapsed TREL_GUARDED_BY(m_activeIdleLock) = 0;

    std::map<const void*, int64_t> m_openRequests TREL_GUARDED_BY(m_timingLock);
    std::map<const void*, trelString> m_details TREL_GUARDED_BY(m_timingLock);
    trelCrypt m_crypt;
    trelEvent m_queueEvent{true, false};
    trelEvent m_writeAllowedEvent{true, true};
    std::deque<trelString> m_queue TREL_GUARDED_BY(m_queueLock);

    std::atomic<bool> m_bStopping{false};
    trelEvent m_stopEvent{true, false};
    trelPlainMutex m_threadsLock;
    // The monitor and the writer.
    std::vector<trelThreadHandle> m_threads TREL_GUARDED_BY(m_threadsLock);
    // The savers of reports, also one a stop left running.
    std::vector<trelThreadHandle> m_savers TREL_GUARDED_BY(m_threadsLock);
};

// The statistics lines of the report, preceded by their total length as
// "%d": 1, or 0 without an object manager.
int WriteVaultStatistics(trelStringArray& lines);

// The process's one log, created on first use and never destroyed: a
// report's saver that a stop left running finds it whole.
EventLog& trel_GetEventLog();
