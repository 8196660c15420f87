#pragma once
// An item list: the documents one configuration references or that use it
// (one list per item kind), each with its configurations. Message form:
// "Count", then each entry's fields. A list read from a message first drops
// what it held.
#include "records/trelItemEntry.h"
#include "records/trelQueryNode.h"
#include "records/trelRecord.h"

#include <memory>
#include <vector>

// Item kinds: one numbering for item lists and item tables.
inline constexpr int32_t TREL_ITEM_KIND_REFERENCES = 1;
inline constexpr int32_t TREL_ITEM_KIND_WHERE_USED = 2;
inline constexpr int32_t TREL_ITEM_KIND_EXT_REFERENCES = 3;
inline constexpr int32_t TREL_ITEM_KIND_EXT_WHERE_USED = 4;

// Display name of an item type: "Project" 1, "Assembly" 2, "Part" 3,
// "Drawing" 4, "Other" 0, "Unknown" for any other value.
trelString GetItemTypeName(int32_t type);

class trelItemInfo : public trelRecord, public trelQueryNode {
public:
    explicit trelItemInfo(QueryInfo* parent = nullptr);
    ~trelItemInfo() override;
    trelItemInfo(const trelItemInfo&) = delete;
    trelItemInfo& operator=(const trelItemInfo&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    void ResetCursor() { m_nCursor = 0; }
    // The entry at the cursor, advancing; null at the end.
    trelItemEntry* GetNext();
    int GetCount() const { return static_cast<int>(m_arrEntries.size()); }

    // A new entry (answering to this list) at the end; marks changed.
    trelItemEntry* AddEntry();
    // The first entry of that name (without regard to case), or null.
    trelItemEntry* Find(trelStringView name) const;
    // Deletes the first entry of that name; the cursor moves to the entry
    // that followed it. Marks changed. False when no entry has the name.
    bool RemoveEntry(trelStringView name);
    // Deletes every entry and marks changed; true.
    bool Clear();
    // As Clear, but an empty list is left untouched (not marked changed).
    void ClearEntries();
    // The entry of that name (appended and named when absent) gets the
    // revision and library-document value; its configuration of that name
    // (appended and named when absent) gets the quantity. True.
    bool SetItem(trelStringView name, trelStringView revision, trelStringView configuration, int32_t quantity,
                 int32_t isLibraryDoc);

    // The flag, or true (and kept) when an entry reports a change.
    bool IsChanged();
    // Sets the flag, and with cascade every entry's.
    void SetChanged(bool changed, bool cascade);
    void SetFilledFromVault(bool filled) { m_bFilledFromVault = filled; }
    bool IsFilledFromVault() const { return m_bFilledFromVault; }

    // Assemblies, then parts, then drawings, then every other type; by name
    // without regard to case within each group.
    void SortByTypeAndName();

private:
    std::vector<std::unique_ptr<trelItemEntry>> m_arrEntries;
    size_t m_nCursor = 0;
    bool m_bChanged = false;
    bool m_bFilledFromVault = false;
};
