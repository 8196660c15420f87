#pragma once
// The request port's listener: accepts connections and hands each to a free
// request worker of its pool (round-robin, growing up to 255 workers).
#include "network/trelPortListener.h"
#include "network/trelRequestPortWorker.h"
#include "network/trelWorkerPool.h"

#include <atomic>
#include <memory>

class trelRequestPortManager : public trelPortListener {
public:
    using trelPortListener::trelPortListener;
    ~trelRequestPortManager() override;

    void SetWorkerCount(int count) { m_nWorkerCount = count; }
    // The pool's size (the initial count until listening starts).
    int GetWorkerCount() const { return m_nPoolSize.load(); }

    bool InitInstance() override;
    trelRequestPortWorker* GetOpenThread();

private:
    int m_nWorkerCount = 10;
    std::atomic<int> m_nPoolSize{0};
    std::unique_ptr<trelWorkerPool<trelRequestPortWorker>> m_pPool;
};
