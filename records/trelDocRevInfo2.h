#pragma once
// One revision of a document as clients see it: the label, whether it is
// archived ("Obsolete"), whether it is loaded, the user's access to it, and
// two embedded lists: the document-level properties and the configurations.
// It answers the revision key (2, 1, 1) of the query chain and passes keys of
// other levels to its parent.
//
// Message form: "Rev" (string), "Obsolete", "Loaded" (ints 0 or 1), "Access"
// (int), then the property list's fields and the configuration list's
// fields, with no presence flags. An access read from a message other than
// 1, 2 or 4 becomes 3.
#include "records/FileDataInterface.h"
#include "records/trelConfigInfo.h"
#include "records/trelPropertyInfo.h"
#include "records/trelQueryNode.h"
#include "records/trelRecord.h"

#include <cstdint>
#include <functional>

class trelItemEntry;

class trelDocRevInfo2 : public trelRecord, public trelQueryNode, public FileDataInterface {
public:
    // Access codes: 1 read and write, 2 read only, 3 none, 4 unrestricted.
    static constexpr int32_t kAccessNone = 3;

    explicit trelDocRevInfo2(QueryInfo* parent = nullptr);
    ~trelDocRevInfo2() override;
    trelDocRevInfo2(const trelDocRevInfo2&) = delete;
    trelDocRevInfo2& operator=(const trelDocRevInfo2&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    trelString GetRev() const { return m_strRev; }
    bool SetRev(trelStringView revision);
    bool IsLoaded() const { return m_bLoaded; }
    void SetLoaded(bool loaded) { m_bLoaded = loaded; }
    bool IsObsolete() const { return m_bObsolete; }
    void SetObsolete(bool obsolete) { m_bObsolete = obsolete; }
    int32_t GetAccess() const { return m_nAccess; }
    void SetAccess(int32_t access) { m_nAccess = access; }

    trelPropertyInfo* GetPropertyInfo() { return &m_properties; }
    trelConfigInfo* GetConfigInfo() { return &m_configurations; }

    // Preload of the configuration list: loading it fills every item list
    // in one pass.
    void SetPreload(bool preload) { m_configurations.SetPreload(preload); }

    // The callback receives every item of the kind (1 references, 2
    // where-used, 3 external references, 4 external where-used) of every
    // configuration.
    void ForEachItem(const std::function<void(trelItemEntry* item, void* context)>& callback, int32_t kind,
                     void* context);
    // The callback receives every configuration entry of every item of the
    // kind of every configuration (lists that do not exist are not made).
    void ForEachItemConfig(const std::function<void(trelConfigEntry* itemConfig, void* context)>& callback,
                           int32_t kind, void* context);

    // Sets the flag of both lists; true.
    bool EnableFileData(bool enable) override;
    // A revision has no table of its own: false.
    bool LoadFileData() override;
    // Both lists' save steps; true (false without a set, or when a table of
    // the revision could not be read: its item tables are then left out).
    bool SaveFileData(trelChangedFileData* changed) override;
    bool IsFileDataEnabled() const { return m_bFileDataEnabled; }

protected:
    trelString AnswerQuery(const QueryParams& params) override;

private:
    trelPropertyInfo m_properties;
    trelConfigInfo m_configurations;
    trelString m_strRev;
    bool m_bFileDataEnabled = false;
    bool m_bLoaded = true;
    bool m_bObsolete = false;
    int32_t m_nAccess = kAccessNone;
};
