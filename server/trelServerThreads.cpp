/*
 * Keeps two pieces of process-wide state, each behind its own lock. The first is the registered
 * thread creators, which are replaced and copied out whole. The second is one slot per listener
 * port, where a listener reports the port it got. A waiter blocks on the condition variable until
 * its slot is marked known or its wait runs out. Forgetting clears a slot without waking anyone.
 */
#include "server/trelServerThreads.h"

#include "platform/trelPlainMutex.h"

#include <condition_variable>

namespace {
trelPlainMutex g_lock;
trelServerThreadCreators g_creators TREL_GUARDED_BY(g_lock);

struct ListeningPorts {
    trelPlainMutex lock;
    std::condition_variable reported;
    // Indexed by trelListenerPort's value (Admin 0, Data 1, Request 2); known tells a report of
    // port 0 apart from no report yet.
    bool known[3] TREL_GUARDED_BY(lock) = {false, false, false};
    uint16_t port[3] TREL_GUARDED_BY(lock) = {0, 0, 0};
    int32_t error[3] TREL_GUARDED_BY(lock) = {0, 0, 0};
};

ListeningPorts& Ports()
{
    static ListeningPorts ports;
    return ports;
}
} // namespace

void trel_SetServerThreadCreators(const trelServerThreadCreators& creators)
{
    trelPlainLock lock(g_lock);
    g_creators = creators;
}

trelServerThreadCreators trel_GetServerThreadCreators()
{
    trelPlainLock lock(g_lock);
    return g_creators;
}

void trel_ReportListeningPort(trelListenerPort which, uint16_t port, int32_t error)
{
    ListeningPorts& ports = Ports();
    {
        trelPlainLock lock(ports.lock);
        ports.known[static_cast<int>(which)] = true;
        ports.port[static_cast<int>(which)] = port;
        // An error is kept only when the listener could not listen; a nonzero port stores 0
        // whatever error was passed.
        ports.error[static_cast<int>(which)] = port == 0 ? error : 0;
    }
    ports.reported.notify_all();
}

void trel_ForgetListeningPort(trelListenerPort which)
{
    ListeningPorts& ports = Ports();
    trelPlainLock lock(ports.lock);
    ports.known[static_cast<int>(which)] = false;
    ports.port[static_cast<int>(which)] = 0;
    ports.error[static_cast<int>(which)] = 0;
}

uint16_t trel_WaitListeningPort(trelListenerPort which, std::chrono::milliseconds wait, int32_t* error)
{
    ListeningPorts& ports = Ports();
    const int i = static_cast<int>(which);
    trelPlainLock lock(ports.lock);
    // The predicate returns at once if the report came before the wait and ignores spurious
    // wakeups; after a timeout the slot's current values come back, 0 and 0 once forgotten.
    ports.reported.wait_for(lock.Native(), wait, [&]() TREL_REQUIRES(ports.lock) { return ports.known[i]; });
    if (error)
        *error = ports.error[i];
    return ports.port[i];
}
