#pragma once
// A report request (request 63): the item the report starts from, a range,
// the item type, the filters, further items and the standard-library type.
//
// Message, with no request code: "ItemName", "Rev", "Config" (strings),
// "StartRange", "EndRange", "Item Type" (ints), the filter group's own
// fields, "ArraySize" n and n "item" strings, "Std Lib Type" (int).
// A store failure makes Write or Read return false.
#include "records/trelCatchingRequestInfo.h"
#include "tree/trelFilterGroup.h"

#include <cstdint>

class trelRequestReport : public trelCatchingRequestInfo {
public:
    static constexpr int32_t kRequestCode = 63;

    trelRequestReport() = default;
    trelRequestReport(const trelRequestReport&) = delete;
    trelRequestReport& operator=(const trelRequestReport&) = delete;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return true; }

    void DescribeFields(trelFieldVisitor& v) override;

    void SetItem(trelStringView name, trelStringView revision, trelStringView configuration);
    void SetRange(int32_t start, int32_t end)
    {
        m_nStartRange = start;
        m_nEndRange = end;
    }
    void SetItemType(int32_t type) { m_nItemType = type; }
    void SetStdLibType(int32_t type) { m_nStdLibType = type; }
    // Appends a non-empty text to the further items; false for an empty one.
    bool AddItem(trelStringView item);

    const trelString& GetItemName() const { return m_strItemName; }
    const trelString& GetRev() const { return m_strRev; }
    const trelString& GetConfig() const { return m_strConfig; }
    int32_t GetStartRange() const { return m_nStartRange; }
    int32_t GetEndRange() const { return m_nEndRange; }
    int32_t GetItemType() const { return m_nItemType; }
    int32_t GetStdLibType() const { return m_nStdLibType; }
    const trelStringArray& GetItems() const { return m_arrItems; }
    // The filters (the group does not own the filters added to it).
    trelFilterGroup& GetFilterGroup() { return m_filterGroup; }

private:
    trelString m_strItemName;
    trelString m_strRev;
    trelString m_strConfig;
    int32_t m_nStartRange = -1;
    int32_t m_nEndRange = -1;
    int32_t m_nItemType = 0;
    trelFilterGroup m_filterGroup{false};
    trelStringArray m_arrItems;
    int32_t m_nStdLibType = 0;
};
