#pragma once
// The list of custom-property definitions that clients and the property
// definition operations exchange. Message form: "Count" n, then the n
// definitions, each in its own form. Reading first drops the entries held.
#include "datamgr/trelCustPropDefEntry.h"
#include "foundation/trelError.h"
#include "records/trelRecord.h"

#include <memory>
#include <vector>

class trelCustPropDefsInfo : public trelRecord {
public:
    trelCustPropDefsInfo() = default;
    ~trelCustPropDefsInfo() override;
    trelCustPropDefsInfo(const trelCustPropDefsInfo&) = delete;
    trelCustPropDefsInfo& operator=(const trelCustPropDefsInfo&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    // A new empty definition at the end.
    trelCustPropDefEntry* AddEntry();
    // The first definition of that name (without regard to case), or null.
    trelCustPropDefEntry* FindEntry(trelStringView name) const;
    // Deletes the first definition of that name; false when there is none.
    bool RemoveEntry(trelStringView name);
    void RemoveAll();
    // Replaces the definitions by copies of the other list's.
    void CopyFrom(const trelCustPropDefsInfo& other);
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    // True when a definition has System 0.
    bool HasNonSystemEntry() const;

    // A walk over the definitions: with a null position the list's own
    // cursor, else the caller's.
    void ResetEntryCursor(size_t* position = nullptr);
    // The definition at the position, advancing; null at the end.
    trelCustPropDefEntry* GetNextEntry(size_t* position = nullptr);

    // The first problem: 1 for an empty slot, a definition's own error, or 66
    // for a name (trimmed, without regard to case) given twice; else 0.
    trelError Validate();

private:
    std::vector<std::unique_ptr<trelCustPropDefEntry>> m_entries;
    size_t m_nCursor = 0;
};
