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

protected:
    // The vault and, for the account of -l, its rights
    // (trelServiceInstallCheck).
    [[nodiscard]] bool CheckInstall(const std::string& program, const UnitPaths& paths, trelString& reason) override;

private:
    void WatchSignals();
    // Why the start ended before the server ran: on the terminal in a debug
    // run; else on standard error (systemd's journal), with the registry
    // file it read unless the message names it.
    void TellEarlyEnd(const trelString& message, bool namesRegistryFile = false) const;
    // A vault without users: how to add an administrator, once, in the log
    // and on the terminal (standard error when there is none).
    void TellWhenNoUsers() const;
    std::atomic<bool> m_bWatching{false};
};
