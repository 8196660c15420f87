#pragma once
// Pauses the back-end document-caching worker while a request runs: the
// worker looks at its not-blocked event before each unit of work, and this
// guard resets the event while it is disabled. The destructor enables
// again. Without an event (no worker runs) it does nothing.
#include "platform/trelEvent.h"

class trelDisableBackEndThread {
public:
    explicit trelDisableBackEndThread(trelEvent* workEvent = nullptr) : m_pEvent(workEvent) {}
    virtual ~trelDisableBackEndThread();
    trelDisableBackEndThread(const trelDisableBackEndThread&) = delete;
    trelDisableBackEndThread& operator=(const trelDisableBackEndThread&) = delete;

    void Disable();
    void Enable();
    bool IsDisabled() const { return m_bDisabled; }

private:
    trelEvent* m_pEvent;
    bool m_bDisabled = false;
};
