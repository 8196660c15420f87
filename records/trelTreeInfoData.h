#pragma once
// The tree-info table of a project, "treeinfo.trel" in the project's table
// folder: one row per document, ten columns, column 0 the key:
//   0 document name, 1 number, 2 description, 3 latest revision, 4 owner,
//   5 status, 6 created and 7 modified time of the latest revision (decimal
//   seconds), 8 standard-library classification (0, 1 or 2), 9 not revision
//   managed (0 or 1).
// Older files have 5, 8 or 9 columns (UpgradeLayout). Lookups by name go
// through the key index of column 0, rebuilt whenever rows were added,
// removed or renamed since it was built.
#include "foundation/trelError.h"
#include "foundation/trelFileData.h"
#include "records/trelTreeInfoDataEntry.h"

class trelTreeInfoData : public trelFileData {
public:
    trelTreeInfoData() = default;
    ~trelTreeInfoData() override;

    // The project the table belongs to.
    void SetProject(trelStringView project) { m_strProject.assign(project); }
    const trelString& GetProject() const { return m_strProject; }

    // Refused for an empty name or a table with rows whose width is not ten;
    // otherwise the name's row (appended when absent) takes all ten values.
    bool SetEntry(trelStringView name, trelStringView latestRevision, trelStringView description, trelStringView number,
                  trelStringView owner, trelStringView status, int createdTime, int modifiedTime, int libraryType,
                  bool notRevisionManaged);
    bool SetEntryFromRecord(const trelTreeInfoDataEntry* entry);
    bool GetEntry(trelStringView name, trelTreeInfoDataEntry& entry);
    bool RenameEntry(trelStringView name, trelStringView newName);
    // Error 22 when the name is not listed.
    trelError RemoveEntry(trelStringView name);
    // Takes the name's row out of the source table and sets it here.
    bool MoveEntry(trelStringView name, trelTreeInfoData* source);
    bool SetStatus(trelStringView name, trelStringView status);
    // Column 4 of the name's row; false when the name is not listed.
    bool SetOwner(trelStringView name, trelStringView owner);
    bool SetLatestRevision(trelStringView name, trelStringView revision);
    // Column 7 from the document pool's modified time of the document's
    // latest revision; false when the name is not listed or there is no pool.
    bool RefreshModifiedTime(trelStringView name);
    // Column 5 of every row from the named property of the document's latest
    // revision at document level (also given to the document pool); the row
    // count.
    int RefreshStatuses(trelStringView statusPropertyName);
    // Column 0 of the cursor row, then the cursor moves on; empty at the end.
    trelString GetNextDoc();
    // Brings a table of 5, 8 or 9 columns to ten and writes it.
    void UpgradeLayout();

    static constexpr int kColumns = 10;

private:
    int FindEntry(trelStringView name);
    void KeysChanged() { m_bIndexBuilt = false; }
    trelString ReadDocProperty(trelStringView document, trelStringView revision, trelStringView property) const;

    trelString m_strProject;
    // The key index as built: whether it is current, how many rows it saw
    // and whether it holds every row (a key met twice stops the build).
    bool m_bIndexBuilt = false;
    bool m_bIndexWhole = false;
    int m_nIndexedRows = 0;
    // Lookups answered by a search row by row before the index is built.
    int m_nScans = 0;
};
