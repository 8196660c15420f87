#include "testsupport/trelSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

pid_t trel_Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const trelSpawnFiles& files)
{
    if (argv.empty())
        return -1;
    std::vector<std::string> args(argv), vars(env);
    std::vector<char*> a, e;
    for (auto& s : args)
        a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : vars)
        e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC;
    if (!files.out.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, files.out.c_str(), kCreate, 0644);
    if (!files.err.empty() && files.err == files.out)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    else if (!files.err.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, files.err.c_str(), kCreate, 0644);
    if (!files.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, files.workingFolder.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::vector<std::string> trel_EnvironmentWith(const std::vector<std::string>& entries)
{
    std::vector<std::string> env(entries);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    return env;
}

trelStopAtScopeEnd::~trelStopAtScopeEnd()
{
    if (m_pid > 0 && ::kill(m_pid, SIGTERM) == 0)
        ::waitpid(m_pid, nullptr, 0);
}
