#pragma once
// The wake-up of a pooled worker: an auto-reset event made of one word that
// the worker sleeps on. Setting it costs the listener one store and, only
// when the worker sleeps, one wake call; the woken worker takes it with one
// exchange. (An event made of a mutex and a condition variable wakes the
// worker while the setter still holds the mutex, so that the worker often
// sleeps a second time on the mutex before it can run.)
//
// Set may be called from any thread, Wait from one thread at a time. The
// owner must not destroy the signal while a Set is under way: a worker's
// signal is set by the listener and the pool, which are also the ones that
// end the worker and destroy it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

class trelWakeSignal {
public:
    trelWakeSignal() = default;
    trelWakeSignal(const trelWakeSignal&) = delete;
    trelWakeSignal& operator=(const trelWakeSignal&) = delete;

    void Set()
    {
        // Sequentially consistent with the waiter's count: either the waiter
        // counted itself before the store (and is woken), or its sleep call
        // finds the word set and returns at once.
        m_state.store(1, std::memory_order_seq_cst);
        if (m_waiters.load(std::memory_order_seq_cst) > 0)
            Futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
    }

    // Waits until the signal is set, however long that takes, and clears
    // it. For a worker whose every reason to wake (a connection, its end)
    // comes with a Set: it sleeps without a time-out, so an idle worker
    // costs nothing.
    void Wait()
    {
        while (!TryTake())
            SleepWhileClear(nullptr);
    }

    // Waits until the signal is set, and clears it: true; false when the
    // time ran out first.
    bool Wait(uint32_t timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!TryTake()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                return false;
            const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            SleepWhileClear(&relative);
        }
        return true;
    }

private:
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

    // Takes the signal when it is set, clearing it.
    bool TryTake()
    {
        uint32_t set = 1;
        return m_state.compare_exchange_strong(set, 0, std::memory_order_acquire, std::memory_order_relaxed);
    }

    // Sleeps only while the word is still 0 (null: without a time-out); a
    // wake, a signal or the time-out all come back to the caller's TryTake.
    void SleepWhileClear(const timespec* timeout)
    {
        m_waiters.fetch_add(1, std::memory_order_seq_cst);
        Futex(FUTEX_WAIT_PRIVATE, 0, timeout);
        m_waiters.fetch_sub(1, std::memory_order_seq_cst);
    }

    void Futex(int op, uint32_t value, const timespec* timeout)
    {
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), op, value, timeout, nullptr, 0);
    }

    std::atomic<uint32_t> m_state{0};
    std::atomic<int> m_waiters{0};
};
