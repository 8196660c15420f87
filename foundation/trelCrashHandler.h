#pragma once
// Crash reports. A thread that serves clients calls trel_InstallCrashHandler
// at its start; from then on a hardware fault on it (invalid memory access,
// integer division by zero, illegal instruction, bus error) is thrown as a
// trelSEHException from the faulting instruction, so that the thread's scoped
// guards run and its catcher can write the report and go on:
//
//     trel_InstallCrashHandler();
//     try { ... } catch (trelSEHException& e) { e.WriteCrashLog(u"where"); }
//
// The report goes to "crash.log" in the vault root (beside the server log
// while no root is set) and,
// line by line, to the server log at ErrorA. A stack overflow cannot be
// recovered from: a short report is written and the process ends.
#include "platform/trelFaultTrap.h"
#include "platform/trelString.h"

#include <cstdint>

// What the usage log is told about a crash: one exception entry per report
// and one stack entry per frame, each with the report's sequence number.
enum class trelCrashEntryKind { Exception, Stack };
using trelCrashUsageHook = void (*)(trelCrashEntryKind kind, uint32_t sequence, trelStringView summary);
// Whether the switch "Disable Crash Handler" is set.
using trelCrashDisabledHook = bool (*)();

// Set by the server core; the defaults: the handler is enabled, the usage
// log is not told. nullptr restores the default.
void trel_SetCrashHandlerDisabledHook(trelCrashDisabledHook hook);
void trel_SetCrashUsageHook(trelCrashUsageHook hook);

// Unless the switch "Disable Crash Handler" is set, turns faults on the
// calling thread into trelSEHException for the rest of its life and returns
// true; otherwise returns false and changes nothing.
bool trel_InstallCrashHandler();

// For a thread that serves one request after another: installs the handler
// unless the calling thread has it already (it keeps it for the rest of its
// life once installed), so that a request after the first costs one look at
// a flag of the thread. True when the thread has the handler.
bool trel_EnsureCrashHandler();

// Brings what the stack-overflow report uses (the server log's and
// "crash.log"'s paths, the local time's offset from UTC) up to date, as an
// install does: for a process whose threads installed the handler long ago.
// Does nothing while the switch "Disable Crash Handler" is set.
void trel_RefreshCrashReportTargets();

// The fault handler: throws a trelSEHException for the fault.
[[noreturn]] void trel_TranslateStructuredException(const trelFaultInfo& info);

class trelSEHException {
public:
    // The system exception codes the report names.
    static constexpr uint32_t kAccessViolation = 0xC0000005;
    static constexpr uint32_t kInPageError = 0xC0000006;
    static constexpr uint32_t kIllegalInstruction = 0xC000001D;
    static constexpr uint32_t kArrayBoundsExceeded = 0xC000008C;
    static constexpr uint32_t kFltDivideByZero = 0xC000008E;
    static constexpr uint32_t kFltInexactResult = 0xC000008F;
    static constexpr uint32_t kFltInvalidOperation = 0xC0000090;
    static constexpr uint32_t kFltOverflow = 0xC0000091;
    static constexpr uint32_t kFltUnderflow = 0xC0000093;
    static constexpr uint32_t kIntDivideByZero = 0xC0000094;
    static constexpr uint32_t kIntOverflow = 0xC0000095;
    static constexpr uint32_t kPrivInstruction = 0xC0000096;
    static constexpr uint32_t kStackOverflow = 0xC00000FD;
    static constexpr uint32_t kDatatypeMisalignment = 0x80000002;
    // Sequence numbers run from 0 to 9,999,998, then start again.
    static constexpr uint32_t kSequenceWrap = 9999999;

    // Takes the next sequence number.
    explicit trelSEHException(const trelFaultInfo& info);

    uint32_t GetCode() const { return m_nCode; }
    uint32_t GetSequenceNumber() const { return m_nSequence; }
    const trelFaultInfo& GetFaultInfo() const { return m_info; }

    // Writes the report; the location names where the exception was caught
    // (for a request: its code, project and user).
    void WriteCrashLog(trelStringView location) const;

    // The code of a fault, as the report names it.
    static uint32_t CodeFromFault(int signal, int code, bool stackOverflow);
    // "EXCEPTION_..." for a known code, else nullptr.
    static const char16_t* GetExceptionName(uint32_t code);
    // The "Exception: " line's text for any code.
    static trelString ExceptionText(uint32_t code);

    // The process-wide counter: takes the current number and advances it.
    static uint32_t TakeSequenceNumber();
    static void SetNextSequenceNumber(uint32_t next);

private:
    uint32_t m_nCode;
    trelFaultInfo m_info;
    uint32_t m_nSequence;
};
