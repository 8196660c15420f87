#pragma once
// The server log and the other text logs ("notify.log", the performance
// e-mail log).
//
// Each line is the local time "%m/%d/%Y %H:%M:%S", a TAB, the text and the
// line end, written as 8-bit text (Windows-1252, '?' for a character the code
// page cannot hold) in the text-mode form the log files have always had:
// every LF reaches the file as CR LF, so the line end CR LF is stored as the
// three bytes CR CR LF. A line is written only when its level shares a bit
// with the log's mask; Notify is always in the mask.
#include "foundation/trelLogLevels.h"
#include "platform/trelFileLock.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelPlainMutex.h"

#include <atomic>
#include <cstdint>
#include <string>

class trelError;
class trelMfcArchive;

// The clock of the time stamps: seconds since 1970 (UTC). Tests set their own.
using trelLogClock = int64_t (*)();
// Where a log also shows each line it writes (the bytes as the file gets
// them); the foreground server mirrors its log to the terminal.
using trelLogMirror = void (*)(const std::string& bytes);
// Where a log reports its own failures (the system's event log).
using trelLogEventReporter = void (*)(trelStringView text);

class trelLog {
public:
    // The mask of a log that was never opened.
    static constexpr uint32_t kMaskNotSet = 0xFFFFFFFF;
    // The mask that "not set" stands for when a log is opened.
    static constexpr uint32_t kDefaultMask = TREL_LOG_NORMAL | TREL_LOG_ERRORX | TREL_LOG_ERRORA | TREL_LOG_NOTIFY;

    trelLog();
    trelLog(trelStringView path, uint32_t mask);
    virtual ~trelLog();
    trelLog(const trelLog&) = delete;
    trelLog& operator=(const trelLog&) = delete;

    // Opens (creating when missing, appending) the file once; a second Open
    // is refused and keeps the first path and mask. The mask is set in any
    // case: 0xFFFFFFFF becomes the default mask, anything else keeps its
    // level bits and gains Notify. The log is the file's only writer while
    // it is open (other readers are welcome): a file that another log holds,
    // in this process or another, is not opened (false, error 32).
    bool Open(trelStringView path, uint32_t mask);
    // Why the last Open failed (0 after one that did not).
    trelWinError GetOpenError() const { return m_nOpenError.load(std::memory_order_acquire); }
    // Closes the file and returns the log to its empty state, so that it may
    // be opened again; later writes do nothing and return false.
    void Close();
    bool IsOpen() const { return m_bOpen.load(std::memory_order_acquire); }
    trelString GetPath() const;

    // True when the log is open and the level shares a bit with the mask.
    // Safe from any thread; costs two loads.
    bool IsOn(uint32_t level) const { return IsOpen() && (level & m_nMask.load(std::memory_order_acquire)) != 0; }

    // Each frequency is kept when it is 1 or 2, else stored as 0.
    void SetFrequencies(int alert, int assert, int brk, int trace);
    // Whether the frequency of one of the levels Alert, Assert, Break or
    // Trace applies to a level: 2 to every level, 1 to its own level (and to
    // level 0), 0 never.
    bool FrequencyApplies(uint32_t frequencyLevel, uint32_t level) const;

    uint32_t GetMask() const { return m_nMask.load(std::memory_order_acquire); }
    // The names of the mask's bits, "Normal" first and ", Name" for every
    // further bit; "Not set" before Open.
    void GetMaskText(trelString& text) const;

    // Writes one time-stamped line when the level is in the mask (true even
    // when the write failed: the failure goes to the event log).
    bool WriteLine(uint32_t level, trelStringView text);

    // As WriteLine, formatting only when the line will be written.
    template <typename... Args>
    bool LogMessage(uint32_t level, trelStringView format, const Args&... args)
    {
        if (!IsOn(level))
            return false;
        return WriteLine(level, trel_Format(format, args...));
    }

    // Appends the text as it stands: no time stamp, no line end.
    bool WriteText(trelStringView text);
    // Logs "message (code)" and returns true; a null error logs "Could not
    // write NULL trelError Object." and returns false.
    bool WriteError(const trelError* error, uint32_t level);

    // Empties the file: 0 when that worked, 1 when it failed.
    int Clear();
    // The file's length in bytes; 0 when it cannot be read.
    uint32_t GetLength();
    // Appends the whole file's bytes to a storing archive (raw, no length);
    // false without an archive or when the copy failed.
    bool WriteToFile(trelMfcArchive* archive);

    // The time stamps' clock (nullptr: the system clock).
    void SetClock(trelLogClock clock) { m_pClock.store(clock, std::memory_order_release); }
    // Each written line also goes to the mirror (nullptr: none).
    void SetMirror(trelLogMirror mirror) { m_pMirror.store(mirror, std::memory_order_release); }

    // Where every log reports its failures; nullptr restores the default,
    // the system's event log (trel_ReportEventLogError).
    static void SetEventReporter(trelLogEventReporter reporter);
    // The text "Exception: <message>. Original message: <original>" given to
    // the event log; the message is cut to 255 characters.
    static trelString EventText(trelStringView message, trelStringView original);

    // The bytes of one line as the file holds them.
    static std::string FormatLineBytes(int64_t time, trelStringView text);
    // Text as the log files hold it: 8-bit, '?' for what the code page
    // cannot hold, every LF stored as CR LF.
    static std::string TextModeBytes(trelStringView text);

private:
    void ReportFailure(trelWinError error, trelStringView original) const;

    mutable trelPlainMutex m_lock;
    trelString m_strPath TREL_GUARDED_BY(m_lock);
    trelFile m_file TREL_GUARDED_BY(m_lock);
    trelFileLock m_writerLock TREL_GUARDED_BY(m_lock); // held while open: no second writer
    std::atomic<bool> m_bOpen{false};
    std::atomic<trelWinError> m_nOpenError{0};
    std::atomic<uint32_t> m_nMask{kMaskNotSet};
    int m_nAlertFrequency TREL_GUARDED_BY(m_lock) = 0;
    int m_nAssertFrequency TREL_GUARDED_BY(m_lock) = 0;
    int m_nBreakFrequency TREL_GUARDED_BY(m_lock) = 0;
    int m_nTraceFrequency TREL_GUARDED_BY(m_lock) = 0;
    std::atomic<trelLogClock> m_pClock{nullptr};
    std::atomic<trelLogMirror> m_pMirror{nullptr};
};

// The process-wide server log. It lives for the whole process: the server
// opens it at start-up and closes it at shutdown, after which every write
// returns false.
trelLog& trel_GetServerLog();

// True when the server log is open and its mask shares a bit with the level.
// Cheap: callers test it before building costly text.
bool trel_LogIsOn(uint32_t level);
// Writes one time-stamped line to the server log (level test included).
bool trel_LogWriteLine(uint32_t level, const trelString& text);

// Writes one line to the server log when its level is in the mask; formats
// only then. Returns false when nothing was written.
template <typename... Args>
bool trel_LogMessage(uint32_t level, trelStringView format, const Args&... args)
{
    if (!trel_LogIsOn(level))
        return false;
    return trel_LogWriteLine(level, trel_Format(format, args...));
}
