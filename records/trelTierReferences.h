#pragma once
// The references or where-used of a document resolved tier by tier: a table
// of one row of eleven cells per document reached, and two numbers per row
// (the user's access to the document and its modified time).
//
// Cells of a row: 0 document, 1 revision, 2 to 5 as the source list gives
// them (5 the project), 6 tier, 7 owner, 8 link class, 9 the project's
// description, 10 library flag. The cursor decodes one row at a time: the
// texts of cells 0 to 5, 9 and 7, and the numbers of cells 6, 8 and 10 (0
// for a cell that is not a number).
//
// Archive order: the table's object form, then a 4-byte count and the 4-byte
// access values, then a 4-byte count and the 4-byte modified times. Loading
// refuses a count the archive's remaining bytes cannot hold.
#include "foundation/trelFileData.h"

#include <cstdint>
#include <vector>

class trelTierReferences : public trelFileData {
public:
    static constexpr int kCells = 11;

    trelTierReferences() { Reset(); }
    ~trelTierReferences() override;

    void Serialize(trelMfcArchive& ar) override;

    // Appends the row and its two numbers. False (nothing added) without
    // cells (logged) or when the table refuses the row.
    bool AddReference(const trelStringArray* cells, int32_t access, int32_t modifiedTime);

    // The cursor before the first row; the current values emptied.
    void Reset();
    // Decodes the next row; false after the last.
    bool GetNextReference();

    // The current row's values.
    const trelString& GetName() const { return m_strText[0]; }
    const trelString& GetRevision() const { return m_strText[1]; }
    // Cell 2 to 5 as the source list gives them.
    trelString GetSourceText(int cell) const { return cell >= 2 && cell <= 5 ? m_strText[cell] : trelString(); }
    const trelString& GetProject() const { return m_strText[5]; }
    const trelString& GetProjectDescription() const { return m_strText[6]; }
    const trelString& GetOwner() const { return m_strText[7]; }
    int32_t GetTier() const { return m_nTier; }
    int32_t GetLinkClass() const { return m_nLinkClass; }
    int32_t GetLibraryFlag() const { return m_nLibraryFlag; }
    int32_t GetAccess() const { return m_nAccess; }
    int32_t GetModifiedTime() const { return m_nModifiedTime; }

    const std::vector<int32_t>& GetAccessValues() const { return m_arrAccess; }
    const std::vector<int32_t>& GetModifiedTimes() const { return m_arrModifiedTime; }

private:
    int m_nCursor = -1;
    // Cells 0, 1, 2, 3, 4, 5, 9 and 7.
    trelString m_strText[8];
    int32_t m_nTier = 0;
    int32_t m_nLinkClass = 0;
    int32_t m_nLibraryFlag = 0;
    int32_t m_nAccess = 0;
    int32_t m_nModifiedTime = 0;
    std::vector<int32_t> m_arrAccess;
    std::vector<int32_t> m_arrModifiedTime;
};
