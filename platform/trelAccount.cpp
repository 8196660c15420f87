/*
 * Implements trelAccount over the POSIX password and group databases and stat. Find and Current
 * fill in the name, home, ids and groups. MayMode picks the owner, group or others bits of a mode
 * and checks the wanted bits against them. May, FirstClosedFolder and FirstDeniedBelow apply it to
 * the entries they stat, and the helpers work on native absolute paths.
 */
#include "platform/trelAccount.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

// The parent of a native absolute path ("/a/b" -> "/a", "/a" -> "/").
std::string ParentOf(const std::string& path)
{
    // Trailing slashes are skipped before the last slash is sought, so "/a/b/" gives "/a"; a slash
    // at index 0, or none at all, makes the parent the root.
    const size_t last = path.find_last_not_of('/');
    const size_t slash = last == std::string::npos ? std::string::npos : path.rfind('/', last);
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name)
{
    // A slash is added only when the folder does not already end in one, so "/" and "x" give "/x".
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

trelAccount::trelAccount(uint32_t uid, uint32_t gid, std::vector<uint32_t> groups)
    : m_uid(uid), m_gid(gid), m_groups(std::move(groups))
{
}

bool trelAccount::Find(const std::string& name)
{
    // sysconf may return -1 when there is no limit, and 16384 bytes is used then; on ERANGE the
    // buffer doubles until it passes 1 MiB.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc = 0;
    while ((rc = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !found)
        return false;
    m_name = found->pw_name;
    m_home = found->pw_dir ? found->pw_dir : "";
    m_uid = found->pw_uid;
    m_gid = found->pw_gid;
    // When the array is too small, getgrouplist returns -1 and sets count to the size it needs;
    // the array grows to that size and the call repeats, and the clamp below keeps count within
    // the array.
    std::vector<gid_t> groups(32);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(m_name.c_str(), m_gid, groups.data(), &count) < 0 && count > 0 &&
           static_cast<size_t>(count) > groups.size())
        groups.resize(static_cast<size_t>(count));
    count = std::min(count, static_cast<int>(groups.size()));
    m_groups.assign(groups.begin(), groups.begin() + std::max(count, 0));
    return true;
}

trelAccount trelAccount::Current()
{
    trelAccount account(::geteuid(), ::getegid());
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(account.m_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        account.m_name = found->pw_name;
        account.m_home = found->pw_dir ? found->pw_dir : "";
    }
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const int got = ::getgroups(count, groups.data());
        if (got > 0)
            account.m_groups.assign(groups.begin(), groups.begin() + got);
    }
    // A non-empty HOME overrides the home the password database gave.
    if (const char* home = std::getenv("HOME"); home && *home)
        account.m_home = home;
    return account;
}

bool trelAccount::MayMode(uint32_t ownerUid, uint32_t ownerGid, uint32_t mode, bool folder, int want) const
{
    // Id 0 may read and write anything and may enter any folder; running a file still needs at
    // least one execute bit.
    if (m_uid == 0)
        return !(want & kEnter) || folder || (mode & 0111) != 0;
    // Only one class of bits applies: the owner's, else the group's (primary or further), else the
    // others'. For example, mode 0066 on the account's own file yields bits 0, so read is denied.
    uint32_t bits = mode & 07;
    if (ownerUid == m_uid)
        bits = (mode >> 6) & 07;
    else if (ownerGid == m_gid || std::find(m_groups.begin(), m_groups.end(), ownerGid) != m_groups.end())
        bits = (mode >> 3) & 07;
    return (bits & static_cast<uint32_t>(want)) == static_cast<uint32_t>(want);
}

bool trelAccount::May(const std::string& path, int want) const
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return MayMode(st.st_uid, st.st_gid, st.st_mode, S_ISDIR(st.st_mode), want);
}

bool trelAccount::Owns(const std::string& path) const
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_uid == m_uid;
}

std::string trelAccount::FirstClosedFolder(const std::string& path) const
{
    std::vector<std::string> folders;
    // Collects the parents from the nearest up to "/", then checks them root first; for "/a/b/f"
    // the order is "/", "/a", "/a/b".
    for (std::string folder = ParentOf(path);; folder = ParentOf(folder)) {
        folders.push_back(folder);
        if (folder == "/")
            break;
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (!IsFolder(*it))
            return {};
        if (!May(*it, kEnter))
            return *it;
    }
    return {};
}

std::string trelAccount::FirstDeniedBelow(const std::string& folder) const
{
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        struct stat st {};
        // lstat sees a symbolic link as itself, so it is skipped without being judged or followed.
        if (::lstat(path.c_str(), &st) != 0)
            return path;
        if (S_ISLNK(st.st_mode))
            continue;
        const bool isFolder = S_ISDIR(st.st_mode);
        if (!MayMode(st.st_uid, st.st_gid, st.st_mode, isFolder, kRead | kWrite | (isFolder ? kEnter : 0)))
            return path;
        if (!isFolder)
            continue;
        DIR* dir = ::opendir(path.c_str());
        if (!dir)
            return path;
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        // Names are pushed in reverse sorted order, so the stack pops the smallest first, which
        // gives depth-first walking in name order.
        std::sort(names.begin(), names.end());
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            pending.push_back(Join(path, *it));
    }
    return {};
}

std::string trelAccount::NearestExistingFolder(const std::string& path)
{
    std::string folder = path.empty() ? std::string("/") : path;
    // Climbs parents until one is a folder; ParentOf ends at "/", which stops the loop.
    while (folder != "/" && !IsFolder(folder))
        folder = ParentOf(folder);
    return folder;
}
