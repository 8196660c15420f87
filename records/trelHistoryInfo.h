#pragma once
// The history list of a document: its recorded actions in order. Message
// form: "Count", then each entry's four strings. Built on the server with
// file data enabled it fills itself from the document's history table (the
// document and project come from the query chain).
#include "records/FileDataInterface.h"
#include "records/trelHistoryEntry.h"
#include "records/trelQueryNode.h"
#include "records/trelRecord.h"

#include <memory>
#include <vector>

class trelHistoryInfo : public trelRecord, public trelQueryNode, public FileDataInterface {
public:
    explicit trelHistoryInfo(QueryInfo* parent = nullptr);
    ~trelHistoryInfo() override;
    trelHistoryInfo(const trelHistoryInfo&) = delete;
    trelHistoryInfo& operator=(const trelHistoryInfo&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    // These load on demand first.
    void ResetCursor();
    trelHistoryEntry* GetNext();
    int GetCount();
    // A new empty entry at the end (no load).
    trelHistoryEntry* AddEntry();
    void Clear();

    bool EnableFileData(bool enable) override;
    bool LoadFileData() override;
    // Writes nothing; false.
    bool SaveFileData(trelChangedFileData* changed) override;
    bool IsLoaded() const { return m_bLoaded; }

private:
    // Appends one entry per row of the document's history table; false when
    // there is none.
    bool LoadFromTable();

    std::vector<std::unique_ptr<trelHistoryEntry>> m_arrEntries;
    size_t m_nCursor = 0;
    bool m_bFileDataEnabled = false;
    bool m_bLoaded = false;
};
