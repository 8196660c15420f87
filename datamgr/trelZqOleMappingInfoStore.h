#pragma once
// One property-name mapping held in memory and kept in its server table file:
// "zq_mapping.trel" for the CAD parts, assemblies and drawings (OLE flag
// false), "ole_mapping.trel" for all other files (flag true). The object
// manager owns one of each and loads them at start-up.
//
// Load normalises the file (two columns; rows with an empty cell removed;
// written back only when that changed it) and reads the pairs up to the
// first incomplete row; a pair whose value is mapped already is dropped.
// Set validates, saves and loads again under the write lock, so memory
// always holds what the file holds. A save that cannot be written answers
// 50 and changes neither the file nor the mapping.
//
// Thread-safety: safe from any thread. Readers (CopyTo, CreateCopy, Lookup)
// take the store's lock for reading; Load and Set for writing.
#include "datamgr/trelZqOleMappingInfo.h"
#include "foundation/ReadWriteLock.h"

class trelZqOleMappingInfoStore {
public:
    explicit trelZqOleMappingInfoStore(bool isOleMapping = false);
    virtual ~trelZqOleMappingInfoStore();
    trelZqOleMappingInfoStore(const trelZqOleMappingInfoStore&) = delete;
    trelZqOleMappingInfoStore& operator=(const trelZqOleMappingInfoStore&) = delete;

    void SetIsOleMapping(bool isOleMapping);
    bool IsOleMapping() const { return m_bIsOleMapping; }
    const trelString& GetFileName() const { return m_strFileName; }

    // False, nothing read and the mapping as it was, when the write hold is
    // refused (the calling thread holds only a read).
    [[nodiscard]] bool Load();
    // Writes the mapping to the table file. Throws trelError 13 for no
    // mapping, the integer 1 for a pair with an empty key or value (the file
    // untouched) and trelError 50 when the file cannot be written.
    void Save(const trelZqOleMappingInfo* mapping);
    // 0; 1 a pair with an empty key or value; 13 no mapping; 16 lock not
    // granted; 50 not written; 66 duplicate vault property names.
    [[nodiscard]] trelError Set(const trelZqOleMappingInfo* mapping);
    // 0, 13 no target, 16 lock not granted.
    [[nodiscard]] int32_t CopyTo(trelZqOleMappingInfo* target);
    // A new copy the caller deletes; null when the lock is not granted.
    trelZqOleMappingInfo* CreateCopy();
    // The in-file name of a vault property name (exact key).
    bool Lookup(trelStringView key, trelString& value);

private:
    // True when the table could be read (the mapping then holds it).
    [[nodiscard]] bool LoadTable() TREL_REQUIRES(m_lock);

    trelZqOleMappingInfo m_mapping TREL_GUARDED_BY(m_lock);
    bool m_bIsOleMapping = false;
    trelString m_strFileName;
    ReadWriteLock m_lock;
};
