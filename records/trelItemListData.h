#pragma once
// The common part of the lists of related documents (references, where-used,
// referencing drawings): one row per document, column 0 the document name
// (the key), column 1 its revision, and the description, number and project
// in columns that each list places. Reading a row fills an item record; the
// project's description comes from the object manager when it exists.
#include "foundation/trelFileData.h"

class trelItemEntry;

// The values of one row as an item record takes them.
struct trelItemRow {
    trelString name;
    trelString revision;
    trelString description;
    trelString number;
    trelString project;
    trelString projectDescription;
};

class trelItemListData : public trelFileData {
public:
    ~trelItemListData() override;

    int GetWidth() const { return m_nWidth; }

    // The cursor row's values, then the cursor moves on; false past the last
    // row.
    bool ReadNextItem(trelItemRow& row);

    // Fills the item record (name, revision, description, number, project,
    // project description, not a library document) from the cursor row;
    // false for a null record or past the last row.
    bool GetNextItem(trelItemEntry* item);

protected:
    trelItemListData(int width, int descriptionColumn, int numberColumn, int projectColumn);

    // Stores a whole row of the list's width under its name (cells[0]): a
    // listed name is refused unless replace is set, then its row is
    // overwritten; else a row is appended.
    bool SetItemCells(const trelStringArray& cells, bool replace);

private:
    int m_nWidth;
    int m_nDescriptionColumn;
    int m_nNumberColumn;
    int m_nProjectColumn;
};
