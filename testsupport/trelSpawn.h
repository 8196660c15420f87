#pragma once
// Starting a program from a test, for the tests that run the server
// programs as an administrator or a unit would.
#include <sys/types.h>

#include <string>
#include <vector>

struct trelSpawnFiles {
    // Standard output and standard error go to these files (created or
    // emptied); an empty name keeps this process's, and err the same name
    // as out shares that file.
    std::string out;
    std::string err;
    // The program's working folder; empty: this process's.
    std::string workingFolder;
};

// Starts the program (argv[0] its path) with exactly the environment given,
// standard input from /dev/null. The process id, or -1.
pid_t trel_Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const trelSpawnFiles& files);
// This process's environment behind the entries given (which win).
std::vector<std::string> trel_EnvironmentWith(const std::vector<std::string>& entries);

// Ends a started program however the test ends: SIGTERM and a wait for it
// when the scope ends, unless the test said it ends the program itself.
class trelStopAtScopeEnd {
public:
    explicit trelStopAtScopeEnd(pid_t pid) : m_pid(pid) {}
    trelStopAtScopeEnd(const trelStopAtScopeEnd&) = delete;
    trelStopAtScopeEnd& operator=(const trelStopAtScopeEnd&) = delete;
    ~trelStopAtScopeEnd();
    // The test stops and waits for the program itself from here on.
    void Dismiss() { m_pid = -1; }

private:
    pid_t m_pid;
};
