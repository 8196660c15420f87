#pragma once
// Running another program: found on PATH, waited for, its standard output
// captured.
#include <string>
#include <vector>

// Runs argv[0] (looked up on PATH) with the arguments and waits for it.
// Returns its exit status, or -1 when it could not be started or did not
// end normally. When output is given it receives the program's standard
// output.
int trel_RunProcess(const std::vector<std::string>& argv, std::string* output = nullptr);

// Starts the program at its path (no PATH lookup, no shell) with the
// arguments and does not wait for it. The child gets descriptors 0-2 only,
// no blocked signal and every signal at its default. Returns its process
// id, or -1 when it could not be started (missing, not executable).
long trel_StartProcess(const std::vector<std::string>& argv);
// Waits for that one process (never for any other child) and returns its
// exit status, or -1 when it did not end normally.
int trel_WaitProcess(long pid);
