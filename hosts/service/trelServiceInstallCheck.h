#pragma once
// Whether the server installed as a service now would start, told before
// the install writes anything: the registry file the unit names holds a
// vault root (an absolute one: the service starts in "/"), and the account
// the service runs under, when one is given, exists, may run the program
// (every folder on its way open to it, the file executable by it), and may
// read and write the vault folder with everything in it (or make it), the
// registry file with the folder it is replaced in and its lock file, and
// the runtime folder unless systemd makes that one. The account's rights are judged by
// owner, group and mode (trelAccount). Each refusal names what is missing
// and the command that mends it.
#include "platform/trelString.h"

#include <string>

class trelServiceInstallCheck {
public:
    // account: as given to -l (UTF-8; empty: the service runs as root).
    // program, registryFile, runtimeFolder: absolute native paths (program:
    // the one the unit starts); runtimeMadeBySystemd: the unit has systemd
    // make the runtime folder. True, or false with the reason: the error
    // text of "Unable to install %s - %s".
    [[nodiscard]] static bool Check(const std::string& account, const std::string& program,
                                    const std::string& registryFile, const std::string& runtimeFolder,
                                    bool runtimeMadeBySystemd, trelString& reason);
    // The text as one word of a shell command line: as it stands when it
    // holds only characters no shell reads, else in single quotes.
    static std::string ShellWord(const std::string& text);
};
