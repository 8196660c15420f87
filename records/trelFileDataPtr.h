#pragma once
// An owning pointer to a table: the table that a getter handed out is deleted
// with the holder, unless the holder was told it does not own it.
#include "foundation/trelFileData.h"
#include "foundation/trelMaybeOwned.h"

class trelFileDataPtr {
public:
    trelFileDataPtr() = default;
    explicit trelFileDataPtr(trelFileData* table, bool owns = true) : m_table(table, owns), m_bOwns(owns) {}
    virtual ~trelFileDataPtr();

    trelFileDataPtr(const trelFileDataPtr&) = delete;
    trelFileDataPtr& operator=(const trelFileDataPtr&) = delete;

    // Deletes the table held (when owned) and holds the new one. Given the
    // table it holds already, it keeps it.
    void Reset(trelFileData* table);
    trelFileData* Get() const { return m_table.Get(); }
    bool operator==(const trelFileData* table) const { return m_table.Get() == table; }
    bool Owns() const { return m_bOwns; }

private:
    trelMaybeOwned<trelFileData> m_table;
    bool m_bOwns = true; // whether the tables it is given are its own
};
