#pragma once
// What the three listeners share: the port and its thread, the report of
// the port actually bound (tests listen on port 0), the end of the listener
// at shutdown (the server sets its shutdown event and wakes the port with
// one loopback connection), what a failed accept does, and the accept loop
// of the two pooled ports.
//
// The accept loop waits for a connection at most one tick (a second, less
// when the pool's idle time is shorter), so that the listener looks at the
// shutdown event, retires idle workers (OnTick) and writes the counts of
// repeated log lines even when nobody connects; each accepted connection
// goes to HandOver, which owns it from then on, with the peer's address as
// the accept gave it (AcceptedPeer). After a connection was taken the next
// accept is tried at once, and the listener waits only once the queue is
// empty: under many clients it does not sleep and wake for each of them.
//
// A failed accept: a connection that was aborted before it was taken, or a
// signal, is passed over. Any other failure, above all a process out of
// descriptors (EMFILE, ENFILE) or out of buffers, is logged once (repeats
// are counted and written once a minute), then the listener pauses 100 ms
// and tries again: the waiting clients stay in the accept queue and are
// answered once descriptors are free, and the listener does not spin on a
// queue it cannot empty.
#include "network/trelListenSocket.h"
#include "platform/trelEvent.h"
#include "platform/trelSocket.h"
#include "platform/trelThread.h"
#include "server/trelServerThreads.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <sys/socket.h>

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
    // The server's listener this one is: it reports the port it got (or 0)
    // to the server's record (trel_ReportListeningPort). A listener of a
    // test reports to nobody.
    void SetReportedAs(trelListenerPort which)
    {
        m_reportedAs = which;
        m_bReported = true;
    }
    int GetPort() const { return m_nPort; }

    // Starts the listener's thread running; false when it cannot.
    bool Start();
    // Waits until the listener listens or failed: the port it listens on, 0
    // when it failed.
    uint16_t WaitUntilListening();
    // Waits, without a limit, for the thread to end (after the shutdown
    // event was set and the port woken): the accept loop looks at the event
    // at least once a tick, and the workers it then ends end as their Join
    // says.
    void Join();
    // Sets nothing: connects once to the bound port so that a listener
    // blocked in accept looks at the shutdown event.
    void WakePort() const;

protected:
    static constexpr std::chrono::milliseconds kAcceptPause{100};

    // A listener that ended without listening reports port 0; the counts of
    // repeated log lines still held back are written.
    int ExitInstance() override;

    // Accepts connections until the shutdown event is set, handing each to
    // HandOver. `where` names the step under way (for the request
    // listener's exception report); acceptFailed is the listener's line for
    // a failed accept ("...accept() failed on port: %d with error %d").
    void AcceptLoop(const char16_t*& where, const char16_t* acceptFailed);
    // Gives an accepted connection to a worker, or closes it.
    virtual void HandOver(trelSocketHandle s, const char16_t*& where);
    // About once a tick, on the listener's thread.
    virtual void OnTick(std::chrono::steady_clock::time_point now);
    // After an accept failed with the error (errno): passes over what needs
    // no more, else logs through the repeated-lines filter and pauses.
    void AcceptFailed(int error, const char16_t* acceptFailed);
    // The longest the accept loop waits between ticks.
    void SetTick(std::chrono::milliseconds tick);

    // The peer of the connection being handed over (valid during HandOver;
    // an empty address, family AF_UNSPEC, when the accept gave none).
    const sockaddr_storage& AcceptedPeer() const { return m_acceptedPeer; }

    // Called by InitInstance once the socket listens (port > 0) or failed
    // (0).
    void ReportListening(uint16_t port);
    // Opens the listening socket on the port, trying a port in use again
    // for a few seconds (TREL_LISTEN_RETRY_TIME) unless the shutdown comes;
    // a failure's socket error goes with the report of port 0.
    trelListenResult OpenListening(uint16_t port, uint16_t& bound);
    bool ShutdownSignalled() const { return !m_pShutdownEvent || m_pShutdownEvent->IsSet(); }

    trelEvent* m_pShutdownEvent;
    int m_nPort = 0;
    trelSocket m_listener;
    std::chrono::milliseconds m_tick{1000};

private:
    sockaddr_storage m_acceptedPeer{}; // the listener's thread only
    trelEvent m_listening{true, false};
    std::atomic<uint16_t> m_nBoundPort{0};
    int32_t m_nListenError = 0; // the listener's thread only
    bool m_bStarted = false;
    // Set before the thread starts.
    trelListenerPort m_reportedAs = trelListenerPort::Request;
    bool m_bReported = false;
};
