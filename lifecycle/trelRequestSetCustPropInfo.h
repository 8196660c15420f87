#pragma once
// A new list of property definitions: 1045 replaces the custom properties,
// 1066 the configuration properties (the code is given at construction).
// Message: "Request" (read and dropped), then the definitions list in place
// ("Count" and the definitions), with no presence flag: the list is always
// written, empty when none is held.
//
// The list is made empty and owned on first use (GetInfo), or handed over
// by the caller (SetInfo), and is deleted with the request.
#include "records/trelCustPropDefsInfo.h"
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestSetCustPropInfo : public trelRequestInfo {
public:
    static constexpr int32_t kAdminCustomCode = 1045;
    static constexpr int32_t kAdminConfigurationCode = 1066;

    explicit trelRequestSetCustPropInfo(int32_t requestCode) : m_nRequestCode(requestCode) {}
    ~trelRequestSetCustPropInfo() override = default;
    trelRequestSetCustPropInfo(const trelRequestSetCustPropInfo&) = delete;
    trelRequestSetCustPropInfo& operator=(const trelRequestSetCustPropInfo&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;
    int32_t GetRequestType() override { return m_nRequestCode; }
    // True without a list; otherwise the list must validate (1 an empty
    // slot, a definition's own error, 66 a name given twice after trimming,
    // without regard to case).
    bool IsValid() override;

    // The list carried; made empty and owned when there is none.
    trelCustPropDefsInfo* GetInfo();
    // Takes the list over (the previous one is deleted when it was owned);
    // false, nothing changed, for null.
    bool SetInfo(trelCustPropDefsInfo* info);
    bool HasInfo() const { return static_cast<bool>(m_info); }

private:
    trelMaybeOwned<trelCustPropDefsInfo> m_info;
    int32_t m_nRequestCode;
};
