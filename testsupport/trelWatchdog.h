#pragma once
// A watchdog for tests that may deadlock: a thread of its own looks at a
// sign of life (a counter that grows while the work progresses) once a
// second; when it has not changed for the allowed time, the watchdog writes
// the stack of every thread of the process to the standard error, then ends
// the process with status 1, so that the test fails instead of hanging.
//
// The stacks: each thread listed in /proc/self/task is sent SIGURG in turn,
// and its handler prints that thread's stack (symbolised by the sanitizer
// runtime in the sanitizer builds, raw addresses otherwise) while the
// watchdog waits for it, at most two seconds per thread. A thread that does
// not answer in time (one spinning without a call that takes a signal under
// ThreadSanitizer) is named as such.
//
// The destructor stops the watchdog. Thread-safety: one watchdog at a time
// in a process; the progress function is called from the watchdog's thread.
#include "platform/trelPlainMutex.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <thread>

class trelWatchdog {
public:
    trelWatchdog(std::function<uint64_t()> progress, std::chrono::milliseconds allowed);
    ~trelWatchdog();
    trelWatchdog(const trelWatchdog&) = delete;
    trelWatchdog& operator=(const trelWatchdog&) = delete;

    // Writes every thread's stack to the standard error (what the watchdog
    // does before it ends the process); the number of threads that printed.
    static int DumpAllStacks();

private:
    void Watch();

    std::function<uint64_t()> m_progress;
    std::chrono::milliseconds m_allowed;
    trelPlainMutex m_lock;
    std::condition_variable m_wake;
    bool m_bStop TREL_GUARDED_BY(m_lock) = false;
    std::thread m_thread;
};
