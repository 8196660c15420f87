/*
 * Starts programs as the "nobody" account through setpriv. trel_FindOtherAccount reports whether
 * that is possible, trel_OpenTestRootToAll lets any account pass through the test folders, and
 * trel_SpawnAs puts setpriv and its id options in front of the program's arguments.
 */
#include "testsupport/trelOtherAccount.h"

#include "testsupport/trelSpawn.h"
#include "testsupport/trelTestEnvironment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSetpriv[] = "/usr/bin/setpriv";

} // namespace

bool trel_FindOtherAccount(trelOtherAccount& account)
{
    // Handing other ids to a child needs root and setpriv.
    if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0)
        return false;
    const passwd* entry = ::getpwnam("nobody");
    // A "nobody" with uid 0 would not be another account.
    if (!entry || entry->pw_uid == 0)
        return false;
    account.uid = entry->pw_uid;
    account.gid = entry->pw_gid;
    account.name = entry->pw_name;
    return true;
}

void trel_OpenTestRootToAll()
{
    // The test roots are "trel_test_*" and, inside a parent's, "child_*".
    std::string folder = trel_TestRoot();
    for (;;) {
        const size_t slash = folder.rfind('/');
        const std::string name = folder.substr(slash + 1);
        // Folders above the test roots keep their modes.
        if (name.rfind("trel_test_", 0) != 0 && name.rfind("child_", 0) != 0)
            break;
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0)
            ::chmod(folder.c_str(), (st.st_mode & 07777) | 0111);
        if (slash == 0 || slash == std::string::npos)
            break;
        folder.resize(slash);
    }
}

pid_t trel_SpawnAs(const trelOtherAccount& account, const std::vector<std::string>& argv,
                   const std::vector<std::string>& env, const std::string& out, const std::string& err)
{
    // setpriv takes the ids, then runs the program in its place.
    std::vector<std::string> args{kSetpriv, "--reuid=" + std::to_string(account.uid),
                                  "--regid=" + std::to_string(account.gid), "--clear-groups", "--"};
    // "--" keeps the program's arguments from being read as setpriv's options.
    args.insert(args.end(), argv.begin(), argv.end());
    return trel_Spawn(args, env, {out, err, {}});
}
