#pragma once
// The configuration list of a revision, or of an item (the configurations of
// a referenced or referencing document). Message form: "Size", then every
// entry's fields in order. A list read from a message first drops its
// entries; its flags stay as they were.
#include "records/FileDataInterface.h"
#include "records/trelConfigEntry.h"
#include "records/trelQueryNode.h"
#include "records/trelRecord.h"

#include <functional>
#include <memory>
#include <vector>

class trelItemEntry;

class trelConfigInfo : public trelRecord, public trelQueryNode, public FileDataInterface {
public:
    explicit trelConfigInfo(QueryInfo* parent = nullptr);
    ~trelConfigInfo() override;
    trelConfigInfo(const trelConfigInfo&) = delete;
    trelConfigInfo& operator=(const trelConfigInfo&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    // A new entry answering to this list, with the list's file-data flag
    // (all item lists marked loaded when preload is set), at the end. Does
    // not mark the list changed.
    trelConfigEntry* AddEntry();
    // These load on demand first.
    void ResetCursor();
    trelConfigEntry* GetNext();
    int GetCount();
    // Name compared without regard to case.
    trelConfigEntry* Find(trelStringView name);
    // Deletes the first entry of that name and marks changed; false when
    // none matches (changed is left as it was).
    bool Remove(trelStringView name);
    int32_t GetTotalQuantity();
    // By name without regard to case; no load.
    void SortByName();
    // Deletes every entry; no load, the flags stay.
    void Clear();

    // Calls the callback with every item of every entry's list of the kind
    // (lists that do not exist are not made).
    void ForEachItem(const std::function<void(trelItemEntry* item, void* context)>& callback, int32_t kind,
                     void* context);
    // True when some entry's list of the kind holds an item.
    bool HasItems(int32_t kind);

    bool IsChanged() const { return m_bChanged; }
    void SetPreload(bool preload) { m_bPreload = preload; }

    bool EnableFileData(bool enable) override;
    bool LoadFileData() override;
    bool SaveFileData(trelChangedFileData* changed) override;
    bool IsFileDataEnabled() const { return m_bFileDataEnabled; }

private:
    std::vector<std::unique_ptr<trelConfigEntry>> m_arrEntries;
    size_t m_nCursor = 0;
    bool m_bFileDataEnabled = false;
    bool m_bLoaded = false;
    bool m_bChanged = false;
    bool m_bPreload = false;
};
