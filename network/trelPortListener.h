#pragma once
// What the three listeners share: the port and its thread, the report of
// the port actually bound (tests listen on port 0), and the end of the
// listener at shutdown (the server sets its shutdown event and wakes the
// port with one loopback connection).
#include "platform/trelEvent.h"
#include "platform/trelSocket.h"
#include "platform/trelThread.h"

#include <atomic>
#include <cstdint>

// The server starts a listener as any thread (suspended, then resumed) and
// lets it delete itself when it ends; a test that keeps the object sets
// m_bAutoDelete to false and uses Start and Join.
class trelPortListener : public trelThread {
public:
    // The shutdown event watched (null: the installed object manager's).
    explicit trelPortListener(trelEvent* shutdownEvent = nullptr);
    ~trelPortListener() override;
    trelPortListener(const trelPortListener&) = delete;
    trelPortListener& operator=(const trelPortListener&) = delete;

    void SetPort(int port) { m_nPort = port; }
    int GetPort() const { return m_nPort; }

    // Starts the listener's thread running; false when it cannot.
    bool Start();
    // Waits until the listener listens or failed: the port it listens on, 0
    // when it failed.
    uint16_t WaitUntilListening();
    // Waits for the thread to end (after the shutdown event was set and the
    // port woken).
    void Join();
    // Sets nothing: connects once to the bound port so that a listener
    // blocked in accept looks at the shutdown event.
    void WakePort() const;

protected:
    // A listener that ended without listening reports port 0.
    int ExitInstance() override;

    // Called by InitInstance once the socket listens (port > 0) or failed
    // (0).
    void ReportListening(uint16_t port);
    bool ShutdownSignalled() const { return !m_pShutdownEvent || m_pShutdownEvent->IsSet(); }

    trelEvent* m_pShutdownEvent;
    int m_nPort = 0;
    trelSocket m_listener;

private:
    trelEvent m_listening{true, false};
    std::atomic<uint16_t> m_nBoundPort{0};
    bool m_bStarted = false;
};
