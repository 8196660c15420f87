#include "platform/trelFolderWatches.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

trelFolderWatches::~trelFolderWatches()
{
    Close();
}

void trelFolderWatches::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void trelFolderWatches::CheckFork()
{
    if (m_fd < 0 || m_pid == ::getpid())
        return;
    // The parent's queue and watches stay the parent's: this process only
    // drops its reference to them.
    Close();
    m_lost = true;
}

bool trelFolderWatches::Start()
{
    CheckFork();
    if (m_fd >= 0)
        return true;
    // No new queue before the owner is told that the old watches are lost.
    if (m_lost || m_unavailable)
        return false;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        // Too many queues may be a passing state: tried again later.
        m_unavailable = errno == ENOSYS || errno == EINVAL;
        return false;
    }
    m_pid = ::getpid();
    return true;
}

int trelFolderWatches::Watch(const std::string& folder)
{
    if (!Start())
        return -1;
    return ::inotify_add_watch(m_fd, folder.c_str(), kWatchMask);
}

void trelFolderWatches::Unwatch(int id)
{
    CheckFork();
    if (id >= 0 && m_fd >= 0)
        (void)::inotify_rm_watch(m_fd, id);
}

void trelFolderWatches::Lose(std::vector<Change>& changes)
{
    Close();
    m_lost = false;
    changes.push_back({-1, Change::kAllLost, {}});
}

void trelFolderWatches::Drain(std::vector<Change>& changes)
{
    CheckFork();
    if (m_lost) {
        Lose(changes);
        return;
    }
    if (m_fd < 0)
        return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Anything but an empty queue leaves the queue's state unknown.
            if (n == 0 || errno != EAGAIN)
                Lose(changes);
            return;
        }
        for (ssize_t at = 0; at < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                // Changes were dropped: no table can be trusted. A new
                // queue starts with the next watch.
                Lose(changes);
                return;
            }
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                changes.push_back({event.wd, Change::kFolderGone, {}});
                continue;
            }
            // The name is padded with NULs up to event.len.
            std::string entry(name, ::strnlen(name, event.len));
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                changes.push_back({event.wd, Change::kAdded, std::move(entry)});
            else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
                changes.push_back({event.wd, Change::kRemoved, std::move(entry)});
        }
    }
}
