#include "server/trelServerThreads.h"

#include <condition_variable>
#include <mutex>

namespace {
std::mutex g_lock;
trelServerThreadCreators g_creators;

struct ListeningPorts {
    std::mutex lock;
    std::condition_variable reported;
    bool known[3] = {false, false, false}; // guarded by lock
    uint16_t port[3] = {0, 0, 0};          // guarded by lock
    int32_t error[3] = {0, 0, 0};          // guarded by lock
};

ListeningPorts& Ports()
{
    static ListeningPorts ports;
    return ports;
}
} // namespace

void trel_SetServerThreadCreators(const trelServerThreadCreators& creators)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_creators = creators;
}

trelServerThreadCreators trel_GetServerThreadCreators()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_creators;
}

void trel_ReportListeningPort(trelListenerPort which, uint16_t port, int32_t error)
{
    ListeningPorts& ports = Ports();
    {
        std::lock_guard<std::mutex> lock(ports.lock);
        ports.known[static_cast<int>(which)] = true;
        ports.port[static_cast<int>(which)] = port;
        ports.error[static_cast<int>(which)] = port == 0 ? error : 0;
    }
    ports.reported.notify_all();
}

void trel_ForgetListeningPort(trelListenerPort which)
{
    ListeningPorts& ports = Ports();
    std::lock_guard<std::mutex> lock(ports.lock);
    ports.known[static_cast<int>(which)] = false;
    ports.port[static_cast<int>(which)] = 0;
    ports.error[static_cast<int>(which)] = 0;
}

uint16_t trel_WaitListeningPort(trelListenerPort which, std::chrono::milliseconds wait, int32_t* error)
{
    ListeningPorts& ports = Ports();
    const int i = static_cast<int>(which);
    std::unique_lock<std::mutex> lock(ports.lock);
    ports.reported.wait_for(lock, wait, [&] { return ports.known[i]; });
    if (error)
        *error = ports.error[i];
    return ports.port[i];
}
