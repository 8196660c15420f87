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
