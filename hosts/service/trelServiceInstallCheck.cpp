/*
 * Checks, before a service unit is installed, that the account it will run as can start the
 * program and use the vault folder, the registry file and the runtime folder. Check finds and
 * normalizes the vault root, looks the account up, then hands both to a Checker. The Checker's
 * tests run in a fixed order and stop at the first failure. Each failing test writes into the
 * caller's reason string a sentence naming the account, the path at fault and a shell command that
 * would mend it, with every path passed through ShellWord.
 */
#include "hosts/service/trelServiceInstallCheck.h"

#include "hosts/trelHostStartup.h"
#include "foundation/trelStrings.h"
#include "platform/trelAccount.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"

#include <vector>

namespace {

trelString Wide(const std::string& text)
{
    return trel_Utf8ToUtf16(text);
}

std::string ShellWord(const std::string& text)
{
    return trelServiceInstallCheck::ShellWord(text);
}

// The folder holding the path, or "/" when the last slash is the first character or there is none,
// so "/etc/trel.reg" gives "/etc" and "/trel.reg" gives "/".
std::string ParentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool IsFolder(const std::string& path)
{
    return trelFileSystem::IsDirectory(trelFileSystem::FromNative(path));
}

// Keeps references to the account and to the caller's reason string, so both must outlive it; the
// reason is written only when a test fails.
class Checker {
public:
    Checker(const trelAccount& account, trelString& reason) : m_account(account), m_reason(reason) {}

    // Every folder on the way to the path lets the account pass.
    bool Reaches(const char16_t* what, const std::string& path)
    {
        // FirstClosedFolder gives an empty string when every folder on the way may be passed, and
        // otherwise the first that may not.
        const std::string closed = m_account.FirstClosedFolder(path);
        if (closed.empty())
            return true;
        m_reason = trel_Format(u"the account %s cannot reach the %s %s: the folder %s is closed to it. Keep the "
                               u"vault and the registry file where the account can reach them, or open the way "
                               u"with: chmod o+x %s",
                               Name(), what, Wide(path), Wide(closed), Wide(ShellWord(closed)));
        return false;
    }

    // The program the unit starts: every folder on its way lets the account
    // pass, and the file lets it run.
    bool RunsProgram(const std::string& program)
    {
        const std::string closed = m_account.FirstClosedFolder(program);
        if (!closed.empty()) {
            m_reason = trel_Format(u"the account %s cannot run the program %s: the folder %s is closed to it. Build "
                                   u"or copy the program into a folder the account can reach (not below a home "
                                   u"folder only its owner may enter) and install from there, or open the way "
                                   u"with: chmod o+x %s",
                                   Name(), Wide(program), Wide(closed), Wide(ShellWord(closed)));
            return false;
        }
        // The folders were already passed above, so only the file's own kEnter permission is left
        // to decide.
        if (m_account.May(program, trelAccount::kEnter))
            return true;
        m_reason = trel_Format(u"the account %s cannot run the program %s. Mend it with: chmod a+x %s", Name(),
                               Wide(program), Wide(ShellWord(program)));
        return false;
    }

    // A folder the account reads and writes with everything in it, or may
    // make when it is missing.
    bool UsesFolder(const char16_t* what, const std::string& folder)
    {
        if (!Reaches(what, folder))
            return false;
        // A missing folder is accepted if the account could make it, that is if it may write and
        // enter the nearest folder that exists, for example "/srv" for a missing
        // "/srv/vault/data".
        if (!IsFolder(folder)) {
            const std::string nearest = trelAccount::NearestExistingFolder(folder);
            if (m_account.May(nearest, trelAccount::kWrite | trelAccount::kEnter))
                return true;
            m_reason = trel_Format(u"the account %s cannot make the %s %s in %s. Mend it with: mkdir -p %s && "
                                   u"chown %s: %s",
                                   Name(), what, Wide(folder), Wide(nearest), Wide(ShellWord(folder)), ShellName(),
                                   Wide(ShellWord(folder)));
            return false;
        }
        // Empty when the account may read and write everything below the folder; otherwise the
        // first entry it may not.
        const std::string denied = m_account.FirstDeniedBelow(folder);
        if (denied.empty())
            return true;
        // Its own entry lacks a mode bit; anyone else's is to be given to it.
        const std::string mend = m_account.Owns(denied)
                                     ? "chmod -R u+rwX " + ShellWord(folder)
                                     : "chown -R " + ShellWord(m_account.Name()) + ": " + ShellWord(folder);
        m_reason = trel_Format(u"the account %s cannot read and write the %s %s (first: %s). Mend it with: %s", Name(),
                               what, Wide(folder), Wide(denied), Wide(mend));
        return false;
    }

    // The registry file is read, and written whole: a new file in its folder
    // renamed over it, under its lock file (which needs only be readable).
    bool UsesRegistryFile(const std::string& file)
    {
        if (!Reaches(u"registry file", file))
            return false;
        const std::string folder = ParentOf(file);
        const std::string lock = file + ".lock";
        std::vector<std::string> denied;
        // All denied paths are gathered first, so one chown command in the reason covers the file,
        // the lock and the folder together.
        if (!m_account.May(file, trelAccount::kRead | trelAccount::kWrite))
            denied.push_back(file);
        // A lock file that does not exist yet is no obstacle, so only an existing one is tested.
        if (trelFileSystem::Exists(trelFileSystem::FromNative(lock)) && !m_account.May(lock, trelAccount::kRead))
            denied.push_back(lock);
        // The file is replaced by a new one renamed into its folder, so the folder itself must be
        // writable and enterable.
        if (!m_account.May(folder, trelAccount::kWrite | trelAccount::kEnter))
            denied.push_back(folder);
        if (denied.empty())
            return true;
        std::string mend = "chown " + ShellWord(m_account.Name()) + ":";
        for (const std::string& path : denied)
            mend += " " + ShellWord(path);
        m_reason = trel_Format(u"the account %s cannot read and write the registry file %s (it is replaced whole in "
                               u"its folder, under its lock file; a folder of the account's own suits it best). "
                               u"Mend it with: %s",
                               Name(), Wide(file), Wide(mend));
        return false;
    }

private:
    trelString Name() const { return Wide(m_account.Name()); }
    trelString ShellName() const { return Wide(ShellWord(m_account.Name())); }

    const trelAccount& m_account;
    trelString& m_reason;
};

} // namespace

std::string trelServiceInstallCheck::ShellWord(const std::string& text)
{
    // An empty text is never plain, so it comes back as the two quote characters '' rather than as
    // nothing.
    bool plain = !text.empty();
    for (char c : text) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                          c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' || c == '=';
        plain = plain && safe;
    }
    if (plain)
        return text;
    // Inside single quotes the shell takes every character literally except the quote itself, so
    // each quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

bool trelServiceInstallCheck::Check(const std::string& account, const std::string& program,
                                    const std::string& registryFile, const std::string& runtimeFolder,
                                    bool runtimeMadeBySystemd, trelString& reason)
{
    // Cleared first so that a true result leaves an empty reason.
    reason.clear();
    trelString root;
    if (!trel_FindVaultRoot(root)) {
        reason = trel_DescribeMissingVaultRoot() +
                 u" Set TREL_REGISTRY_FILE to the vault's registry file (the run command keeps it beside the "
                 u"vault, as <vault>.registry.reg)";
        return false;
    }
    // An absolute root (trel_FindVaultRoot takes no other), as the server
    // takes it: without the blanks around it.
    trel_Trim(root);
    std::string vault = trelFileSystem::ToNative(root);
    // Trailing slashes are dropped so "/srv/vault/" and "/srv/vault" name the same folder in
    // messages and checks, but a root of "/" is kept as it is.
    while (vault.size() > 1 && vault.back() == '/')
        vault.pop_back();
    // With no account named, only the vault root has to be found.
    if (account.empty())
        return true;
    trelAccount user;
    if (!user.Find(account)) {
        reason = trel_Format(u"the account %s does not exist. Make it with: useradd --system --no-create-home %s",
                             Wide(account), Wide(ShellWord(account)));
        return false;
    }
    Checker check(user, reason);
    // Evaluated left to right with short-circuiting, so the reason describes the first failing
    // check only; the runtime folder is skipped when the system makes it for the unit.
    return check.RunsProgram(program) && check.UsesFolder(u"vault folder", vault) &&
           check.UsesRegistryFile(registryFile) &&
           (runtimeMadeBySystemd || check.UsesFolder(u"runtime folder", runtimeFolder));
}
