#pragma once
// What the two server programs share: where the vault root is found, the
// server's start-up steps in their order with the exit status each failure
// gives, and the test hooks a program installs before it starts the
// server. The service host (trelserverd) and the desktop host (trelvault)
// differ only in how they report.
#include "platform/trelString.h"

#include <string>
#include <vector>

class trelObjectManager;
class trelServer;

// The vault root from "rootPath" of the server key, else of the older key
// (at most 1000 bytes are read). False, with an empty root, when neither
// key exists or neither holds a non-empty value, and when the value is not
// an absolute path (such as "D:\Vault\" from a Windows server): a server
// must not start on an empty or relative root, whose paths would be taken
// from the working folder.
[[nodiscard]] bool trel_FindVaultRoot(trelString& root);
// Why trel_FindVaultRoot finds none, naming the registry file (absolute):
// it does not exist, it holds no "rootPath" under the server key, or the
// root it holds is not an absolute path.
trelString trel_DescribeMissingVaultRoot();
// The registry file the program reads, as an absolute native path.
std::string trel_GetRegistryFileAbsolute();

// One warning for each line of the registry file that could not be read,
// naming the file and the line: "Registry file <file>, line <n> cannot be
// read: <the line>" (control characters shown as '?', long lines cut), at
// most ten, then "Registry file <file>: <k> more lines cannot be read."
// Empty when every line was read or the file is missing or cannot be read.
std::vector<trelString> trel_GetRegistryFileWarnings();

// Outcome of the start-up steps.
struct trelServerStartup {
    // 0 when every step passed; else the failing step's code.
    int code = 0;
    // The program's exit status for the failure: the step's code for the
    // single-instance check, the vault lock and the log (3, 7), else 1.
    int exitStatus = 0;
    // The failing step's text.
    trelString message;
    // The network could not be started (the listeners already made run).
    bool networkFailed = false;
};

// CheckSingleInstance, LockVault, MigrateRegistry, InitLogs, StartNetwork
// and Init on the server, stopping at the first that fails. A failed
// StartNetwork reports "Unable to start Trelwise Sever." (the text the
// server logs), followed by the port that could not be opened when that was
// the cause: a server that does not listen serves nobody.
trelServerStartup trel_StartServer(trelServer& server, trelStringView root);

// Hooks a test sets through the environment, installed by the program's
// main before it starts the server:
// - TREL_TEST_STAGE_FILE: each start-up stage the server reports is
//   appended, one number a line, to that file;
// - TREL_TEST_FAIL_START_NETWORK (any value): the admin listener cannot be
//   made, so StartNetwork fails;
// - TREL_TEST_MODULE_PATH: the program path the language folder is looked
//   up beside (a test's own folder with its own resource files);
// - TREL_TEST_NET_SYSCTL_FOLDER: the folder whose "ip_local_port_range"
//   and "ip_local_reserved_ports" are read in place of the system's.
// Call after trel_RegisterNetworkThreads.
void trel_InstallHostTestHooks(trelObjectManager& objectManager);
