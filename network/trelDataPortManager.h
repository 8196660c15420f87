#pragma once
// The data port's listener: accepts connections and hands each to a free
// data worker of its pool (round-robin, growing up to 255 workers and back
// to the start count once the extra workers have not been needed for the
// idle time; see trelWorkerPool.h). The listening socket carries 64 KB
// buffers and 10-second time-outs, which accepted connections inherit.
// Before it listens it removes the staging files last written more than a
// day ago. A connection that no worker takes is closed.
//
// Slow and crowding peers: one address holds at most "Data Port
// Connections Per Address" connections at once (default 128, below the
// pool's 255); one more is closed unanswered, logged once a minute per
// address. Each request's code and fields are due within "Data Header
// Deadline" (ms, default 5000), and an upload's body must keep "Upload
// Minimum Rate" (bytes a second, default 1024) over each "Upload Rate
// Span" (ms, default 10000): see trelDataPortLimits.
//
// Thread-safety: the setters before Start; GetWorkerCount from any thread;
// the rest on the listener's own thread.
#include "network/trelDataPortWorker.h"
#include "network/trelPortListener.h"
#include "network/trelWorkerPool.h"

#include <atomic>
#include <chrono>
#include <memory>

class trelDataPortManager : public trelPortListener {
public:
    using trelPortListener::trelPortListener;
    ~trelDataPortManager() override;

    void SetWorkerCount(int count) { m_nWorkerCount = count; }
    // How long the workers above the start count may go unneeded before
    // they end (a minute).
    void SetWorkerIdleTime(std::chrono::milliseconds idle);
    int GetWorkerCount() const { return m_nPoolSize.load(); }

    bool InitInstance() override;
    int ExitInstance() override;
    trelDataPortWorker* GetOpenThread();

protected:
    void HandOver(trelSocketHandle s, const char16_t*& where) override;
    void OnTick(std::chrono::steady_clock::time_point now) override;

private:
    int m_nWorkerCount = 5;
    std::chrono::milliseconds m_idleTime = trelWorkerPool<trelDataPortWorker>::kDefaultIdleTime;
    std::atomic<int> m_nPoolSize{0};
    std::unique_ptr<trelWorkerPool<trelDataPortWorker>> m_pPool;
    // Read once the socket listens; the listener's thread only.
    trelDataPortLimits m_limits;
    std::shared_ptr<trelPeerConnections> m_pPeers;
};
