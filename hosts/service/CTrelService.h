#pragma once
// The server program's application: plugs the server's start-up and
// shutdown into the service shell.
#include "hosts/service/CNTService.h"

#include <atomic>

class CTrelService : public CNTService {
public:
    CTrelService();

    // The service body: finds the vault root, starts the server, waits for
    // the stop request and shuts the server down. Returns the exit status.
    int Run(const std::vector<std::string>& args) override;
    // Sets the service-stopping flag, reports the stop and wakes Run.
    void Stop() override;
    void Shutdown() override { m_stopEvent.Set(); }

private:
    void WatchSignals();
    std::atomic<bool> m_bWatching{false};
};
