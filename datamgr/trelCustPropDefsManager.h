#pragma once
// The property definitions of the vault, one list per kind: kind 0 the
// documents' custom properties ("tvxrc\cust_prop_defs.trel"), kind 1 the
// configurations' properties ("tvxrc\config_prop_defs.trel"). The object
// manager owns one manager of each kind.
//
// Held: the definitions (one per file row, file order), the names array and
// the name index (name -> position in the names array). For kind 0 the
// reserved names (Description, Number, Revision, Author, Project, Status)
// stay in the definitions but are left out of the names and the index, so
// that positions count only the administrator's own properties; for kind 1
// every row is a name.
//
// Thread-safety: safe from any thread. Readers take the manager's lock for
// reading; Load, the set-definitions operations, AddProperty and
// RemoveProperty take it for writing (re-entrant, so a save reloads under
// it). Lock order: the server lock, then this lock, then the object
// manager's critical sections; the document pool's tree custom-property
// values are cleared only after this lock is released.
#include "datamgr/trelCustPropDefsData.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelError.h"
#include "foundation/trelStringSet.h"
#include "records/trelCustPropDefsInfo.h"
#include "records/trelResponseSetCustPropInfo.h"

#include <cstdint>
#include <functional>
#include <memory>

class trelPropertyInfo;

inline constexpr char16_t TREL_CUST_PROP_DEFS_FILE[] = u"cust_prop_defs.trel";
inline constexpr char16_t TREL_CONFIG_PROP_DEFS_FILE[] = u"config_prop_defs.trel";

class trelCustPropDefsManager {
public:
    static constexpr uint8_t kCustom = 0;
    static constexpr uint8_t kConfiguration = 1;

    // Empty until Load.
    explicit trelCustPropDefsManager(uint8_t kind = kCustom);
    virtual ~trelCustPropDefsManager();
    trelCustPropDefsManager(const trelCustPropDefsManager&) = delete;
    trelCustPropDefsManager& operator=(const trelCustPropDefsManager&) = delete;

    // The server table of a kind.
    static const char16_t* FileNameOf(uint8_t kind);
    // Read without the lock: the kind is set at construction and Load
    // keeps it.
    uint8_t GetKind() const TREL_NO_THREAD_SAFETY_ANALYSIS { return m_nKind; }

    // Reads the kind's file through the object manager's server tables,
    // upgrades and normalises it, and rebuilds the definitions, the names
    // and the index; then lets every project check its tree custom-property
    // table against the definitions (the project check below). A file that
    // cannot be had leaves the manager as it was.
    void Load(uint8_t kind);

    // The names in file order; the count (0 when the read lock is refused).
    int GetNames(trelStringArray& names);
    // Changes nothing; 0.
    int SetNames(const trelStringArray& names);
    // The name's position in the names array; -1 when it is not a name.
    int GetIndex(trelStringView name);
    // A copy of the name index, taken under the read lock; the count.
    int GetNameSet(trelStringSet& names);
    // A copy of the definitions: 0; 13 for a null record; 16 when the read
    // lock is refused.
    [[nodiscard]] int GetCustPropInfo(trelCustPropDefsInfo* info);
    // A new copy of the definitions (the caller deletes it); null when the
    // read lock is refused.
    trelCustPropDefsInfo* GetCustPropInfoCopy();

    // Replace the definitions (the custom-property manager takes the first,
    // the configuration-property manager the second; both write this
    // manager's file and reload its kind). A new response the caller
    // deletes: 13 null record; 1, 65 or 66 an invalid record (nothing
    // changed); 16 lock refused; 1 the file could not be written (the file
    // and the definitions as they were).
    trelResponseSetCustPropInfo* SetCustPropInfo(trelCustPropDefsInfo* definitions);
    trelResponseSetCustPropInfo* SetConfigPropInfo(trelCustPropDefsInfo* definitions);

    // The document's values against the definitions, first failure first:
    // 13 null record, 70 required without value, 71 value not allowed, 16
    // the read lock refused.
    [[nodiscard]] trelError ValidateProperties(trelPropertyInfo* values);
    // Throws the value's trelError (16 when the read lock is refused); a
    // name without a definition passes.
    void ValidatePropertyValue(trelStringView name, trelStringView value);
    // Adds a definition of that name with System 2 unless one exists, and
    // writes the file; the names and index stay as they were until the next
    // Load. Throws 13 for an empty name, 16 for a refused lock, 1 for a
    // failed write.
    void AddProperty(trelStringView name);
    // AddProperty for a caller that stores tables of its own with the file:
    // under this manager's lock held for writing, the file's table as it is
    // to be written (the definition added unless one of that name exists) is
    // handed to commit, which writes it with its own tables in one set and
    // answers whether that worked; then the definitions held take the
    // change. False, the definitions as they were, when the lock is refused,
    // the file cannot be had (commit is not called) or commit answers false.
    [[nodiscard]] bool CommitWithProperty(trelStringView name, const std::function<bool(trelFileData& table)>& commit);
    // Removes the definition of that name, writes the file and reloads: 0;
    // 13 empty name; 16 lock refused; 1 failed write.
    [[nodiscard]] trelError RemoveProperty(trelStringView name);

    // The check each project's tree custom-property table makes against the
    // definitions after every Load (trelTreeCustomPropertyData::ValidateSelf,
    // rebuilding a table whose header differs). Tests may install a function
    // of their own in its place (null: the check again). Called with the
    // manager's write lock held.
    using ProjectCheck = std::function<void(const trelString& project)>;
    static void SetProjectCheck(ProjectCheck check);

private:
    void CheckProjectTable(const trelString& project);
    // Reads this manager's file into a fresh table view; null when it
    // cannot be had.
    std::unique_ptr<trelCustPropDefsData> ReadFile() const TREL_REQUIRES_SHARED(m_lock);
    // Writes the definitions to the file (all rows replaced, normalised).
    [[nodiscard]] bool SaveDefinitions(trelCustPropDefsInfo& definitions) TREL_REQUIRES(m_lock);
    trelResponseSetCustPropInfo* SetDefinitions(trelCustPropDefsInfo* definitions);

    ReadWriteLock m_lock;
    uint8_t m_nKind TREL_GUARDED_BY(m_lock);
    trelStringArray m_names TREL_GUARDED_BY(m_lock);
    trelStringSet m_nameIndex TREL_GUARDED_BY(m_lock){false, 257};
    trelCustPropDefsInfo m_definitions TREL_GUARDED_BY(m_lock);
};
