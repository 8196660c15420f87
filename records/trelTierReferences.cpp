/*
 * Stores the tier-by-tier references table through its base table and keeps two integer lists that
 * run parallel to its rows. AddReference appends to all three at once. Serialize writes or reads
 * the base table first and then the two lists, and resets the cursor after loading. Reset and
 * GetNextReference walk the rows, turning each row's cells into the text and number fields the
 * getters return.
 */
#include "records/trelTierReferences.h"

#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"

namespace {

void WriteValues(trelMfcArchive& ar, const std::vector<int32_t>& values)
{
    // A 4-byte unsigned count, then each value as 4 bytes. ReadValues reads the same shape back.
    ar.WriteUInt32(static_cast<uint32_t>(values.size()));
    for (int32_t v : values)
        ar.WriteInt32(v);
}

void ReadValues(trelMfcArchive& ar, std::vector<int32_t>& values)
{
    const uint32_t count = ar.ReadUInt32();
    // A count the archive cannot hold is refused before anything is
    // reserved; from a source that cannot tell its length the values are
    // read one by one until the count or the end.
    const uint64_t left = ar.BytesLeft();
    // Dividing avoids overflowing count*4. For example, a count of 1000 with 400 bytes left gives
    // 1000 > 400/4 = 100, so the load is refused.
    if (left != trelByteSource::kUnknownSize && count > left / 4)
        throw trelArchiveException(trelArchiveException::kEndOfFile);
    // Values are read into a local vector and moved in at the end, so if a read throws partway,
    // the target keeps what it held before.
    std::vector<int32_t> read;
    read.reserve(ar.ReservationFor(count, 4));
    for (uint32_t i = 0; i < count; ++i)
        read.push_back(ar.ReadInt32());
    values = std::move(read);
}

} // namespace

trelTierReferences::~trelTierReferences() = default;

void trelTierReferences::Serialize(trelMfcArchive& ar)
{
    // The base table comes first on both paths, so the two lists follow it in the same order when
    // storing and when loading.
    trelFileData::Serialize(ar);
    if (ar.IsStoring()) {
        WriteValues(ar, m_arrAccess);
        WriteValues(ar, m_arrModifiedTime);
    } else {
        ReadValues(ar, m_arrAccess);
        ReadValues(ar, m_arrModifiedTime);
        // After loading, the cursor and the current values no longer refer to the rows that were
        // there before, so they are reset.
        Reset();
    }
}

bool trelTierReferences::AddReference(const trelStringArray* cells, int32_t access, int32_t modifiedTime)
{
    if (!cells) {
        trel_LogMessage(TREL_LOG_ERRORX, u"trelTierReferences::AddReference() -- Reference array was NULL.");
        return false;
    }
    // The two numbers are pushed only after the table accepts the row, so index i in each list
    // stays with row i.
    if (!AddRowFromArray(*cells))
        return false;
    m_arrAccess.push_back(access);
    m_arrModifiedTime.push_back(modifiedTime);
    return true;
}

void trelTierReferences::Reset()
{
    m_nCursor = -1;
    for (trelString& text : m_strText)
        text.clear();
    m_nTier = m_nLinkClass = m_nLibraryFlag = m_nAccess = m_nModifiedTime = 0;
}

bool trelTierReferences::GetNextReference()
{
    // With zero rows the cursor stays at -1 and the call returns false at once.
    if (m_nCursor + 1 >= GetRowCount())
        return false;
    const int row = ++m_nCursor;
    // Cell numbers for the text slots: slots 0 to 5 take cells 0 to 5, slot 6 takes cell 9
    // (project description) and slot 7 takes cell 7 (owner), as the getters expect.
    static const int kTextCells[8] = {0, 1, 2, 3, 4, 5, 9, 7};
    for (int i = 0; i < 8; ++i)
        m_strText[i] = GetCellString(row, kTextCells[i]);
    m_nTier = GetCellInt(row, 6);
    m_nLinkClass = GetCellInt(row, 8);
    m_nLibraryFlag = GetCellInt(row, 10);
    // The two lists may be shorter than the table in a loaded record.
    const size_t r = static_cast<size_t>(row);
    // For example, a loaded record with three rows but two access values gives access 0 for row 2.
    m_nAccess = r < m_arrAccess.size() ? m_arrAccess[r] : 0;
    m_nModifiedTime = r < m_arrModifiedTime.size() ? m_arrModifiedTime[r] : 0;
    return true;
}
