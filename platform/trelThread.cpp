/*
 * Runs a trelThread's work on a detached std::thread and reports its end through a trelThreadState
 * shared by the object, its thread and any handles. CreateThread starts the thread, which then
 * waits under the state's mutex until ResumeThread sets resumed or the destructor sets released.
 * One condition variable wakes both that wait and any handles waiting for ended. Because the state
 * is held by shared_ptr, handles can still read the exit code after an auto-deleted object is
 * gone.
 */
#include "platform/trelThread.h"

struct trelThreadState {
    trelPlainMutex mutex;
    std::condition_variable cv;
    bool created TREL_GUARDED_BY(mutex) = false;
    bool resumed TREL_GUARDED_BY(mutex) = false;
    bool released TREL_GUARDED_BY(mutex) = false; // the object let go of a thread never resumed
    bool ended TREL_GUARDED_BY(mutex) = false;
    // This value only matters once ended is set; GetExitCode reports TREL_STILL_ACTIVE before
    // that.
    uint32_t exitCode TREL_GUARDED_BY(mutex) = TREL_STILL_ACTIVE;
    std::thread::id id TREL_GUARDED_BY(mutex);
};

bool trelThreadHandle::GetExitCode(uint32_t& code) const
{
    if (!m_state)
        return false;
    trelPlainLock lock(m_state->mutex);
    code = m_state->ended ? m_state->exitCode : TREL_STILL_ACTIVE;
    return true;
}

bool trelThreadHandle::WaitForExit(std::chrono::milliseconds timeout) const
{
    if (!m_state)
        return false;
    trelPlainLock lock(m_state->mutex);
    // The predicate makes a wait that starts after the end return at once, and it ignores spurious
    // wakeups.
    return m_state->cv.wait_for(lock.Native(), timeout,
                                [this]() TREL_REQUIRES(m_state->mutex) { return m_state->ended; });
}

void trelThreadHandle::WaitForExit() const
{
    if (!m_state)
        return;
    trelPlainLock lock(m_state->mutex);
    m_state->cv.wait(lock.Native(), [this]() TREL_REQUIRES(m_state->mutex) { return m_state->ended; });
}

trelThread::trelThread() : m_state(std::make_shared<trelThreadState>()) {}

trelThread::~trelThread()
{
    trelPlainLock lock(m_state->mutex);
    if (!m_state->created)
        return;
    // A thread that was created but never resumed is still blocked in ThreadMain; released lets it
    // end without calling into the object being destroyed. A resumed thread is left alone.
    if (!m_state->resumed) {
        m_state->released = true;
        m_state->cv.notify_all();
    }
}

bool trelThread::CreateThread(bool suspended)
{
    {
        trelPlainLock lock(m_state->mutex);
        if (m_state->created)
            return false;
        // created is set under the lock before the thread exists, so a concurrent or repeated call
        // sees it and fails.
        m_state->created = true;
        m_state->resumed = !suspended;
    }
    try {
        // The thread gets its own copy of the state pointer, which keeps the state alive past the
        // object.
        std::thread t(&trelThread::ThreadMain, this, m_state);
        trelPlainLock lock(m_state->mutex);
        m_state->id = t.get_id();
        // The thread is detached and nobody joins it; its end is reported through ended and the
        // condition variable.
        t.detach();
    } catch (...) {
        trelPlainLock lock(m_state->mutex);
        // Rolls back so that a later CreateThread may try again.
        m_state->created = false;
        m_state->resumed = false;
        return false;
    }
    return true;
}

void trelThread::ResumeThread()
{
    trelPlainLock lock(m_state->mutex);
    if (!m_state->created || m_state->resumed)
        return;
    m_state->resumed = true;
    m_state->cv.notify_all();
}

bool trelThread::IsCurrentThread() const
{
    trelPlainLock lock(m_state->mutex);
    return m_state->created && m_state->id == std::this_thread::get_id();
}

void trelThread::ThreadMain(trelThread* self, std::shared_ptr<trelThreadState> state)
{
    {
        trelPlainLock lock(state->mutex);
        // The id is stored by the creator right after the thread began.
        state->id = std::this_thread::get_id();
        state->cv.wait(lock.Native(), [&]() TREL_REQUIRES(state->mutex) { return state->resumed || state->released; });
        // Released without a resume, the thread ends with code 0 and never touches self, which may
        // already be destroyed.
        if (!state->resumed) {
            state->ended = true;
            state->exitCode = 0;
            state->cv.notify_all();
            return;
        }
    }
    uint32_t code = 0;
    bool autoDelete = false;
    try {
        // If InitInstance returns false, the exit code is ExitInstance's; any exception gives 1.
        code = static_cast<uint32_t>(self->InitInstance() ? self->Run() : self->ExitInstance());
    } catch (...) {
        code = 1;
    }
    // The flag is read before the delete, because afterwards no member of self may be used; this
    // is also why the state is a local copy.
    autoDelete = self->m_bAutoDelete;
    if (autoDelete)
        delete self;
    // ended is set only after any self-deletion, so a waiter that sees it can rely on the
    // destructor having run.
    trelPlainLock lock(state->mutex);
    state->ended = true;
    state->exitCode = code;
    state->cv.notify_all();
}

void trelThreadList::Add(trelThreadHandle handle)
{
    trelPlainLock lock(m_mutex);
    m_handles.push_back(std::move(handle));
}

size_t trelThreadList::GetCount() const
{
    trelPlainLock lock(m_mutex);
    return m_handles.size();
}

void trelThreadList::SetPollInterval(std::chrono::milliseconds interval)
{
    trelPlainLock lock(m_mutex);
    m_interval = interval;
}

std::chrono::milliseconds trelThreadList::GetPollInterval() const
{
    trelPlainLock lock(m_mutex);
    return m_interval;
}
