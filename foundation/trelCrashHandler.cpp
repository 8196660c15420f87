/*
 * Turns hardware faults on a thread into trelSEHException and writes the report a catcher asks
 * for. trel_InstallCrashHandler registers trel_TranslateStructuredException and OnStackOverflow
 * with the fault trap, publishes the paths and UTC offset that the overflow report needs, and then
 * enables the trap. A caught exception's WriteCrashLog sends each line through a ReportWriter to
 * "crash.log" and the server log, and passes ';'-joined summaries to the usage hook: one for the
 * exception, then one per stack frame. A stack overflow instead writes a fixed four-line report
 * from the fault handler, using only preallocated targets, fixed buffers and hand-made time
 * formatting.
 */
#include "foundation/trelCrashHandler.h"

#include "foundation/trelLog.h"
#include "foundation/trelVaultRoot.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelProcessInfo.h"
#include "platform/trelTextConvert.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace {

bool NeverDisabled()
{
    return false;
}
void NoUsage(trelCrashEntryKind, uint32_t, trelStringView) {}

// A null hook is replaced by these defaults, so the atomics always hold a callable function and
// every caller invokes them without checking.
std::atomic<trelCrashDisabledHook> g_disabledHook{&NeverDisabled};
std::atomic<trelCrashUsageHook> g_usageHook{&NoUsage};
// The next sequence number to hand out. It starts at 0 and changes only through the
// compare-and-swap in TakeSequenceNumber or a store in SetNextSequenceNumber.
std::atomic<uint32_t> g_nextSequence{0};

// The text the system gives for error 487, written where an address has no
// source line (no line information is kept at run time).
constexpr char16_t kInvalidAddressText[] = u"Attempt to access invalid address.";
constexpr int kInvalidAddressCode = 487;

struct ExceptionName {
    uint32_t code;
    const char16_t* name;
};
// GetExceptionName searches this table linearly; ExceptionText prints a code missing from it as
// "Unknown exception (0x...)".
constexpr ExceptionName kExceptionNames[] = {
    {0xC0000005, u"EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, u"EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, u"EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, u"EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, u"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, u"EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, u"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, u"EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, u"EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, u"EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, u"EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, u"EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, u"EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, u"EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, u"EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, u"EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, u"EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, u"EXCEPTION_STACK_OVERFLOW"},
    {0x80000001, u"EXCEPTION_GUARD_PAGE"},
    {0x80000002, u"EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, u"EXCEPTION_BREAKPOINT"},
    {0x80000004, u"EXCEPTION_SINGLE_STEP"},
};

// Formats seconds since the epoch as local time. When localtime_r fails, the buffer stays empty
// and the result is an empty string.
trelString LocalTimeText(int64_t seconds, const char* format)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    char text[64] = "";
    if (::localtime_r(&t, &local))
        ::strftime(text, sizeof text, format, &local);
    return trel_AnsiToUtf16(text);
}

// "crash.log" lives in the vault root; before the root is known, beside the
// server log (which lives there too).
trelString CrashLogPath()
{
    const trelString root = trel_GetVaultRoot();
    if (!root.empty())
        return root + u"crash.log";
    const trelString logPath = trel_GetServerLog().GetPath();
    // Only a backslash counts as a separator. A log at "x\server.log" gives "x\crash.log", while a
    // log path with no backslash gives an empty path, and then no "crash.log" is opened.
    const size_t slash = logPath.rfind(u'\\');
    if (slash == trelString::npos)
        return trelString();
    return logPath.substr(0, slash + 1) + u"crash.log";
}

// One report: every line goes to "crash.log" (when it could be opened) and
// to the server log.
class ReportWriter {
public:
    // Append mode makes successive reports accumulate in one file. Open returns 0 on success; any
    // failure, such as a directory with that name, leaves the report in the server log only.
    ReportWriter()
    {
        const trelString path = CrashLogPath();
        if (!path.empty())
            m_bOpen = m_file.Open(path, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeAppend) == 0;
    }

    void Line(trelStringView text)
    {
        // The crash log is a second copy: the line goes to the server log too.
        if (m_bOpen)
            (void)m_file.Write(trelLog::TextModeBytes(trelString(text) + u"\r\n"));
        trel_GetServerLog().WriteLine(TREL_LOG_ERRORA, text);
    }

    // A line that is also part of a usage-log summary.
    void Line(trelStringView text, trelString& summary)
    {
        Line(text);
        // Each line is followed by ';', so lines "A" and "B" give the summary "A;B;".
        summary += text;
        summary += u';';
    }

private:
    trelFile m_file;
    bool m_bOpen = false;
};

// Lists every loaded module, then writes one block per captured frame. Each frame's lines collect
// in their own summary, which goes to the usage hook as one Stack entry with the report's sequence
// number.
void WriteStackWalk(ReportWriter& out, const trelFaultInfo& info, uint32_t sequence)
{
    for (const trelModuleInfo& m : trel_ListLoadedModules())
        out.Line(trel_Format(u"%08lXh %6lu %-15.15s %s", m.base, m.size, m.name, m.path));

    out.Line(u"--# FV EIP----- RetAddr- FramePtr StackPtr Symbol");
    const trelCrashUsageHook usage = g_usageHook.load(std::memory_order_acquire);
    for (int i = 0; i < info.frameCount; ++i) {
        const uintptr_t pc = info.frames[i];
        // A frame's return address is the next frame's pc; the last frame has none and shows 0.
        const uintptr_t ret = i + 1 < info.frameCount ? info.frames[i + 1] : 0;
        // Arguments, frame pointer and stack pointer are known only for the faulting frame, so
        // every later frame prints zeros for them.
        const bool first = i == 0;
        trelString summary;
        out.Line(trel_Format(u"STACK [%3d] %08X (%08X, %08X, %08X, %08X)", i, pc, first ? info.args[0] : 0,
                             first ? info.args[1] : 0, first ? info.args[2] : 0, first ? info.args[3] : 0),
                 summary);
        out.Line(
            trel_Format(u"%c%c %08lx %08lx %08lx %08lx ", '.', '.', pc, ret, first ? info.fp : 0, first ? info.sp : 0),
            summary);
        if (pc == 0) {
            out.Line(u"(-nosymbols- PC == 0)", summary);
        } else {
            // A return address may be just past its call's function.
            trelSymbolInfo symbol;
            const bool known = trel_LookupSymbol(first ? pc : pc - 1, symbol);
            if (known && symbol.hasSymbol) {
                out.Line(trel_Format(u"%S %+ld bytes", symbol.symbol, static_cast<int64_t>(pc - symbol.symbolAddress)),
                         summary);
                out.Line(trel_Format(u"    Sig:  %S", symbol.name), summary);
                out.Line(trel_Format(u"    Decl: %S", symbol.declaration), summary);
            }
            if (known) {
                out.Line(trel_Format(u"    Mod:  %S[%S], base: %08lxh", symbol.moduleName, symbol.modulePath,
                                     symbol.moduleBase),
                         summary);
                out.Line(trel_Format(u"    Sym:  type: %s, file: %S", symbol.hasSymbol ? u"-exported-" : u"-nosymbols-",
                                     symbol.modulePath),
                         summary);
            } else {
                // When the lookup can't place an address, the frame gets the fixed invalid-address
                // text instead of the module lines.
                out.Line(trel_Format(u"SymGetModuleInfo): %s (%d)", kInvalidAddressText, kInvalidAddressCode), summary);
            }
        }
        usage(trelCrashEntryKind::Stack, sequence, summary);
    }
}

void WriteSystemPart(ReportWriter& out)
{
    // Three blank lines set the system part apart. WriteSystemPart never gets a summary, so none
    // of its lines reach the usage hook.
    out.Line(u"");
    out.Line(u"");
    out.Line(u"");
    out.Line(u"Additional System Information:");
    // The build code is unsigned: printed as such.
    out.Line(trel_Format(u"Trel/Wise Version: %u", trelVersion().GetBuildCode()));
    const std::string program = trel_GetProgramPath();
    if (program.empty()) {
        out.Line(u"File: Unknown Module");
    } else {
        out.Line(trel_Format(u"File: %S", program));
        trelFileInfo file;
        // The program path is native and is converted for the file-system call. If the lookup
        // fails, the time and size lines are left out.
        if (trelFileSystem::GetInfo(trelFileSystem::FromNative(program), file) == 0) {
            out.Line(trel_Format(u"Modified Time: %s", LocalTimeText(file.modifiedTime, "%x %X")));
            out.Line(trel_Format(u"Size: %u bytes.", file.size));
        }
    }
    trelOsVersion os;
    if (trel_GetOsVersion(os))
        out.Line(
            trel_Format(u"OS: Major: %d   Minor: %d  Build: %d  SP: %S", os.major, os.minor, os.build, os.version));
    else
        out.Line(u"Operating System Information unavailable.");
}

// ---- Stack overflow: async-signal-safe report ----------------------------

// Where the overflow report goes, published by trel_InstallCrashHandler so
// that the signal handler needs no allocation, lock or conversion.
struct OverflowTargets {
    std::string serverLog; // native paths
    std::string crashLog;
    long utcOffset = 0; // seconds east of UTC when published
};
std::atomic<const OverflowTargets*> g_overflowTargets{nullptr};

// Builds and publishes a new OverflowTargets only when the log path, the crash path or the UTC
// offset differs from what was last published. The mutex serialises concurrent installs and
// refreshes; the signal handler reads only the atomic pointer.
void PublishOverflowTargets()
{
    static std::mutex lock;
    // Kept for the whole process: a handler may be reading an older one.
    static auto* all = new std::vector<std::unique_ptr<OverflowTargets>>();
    // The paths as last published: an install or a refresh does not resolve
    // them on disk again while they hold.
    static trelString publishedLog, publishedCrash;
    static long publishedOffset = 0;
    const trelString logPath = trel_GetServerLog().GetPath();
    const trelString crashPath = CrashLogPath();
    const time_t now = ::time(nullptr);
    struct tm local {};
    // The offset is captured here because localtime_r is not async-signal-safe and the overflow
    // handler cannot call it.
    const long utcOffset = ::localtime_r(&now, &local) ? local.tm_gmtoff : 0;

    std::lock_guard<std::mutex> guard(lock);
    if (g_overflowTargets.load(std::memory_order_acquire) && logPath == publishedLog && crashPath == publishedCrash &&
        utcOffset == publishedOffset)
        return;
    auto targets = std::make_unique<OverflowTargets>();
    if (!logPath.empty())
        targets->serverLog = trelFileSystem::ToNative(logPath);
    if (!crashPath.empty())
        targets->crashLog = trelFileSystem::ToNative(crashPath);
    targets->utcOffset = utcOffset;
    publishedLog = logPath;
    publishedCrash = crashPath;
    publishedOffset = utcOffset;
    const OverflowTargets* current = g_overflowTargets.load(std::memory_order_acquire);
    if (current && current->serverLog == targets->serverLog && current->crashLog == targets->crashLog &&
        current->utcOffset == targets->utcOffset)
        return;
    // The store uses release order, so a handler that acquires the pointer sees fully built
    // strings. Moving the unique_ptr into all keeps the object alive for the whole process.
    g_overflowTargets.store(targets.get(), std::memory_order_release);
    all->push_back(std::move(targets));
}

// A fixed buffer that signal-safe code appends to.
struct SafeText {
    // Every Add, Digits and Hex call silently drops text beyond these 512 bytes.
    char data[512];
    size_t size = 0;

    void Add(const char* text)
    {
        while (*text && size < sizeof data)
            data[size++] = *text++;
    }
    void Add(const char* text, size_t n)
    {
        for (size_t i = 0; i < n && size < sizeof data; ++i)
            data[size++] = text[i];
    }
    // Collects decimal digits least significant first, pads them with zeros to width, then writes
    // them in reverse. A wider value is not cut: Digits(7, 2) writes "07", while Digits(2024, 2)
    // writes "2024".
    void Digits(unsigned long long value, int width)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        for (; n < width; ++n)
            digits[n] = '0';
        while (n > 0 && size < sizeof data)
            data[size++] = digits[--n];
    }
    // Writes lowercase hex with no padding and no prefix.
    void Hex(uintptr_t value)
    {
        char digits[2 * sizeof(uintptr_t)];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value > 0);
        while (n > 0 && size < sizeof data)
            data[size++] = digits[--n];
    }
};

struct CivilTime {
    long long year;
    unsigned month, day, hour, minute, second;
};

// Splits seconds into whole days and time of day, rounding days down for negative input: -1 gives
// day -1 at 23:59:59.
CivilTime ToCivil(long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days since 1970-01-01 to a Gregorian date.
    days += 719468;
    // After the shift by 719468, days count from 0000-03-01, so each leap day falls at the end of
    // its year, and 146097 is the length in days of a 400-year Gregorian era. For 0 seconds: days
    // 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 1, month 1, year 1970.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = doy - (153 * mp + 2) / 5 + 1;
    t.month = mp < 10 ? mp + 3 : mp - 9;
    t.year = static_cast<long long>(yoe) + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = static_cast<unsigned>(rest / 3600);
    t.minute = static_cast<unsigned>(rest / 60 % 60);
    t.second = static_cast<unsigned>(rest % 60);
    return t;
}

// "MM/DD/YY HH:MM:SS" (yearDigits 2) or "MM/DD/YYYY HH:MM:SS" (4).
void AddTime(SafeText& out, const CivilTime& t, int yearDigits)
{
    out.Digits(t.month, 2);
    out.Add("/");
    out.Digits(t.day, 2);
    out.Add("/");
    // The two-digit form takes the year modulo 100 because Digits never truncates.
    out.Digits(static_cast<unsigned long long>(yearDigits == 2 ? t.year % 100 : t.year), yearDigits);
    out.Add(" ");
    out.Digits(t.hour, 2);
    out.Add(":");
    out.Digits(t.minute, 2);
    out.Add(":");
    out.Digits(t.second, 2);
}

// Runs on the overflowing thread from the fault trap, so it uses only the published targets, fixed
// buffers and clock_gettime. If nothing was ever published, it writes nothing.
void OnStackOverflow(const trelFaultInfo& info)
{
    // Consumes a sequence number, as constructing a trelSEHException does, although the short
    // report does not print it.
    trelSEHException::TakeSequenceNumber();
    const OverflowTargets* targets = g_overflowTargets.load(std::memory_order_acquire);
    if (!targets)
        return;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The offset is the one captured at the last publish, so a later change in local offset shows
    // only after trel_RefreshCrashReportTargets runs.
    const CivilTime local = ToCivil(static_cast<long long>(now.tv_sec) + targets->utcOffset);

    SafeText lines[4];
    lines[0].Add("Trel/Wise Crash Log. Generated: ");
    AddTime(lines[0], local, 2);
    lines[1].Add("Exception: EXCEPTION_STACK_OVERFLOW");
    lines[2].Add("Crash Address: ");
    lines[2].Hex(info.pc);
    lines[3].Add("Ending prematurely due to stack overflow.");

    SafeText crash;
    // "crash.log" gets all four lines in a single append. The server log gets each line in its own
    // append, prefixed with a four-digit-year time stamp and a tab.
    for (const SafeText& line : lines) {
        crash.Add(line.data, line.size);
        crash.Add("\r\r\n");
        SafeText logLine;
        AddTime(logLine, local, 4);
        logLine.Add("\t");
        logLine.Add(line.data, line.size);
        logLine.Add("\r\r\n");
        trel_SignalSafeAppend(targets->serverLog.c_str(), logLine.data, logLine.size);
    }
    trel_SignalSafeAppend(targets->crashLog.c_str(), crash.data, crash.size);
}

} // namespace

void trel_SetCrashHandlerDisabledHook(trelCrashDisabledHook hook)
{
    g_disabledHook.store(hook ? hook : &NeverDisabled, std::memory_order_release);
}

void trel_SetCrashUsageHook(trelCrashUsageHook hook)
{
    g_usageHook.store(hook ? hook : &NoUsage, std::memory_order_release);
}

bool trel_InstallCrashHandler()
{
    // The switch is checked on each install, so turning it on stops later installs while threads
    // that already installed keep their trap.
    if (g_disabledHook.load(std::memory_order_acquire)())
        return false;
    // Handlers are set again on every install. Targets are published before the trap is enabled,
    // so an overflow on this thread after enabling finds them.
    trel_SetFaultHandlers(&trel_TranslateStructuredException, &OnStackOverflow);
    PublishOverflowTargets();
    return trel_EnableFaultTrap();
}

bool trel_EnsureCrashHandler()
{
    // Short-circuits: when the thread's trap is already on, nothing is installed or republished,
    // so bringing targets up to date then needs trel_RefreshCrashReportTargets.
    return trel_IsFaultTrapEnabled() || trel_InstallCrashHandler();
}

void trel_RefreshCrashReportTargets()
{
    if (!g_disabledHook.load(std::memory_order_acquire)())
        PublishOverflowTargets();
}

void trel_TranslateStructuredException(const trelFaultInfo& info)
{
    throw trelSEHException(info);
}

trelSEHException::trelSEHException(const trelFaultInfo& info)
    : m_nCode(CodeFromFault(info.signal, info.code, info.stackOverflow)), m_info(info),
      m_nSequence(TakeSequenceNumber())
{
}

uint32_t trelSEHException::TakeSequenceNumber()
{
    // On a lost race, compare_exchange_weak reloads current, so concurrent callers each get a
    // distinct number. At the wrap, 9999998 is returned and the counter moves to 0.
    uint32_t current = g_nextSequence.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = current + 1 >= kSequenceWrap ? 0 : current + 1;
    } while (!g_nextSequence.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return current;
}

void trelSEHException::SetNextSequenceNumber(uint32_t next)
{
    // A value at or past the wrap is stored as 0.
    g_nextSequence.store(next >= kSequenceWrap ? 0 : next, std::memory_order_relaxed);
}

uint32_t trelSEHException::CodeFromFault(int signal, int code, bool stackOverflow)
{
    // Maps a signal and its code onto the exception codes the report names. An unrecognised signal
    // gives 0, which ExceptionText prints as "Unknown exception (0x00000000)".
    switch (signal) {
    case SIGSEGV:
        // A SIGSEGV counts as a stack overflow only when the fault info flags it as one.
        return stackOverflow ? kStackOverflow : kAccessViolation;
    case SIGBUS:
        return code == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return kIntDivideByZero;
        case FPE_INTOVF:
            return kIntOverflow;
        case FPE_FLTDIV:
            return kFltDivideByZero;
        case FPE_FLTOVF:
            return kFltOverflow;
        case FPE_FLTUND:
            return kFltUnderflow;
        case FPE_FLTRES:
            return kFltInexactResult;
        case FPE_FLTSUB:
            return kArrayBoundsExceeded;
        default:
            return kFltInvalidOperation;
        }
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? kPrivInstruction : kIllegalInstruction;
    default:
        return 0;
    }
}

const char16_t* trelSEHException::GetExceptionName(uint32_t code)
{
    for (const ExceptionName& e : kExceptionNames)
        if (e.code == code)
            return e.name;
    return nullptr;
}

trelString trelSEHException::ExceptionText(uint32_t code)
{
    if (const char16_t* name = GetExceptionName(code))
        return name;
    return trel_Format(u"Unknown exception (0x%08X)", code);
}

void trelSEHException::WriteCrashLog(trelStringView location) const
{
    ReportWriter out;
    out.Line(trel_Format(u"Trel/Wise Crash Log. Generated: %s", LocalTimeText(::time(nullptr), "%x %X")));
    out.Line(trel_Format(u"Optional Header Info: %s", location));

    trelString summary;
    out.Line(trel_Format(u"Exception: %s", ExceptionText(m_nCode)), summary);
    out.Line(trel_Format(u"Crash Address: %x", m_info.pc), summary);
    const trelCrashUsageHook usage = g_usageHook.load(std::memory_order_acquire);
    // The header lines stay out of the summary. The exception entry reaches the usage hook before
    // the walk, so it comes before the walk's Stack entries under the same sequence number. A
    // stack overflow skips the walk, and the system part ends every report.
    if (m_nCode == kStackOverflow) {
        out.Line(u"Ending prematurely due to stack overflow.", summary);
        usage(trelCrashEntryKind::Exception, m_nSequence, summary);
    } else {
        // No source lines are kept at run time.
        out.Line(trel_Format(u"%s", kInvalidAddressText), summary);
        usage(trelCrashEntryKind::Exception, m_nSequence, summary);
        WriteStackWalk(out, m_info, m_nSequence);
    }
    WriteSystemPart(out);
}
