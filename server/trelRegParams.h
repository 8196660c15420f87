#pragma once
// The server's diagnostic and tuning switches. Each is a DWORD value under
// the server key of HKEY_LOCAL_MACHINE and is on when the value is present
// and not 0. They are read once, when the record is built (the object
// manager builds it at program start, before any thread exists), and only
// read afterwards; a changed value is seen at the next start.
class trelRegParams {
public:
    // Reads the nine switches; a missing value or key leaves a switch off.
    trelRegParams();
    virtual ~trelRegParams() = default;

    bool m_bDisableBackEndThread = false;        // "Disable Back End Thread"
    bool m_bDebugCache = false;                  // "Debug Cache"
    bool m_bDebugTree = false;                   // "Debug Tree"
    bool m_bDisableCrashHandler = false;         // "Disable Crash Handler"
    bool m_bEnableMultiIO = false;               // "Enable Multi IO"
    bool m_bDebugMode = false;                   // "Debug Mode" (kept; consulted nowhere)
    bool m_bDisableCacheManager = false;         // "Disable Cache Manager"
    bool m_bDisableTreeCustomProperties = false; // "Disable Tree Custom Properties"
    bool m_bEnableTiming = false;                // "Enable Timing"
};

// Hands the switch "Disable Crash Handler" of the record to the crash
// handler: from then on a thread that installs the handler asks this value.
// Called by the server's start-up once the record exists; nothing calls it
// from a static initialiser.
void trel_ApplyCrashHandlerSwitch(const trelRegParams& params);
