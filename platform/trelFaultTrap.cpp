#include "platform/trelFaultTrap.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAltStackSize = 256 * 1024;
// How far below its lowest usable address a fault still counts as the
// stack's overflow (the guard area, or the gap below the main stack).
constexpr uintptr_t kOverflowSlack = 1024 * 1024;

std::atomic<trelFaultHandler> g_onFault{nullptr};
std::atomic<trelFaultHandler> g_onOverflow{nullptr};
std::once_flag g_installOnce;
struct sigaction g_previous[NSIG];

// Per-thread state. Trivially constructible, so that the signal handler can
// read it without running any initialisation.
struct ThreadTrap {
    bool enabled;
    bool inHandler;
    uintptr_t stackLow; // lowest usable address of the thread's stack
    uintptr_t stackHigh;
    uintptr_t guardSize;
    void* altStack; // our mapping, or null when the thread had one
    size_t altMapped;
    stack_t previousAlt;
};
thread_local ThreadTrap t_trap;

// Gives back the alternate stack of a thread that ends.
struct AltStackRelease {
    bool armed = false;
    ~AltStackRelease()
    {
        if (!t_trap.altStack)
            return;
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 &&
            current.ss_sp == static_cast<char*>(t_trap.altStack) + getpagesize()) {
            if (t_trap.previousAlt.ss_flags & SS_DISABLE) {
                stack_t off{};
                off.ss_flags = SS_DISABLE;
                ::sigaltstack(&off, nullptr);
            } else {
                stack_t prev = t_trap.previousAlt;
                prev.ss_flags = 0;
                ::sigaltstack(&prev, nullptr);
            }
        }
        ::munmap(t_trap.altStack, t_trap.altMapped);
        t_trap.altStack = nullptr;
        t_trap.enabled = false;
    }
};
thread_local AltStackRelease t_release;

void PassOn(int sig, siginfo_t* info, void* context)
{
    const struct sigaction& prev = g_previous[sig];
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction) {
            prev.sa_sigaction(sig, info, context);
            return;
        }
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(sig);
        return;
    }
    // The default action: returning re-runs the faulting instruction, which
    // now ends the process.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
}

void FillContext(trelFaultInfo& fault, const void* context)
{
#if defined(__x86_64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    const greg_t* r = uc->uc_mcontext.gregs;
    fault.pc = static_cast<uintptr_t>(r[REG_RIP]);
    fault.sp = static_cast<uintptr_t>(r[REG_RSP]);
    fault.fp = static_cast<uintptr_t>(r[REG_RBP]);
    fault.args[0] = static_cast<uintptr_t>(r[REG_RDI]);
    fault.args[1] = static_cast<uintptr_t>(r[REG_RSI]);
    fault.args[2] = static_cast<uintptr_t>(r[REG_RDX]);
    fault.args[3] = static_cast<uintptr_t>(r[REG_RCX]);
#elif defined(__aarch64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    fault.pc = static_cast<uintptr_t>(uc->uc_mcontext.pc);
    fault.sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
    fault.fp = static_cast<uintptr_t>(uc->uc_mcontext.regs[29]);
    for (int i = 0; i < 4; ++i)
        fault.args[i] = static_cast<uintptr_t>(uc->uc_mcontext.regs[i]);
#else
    (void)fault;
    (void)context;
#endif
}

bool IsStackOverflow(const trelFaultInfo& fault)
{
    if (fault.signal != SIGSEGV || t_trap.stackLow == 0)
        return false;
    const uintptr_t low = t_trap.stackLow;
    const uintptr_t page = static_cast<uintptr_t>(getpagesize());
    const uintptr_t slack = t_trap.guardSize + kOverflowSlack;
    const uintptr_t floor = low > slack ? low - slack : 0;
    auto near = [&](uintptr_t a) { return a >= floor && a < low + page; };
    return near(fault.faultAddress) || near(fault.sp);
}

// The frames from the faulting instruction outwards: the walk from here
// passes this handler and the signal frame first.
void CaptureFrames(trelFaultInfo& fault)
{
    void* raw[trelFaultInfo::kMaxFrames + 8];
    const int n = ::backtrace(raw, static_cast<int>(sizeof raw / sizeof raw[0]));
    int first = -1;
    for (int i = 0; i < n; ++i) {
        if (reinterpret_cast<uintptr_t>(raw[i]) == fault.pc) {
            first = i;
            break;
        }
    }
    int count = 0;
    if (first < 0) {
        fault.frames[count++] = fault.pc;
        first = n; // nothing known beyond the faulting instruction
    }
    for (int i = first; i < n && count < trelFaultInfo::kMaxFrames; ++i)
        fault.frames[count++] = reinterpret_cast<uintptr_t>(raw[i]);
    fault.frameCount = count;
}

void OnSignal(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    trelFaultHandler onFault = g_onFault.load(std::memory_order_acquire);
    if (!t_trap.enabled || t_trap.inHandler || !onFault || info->si_code <= 0) {
        // Not ours: a thread without the trap, a fault inside the trap, or a
        // signal sent by a process rather than raised by an instruction.
        PassOn(sig, info, context);
        errno = savedErrno;
        return;
    }
    t_trap.inHandler = true;
    trelFaultInfo fault;
    fault.signal = sig;
    fault.code = info->si_code;
    fault.faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    FillContext(fault, context);
    fault.stackOverflow = IsStackOverflow(fault);

    if (fault.stackOverflow) {
        fault.frames[0] = fault.pc;
        fault.frameCount = 1;
        if (trelFaultHandler onOverflow = g_onOverflow.load(std::memory_order_acquire))
            onOverflow(fault);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        errno = savedErrno;
        return; // the instruction faults again and the process ends
    }

    CaptureFrames(fault);
    // The handler runs with SA_NODEFER, so no signal stays blocked when the
    // exception leaves it.
    t_trap.inHandler = false;
    errno = savedErrno;
    onFault(fault);
    // The handler did not throw: let the previous action have the fault.
    PassOn(sig, info, context);
}

void InstallActions()
{
    // The first walk loads the unwinder; never do that inside the handler.
    void* warm[4];
    ::backtrace(warm, 4);
    for (int sig : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = &OnSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, &g_previous[sig]);
    }
}

bool NoteStackBounds()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return false;
    void* addr = nullptr;
    size_t size = 0;
    size_t guard = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    t_trap.stackLow = reinterpret_cast<uintptr_t>(addr);
    t_trap.stackHigh = t_trap.stackLow + size;
    t_trap.guardSize = guard;
    return true;
}

bool EnsureAltStack()
{
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0)
        return false;
    if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize)
        return true; // the thread has one large enough already
    const size_t page = static_cast<size_t>(getpagesize());
    const size_t mapped = kAltStackSize + page;
    void* mem = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        return false;
    ::mprotect(mem, page, PROT_NONE); // a guard page below the stack
    stack_t alt{};
    alt.ss_sp = static_cast<char*>(mem) + page;
    alt.ss_size = kAltStackSize;
    alt.ss_flags = 0;
    if (::sigaltstack(&alt, nullptr) != 0) {
        ::munmap(mem, mapped);
        return false;
    }
    t_trap.previousAlt = current;
    t_trap.altStack = mem;
    t_trap.altMapped = mapped;
    t_release.armed = true; // the thread gives the stack back when it ends
    return true;
}

} // namespace

void trel_SetFaultHandlers(trelFaultHandler onFault, trelFaultHandler onStackOverflow)
{
    g_onFault.store(onFault, std::memory_order_release);
    g_onOverflow.store(onStackOverflow, std::memory_order_release);
    std::call_once(g_installOnce, &InstallActions);
}

bool trel_EnableFaultTrap()
{
    if (!g_onFault.load(std::memory_order_acquire))
        return false;
    if (t_trap.enabled)
        return true;
    if (!EnsureAltStack())
        return false;
    NoteStackBounds();
    t_trap.enabled = true;
    return true;
}

bool trel_IsFaultTrapEnabled()
{
    return t_trap.enabled;
}

bool trel_SignalSafeAppend(const char* nativePath, const char* data, size_t size)
{
    if (!nativePath || !*nativePath)
        return false;
    const int fd = ::open(nativePath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}
