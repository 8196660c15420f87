#pragma once
// The desktop program's application: it takes the terminal, loads the
// resource library, finds the vault root, runs the server's start-up, shows
// the status dialog for as long as the server runs and shuts the server
// down when the dialog ends.
//
// Every message box of the process comes to this object while it runs. On
// the main thread it is drawn over the view and waits for an answer (also
// before the dialog exists: a start-up failure ends the program once it is
// answered). Asked from any other thread, it is never shown: a server
// thread must not wait for a person (it may hold the vault's write lock).
// Its caption and text go to the server log at ErrorA instead and the call
// returns at once with the answer that changes nothing (OK, Cancel, or No).
//
// Exit status (ExitCode): 0; the failing step's code for the single-instance
// check, the vault lock and the log (3, 7); 1 for every other failure.
#include "hosts/desktop/trelTerminalView.h"
#include "hosts/desktop/trelVaultResources.h"
#include "server/trelServer.h"

#include <cstdint>
#include <thread>

class CNetworkServerGUIApp {
public:
    static constexpr char16_t kNoInstallation[] =
        u"No Trelwise server installation detected. Please select a data file directory.";

    CNetworkServerGUIApp();
    ~CNetworkServerGUIApp();
    CNetworkServerGUIApp(const CNetworkServerGUIApp&) = delete;
    CNetworkServerGUIApp& operator=(const CNetworkServerGUIApp&) = delete;

    // The program's life; always false, so that the program ends when it
    // returns (or, when threads of the server may still run, ends the
    // process itself).
    bool InitInstance();
    int ExitInstance() { return m_nExitCode; }
    int ExitCode() const { return m_nExitCode; }

    // The message-box handler: see the top of this header.
    int MessageBox(trelStringView text, trelStringView caption, uint32_t flags);
    // The answer of a box that is not shown.
    static int UnansweredResult(uint32_t flags);

private:
    // Shows the text and ends the program with the status: at once, without
    // destroying anything, when threads may still run.
    [[noreturn]] void EndProcess(int exitStatus);
    // The caption of the program's own boxes.
    trelString AppCaption() const;

    trelServer m_server;
    trelTerminalView m_view;
    trelVaultResources m_resources;
    std::thread::id m_mainThread;
    int m_nExitCode = 1;
};
