/*
 * Keeps the vault's accounts in a map keyed by the case-folded name, under one read-write lock,
 * and loads them from the users table. Queries take the lock for reading. Init, Load and every
 * change take it for writing. A change clones the map, edits the clone and writes it through
 * BuildUsersTable, either alone via Save or inside a transaction set with admin.trel or the
 * caller's tables. The clone is swapped into memory only after the write succeeded, and a
 * successful write also marks the vault changed through the object manager.
 */
#include "datamgr/trelUserManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransactionSet.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"

#include <unicode/uchar.h>

#include <utility>

namespace {

constexpr char16_t kUsersFile[] = u"users.trel";
constexpr char16_t kAdminFile[] = u"admin.trel";
// Column count of the current form: BuildUsersTable writes cells 0 to 6, and the wide branch of
// Read reads the same indices.
constexpr int kUserColumns = 7;

// Upper-cases unit by unit with ICU's simple mapping. Surrogate units are left as they are, so
// characters outside the basic plane keep their case, and the result always has the input's
// length.
trelString UpperCase(trelStringView text)
{
    trelString upper(text);
    for (char16_t& c : upper)
        if (c < 0xD800 || c > 0xDFFF)
            c = static_cast<char16_t>(u_toupper(c));
    return upper;
}

// Does nothing when no object manager is installed.
void MarkVaultChanged()
{
    if (trelObjectManager* om = trel_GetObjectManager())
        om->MarkVaultChanged();
}

} // namespace

// The list is fixed here, so a later change of the registry value is not seen by this instance.
trelUserManager::trelUserManager()
    : m_strDomains(MakeDomainList(trel_GetServerRegString(u"Windows Authentication List")))
{
}

trelUserManager::~trelUserManager() = default;

// Both ';' and ',' separate pieces. Each piece is trimmed and upper-cased. A piece closed by a
// separator is appended even when empty, but the last piece only when non-empty. So " acme , Beta
// ;" gives ";ACME;BETA;", "a;;b" gives ";A;;B;", and "  " gives ";".
trelString trelUserManager::MakeDomainList(trelStringView value)
{
    // An empty value gives an empty list rather than ";", which is how NamesListedDomain and Read
    // tell that no list is set.
    if (value.empty())
        return trelString();
    trelString list = u";";
    trelString piece;
    // Closes the current piece: trims it, upper-cases it, adds it with its closing ';' and starts
    // the next piece empty.
    auto append = [&] {
        trel_Trim(piece);
        list += UpperCase(piece);
        list += u';';
        piece.clear();
    };
    for (char16_t c : value) {
        if (c == u';' || c == u',')
            append();
        else
            piece += c;
    }
    // The tail is trimmed before the emptiness check, so "x,y," gives ";X;Y;" with no empty last
    // entry.
    trel_Trim(piece);
    if (!piece.empty())
        append();
    return list;
}

// Walks the entries between successive ';' and compares each with the upper-cased credential as a
// whole. "ACM" therefore does not match "ACME", and "ACME;BETA" matches no entry.
bool trelUserManager::NamesListedDomain(trelStringView credential) const
{
    // An empty credential never matches, so the empty entries that "a;;b" leaves cannot match
    // either.
    if (credential.empty() || m_strDomains.empty())
        return false;
    const trelString wanted = UpperCase(credential);
    size_t start = 1; // after the leading ';'
    while (start < m_strDomains.size()) {
        const size_t end = m_strDomains.find(u';', start);
        // Lists from MakeDomainList end with ';', so the loop normally ends through its condition;
        // this stops on text without a final ';'.
        if (end == trelString::npos)
            break;
        if (trelStringView(m_strDomains).substr(start, end - start) == wanted)
            return true;
        start = end + 1;
    }
    return false;
}

// False when no object manager is installed.
bool trelUserManager::IsAdmin(trelStringView name)
{
    trelObjectManager* om = trel_GetObjectManager();
    return om && om->IsAdmin(name);
}

// Builds a detached table whose rows follow the map's order, ascending folded names; nothing
// reaches disk until the caller flushes or commits it. Any row or cell that cannot be stored makes
// the whole result null, so a partial table is never handed on.
std::unique_ptr<trelFileData> trelUserManager::BuildUsersTable(const UserMap& users)
{
    const trelString path = trelDataManager::GetServerTablePath(kUsersFile);
    if (path.empty())
        return nullptr;
    auto table = std::make_unique<trelFileData>();
    table->SetFilePath(path);
    // Marks the table private so that writing it leaves the file readable by the server's user
    // only.
    table->SetPrivateFile(true);
    for (const auto& [key, user] : users) {
        // AddRow answers the new row count, so the index is one less. A count of zero gives a
        // negative index and ends the build.
        const int row = table->AddRow(kUserColumns) - 1;
        if (row < 0)
            return nullptr;
        // Only the password goes through the scrambled cell form. The && chain stops at the first
        // cell that fails.
        bool stored =
            table->SetCell(row, 0, user->GetUserName()) && table->SetEncryptedCell(row, 1, user->GetPassword()) &&
            table->SetCell(row, 2, user->GetDisplayName()) && table->SetCell(row, 3, user->GetEmail()) &&
            table->SetCell(row, 4, user->GetComment()) && table->SetCell(row, 5, user->GetCustomPropertyFilter()) &&
            table->SetCell(row, 6, user->GetCustomPropertyString());
        if (!stored)
            return nullptr;
    }
    return table;
}

bool trelUserManager::Save(const UserMap& users)
{
    std::unique_ptr<trelFileData> table = BuildUsersTable(users);
    // A null table (no path) and a failed flush give the same log line, which names only the file
    // and never the map's contents.
    if (!table || !table->Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelUserManager::Save() -- Unable to write %s.", kUsersFile);
        return false;
    }
    // Reached only after the flush succeeded.
    MarkVaultChanged();
    return true;
}

namespace {

using UserMap = std::map<trelString, std::unique_ptr<trelUserInfo>>;

// Deep copy: every record is copied into a new object, so editing the clone leaves m_users
// untouched until the caller swaps it in. Every record must be non-null, since each one is
// dereferenced.
UserMap CloneUsers(const UserMap& users)
{
    UserMap copy;
    for (const auto& [key, user] : users)
        copy.emplace(key, std::make_unique<trelUserInfo>(*user));
    return copy;
}

} // namespace

void trelUserManager::Init()
{
    // One write lock covers both the read and the rewrite, so no query sees the map between them.
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return;
    if (!Read())
        return; // nothing read, so nothing is written over the file either
    // Always rewritten in the current form: plain passwords get scrambled
    // and dropped duplicates leave the file. A write that fails is logged;
    // the file keeps its old form and the accounts in memory are the same.
    (void)Save(m_users);
}

// The same read as Init under the write lock, without the rewrite.
bool trelUserManager::Load()
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return false;
    return Read();
}

bool trelUserManager::Read()
{
    // Emptied first, so a failed or missing read leaves no accounts from before.
    m_users.clear();
    // Logged on every read while a domain list is set, Load included.
    if (!m_strDomains.empty())
        trel_LogMessage(TREL_LOG_NORMAL,
                        u"trelUserManager::Init() -- Windows Authentication List is set; domain credentials are "
                        u"refused on this server and users log in with their passwords.");

    std::unique_ptr<trelFileData> table = trelDataManager::OpenServerTable(kUsersFile);
    if (!table) {
        // A missing file is an empty list; one that is there but unreadable
        // is not.
        const trelString path = trelDataManager::GetServerTablePath(kUsersFile);
        bool exists = true;
        // True only when the path could be formed and the existence check itself worked and found
        // no file. A check that fails counts as unreadable, so Init then writes nothing.
        return !path.empty() && trelFileSystem::Exists(path, exists) == 0 && !exists;
    }

    // Stores a record under its folded name unless that key is taken. A later row is logged by
    // name only and dropped, so the first row in file order wins: for rows "Bob" then "bob", "Bob"
    // is kept.
    auto keep = [&](std::unique_ptr<trelUserInfo> user) TREL_REQUIRES(m_lock) {
        trelString key = trel_FoldCase(user->GetUserName());
        if (m_users.count(key)) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelUserManager::Init() -- Found duplicate username: %s.",
                            user->GetUserName());
            return;
        }
        m_users.emplace(std::move(key), std::move(user));
    };

    const int rows = table->GetRowCount();
    // The two-column form holds only name and password, and this branch alone skips rows with an
    // empty name.
    if (table->GetColCount() == 2) {
        for (int row = 0; row < rows; ++row) {
            const trelString name = table->GetCellString(row, 0);
            if (name.empty())
                continue;
            auto user = std::make_unique<trelUserInfo>();
            user->SetUserName(name);
            user->SetPassword(table->GetEncryptedCell(row, 1));
            keep(std::move(user));
        }
    } else {
        // A five-column file is widened on disk before its rows are read. A failed widening is
        // only logged and the read goes on. Every column count other than two is read with the
        // seven-column indices.
        if (table->GetColCount() == 5) {
            table->AddCol();
            table->AddCol();
            table->SetPrivateFile(true);
            if (!table->Flush())
                trel_LogMessage(TREL_LOG_ERRORA, u"trelUserManager::Init() -- Unable to write %s.", kUsersFile);
        }
        for (int row = 0; row < rows; ++row) {
            auto user = std::make_unique<trelUserInfo>();
            user->SetUserName(table->GetCellString(row, 0));
            user->SetPassword(table->GetEncryptedCell(row, 1));
            user->SetDisplayName(table->GetCellString(row, 2));
            user->SetEmail(table->GetCellString(row, 3));
            user->SetComment(table->GetCellString(row, 4));
            user->SetCustomPropertyFilter(table->GetCellString(row, 5));
            user->SetCustomPropertyString(table->GetCellString(row, 6));
            keep(std::move(user));
        }
    }
    return true;
}

// Looks the user up by folded name, then compares the credential exactly with the stored password.
// The domain check runs only after the password did not match, so it adds a log line but never
// changes the answer: a credential equal to the password succeeds even if it names a listed
// domain.
trelError trelUserManager::Authenticate(trelStringView user, trelStringView credential)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return trelError(TREL_ERR_LOCK_FAILED);
    auto found = m_users.find(trel_FoldCase(user));
    if (found == m_users.end())
        return trelError(TREL_ERR_UNKNOWN_USER);
    if (credential == found->second->GetPassword())
        return trelError(TREL_ERR_SUCCESS);
    // The log line names the stored user name, never the credential.
    if (NamesListedDomain(credential))
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelUserManager::Authenticate() -- A domain credential was refused for user %s: only "
                        u"the password is accepted.",
                        found->second->GetUserName());
    return trelError(TREL_ERR_WRONG_PASSWORD);
}

trelError trelUserManager::GetUserInfo(trelStringView requester, trelStringView user, trelUserInfo& info)
{
    // Cleared before the lock, so every failure, a lock failure included, leaves the caller an
    // empty record.
    info.Clear();
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return trelError(TREL_ERR_LOCK_FAILED);
    auto found = m_users.find(trel_FoldCase(user));
    if (found == m_users.end())
        return trelError(TREL_ERR_UNKNOWN_USER);
    if (!found->second)
        return trelError(17);
    info.CopyTextFields(*found->second);
    // The requester is compared without case with the name as asked. An administrator sees every
    // password.
    if (!trel_EqualsNoCase(requester, user) && !IsAdmin(requester))
        info.SetPassword(trelStringView());
    // Asked for the name as the caller gave it, not the stored spelling.
    info.SetIsAdmin(IsAdmin(user));
    return trelError(TREL_ERR_SUCCESS);
}

// Answers the stored spelling, so asking for "BOB" may give "Bob".
trelError trelUserManager::GetUserName(trelStringView user, trelString& name)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return trelError(TREL_ERR_LOCK_FAILED);
    auto found = m_users.find(trel_FoldCase(user));
    if (found == m_users.end())
        return trelError(TREL_ERR_UNKNOWN_USER);
    name = found->second->GetUserName();
    return trelError(TREL_ERR_SUCCESS);
}

// Appends to the array without emptying it first; names come in ascending folded-name order.
trelError trelUserManager::GetUserNames(trelStringArray& names)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return trelError(TREL_ERR_LOCK_FAILED);
    for (const auto& [key, user] : m_users)
        names.push_back(user->GetUserName());
    return trelError(TREL_ERR_SUCCESS);
}

// A lock failure answers false, the same as an unknown user.
bool trelUserManager::Exists(trelStringView user)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return false;
    return m_users.count(trel_FoldCase(user)) != 0;
}

trelError trelUserManager::AddUser(trelStringView user)
{
    // Checked before the lock, so an unsafe name answers 32 without waiting.
    if (!trel_IsSafeName(user))
        return trelError(TREL_ERR_BAD_USER_NAME);
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return trelError(TREL_ERR_LOCK_FAILED);
    trelString key = trel_FoldCase(user);
    // A name taken in any letter case answers 32, the same code as an unsafe name.
    if (m_users.count(key))
        return trelError(TREL_ERR_BAD_USER_NAME);
    UserMap changed = CloneUsers(m_users);
    auto record = std::make_unique<trelUserInfo>();
    record->SetUserName(user);
    changed.emplace(std::move(key), std::move(record));
    // The file holds the new user before memory does, so a failed write leaves both as they were.
    if (!Save(changed))
        return trelError(TREL_ERR_FILE_OPERATION);
    m_users.swap(changed);
    // Registers the name as kind 1, the kind BuildAdminTable writes as "U", once the account is
    // stored.
    if (trelObjectManager* om = trel_GetObjectManager())
        om->SetUserOrGroup(user, 1);
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelUserManager::SetPassword(trelStringView user, trelStringView password)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return trelError(TREL_ERR_LOCK_FAILED);
    const trelString key = trel_FoldCase(user);
    if (!m_users.count(key))
        return trelError(TREL_ERR_UNKNOWN_USER);
    UserMap changed = CloneUsers(m_users);
    // The key was checked above, so operator[] finds the cloned record instead of inserting a null
    // one.
    changed[key]->SetPassword(password);
    if (!Save(changed))
        return trelError(TREL_ERR_FILE_OPERATION);
    m_users.swap(changed);
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelUserManager::RenameUser(trelStringView oldName, trelStringView newName)
{
    if (!trel_IsSafeName(newName))
        return trelError(TREL_ERR_BAD_USER_NAME);
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return trelError(TREL_ERR_LOCK_FAILED);
    const trelString oldKey = trel_FoldCase(oldName);
    trelString newKey = trel_FoldCase(newName);
    if (!m_users.count(oldKey))
        return trelError(TREL_ERR_UNKNOWN_USER);
    // A new name that folds to the old key is a case-only rename and is allowed; any other taken
    // key answers 32.
    if (newKey != oldKey && m_users.count(newKey))
        return trelError(TREL_ERR_BAD_USER_NAME);
    UserMap changed = CloneUsers(m_users);
    // The record is moved out before the erase, which would otherwise destroy it. For a case-only
    // rename the same key is erased and emplaced again with the new spelling.
    std::unique_ptr<trelUserInfo> record = std::move(changed[oldKey]);
    changed.erase(oldKey);
    record->SetUserName(newName);
    changed.emplace(std::move(newKey), std::move(record));
    if (!Save(changed))
        return trelError(TREL_ERR_FILE_OPERATION);
    m_users.swap(changed);
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelUserManager::DeleteUser(trelStringView user)
{
    if (user.empty())
        return trelError(TREL_ERR_INVALID_INPUT);
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return trelError(TREL_ERR_LOCK_FAILED);
    UserMap changed = CloneUsers(m_users);
    // Erasing an absent key does nothing, yet the file is still written. Deleting an unknown user
    // therefore answers 0, or 50 when that write fails.
    changed.erase(trel_FoldCase(user));
    if (!Save(changed))
        return trelError(TREL_ERR_FILE_OPERATION);
    m_users.swap(changed);
    return trelError(TREL_ERR_SUCCESS);
}

// Joins the rewritten users table to the caller's transaction set, commits the whole set under the
// write lock and swaps the map only on success. An empty new name deletes; a non-empty one
// renames, a case-only change included.
trelError trelUserManager::CommitRenameOrDelete(trelStringView oldName, trelStringView newName,
                                                trelTransactionSet& tables)
{
    if (oldName.empty())
        return trelError(TREL_ERR_INVALID_INPUT);
    if (!newName.empty() && !trel_IsSafeName(newName))
        return trelError(TREL_ERR_BAD_USER_NAME);
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return trelError(TREL_ERR_LOCK_FAILED);
    const trelString oldKey = trel_FoldCase(oldName);
    // An empty new name folds to an empty key. The clash check and the rename branch, the only
    // places that use it, are both skipped for an empty name.
    trelString newKey = trel_FoldCase(newName);
    // A user not in the map leaves the users table out, but the caller's set is still committed,
    // and m_users stays as it is.
    const bool stored = m_users.count(oldKey) != 0;
    if (!newName.empty() && newKey != oldKey && m_users.count(newKey))
        return trelError(TREL_ERR_BAD_USER_NAME);
    UserMap changed;
    if (stored) {
        changed = CloneUsers(m_users);
        std::unique_ptr<trelUserInfo> record = std::move(changed[oldKey]);
        changed.erase(oldKey);
        if (!newName.empty()) {
            record->SetUserName(newName);
            changed.emplace(std::move(newKey), std::move(record));
        }
        // The set takes ownership of the built table, which is null when no path could be formed.
        // When Add refuses, this method answers 50 without committing.
        if (!tables.Add(BuildUsersTable(changed).release()))
            return trelError(TREL_ERR_FILE_OPERATION);
    }
    // The log line names the user, never the tables' contents.
    if (!tables.Commit(true)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelUserManager::CommitRenameOrDelete() -- Unable to change user %s.",
                        oldName);
        return trelError(TREL_ERR_FILE_OPERATION);
    }
    if (stored)
        m_users.swap(changed);
    // Marked even when only the caller's tables changed.
    MarkVaultChanged();
    return trelError(TREL_ERR_SUCCESS);
}

// Answers a bare int rather than trelError, with the same code numbers.
int trelUserManager::GetUserFilter(trelStringView user, trelString& filterName, trelString& filterValue)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return TREL_ERR_LOCK_FAILED;
    auto found = m_users.find(trel_FoldCase(user));
    if (found == m_users.end())
        return TREL_ERR_UNKNOWN_USER;
    filterName = found->second->GetCustomPropertyFilter();
    filterValue = found->second->GetCustomPropertyString();
    return TREL_ERR_SUCCESS;
}

namespace {

// "admin.trel" with the user's entry added (on) or its first entry removed
// (off), one row per entry that is a user or a group: name, "U" or "G", "+".
// Null when the table cannot be had.
std::unique_ptr<trelFileData> BuildAdminTable(trelStringView user, bool admin)
{
    // A table that cannot be opened gives null, and SetUserInfo then answers 50.
    std::unique_ptr<trelFileData> current = trelDataManager::OpenServerTable(kAdminFile);
    if (!current)
        return nullptr;
    trelStringArray names;
    // Only the names are taken; each entry's kind is looked up again below.
    current->GetColumn(0, &names);
    if (admin) {
        names.push_back(trelString(user));
    } else {
        // Only the first entry equal to the user without case is removed. A user who is an
        // administrator through a group has no row, so nothing is removed.
        for (auto it = names.begin(); it != names.end(); ++it)
            if (trel_EqualsNoCase(*it, user)) {
                names.erase(it);
                break;
            }
    }
    // A new table at the same path, so the old rows come back in their order, with an added name
    // last.
    auto table = std::make_unique<trelFileData>();
    table->SetFilePath(current->GetFilePath());
    trelObjectManager* om = trel_GetObjectManager();
    for (const trelString& name : names) {
        // Entries the object manager does not know as a user (1) or a group (2) are left out of
        // the rewritten table, and so is every entry when no object manager is installed.
        const int kind = om ? om->GetUserOrGroup(name) : 0;
        if (kind != 1 && kind != 2)
            continue;
        const int row = table->AddRow(3) - 1;
        if (row < 0 || !table->SetCell(row, 0, name) || !table->SetCell(row, 1, kind == 1 ? u"U" : u"G") ||
            !table->SetCell(row, 2, u"+"))
            return nullptr;
    }
    return table;
}

} // namespace

trelError trelUserManager::SetUserInfo(trelStringView requester, const trelUserInfo& info)
{
    bool adminChanged = false;
    {
        // The block scopes the write lock, so the lock is released before the access rights are
        // rebuilt below.
        ReadWriteLockInstance guard(m_lock);
        if (!guard.AcquireWrite())
            return trelError(TREL_ERR_LOCK_FAILED);
        // The record is found by the name inside info; the requester only decides what may change.
        const trelString key = trel_FoldCase(info.GetUserName());
        auto found = m_users.find(key);
        if (found == m_users.end())
            return trelError(TREL_ERR_UNKNOWN_USER);
        trelUserInfo& stored = *found->second;

        const bool isUser = trel_EqualsNoCase(requester, info.GetUserName());
        const bool isAdmin = IsAdmin(requester);
        // Starts from the stored record, so fields that CopyTextFields does not touch are kept,
        // then takes the text fields from info.
        trelUserInfo updated(stored);
        updated.CopyTextFields(info);
        // A requester who is neither the user nor an administrator gets the stored password back,
        // whatever info carries.
        if (!isUser && !isAdmin)
            updated.SetPassword(stored.GetPassword());

        trelTransactionSet files(true);
        // The clone only feeds the users table; memory is changed in place below, after the
        // commit.
        UserMap changed = CloneUsers(m_users);
        *changed[key] = updated;
        if (!files.Add(BuildUsersTable(changed).release()))
            return trelError(TREL_ERR_FILE_OPERATION);
        // Only an administrator acting on another user can change the flag, and only when it
        // differs from the current state. A user's own flag, or an unchanged one, leaves
        // admin.trel out of the transaction.
        if (isAdmin && !isUser && info.GetIsAdmin() != IsAdmin(stored.GetUserName())) {
            if (!files.Add(BuildAdminTable(stored.GetUserName(), info.GetIsAdmin()).release()))
                return trelError(TREL_ERR_FILE_OPERATION);
            adminChanged = true;
        }
        // Both tables commit together. On failure memory is left as it was and the log line names
        // the user.
        if (!files.Commit(true)) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelUserManager::SetUserInfo() -- Unable to store the record of %s.",
                            stored.GetUserName());
            return trelError(TREL_ERR_FILE_OPERATION);
        }
        // Assigned in place through the found entry instead of swapping in the clone.
        stored = updated;
        MarkVaultChanged();
    }
    // The rebuild reads the user names, so it runs without the user lock.
    if (adminChanged)
        if (trelObjectManager* om = trel_GetObjectManager())
            om->InitAccessManager();
    return trelError(TREL_ERR_SUCCESS);
}

// Adds the account and an administrator row in one transaction. Unlike BuildAdminTable, this keeps
// every existing row of the admin table as it stands, without filtering by kind.
trelError trelUserManager::AddAdministrator(trelStringView user, trelStringView password)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return trelError(TREL_ERR_LOCK_FAILED);
    trelString key = trel_FoldCase(user);
    if (m_users.count(key))
        return trelError(TREL_ERR_BAD_USER_NAME);

    // The administrators as they stand, every row kept, plus the new one.
    std::unique_ptr<trelFileData> admins = trelDataManager::OpenServerTable(kAdminFile);
    // With no table, a new empty one is made only when the path is formed and the file surely does
    // not exist. An existing but unreadable admin.trel, or one whose existence cannot be told,
    // answers 50 before anything is written.
    if (!admins) {
        const trelString path = trelDataManager::GetServerTablePath(kAdminFile);
        bool exists = true;
        if (path.empty() || trelFileSystem::Exists(path, exists) != 0 || exists)
            return trelError(TREL_ERR_FILE_OPERATION);
        admins = std::make_unique<trelFileData>();
        admins->SetFilePath(path);
    }
    const int row = admins->AddRow(3) - 1;
    if (row < 0 || !admins->SetCell(row, 0, user) || !admins->SetCell(row, 1, u"U") || !admins->SetCell(row, 2, u"+"))
        return trelError(TREL_ERR_FILE_OPERATION);

    UserMap changed = CloneUsers(m_users);
    auto record = std::make_unique<trelUserInfo>();
    record->SetUserName(user);
    record->SetPassword(password);
    // emplace cannot collide, since the key was found free above under the same lock.
    changed.emplace(key, std::move(record));

    trelTransactionSet files(true);
    // Each release hands ownership to the set; the users table joins first.
    if (!files.Add(BuildUsersTable(changed).release()) || !files.Add(admins.release()))
        return trelError(TREL_ERR_FILE_OPERATION);
    if (!files.Commit(true)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelUserManager::AddAdministrator() -- Unable to add %s.", user);
        return trelError(TREL_ERR_FILE_OPERATION);
    }
    m_users.swap(changed);
    MarkVaultChanged();
    // Registered as a user only after both files are written; the access rights are not rebuilt
    // here.
    if (trelObjectManager* om = trel_GetObjectManager())
        om->SetUserOrGroup(user, 1);
    return trelError(TREL_ERR_SUCCESS);
}
