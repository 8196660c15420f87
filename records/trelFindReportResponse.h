#pragma once
// The layout shared by the find report's and the advanced-find report's
// answers: a column list (a property list whose entries carry only the
// labels of the custom-property columns), "Count" and the rows.
//
// Unlike other responses these write and read no error record: an error
// assigned to them stays on the server and the client receives the rows
// gathered so far. A report with no columns and no rows is 8 bytes of zeros.
// Reading replaces the rows held; a message that cannot be read whole gives
// false and keeps what was read.
//
// Thread-safety: one thread at a time.
#include "records/trelPropertyInfo.h"
#include "records/trelResponseGenerateFindReportEntry.h"
#include "records/trelResponseInfo.h"

#include <memory>
#include <vector>

class trelFindReportResponse : public trelResponseInfo {
public:
    // Leaves the rows, emptied, and the row list's storage to the thread's
    // next report (AddEntry takes them).
    ~trelFindReportResponse() override;
    trelFindReportResponse(const trelFindReportResponse&) = delete;
    trelFindReportResponse& operator=(const trelFindReportResponse&) = delete;

    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

    // A new empty row at the end, owned by the response.
    trelResponseGenerateFindReportEntry* AddEntry();
    trelPropertyInfo* GetColumns() { return &m_columns; }
    // Deletes every row.
    void Clear();
    // The row at the cursor, advancing; null at the end.
    trelResponseGenerateFindReportEntry* GetNextEntry();
    void ResetCursor() { m_nCursor = 0; }
    size_t GetCount() const { return m_arrEntries.size(); }
    trelResponseGenerateFindReportEntry* GetEntry(size_t i)
    {
        return i < m_arrEntries.size() ? m_arrEntries[i].get() : nullptr;
    }

protected:
    trelFindReportResponse() = default;
    void DescribeResponseFields(trelFieldVisitor& v) override;

private:
    trelPropertyInfo m_columns;
    std::vector<std::unique_ptr<trelResponseGenerateFindReportEntry>> m_arrEntries;
    size_t m_nCursor = 0;
};
