#pragma once
// Test steps done as another account: "nobody", whose ids a test process
// that runs as root gives a program it starts (through setpriv). The test
// root is made passable for it first.
#include <sys/types.h>

#include <string>
#include <vector>

struct trelOtherAccount {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// False when this process cannot act as another account (it is not root,
// the system has no "nobody", or no setpriv): the test then does without.
bool trel_FindOtherAccount(trelOtherAccount& account);
// Lets every account pass through the test root and the test roots above
// it (o+x), so that another account reaches the test's folders.
void trel_OpenTestRootToAll();
// Starts the program (argv[0] its path) as the account, with exactly the
// environment given, standard output and standard error to the files
// (created; an empty name keeps this process's). The process id, or -1.
pid_t trel_SpawnAs(const trelOtherAccount& account, const std::vector<std::string>& argv,
                   const std::vector<std::string>& env, const std::string& out, const std::string& err);
