#pragma once
// The vault's user accounts, held in memory and written back to the server
// table "users.trel" after every change. One instance per process, owned by
// the object manager, which calls Init during its start-up before the access
// rights are built.
//
// "users.trel" (no index column): one row per user in ascending order of the
// lower-cased name, seven cells: name as entered, password (scrambled cell
// form "<01>..."; a plain cell is read as it stands), display name, e-mail,
// comment, filter property name, filter value. Two older forms are read:
// two columns (name, password) and five (the first five). Administrator
// state is never stored here: it is membership in the access manager's
// administrator set, asked through the object manager.
//
// Names are matched without regard to case; passwords with case. No log
// line, error text or exception carries a password or a credential.
//
// The file is written readable by the server's user only (0600), whatever
// the mode of the file it replaces.
//
// Every change is written before it is made in memory: when the write fails
// the operation answers 50 and the accounts stay as they were, in memory and
// on disk.
//
// Thread-safety: safe from any thread. Queries take the user lock for
// reading, changes for writing, with no time limit. The lock is taken before
// the access manager's and the object manager's critical sections;
// SetUserInfo rebuilds the access rights only after it has let the user lock
// go, because the rebuild reads the user names.
#include "foundation/ReadWriteLock.h"
#include "foundation/trelError.h"
#include "platform/trelString.h"
#include "records/trelUserInfo.h"

#include <map>
#include <memory>

class trelFileData;
class trelTransactionSet;

class trelUserManager {
public:
    // Reads the registry string "Windows Authentication List" and builds the
    // domain list from it.
    trelUserManager();
    virtual ~trelUserManager();
    trelUserManager(const trelUserManager&) = delete;
    trelUserManager& operator=(const trelUserManager&) = delete;

    // Loads "users.trel" (the map stays empty when it cannot be had) and
    // writes it back in the seven-column form. Rows with a name met before
    // (ignoring case) are logged and dropped; the first one wins.
    void Init();
    // Loads "users.trel" as Init does but writes nothing. False when the
    // file exists (or its existence cannot be told) and cannot be read: the
    // map is then empty and must not be written over the file.
    [[nodiscard]] bool Load();

    // 0 when the credential is the user's password (compared with case and
    // whole); 16 lock, 23 no such user, 30 otherwise. A credential that names
    // a listed domain is refused (30) with a log line naming the user: this
    // server cannot verify domain logins.
    [[nodiscard]] trelError Authenticate(trelStringView user, trelStringView credential);
    // Fills the record (emptied first). The password is blanked unless the
    // requester is the user or an administrator; IsAdmin is the user's
    // administrator state. 0, 16, 23, 17 (no record).
    [[nodiscard]] trelError GetUserInfo(trelStringView requester, trelStringView user, trelUserInfo& info);
    // The name as stored; 0, 16, 23.
    [[nodiscard]] trelError GetUserName(trelStringView user, trelString& name);
    // Every stored name in map order; 0, 16.
    [[nodiscard]] trelError GetUserNames(trelStringArray& names);
    bool Exists(trelStringView user);

    // User names that are added or given (AddUser, RenameUser,
    // CommitRenameOrDelete) must be safe names (trel_IsSafeName: one line,
    // 1 to 255 units, nothing a client could not show as one name), else 32
    // before anything is written. Names already stored load as they are.
    //
    // A new user with an empty password; 0, 16, 32 (name taken or not
    // allowed), 50.
    [[nodiscard]] trelError AddUser(trelStringView user);
    // A new user with the password who is also a vault administrator: the
    // user's row in "users.trel" and the row (name, "U", "+") added to the
    // server's "admin.trel" are written in one transaction, so that either
    // both files change or neither. 0, 16, 32 (name taken), 50.
    [[nodiscard]] trelError AddAdministrator(trelStringView user, trelStringView password);
    // 0, 16, 23, 50.
    [[nodiscard]] trelError SetPassword(trelStringView user, trelStringView password);
    // 0, 16, 23, 32 (the new name is another user's), 50. A change of letter
    // case only is accepted.
    [[nodiscard]] trelError RenameUser(trelStringView oldName, trelStringView newName);
    // Stores the record's texts for the user it names. A requester who is
    // neither that user nor an administrator cannot change the password. An
    // administrator who changes another user's IsAdmin also rewrites
    // "admin.trel"; both files are written in one transaction, and the
    // access rights are rebuilt afterwards. 0, 16, 23, 50 (nothing changed).
    [[nodiscard]] trelError SetUserInfo(trelStringView requester, const trelUserInfo& info);
    // 0 also when there was no such user; 13 empty name, 16, 50.
    [[nodiscard]] trelError DeleteUser(trelStringView user);
    // Renames the user (a non-empty new name) or deletes it (an empty one)
    // in the same commit as the caller's tables: "users.trel" joins the set
    // (which must own its tables; it is committed with deleteAfterCommit
    // and gives them up on success), the set is committed under the user lock, and the accounts change in
    // memory only when the commit succeeded. A user who is not stored leaves
    // "users.trel" out of the set, which is committed all the same. 13 empty
    // old name, 16, 32 (the new name is another user's; nothing written),
    // 50 (the commit failed: the set's tables are restored, the accounts
    // unchanged).
    [[nodiscard]] trelError CommitRenameOrDelete(trelStringView oldName, trelStringView newName,
                                                 trelTransactionSet& tables);
    // The user's filter property name and value; 0, 16, 23.
    [[nodiscard]] int GetUserFilter(trelStringView user, trelString& filterName, trelString& filterValue);

    // The domain list: ";" then every entry upper-cased and followed by ";";
    // empty when the registry value is empty.
    trelString GetDomainList() const { return m_strDomains; }
    // Builds the domain list from the registry value's text.
    static trelString MakeDomainList(trelStringView value);

private:
    using UserMap = std::map<trelString, std::unique_ptr<trelUserInfo>>;

    // A new table bound to "users.trel" holding the rows of the map; null
    // when the path cannot be formed.
    static std::unique_ptr<trelFileData> BuildUsersTable(const UserMap& users);
    // Writes the map to "users.trel"; false when that failed. Write lock held.
    [[nodiscard]] bool Save(const UserMap& users) TREL_REQUIRES(m_lock);
    // Fills the map from the file (write lock held); as Load.
    [[nodiscard]] bool Read() TREL_REQUIRES(m_lock);
    // Whether the credential is one whole entry of the domain list.
    bool NamesListedDomain(trelStringView credential) const;
    static bool IsAdmin(trelStringView name);

    // Set at construction, then only read.
    trelString m_strDomains;
    ReadWriteLock m_lock;
    // Lower-cased name -> record.
    UserMap m_users TREL_GUARDED_BY(m_lock);
};
