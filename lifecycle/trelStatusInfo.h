#pragma once
// The vault's lifecycle definition: the status values in lifecycle order,
// each with its rules, and the vault-wide switches that say whether statuses
// are in use and who may change a document's status. Status names compare
// without regard to case.
//
// As a record: Active, SecurityEnabled, OwnerChange, AdminChange,
// OnlyAdminsChangePrevRevs, SpecificUserChange (ints 1/0), SpecificUser
// (string), "Count" (int), then every item.
//
// The flag form (the header row of the status table): "2" and one digit each
// for OwnerChange, AdminChange, SecurityEnabled, SpecificUserChange and
// OnlyAdminsChangePrevRevs, then SpecificUser when SpecificUserChange is
// set. Versions "0" (4 characters at least: OwnerChange, AdminChange,
// SpecificUserChange) and "1" (5: with SecurityEnabled after AdminChange)
// are read too.
#include "lifecycle/trelStatusItem.h"
#include "records/trelRecord.h"

#include <memory>
#include <vector>

class trelStatusInfo : public trelRecord {
public:
    trelStatusInfo() = default;
    ~trelStatusInfo() override;
    trelStatusInfo(const trelStatusInfo&) = delete;
    trelStatusInfo& operator=(const trelStatusInfo&) = delete;

    // The source's switches and a deep copy of its items in place of this
    // definition's; false (and nothing changed) for a null source.
    bool CopyFrom(const trelStatusInfo* source);
    // Throws trelError 13 when a status name, or the specific user when one
    // is given, is not a plain name (trel_IsPlainName: empty, over 255
    // units, a control character or a line end), 80 when two items have the
    // same name (without regard to case); true otherwise. A stored table is
    // loaded without this check, so names stored before it still load.
    bool Validate() const;

    trelStatusItem* AddItem();
    // The first item of that name, or null.
    trelStatusItem* FindItem(trelStringView name) const;
    void StartEnum() { m_nEnumPos = 0; }
    trelStatusItem* GetNextItem();
    void RemoveAllItems();
    const std::vector<std::unique_ptr<trelStatusItem>>& GetItems() const { return m_items; }

    trelString ToFlagString() const;
    // False (and nothing changed) for a text this reader refuses.
    bool FromFlagString(trelStringView text);
    trelString GetSpecificUser() const { return m_strSpecificUser; }

    void DescribeFields(trelFieldVisitor& v) override;

    bool m_bActive = false;
    bool m_bSecurityEnabled = false;
    bool m_bOwnerChange = true;
    bool m_bAdminChange = true;
    bool m_bSpecificUserChange = false;
    trelString m_strSpecificUser;
    bool m_bOnlyAdminsChangePrevRevs = false;

private:
    std::vector<std::unique_ptr<trelStatusItem>> m_items;
    size_t m_nEnumPos = 0;
};
