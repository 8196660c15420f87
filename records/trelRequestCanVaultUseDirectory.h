#pragma once
// Whether the vault may use a folder (request 86). Valid with a folder.
// Message: "Request", "Directory" string.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestCanVaultUseDirectory : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 86;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return !m_strDirectory.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        DescribeRequestCode(v);
        v.String(u"Directory", m_strDirectory);
    }

    const trelString& GetDirectory() const { return m_strDirectory; }
    void SetDirectory(trelStringView value) { m_strDirectory = trelString(value); }

private:
    trelString m_strDirectory;
};
