#pragma once
// Hardware faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) on threads that asked for
// it are caught on an alternate stack and handed to a process-wide handler,
// which may throw a C++ exception: the whole program is built with
// -fnon-call-exceptions, so the exception unwinds from the faulting
// instruction through the thread's frames to its catcher.
//
// A thread that did not enable the trap, or a fault inside the trap itself,
// goes to the action that was in place before (the default: the process
// ends). A stack overflow cannot be recovered from: its handler may write a
// short report with async-signal-safe calls, then the process ends.
#include <cstddef>
#include <cstdint>

struct trelFaultInfo {
    static constexpr int kMaxFrames = 64;

    int signal = 0;
    int code = 0;               // si_code
    uintptr_t faultAddress = 0; // the address the fault concerns (si_addr)
    uintptr_t pc = 0;           // the faulting instruction
    uintptr_t sp = 0;
    uintptr_t fp = 0;
    uintptr_t args[4] = {0, 0, 0, 0}; // the first argument registers at the fault
    bool stackOverflow = false;
    // The faulting thread's frames, innermost (the faulting instruction)
    // first; the other entries are return addresses.
    uintptr_t frames[kMaxFrames] = {};
    int frameCount = 0;
};

// Called on the faulting thread, on the alternate stack. The fault handler
// is expected to throw; the overflow handler must use async-signal-safe
// calls only and returns to let the process end.
using trelFaultHandler = void (*)(const trelFaultInfo& info);

// Sets the process-wide handlers (once; later calls change them) and the
// signal actions.
void trel_SetFaultHandlers(trelFaultHandler onFault, trelFaultHandler onStackOverflow);

// Enables the trap on the calling thread for the rest of its life: gives it
// an alternate signal stack when it has none large enough and notes its stack
// bounds. Returns false when the handlers are not set.
bool trel_EnableFaultTrap();
bool trel_IsFaultTrapEnabled();

// Appends bytes to a file with async-signal-safe calls only (open, write,
// close); creates the file when missing. False when it could not be written.
bool trel_SignalSafeAppend(const char* nativePath, const char* data, size_t size);
