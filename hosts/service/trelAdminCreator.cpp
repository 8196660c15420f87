/*
 * Carries out the --create-admin command: checks the arguments, finds the vault root, refuses
 * while a server holds the process slot or the vault's lock, gets a password and adds an
 * administrator to the vault's user tables. Run drives these steps in order, and ReadPassword and
 * Create do the last two. Whatever happens, the outcome message is printed, and Run returns the
 * exit status. Password text read from the terminal is zeroed once used.
 */
#include "hosts/service/trelAdminCreator.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelUserManager.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelVaultRoot.h"
#include "hosts/service/CNTService.h"
#include "hosts/service/CTrelService.h"
#include "hosts/trelHostStartup.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"
#include "server/trelServer.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

void Print(const trelString& text)
{
    const std::string bytes = trel_Utf16ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

// Zeroes the bytes before clearing, because clear keeps the buffer and the password would
// otherwise stay in it.
void Wipe(std::string& text)
{
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

// One line of standard input without its line end, echo off on a terminal.
bool ReadLine(const char* prompt, std::string& line)
{
    // Prompts and echo control happen only on a terminal; piped input is read with no prompt.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        // Echo is turned off only when the current attributes could be read; they are put back
        // after the line.
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    // False at end of input or on a read error; the line is then not used as a password.
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    // Drops a trailing CR, so "pw\r" from a CRLF source compares equal to "pw".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return got;
}

} // namespace

bool trelAdminCreator::ReadPassword(trelString& password, trelString& message)
{
    // The environment variable wins: no prompts and no second entry to match. An empty value
    // passes here and is refused by Create.
    if (const char* given = std::getenv("TREL_ADMIN_PASSWORD")) {
        password = trel_Utf8ToUtf16(given);
        return true;
    }
    std::string first, second;
    // Short-circuit: the second prompt appears only if the first line was read.
    const bool got = ReadLine("Password: ", first) && ReadLine("Password again: ", second);
    const bool same = got && first == second;
    if (same)
        password = trel_Utf8ToUtf16(first);
    // Both buffers are wiped whether the entries matched or not.
    Wipe(first);
    Wipe(second);
    if (!got)
        message = u"No password was given.";
    else if (!same)
        message = u"The two passwords differ.";
    return same;
}

int trelAdminCreator::Create(trelStringView name, trelStringView password, trelString& message)
{
    if (!trel_IsSafeName(name)) {
        message = trel_Format(u"Unable to create administrator %s - the name is not allowed.", name);
        return TREL_EXIT_FAILURE;
    }
    if (password.empty()) {
        message = trel_Format(u"Unable to create administrator %s - the password is empty.", name);
        return TREL_EXIT_FAILURE;
    }
    // A new vault has no server table folder yet.
    const trelString usersPath = trelDataManager::GetServerTablePath(u"users.trel");
    const size_t slash = usersPath.rfind(u'\\');
    if (usersPath.empty() || slash == trelString::npos ||
        trelFileSystem::CreateDirectories(usersPath.substr(0, slash)) != 0) {
        message = trel_Format(u"Unable to create administrator %s - the vault's table folder cannot be made.", name);
        return TREL_EXIT_FAILURE;
    }
    trelUserManager users;
    if (!users.Load()) {
        message = trel_Format(u"Unable to create administrator %s - users.trel cannot be read.", name);
        return TREL_EXIT_FAILURE;
    }
    const int code = users.AddAdministrator(name, password).GetCode();
    // This code is reported as a name already taken.
    if (code == TREL_ERR_BAD_USER_NAME) {
        message = trel_Format(u"Unable to create administrator %s - user exists.", name);
        return TREL_EXIT_FAILURE;
    }
    if (code != 0) {
        message =
            trel_Format(u"Unable to create administrator %s - users.trel and admin.trel cannot be written.", name);
        return TREL_EXIT_FAILURE;
    }
    message = trel_Format(u"Administrator %s created.", name);
    return 0;
}

int trelAdminCreator::Run(const std::vector<std::string>& args)
{
    // Exactly the program, the option and a non-empty name.
    if (args.size() != 3 || args[2].empty()) {
        Print(u"Usage: trelserverd --create-admin NAME\n");
        return TREL_EXIT_FAILURE;
    }
    const trelString name = trel_Utf8ToUtf16(args[2]);
    for (const trelString& warning : trel_GetRegistryFileWarnings()) {
        const std::string line = trel_Utf16ToUtf8(warning) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    trelString root;
    if (!trel_FindVaultRoot(root)) {
        Print(u"No Trelwise vault installation detected. Please install vault again. " +
              trel_DescribeMissingVaultRoot() + u"\n");
        return TREL_EXIT_FAILURE;
    }
    trelServer server;
    trelString message;
    // A running server's code becomes the exit status, not 1.
    if (const int running = server.CheckSingleInstance(message); running != 0) {
        Print(message + u"\n");
        return running;
    }
    // The root ends in a backslash before it is made, locked and set as the vault root.
    if (root.back() != u'\\')
        root += u'\\';
    // A server on this vault keeps the user tables in memory and would write
    // them back without the new administrator: the vault's own lock tells,
    // whatever runtime folder the server was given. A new vault's folder is
    // made first, as the creation would make it.
    const trelString folder = trel_Utf8ToUtf16(trelFileSystem::ToNative(root));
    if (trelFileSystem::CreateDirectories(root) != 0) {
        Print(trel_Format(u"Unable to create administrator %s - the vault folder %s cannot be made.\n", name, folder));
        return TREL_EXIT_FAILURE;
    }
    if (const int locked = server.LockVault(root, message); locked != 0) {
        if (locked == TREL_SERVER_ALREADY_RUNNING)
            Print(trel_Format(u"A Trelwise Server is already running on the vault %s: stop it first.\n", folder));
        else
            Print(trel_Format(u"Unable to create administrator %s - the vault %s cannot be locked (%s).\n", name,
                              folder, server.GetVaultLockFailure()));
        // An already-running server keeps its own status; other lock failures give 1.
        return locked == TREL_SERVER_ALREADY_RUNNING ? locked : TREL_EXIT_FAILURE;
    }
    trel_SetVaultRoot(root);
    trelString password;
    int code = TREL_EXIT_FAILURE;
    if (ReadPassword(password, message))
        code = Create(name, password, message);
    std::fill(password.begin(), password.end(), u'\0');
    Print(message + u"\n");
    return code;
}
