/*
 * A background thread samples a progress counter and, once the counter has stayed the same for the
 * allowed time, dumps every thread's stack and exits the process with status 1. DumpAllStacks sets
 * a SIGURG handler, then signals one listed thread at a time. It waits on a shared atomic flag,
 * which that thread's handler sets after printing. The constructor starts the watching thread, and
 * the destructor stops it through a flag guarded by m_lock and a condition variable.
 */
#include "testsupport/trelWatchdog.h"

#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

// The sanitizer runtimes' symbolising stack printer, when linked in.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

// Set by the handler on the signalled thread and cleared by DumpAllStacks before each signal, so a
// true value means the thread asked last has finished printing; atomic because the two threads
// touch it without a lock.
std::atomic<bool> g_printed{false};

// Goes straight to descriptor 2 with write, not through buffered stdio, so its lines keep their
// order relative to backtrace_symbols_fd output, which also writes to descriptor 2.
void WriteText(const char* text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    // Best effort: the stack goes to the standard error or nowhere.
    (void)!::write(2, text, length);
}

// Runs as the SIGURG handler on the signalled thread (the int is the signal number and is unused).
// The weak symbol is null when no sanitizer runtime is linked, so the raw backtrace, capped at 64
// frames, is the fallback.
void PrintOwnStack(int)
{
    if (__sanitizer_print_stack_trace) {
        __sanitizer_print_stack_trace();
    } else {
        void* frames[64];
        const int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, 2);
    }
    // Stored only after the stack is out, so the waiting thread never moves on while this one is
    // still printing.
    g_printed.store(true);
}

} // namespace

trelWatchdog::trelWatchdog(std::function<uint64_t()> progress, std::chrono::milliseconds allowed)
    : m_progress(std::move(progress)), m_allowed(allowed)
{
    // The unwinder is loaded now, not in a signal handler.
    void* frames[4];
    (void)::backtrace(frames, 4);
    // Started last, because Watch reads m_progress and m_allowed as soon as it runs.
    m_thread = std::thread([this] { Watch(); });
}

trelWatchdog::~trelWatchdog()
{
    {
        trelPlainLock guard(m_lock);
        // Set under the lock so the wait predicate in Watch cannot miss it between its check and
        // its sleep.
        m_bStop = true;
    }
    // Wakes the one-second wait early, so join does not wait out the rest of the second.
    m_wake.notify_all();
    m_thread.join();
}

void trelWatchdog::Watch()
{
    uint64_t last = m_progress();
    auto lastChange = std::chrono::steady_clock::now();
    trelPlainLock guard(m_lock);
    // wait_for returns true only when m_bStop is seen, which ends the loop; a timeout returns
    // false and runs one check. The lock is held during each check, so m_progress is called under
    // m_lock.
    while (
        !m_wake.wait_for(guard.Native(), std::chrono::seconds(1), [this]() TREL_REQUIRES(m_lock) { return m_bStop; })) {
        const uint64_t now = m_progress();
        const auto time = std::chrono::steady_clock::now();
        if (now != last) {
            last = now;
            lastChange = time;
            continue;
        }
        // Example: with 500 ms allowed and a counter stuck at 7, the first check after about 1 s
        // finds 1 s ≥ 500 ms and fires; any change of the counter restarts the clock.
        if (time - lastChange < m_allowed)
            continue;
        const std::string line =
            "trelWatchdog: no progress for " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time - lastChange).count()) +
            " s; the stacks of every thread follow, then the process ends.\n";
        WriteText(line.c_str());
        DumpAllStacks();
        WriteText("trelWatchdog: failed, no progress.\n");
        // _Exit runs no destructors, so the watchdog's destructor, which would join this very
        // thread, is never reached.
        std::_Exit(1);
    }
}

int trelWatchdog::DumpAllStacks()
{
    struct sigaction action {};
    action.sa_handler = PrintOwnStack;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal in the other threads resume instead
    // of failing.
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    ::sigaction(SIGURG, &action, &previous);
    std::vector<trelFileInfo> tasks;
    if (trelFileSystem::ListDirectory(u"\\proc\\self\\task", tasks) != 0)
        WriteText("trelWatchdog: the threads cannot be listed\n");
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    int printed = 0;
    for (const trelFileInfo& task : tasks) {
        // Entries whose names are not numbers parse to 0 and are skipped by the next check.
        const pid_t tid = static_cast<pid_t>(std::atoi(trel_Utf16ToUtf8(task.name).c_str()));
        if (tid <= 0)
            continue;
        const std::string head =
            "---- thread " + std::to_string(tid) + (tid == self ? " (the thread printing)" : "") + "\n";
        WriteText(head.c_str());
        if (tid == self) {
            // The calling thread prints its own stack directly rather than signalling itself.
            PrintOwnStack(0);
            ++printed;
            continue;
        }
        g_printed.store(false);
        // Fails when the thread ended after the listing was taken.
        if (::syscall(SYS_tgkill, ::getpid(), tid, SIGURG) != 0) {
            WriteText("  (ended before it could be asked)\n");
            continue;
        }
        bool answered = false;
        // 200 polls of 10 ms give the two-second limit per thread.
        for (int i = 0; i < 200 && !answered; ++i) {
            answered = g_printed.load();
            if (!answered)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (answered)
            ++printed;
        else
            WriteText("  (did not answer within 2 s)\n");
    }
    ::sigaction(SIGURG, &previous, nullptr);
    return printed;
}
