#pragma once
// The data port's listener: accepts connections and hands each to a free
// data worker of its pool (round-robin, growing up to 255 workers). The
// listening socket carries 64 KB buffers and 10-second time-outs, which
// accepted connections inherit. Before it listens it removes the staging
// files last written more than a day ago.
#include "network/trelDataPortWorker.h"
#include "network/trelPortListener.h"
#include "network/trelWorkerPool.h"

#include <atomic>
#include <memory>

class trelDataPortManager : public trelPortListener {
public:
    using trelPortListener::trelPortListener;
    ~trelDataPortManager() override;

    void SetWorkerCount(int count) { m_nWorkerCount = count; }
    int GetWorkerCount() const { return m_nPoolSize.load(); }

    bool InitInstance() override;
    int ExitInstance() override;
    trelDataPortWorker* GetOpenThread();

private:
    int m_nWorkerCount = 5;
    std::atomic<int> m_nPoolSize{0};
    std::unique_ptr<trelWorkerPool<trelDataPortWorker>> m_pPool;
};
