/*
 * A log file that lines are appended to under a level mask: Open creates or opens the file for
 * appending and takes m_writerLock on the path, WriteLine returns early unless IsOn(level), stamps
 * the local time and converts the text to ANSI with CRLF line ends, and failures go to a
 * process-wide event reporter. m_lock guards the file, path and frequencies, while the open flag,
 * mask and open error are atomics. trel_GetServerLog gives one shared instance for the whole
 * process.
 */
#include "foundation/trelLog.h"

#include "foundation/trelError.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelEventLogReport.h"
#include "platform/trelMfcArchive.h"
#include "platform/trelTextConvert.h"

#include <ctime>
#include <vector>

namespace {

// Level names in bit order, from Normal (0x1) to Performance Email (0x20000).
constexpr const char16_t* kLevelNames[] = {
    u"Normal",       u"Detail",     u"Detail2", u"Detail3", u"ErrorX", u"ErrorA",
    u"ErrorB",       u"ErrorC",     u"Alert",   u"Assert",  u"Break",  u"Trace",
    u"Timing Start", u"Timing End", u"Timing",  u"Testing", u"Notify", u"Performance Email",
};
// Eighteen bits, one per entry of kLevelNames: 0x3FFFF = 2^18 - 1.
constexpr uint32_t kAllLevels = 0x3FFFF;

// An atomic function pointer so SetEventReporter may swap it while other threads report; null
// restores the default.
std::atomic<trelLogEventReporter> g_eventReporter{&trel_ReportEventLogError};

int64_t SystemClock()
{
    return static_cast<int64_t>(::time(nullptr));
}

// The system's text for the failure, without its line end.
trelString ErrorText(trelWinError error)
{
    trelString text = trel_GetErrorText(error);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.pop_back();
    // An error with no system text still gets a message naming its number.
    if (text.empty())
        text = trel_Format(u"System error %u.", error);
    return text;
}

} // namespace

trelLog::trelLog() = default;

trelLog::trelLog(trelStringView path, uint32_t mask)
{
    Open(path, mask);
}

trelLog::~trelLog()
{
    Close();
}

bool trelLog::Open(trelStringView path, uint32_t mask)
{
    bool opened = false;
    trelWinError error = 0;
    {
        trelPlainLock guard(m_lock);
        // A log that already has a path, even one left by a failed open, refuses a second Open
        // until Close clears it; this case returns without reporting.
        if (!m_strPath.empty())
            return false;
        m_strPath = trelString(path);
        error =
            m_file.Open(path, trelFile::ModeRead | trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeAppend);
        if (error == 0) {
            // No wait: a writer that holds the file elsewhere makes this one
            // give up at once.
            if (m_writerLock.Lock(path, false) != kWinErrorSuccess) {
                m_file.Close();
                error = kWinErrorSharingViolation;
            }
        }
        opened = error == 0;
        m_nOpenError.store(error, std::memory_order_release);
        // An unset mask takes the default; any other mask loses bits above the eighteen levels and
        // always gains TREL_LOG_NOTIFY.
        m_nMask.store(mask == kMaskNotSet ? kDefaultMask : TREL_LOG_NOTIFY | (mask & kAllLevels),
                      std::memory_order_release);
        m_bOpen.store(opened, std::memory_order_release);
    }
    // Reported after the guard is released, so the reporter never runs with m_lock held.
    if (!opened)
        ReportFailure(error, u"Could not open file.");
    return opened;
}

void trelLog::Close()
{
    trelPlainLock guard(m_lock);
    m_bOpen.store(false, std::memory_order_release);
    m_nMask.store(kMaskNotSet, std::memory_order_release);
    m_file.Close();
    m_writerLock.Unlock();
    m_strPath.clear();
}

trelString trelLog::GetPath() const
{
    trelPlainLock guard(m_lock);
    return m_strPath;
}

void trelLog::SetFrequencies(int alert, int assert, int brk, int trace)
{
    // Only 1 and 2 are kept; any other value turns that frequency off.
    auto keep = [](int v) { return v == 1 || v == 2 ? v : 0; };
    trelPlainLock guard(m_lock);
    m_nAlertFrequency = keep(alert);
    m_nAssertFrequency = keep(assert);
    m_nBreakFrequency = keep(brk);
    m_nTraceFrequency = keep(trace);
}

bool trelLog::FrequencyApplies(uint32_t frequencyLevel, uint32_t level) const
{
    int frequency = 0;
    {
        trelPlainLock guard(m_lock);
        switch (frequencyLevel) {
        case TREL_LOG_ALERT:
            frequency = m_nAlertFrequency;
            break;
        case TREL_LOG_ASSERT:
            frequency = m_nAssertFrequency;
            break;
        case TREL_LOG_BREAK:
            frequency = m_nBreakFrequency;
            break;
        case TREL_LOG_TRACE:
            frequency = m_nTraceFrequency;
            break;
        default:
            return false;
        }
    }
    // 2 applies to every level; 1 only to the frequency's own level or to level 0, so with trace
    // frequency 1, FrequencyApplies(TREL_LOG_TRACE, TREL_LOG_ALERT) is false.
    if (frequency == 2)
        return true;
    if (frequency == 1)
        return level == frequencyLevel || level == 0;
    return false;
}

void trelLog::GetMaskText(trelString& text) const
{
    const uint32_t mask = GetMask();
    text.clear();
    if (mask == kMaskNotSet) {
        text = u"Not set";
        return;
    }
    // Normal is written without a leading separator, every later set bit with one, in bit order; a
    // mask of 0x3 gives Normal, Detail.
    if (mask & TREL_LOG_NORMAL)
        text = kLevelNames[0];
    for (int bit = 1; bit < 18; ++bit) {
        if (mask & (uint32_t(1) << bit)) {
            text += u", ";
            text += kLevelNames[bit];
        }
    }
}

std::string trelLog::TextModeBytes(trelStringView text)
{
    const std::string ansi = trel_Utf16ToAnsi(text);
    std::string out;
    out.reserve(ansi.size() + 8);
    for (char c : ansi) {
        // Each '\n' gains a '\r' before it after the ANSI conversion, so a\nb becomes a\r\nb.
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::string trelLog::FormatLineBytes(int64_t time, trelStringView text)
{
    const time_t t = static_cast<time_t>(time);
    struct tm local {};
    char stamp[64] = "";
    // If the time cannot be converted to local time, the line is written without a stamp.
    if (::localtime_r(&t, &local))
        ::strftime(stamp, sizeof stamp, "%m/%d/%Y %H:%M:%S\t", &local);
    std::string bytes = stamp;
    bytes += TextModeBytes(text);
    bytes += TextModeBytes(u"\r\n");
    return bytes;
}

bool trelLog::WriteLine(uint32_t level, trelStringView text)
{
    if (!IsOn(level))
        return false;
    trelWinError error = 0;
    {
        trelPlainLock guard(m_lock);
        if (!m_file.IsOpen())
            return false;
        // A clock installed on the log is used in place of the system time.
        trelLogClock clock = m_pClock.load(std::memory_order_acquire);
        const std::string bytes = FormatLineBytes(clock ? clock() : SystemClock(), text);
        error = m_file.Write(bytes);
        // The mirror gets exactly the bytes written, still under the lock, so mirrored lines keep
        // the file's order.
        if (trelLogMirror mirror = m_pMirror.load(std::memory_order_acquire))
            mirror(bytes);
    }
    if (error)
        ReportFailure(error, text);
    // true even when the write failed; false means the level was off or the file was not open.
    return true;
}

bool trelLog::WriteText(trelStringView text)
{
    // No level check and no time stamp; the text is converted outside the lock.
    const std::string bytes = TextModeBytes(text);
    trelWinError error = 0;
    {
        trelPlainLock guard(m_lock);
        if (!m_file.IsOpen())
            return false;
        error = m_file.Write(bytes);
    }
    if (error)
        ReportFailure(error, text);
    return true;
}

bool trelLog::WriteError(const trelError* error, uint32_t level)
{
    if (!error) {
        WriteLine(level, u"Could not write NULL trelError Object.");
        return false;
    }
    LogMessage(level, u"%s (%d)", error->GetMessage(), error->GetCode());
    return true;
}

int trelLog::Clear()
{
    // Starts as an invalid handle so a closed log reports a failure and returns 1.
    trelWinError error = kWinErrorInvalidHandle;
    {
        trelPlainLock guard(m_lock);
        if (m_file.IsOpen())
            error = m_file.SetSize(0);
    }
    if (error) {
        ReportFailure(error, u"trelLog::DeleteLog() -- Could not set length to zero.");
        return 1;
    }
    return 0;
}

uint32_t trelLog::GetLength()
{
    trelWinError error = kWinErrorInvalidHandle;
    uint64_t size = 0;
    {
        trelPlainLock guard(m_lock);
        if (m_file.IsOpen())
            error = m_file.GetSize(&size);
    }
    if (error) {
        ReportFailure(error, u"trelLog::GetLength() -- Could not get length");
        return 0;
    }
    // Lengths over 4 GiB are clamped to 0xFFFFFFFF rather than truncated.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

bool trelLog::WriteToFile(trelMfcArchive* archive)
{
    if (!archive)
        return false;
    trelWinError error = 0;
    trelString failure;
    {
        trelPlainLock guard(m_lock);
        std::string bytes;
        if (m_strPath.empty())
            error = kWinErrorInvalidHandle;
        else
            error = trelFileSystem::ReadFile(m_strPath, bytes);
        if (!error && !bytes.empty()) {
            try {
                archive->Write(bytes.data(), bytes.size());
            } catch (const trelArchiveException& e) {
                // An archive exception is kept as text and reported below like a read error, after
                // the lock is released.
                failure = trel_AnsiToUtf16(e.what());
            }
        }
    }
    if (error)
        failure = ErrorText(error);
    if (!failure.empty()) {
        g_eventReporter.load(std::memory_order_acquire)(EventText(failure, u"trelLog::WriteToFile()"));
        return false;
    }
    return true;
}

void trelLog::SetEventReporter(trelLogEventReporter reporter)
{
    g_eventReporter.store(reporter ? reporter : &trel_ReportEventLogError, std::memory_order_release);
}

trelString trelLog::EventText(trelStringView message, trelStringView original)
{
    // The system message is cut to its first 255 characters; the original text is not.
    return trel_Format(u"Exception: %s. Original message: %s", message.substr(0, 255), original);
}

void trelLog::ReportFailure(trelWinError error, trelStringView original) const
{
    g_eventReporter.load(std::memory_order_acquire)(EventText(ErrorText(error), original));
}

trelLog& trel_GetServerLog()
{
    // Never freed: threads may log while the process ends.
    static trelLog* log = new trelLog();
    return *log;
}

bool trel_LogIsOn(uint32_t level)
{
    return trel_GetServerLog().IsOn(level);
}

bool trel_LogWriteLine(uint32_t level, const trelString& text)
{
    return trel_GetServerLog().WriteLine(level, text);
}
