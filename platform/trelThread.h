#pragma once
// A thread object as the server knows it: a class derives from trelThread,
// does its work in InitInstance (and Run), and is started suspended or
// running. With auto-delete on (the default) the object deletes itself when
// its work returns, on its own thread.
//
// What the owner of a thread keeps is a trelThreadHandle: it holds the
// thread's exit state apart from the object, so it stays valid after the
// object deleted itself and answers the exit code (TREL_STILL_ACTIVE while
// the thread runs). A list of handles is polled at shutdown by
// trelThreadList, whose pause between passes can be set (tests use a short
// one).
#include "platform/trelPlainMutex.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

inline constexpr uint32_t TREL_STILL_ACTIVE = 259;

struct trelThreadState;

class trelThreadHandle {
public:
    trelThreadHandle() = default;

    // Whether the handle refers to a thread.
    bool IsValid() const { return m_state != nullptr; }
    // The exit code of the thread: TREL_STILL_ACTIVE while it has not ended
    // (also while it waits to be resumed). False (code untouched) when the
    // handle refers to no thread: the caller treats that as an invalid
    // handle (Windows error 6).
    bool GetExitCode(uint32_t& code) const;
    // Waits until the thread ended: true, or false when the time runs out
    // first (or the handle refers to no thread).
    bool WaitForExit(std::chrono::milliseconds timeout) const;
    // Waits until the thread ended, however long that takes (at once when
    // the handle refers to no thread): for the owner of a thread object,
    // which must not destroy it while its thread runs, once the thread was
    // told to end and every wait of its work is bounded or watches that.
    void WaitForExit() const;
    // Lets go of the exit state.
    void Close() { m_state.reset(); }

private:
    friend class trelThread;
    explicit trelThreadHandle(std::shared_ptr<trelThreadState> state) : m_state(std::move(state)) {}
    std::shared_ptr<trelThreadState> m_state;
};

class trelThread {
public:
    trelThread();
    // A thread that was created suspended and never resumed is let go (it
    // ends without running the object's work). A thread object that is not
    // auto-deleted is destroyed by its owner only after its handle reports
    // the end (WaitForExit): a derived object cannot be waited for from
    // this base destructor.
    virtual ~trelThread();
    trelThread(const trelThread&) = delete;
    trelThread& operator=(const trelThread&) = delete;

    // Starts the operating-system thread; with suspended it waits for
    // ResumeThread before it calls InitInstance. False when no thread could
    // be made (or one was made already).
    bool CreateThread(bool suspended = false);
    // Lets a suspended thread run; nothing when it runs already.
    void ResumeThread();
    // The handle to keep; valid from CreateThread on.
    trelThreadHandle GetHandle() const { return trelThreadHandle(m_state); }
    // Whether the calling thread is this object's thread.
    bool IsCurrentThread() const;

    // Whether the object deletes itself when its work returns.
    bool m_bAutoDelete = true;

protected:
    // The work. When InitInstance returns false the thread ends with
    // ExitInstance's code; otherwise Run gives the exit code. The default
    // Run returns ExitInstance's code (there is no message loop).
    virtual bool InitInstance() { return true; }
    virtual int Run() { return ExitInstance(); }
    virtual int ExitInstance() { return 0; }

private:
    static void ThreadMain(trelThread* self, std::shared_ptr<trelThreadState> state);
    std::shared_ptr<trelThreadState> m_state;
};

// The ordered list of the threads a server started, polled at shutdown.
class trelThreadList {
public:
    static constexpr std::chrono::milliseconds kDefaultPollInterval{2000};
    static constexpr int kDefaultPollPasses = 10;

    void Add(trelThreadHandle handle);
    size_t GetCount() const;

    // Pause between passes of Poll (default two seconds).
    void SetPollInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds GetPollInterval() const;

    // One pass from the last entry to the first: an entry whose thread
    // ended is removed; so is one whose exit code cannot be had (the pass
    // calls onError with the Windows error code first). Returns the number
    // of entries left.
    template <class OnError>
    size_t PollOnce(OnError onError);
    // At most `passes` passes with the poll interval between them, stopping
    // once the list is empty. Returns the number of entries left.
    template <class OnError>
    size_t Poll(int passes, OnError onError);

private:
    mutable trelPlainMutex m_mutex;
    std::vector<trelThreadHandle> m_handles TREL_GUARDED_BY(m_mutex);
    std::chrono::milliseconds m_interval TREL_GUARDED_BY(m_mutex) = kDefaultPollInterval;
};

template <class OnError>
size_t trelThreadList::PollOnce(OnError onError)
{
    trelPlainLock lock(m_mutex);
    for (size_t i = m_handles.size(); i-- > 0;) {
        uint32_t code = 0;
        if (!m_handles[i].IsValid()) {
            // An entry without a thread: removed, as an invalid handle is.
            m_handles.erase(m_handles.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (!m_handles[i].GetExitCode(code)) {
            onError(uint32_t{6});
            m_handles.erase(m_handles.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (code != TREL_STILL_ACTIVE)
            m_handles.erase(m_handles.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return m_handles.size();
}

template <class OnError>
size_t trelThreadList::Poll(int passes, OnError onError)
{
    size_t left = GetCount();
    for (int pass = 0; pass < passes; ++pass) {
        left = PollOnce(onError);
        if (left == 0)
            break;
        std::this_thread::sleep_for(GetPollInterval());
    }
    return left;
}
