#pragma once
// The drawings' title-block description held in memory and kept in two
// server table files:
//   "tboptions.trel"     one row: "DefaultSearch", "DefaultAcadSpace";
//   "acad_drawing.trel"  one row per drawing entry, five columns: SortOrder,
//                        DrawingName, BlockName, the block list (fields
//                        joined by U+000B: the block count, then per block
//                        its name, its attribute count and the attribute
//                        names), the attribute map (attribute and vault
//                        property names alternately, joined by U+000B).
// The object manager owns the store and loads it at start-up.
//
// Save writes both files in one transaction (both or neither) and loads
// again. Load replaces the parts that readers hand out, so readers hold the
// store's lock for reading (GetLock) while they use GetInfo; Load and Save
// take it for writing. A write hold that is refused (the calling thread
// holds only a read) leaves the files and the description as they are, and
// Load and Save say so.
//
// Thread-safety: safe from any thread under the lock rule above.
#include "datamgr/trelAcadDrawingInfo.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelError.h"

class trelAcadDrawingInfoStore {
public:
    trelAcadDrawingInfoStore();
    virtual ~trelAcadDrawingInfoStore();
    trelAcadDrawingInfoStore(const trelAcadDrawingInfoStore&) = delete;
    trelAcadDrawingInfoStore& operator=(const trelAcadDrawingInfoStore&) = delete;

    // Missing or malformed files give the default options and no drawings.
    // False, nothing read and the description as it was, when the write
    // hold is refused.
    [[nodiscard]] bool Load();
    // 0; 1 the file transaction failed (both files and the description as
    // they were); 16 the write hold refused (nothing written); 17 no object
    // manager.
    [[nodiscard]] trelError Save(const trelAcadDrawingInfo* info);
    // The held description (not a copy); use it under GetLock's read hold.
    trelAcadDrawingInfo* GetInfo() { return &m_info; }
    ReadWriteLock& GetLock() TREL_RETURN_CAPABILITY(m_lock) { return m_lock; }

    // The cell forms of a drawing entry's columns 3 and 4.
    static trelString BlocksToCell(const trelAcadAttributeArray& blocks);
    static trelString AttributesToCell(const trelAcadDrawingAttributePropertyMap& attributes);
    static void BlocksFromCell(trelStringView cell, trelAcadAttributeArray& blocks);
    static void AttributesFromCell(trelStringView cell, trelAcadDrawingAttributePropertyMap& attributes);

private:
    // Load's work; the write hold is the caller's.
    void LoadHeld() TREL_REQUIRES(m_lock);

    trelAcadDrawingInfo m_info TREL_GUARDED_BY(m_lock);
    ReadWriteLock m_lock;
};
