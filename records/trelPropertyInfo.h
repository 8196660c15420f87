#pragma once
// A property list: label and value pairs of a revision (document level,
// empty configuration) or of one configuration. Message form: "Count" and
// then each entry's "Label" and "Value".
//
// Built on the server with file data enabled, it fills itself from the
// revision's property table the first time it is looked at; the document,
// revision, project and configuration come from the query chain.
#include "records/FileDataInterface.h"
#include "records/trelPropertyEntry.h"
#include "records/trelQueryNode.h"
#include "records/trelRecord.h"

#include <memory>
#include <vector>

class trelPropertyInfo : public trelRecord, public FileDataInterface, public trelQueryNode {
public:
    explicit trelPropertyInfo(QueryInfo* parent = nullptr);
    ~trelPropertyInfo() override;
    trelPropertyInfo(const trelPropertyInfo&) = delete;
    trelPropertyInfo& operator=(const trelPropertyInfo&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    // Each of these loads on demand first.
    void ResetCursor();
    // The entry at the cursor, advancing; null at the end.
    trelPropertyEntry* GetNext();
    // Label compared without regard to case.
    trelPropertyEntry* Find(trelStringView label);
    trelString GetValue(trelStringView label);
    int GetCount();
    // The entry with that label gets the value; without one a new entry is
    // appended (an empty label stays empty). True.
    bool SetValue(trelStringView label, trelStringView value);

    // A new empty entry at the end (no load).
    trelPropertyEntry* AddEntry();
    // False for null; else replaces the entries by copies of the other's
    // (loaded first); the other's cursor is left alone.
    bool CopyFrom(trelPropertyInfo* other);
    // Keeps the last entry of each label (labels compared as the string set
    // compares them) and drops entries with an empty label; the cursor goes
    // back to the first entry. True when anything was dropped.
    bool RemoveDuplicates();
    void Clear();

    bool EnableFileData(bool enable) override;
    bool LoadFileData() override;
    // Writes nothing; false.
    bool SaveFileData(trelChangedFileData* changed) override;
    bool IsFileDataEnabled() const { return m_bFileDataEnabled; }
    bool IsLoaded() const { return m_bLoaded; }

private:
    // Appends the rows of the list's configuration from the revision's
    // property table; false when there is none.
    bool LoadFromTable();

    std::vector<std::unique_ptr<trelPropertyEntry>> m_arrEntries;
    size_t m_nCursor = 0;
    bool m_bFileDataEnabled = false;
    bool m_bLoaded = false;
};
