#pragma once
// A system account, as the password and group databases give it, and what
// the owner, group and mode bits of files let it do, as the kernel decides
// without access control lists (which are not read): the account with id 0
// may read, write and enter anything; an owner is judged by the owner bits
// alone, a member of the file's group by the group bits, anyone else by the
// bits for others. Paths are native. The service install asks it, before it
// writes a unit, whether the account the service runs under can use the
// vault, the registry file and the runtime folder.
#include <cstdint>
#include <string>
#include <vector>

class trelAccount {
public:
    // Access wanted of an entry, as the mode's bits: read, write, and enter
    // (a folder) or run (a file).
    static constexpr int kRead = 4;
    static constexpr int kWrite = 2;
    static constexpr int kEnter = 1;

    trelAccount() = default;
    // An account with those ids and no name.
    trelAccount(uint32_t uid, uint32_t gid, std::vector<uint32_t> groups = {});

    // The named account with its groups; false when the system knows none.
    [[nodiscard]] bool Find(const std::string& name);
    // The account of the process's effective user; its home from HOME, else
    // from the password database.
    static trelAccount Current();

    const std::string& Name() const { return m_name; }
    const std::string& Home() const { return m_home; }
    uint32_t Uid() const { return m_uid; }

    // True when the entry exists (a symbolic link followed) and the account
    // may do all of want with it.
    bool May(const std::string& path, int want) const;
    // True when the entry exists and belongs to the account.
    bool Owns(const std::string& path) const;
    // The first folder on the way to the path, "/" first and the path itself
    // not, that the account may not enter; empty when it may enter them all
    // (a folder on the way that does not exist ends the walk).
    std::string FirstClosedFolder(const std::string& path) const;
    // The first entry at or below the folder (the folder first, then depth
    // first in name order, symbolic links neither followed nor judged) that
    // the account may not read and write, and enter when it is a folder;
    // empty when there is none. A folder that this process cannot list is
    // such an entry too.
    std::string FirstDeniedBelow(const std::string& folder) const;
    // The existing folder nearest to the path: the path itself when it is
    // one, else the folder above it that exists; "/" at the least.
    static std::string NearestExistingFolder(const std::string& path);

private:
    bool MayMode(uint32_t ownerUid, uint32_t ownerGid, uint32_t mode, bool folder, int want) const;

    std::string m_name;
    std::string m_home;
    uint32_t m_uid = 0;
    uint32_t m_gid = 0;
    std::vector<uint32_t> m_groups;
};
