#pragma once
// The attributes of a reference-only document (its file stays outside the
// vault's revision folders), "referenceonlyattributes.trel": one column and
// exactly two rows: row 0 the standard-library type (decimal), row 1 the
// extra sub-path. The header's index-column field is the layout marker of
// this file: 1 marks the current layout. The table's own reader/writer lock
// guards its reset; the other operations take no lock.
#include "foundation/ReadWriteLock.h"
#include "foundation/trelFileData.h"

class trelNonManagedReferenceAttributesData : public trelFileData {
public:
    trelNonManagedReferenceAttributesData() = default;
    ~trelNonManagedReferenceAttributesData() override;

    // Stores both values; a table without exactly two rows is reset to two
    // empty rows first.
    bool SetAttributes(int libraryType, trelStringView extraSubPath);
    // Row 0 as an integer; 0 unless the table has exactly two rows.
    int GetStdLibraryType() const;
    bool SetStdLibraryType(int libraryType);
    // Row 1; empty unless the table has exactly two rows.
    trelString GetExtraSubPath() const;
    bool SetExtraSubPath(trelStringView extraSubPath);
    // Under the table's lock held for writing: removes every row and appends
    // two empty one-cell rows. False when the lock cannot be taken.
    bool Reset();
    // Exactly two rows.
    bool IsValid() const { return GetRowCount() == kRows; }
    bool HasCurrentLayout() const { return GetIndexColumn() == kCurrentLayout; }

    static constexpr int kRows = 2;
    static constexpr int kCurrentLayout = 1;

private:
    void ResetRows();

    ReadWriteLock m_lock;
};
