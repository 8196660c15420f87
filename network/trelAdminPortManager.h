#pragma once
// The admin port's listener: every accepted connection gets a worker thread
// of its own, up to "Admin Port Threads" (default 16) at once; while that
// many run, further connections wait in the accept queue until one ends.
// One peer address holds at most "Admin Port Connections Per Address"
// (default 8, always below the thread count) at once: a connection beyond
// that is closed unserved, logged once a minute per address. Each worker
// must have its whole frame within "Admin Frame Deadline" (ms, default
// 5000), so slow senders free their places within seconds and an
// administrator's request is answered while they go on. The listener looks
// at the shutdown event at least every 2 seconds, and at its end waits for
// its workers. A failed accept is handled as the other listeners handle it
// (trelPortListener.h).
#include "network/trelAdminPortWorker.h"
#include "network/trelPortListener.h"

#include <list>
#include <memory>

class trelAdminPortManager : public trelPortListener {
public:
    static constexpr uint32_t kDefaultMaxWorkers = 16;
    // The listener's pause while every worker is busy (ms).
    static constexpr uint32_t kFullPause = 50;

    using trelPortListener::trelPortListener;
    ~trelAdminPortManager() override;

    bool InitInstance() override;

private:
    // Forgets the workers whose request has ended; their number left.
    size_t ReapFinished();

    // The running workers' exit states (the workers delete themselves).
    std::list<trelThreadHandle> m_workers;
};
