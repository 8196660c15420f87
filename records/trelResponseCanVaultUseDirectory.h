#pragma once
// Whether the vault may use a folder (request 86): the error record, then
// "CanUseDirectory" (int).
#include "records/trelResponseInfo.h"

#include <cstdint>

class trelResponseCanVaultUseDirectory : public trelResponseInfo {
public:
    int32_t GetCanUseDirectory() const { return m_nCanUseDirectory; }
    void SetCanUseDirectory(int32_t value) { m_nCanUseDirectory = value; }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override { v.Int(u"CanUseDirectory", m_nCanUseDirectory); }

private:
    int32_t m_nCanUseDirectory = 0;
};
