#pragma once
// The configuration list of a revision, or of an item (the configurations of
// a referenced or referencing document). Message form: "Size", then every
// entry's fields in order. A list read from a message first drops its
// entries; its flags stay as they were.
//
// Built on the server (file data enabled) the list loads once, the first
// time it is looked at: one entry per row of the revision's configuration
// table, then the unnamed configuration (which holds the items of a document
// without configurations), always last. With preload the data manager then
// fills every item list of every entry in one pass.
//
// Saving rebuilds the item table of each kind whose lists changed from all
// entries. Rows of the stored table that the lists never held (rows of link
// types the lists do not load) are kept, so that saving the references never
// drops the attachment links kept in the same table. A list whose table (or
// the configuration table) was there but could not be read holds none of
// its rows: saving then hands out no table and answers false.
#include "records/FileDataInterface.h"
#include "records/trelConfigEntry.h"
#include "records/trelQueryNode.h"
#include "records/trelRecord.h"

#include <functional>
#include <memory>
#include <vector>

class trelItemData;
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
    // True when some entry's list of the kind holds an item (loads on
    // demand).
    bool HasItems(int32_t kind);

    // A new item table of the kind for this revision (the caller owns it),
    // with one row per configuration of every item of every entry's list of
    // that kind; an item's empty revision becomes the document pool's latest,
    // and a configuration state of 0 becomes 1 when the pool holds that
    // revision, else 2. Items without configurations give no row. Null when
    // the table cannot be made.
    trelItemData* CreateItemData(int32_t kind);

    // Set when an entry was removed; never cleared.
    bool IsChanged() const { return m_bChanged; }
    void SetPreload(bool preload) { m_bPreload = preload; }
    bool IsPreload() const { return m_bPreload; }

    bool EnableFileData(bool enable) override;
    bool LoadFileData() override;
    // Adds the changed item tables to the set; false, adding none, without
    // a set or when a table of the revision could not be read.
    bool SaveFileData(trelChangedFileData* changed) override;
    bool IsFileDataEnabled() const { return m_bFileDataEnabled; }
    bool IsLoaded() const { return m_bLoaded; }
    // Whether a table that the list or its entries load from was there but
    // could not be read.
    bool HasReadFault() const;

private:
    // The changed table of a kind, or null when no list of the kind changed
    // (or, with readFault set, when the stored table could not be read).
    trelItemData* BuildChangedTable(int32_t kind, const __DocRevProject& key, bool& readFault);

    std::vector<std::unique_ptr<trelConfigEntry>> m_arrEntries;
    size_t m_nCursor = 0;
    bool m_bFileDataEnabled = false;
    bool m_bLoaded = false;
    bool m_bChanged = false;
    bool m_bPreload = false;
    bool m_bReadFault = false;
};
