/*
 * Carries one tree-info row between trelTreeInfoData and its callers. SetEntryFromRecord writes
 * its fields into a row, and GetEntry fills it from a row. A fresh entry has empty texts, both
 * times at -1, library type 0 and the flag false. The texts are owned copies, so an entry stays
 * valid after the table changes.
 */
#pragma once
// One row of a project's tree-info table: six texts and four numbers in
// column order (name, number, description, latest revision, owner, status,
// created time, modified time, library classification, not-revision-managed
// flag).
#include "platform/trelString.h"

#include <cstdint>

class trelTreeInfoDataEntry {
public:
    trelTreeInfoDataEntry() = default;
    virtual ~trelTreeInfoDataEntry();

    const trelString& GetName() const { return m_strName; }
    // Each setter copies the view into a string the entry owns.
    void SetName(trelStringView value) { m_strName = trelString(value); }
    const trelString& GetNumber() const { return m_strNumber; }
    void SetNumber(trelStringView value) { m_strNumber = trelString(value); }
    const trelString& GetDescription() const { return m_strDescription; }
    void SetDescription(trelStringView value) { m_strDescription = trelString(value); }
    const trelString& GetRevision() const { return m_strRevision; }
    void SetRevision(trelStringView value) { m_strRevision = trelString(value); }
    const trelString& GetOwner() const { return m_strOwner; }
    void SetOwner(trelStringView value) { m_strOwner = trelString(value); }
    const trelString& GetStatus() const { return m_strStatus; }
    void SetStatus(trelStringView value) { m_strStatus = trelString(value); }

    int32_t GetCreatedTime() const { return m_nCreatedTime; }
    void SetCreatedTime(int32_t value) { m_nCreatedTime = value; }
    int32_t GetModifiedTime() const { return m_nModifiedTime; }
    void SetModifiedTime(int32_t value) { m_nModifiedTime = value; }
    int32_t GetLibraryType() const { return m_nLibraryType; }
    void SetLibraryType(int32_t value) { m_nLibraryType = value; }
    // A bool here, stored as 0 or 1 in column 9 of the table.
    bool GetNotRevisionManaged() const { return m_bNotRevisionManaged; }
    void SetNotRevisionManaged(bool value) { m_bNotRevisionManaged = value; }

private:
    trelString m_strName;
    trelString m_strNumber;
    trelString m_strDescription;
    trelString m_strRevision;
    trelString m_strOwner;
    trelString m_strStatus;
    // A time of -1 matches what UpgradeLayout writes for a time it cannot learn.
    int32_t m_nCreatedTime = -1;
    int32_t m_nModifiedTime = -1;
    int32_t m_nLibraryType = 0;
    bool m_bNotRevisionManaged = false;
};
