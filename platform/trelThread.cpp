#include "platform/trelThread.h"

struct trelThreadState {
    std::mutex mutex;
    std::condition_variable cv;
    bool created = false;
    bool resumed = false;
    bool released = false; // the object let go of a thread never resumed
    bool ended = false;
    uint32_t exitCode = TREL_STILL_ACTIVE;
    std::thread::id id;
};

bool trelThreadHandle::GetExitCode(uint32_t& code) const
{
    if (!m_state)
        return false;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    code = m_state->ended ? m_state->exitCode : TREL_STILL_ACTIVE;
    return true;
}

bool trelThreadHandle::WaitForExit(std::chrono::milliseconds timeout) const
{
    if (!m_state)
        return false;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->cv.wait_for(lock, timeout, [this] { return m_state->ended; });
}

void trelThreadHandle::WaitForExit() const
{
    if (!m_state)
        return;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->cv.wait(lock, [this] { return m_state->ended; });
}

trelThread::trelThread() : m_state(std::make_shared<trelThreadState>()) {}

trelThread::~trelThread()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->created)
        return;
    if (!m_state->resumed) {
        m_state->released = true;
        m_state->cv.notify_all();
    }
}

bool trelThread::CreateThread(bool suspended)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->created)
            return false;
        m_state->created = true;
        m_state->resumed = !suspended;
    }
    try {
        std::thread t(&trelThread::ThreadMain, this, m_state);
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->id = t.get_id();
        t.detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->created = false;
        m_state->resumed = false;
        return false;
    }
    return true;
}

void trelThread::ResumeThread()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->created || m_state->resumed)
        return;
    m_state->resumed = true;
    m_state->cv.notify_all();
}

bool trelThread::IsCurrentThread() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->created && m_state->id == std::this_thread::get_id();
}

void trelThread::ThreadMain(trelThread* self, std::shared_ptr<trelThreadState> state)
{
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        // The id is stored by the creator right after the thread began.
        state->id = std::this_thread::get_id();
        state->cv.wait(lock, [&] { return state->resumed || state->released; });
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
        code = static_cast<uint32_t>(self->InitInstance() ? self->Run() : self->ExitInstance());
    } catch (...) {
        code = 1;
    }
    autoDelete = self->m_bAutoDelete;
    if (autoDelete)
        delete self;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->ended = true;
    state->exitCode = code;
    state->cv.notify_all();
}

void trelThreadList::Add(trelThreadHandle handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handles.push_back(std::move(handle));
}

size_t trelThreadList::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handles.size();
}

void trelThreadList::SetPollInterval(std::chrono::milliseconds interval)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interval = interval;
}

std::chrono::milliseconds trelThreadList::GetPollInterval() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_interval;
}
