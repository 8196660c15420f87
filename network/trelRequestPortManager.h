#pragma once
// The request port's listener: accepts connections and hands each to a free
// request worker of its pool (round-robin, growing up to 255 workers and
// back to the start count once the extra workers have not been needed for
// the idle time; see trelWorkerPool.h). A connection that no worker takes
// is closed.
//
// The connections' socket options (no delay, the receive and send
// time-outs) are set once on the listening socket, and the accepted sockets
// take them from it; the first connection is looked at to make sure they
// did, and until then, or when they did not, each worker sets them on its
// connection itself.
//
// Thread-safety: the setters before Start; GetWorkerCount from any thread;
// the rest on the listener's own thread.
#include "network/trelPortListener.h"
#include "network/trelRequestPortWorker.h"
#include "network/trelWorkerPool.h"

#include <atomic>
#include <chrono>
#include <memory>

class trelRequestPortManager : public trelPortListener {
public:
    using trelPortListener::trelPortListener;
    ~trelRequestPortManager() override;

    void SetWorkerCount(int count) { m_nWorkerCount = count; }
    // How long the workers above the start count may go unneeded before
    // they end (a minute).
    void SetWorkerIdleTime(std::chrono::milliseconds idle);
    // The pool's size (the initial count until listening starts).
    int GetWorkerCount() const { return m_nPoolSize.load(); }

    bool InitInstance() override;
    trelRequestPortWorker* GetOpenThread();

protected:
    void HandOver(trelSocketHandle s, const char16_t*& where) override;
    void OnTick(std::chrono::steady_clock::time_point now) override;

private:
    int m_nWorkerCount = 10;
    std::chrono::milliseconds m_idleTime = trelWorkerPool<trelRequestPortWorker>::kDefaultIdleTime;
    std::atomic<int> m_nPoolSize{0};
    // Whether accepted sockets come with their options: unknown until the
    // first connection was looked at (the listener's thread only).
    enum class Inherited { kUnknown, kYes, kNo } m_inherited = Inherited::kNo;
    // Connections per peer address ("Request Port Connections Per Address",
    // default 128, below the pool's 255; one more is closed unanswered,
    // logged once a minute per address). Made once the socket listens.
    std::shared_ptr<trelPeerConnections> m_pPeers;
    std::unique_ptr<trelWorkerPool<trelRequestPortWorker>> m_pPool;
};
