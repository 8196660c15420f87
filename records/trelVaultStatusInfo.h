#pragma once
// The state of the vault's current long operation: the operation's request
// code, a value text, its error, and its position out of a maximum.
// Message form: "Request" int, "Value" string, "Pos" int, "MaxPos" int, then
// the error ("Err" int, "Message" string).
#include "foundation/trelError.h"
#include "records/trelRecord.h"

#include <cstdint>

class trelVaultStatusInfo : public trelRecord {
public:
    trelVaultStatusInfo() = default;
    trelVaultStatusInfo(const trelVaultStatusInfo&) = default;
    trelVaultStatusInfo& operator=(const trelVaultStatusInfo&) = default;
    ~trelVaultStatusInfo() override = default;

    void DescribeFields(trelFieldVisitor& v) override;

    int32_t GetRequest() const { return m_nRequest; }
    void SetRequest(int32_t request) { m_nRequest = request; }
    const trelString& GetValue() const { return m_strValue; }
    void SetValue(trelStringView value) { m_strValue = trelString(value); }
    void SetPos(int32_t position, int32_t maximum)
    {
        m_nPos = position;
        m_nMaxPos = maximum;
    }
    // Both values; returns the maximum.
    int32_t GetPos(int32_t& position, int32_t& maximum) const
    {
        position = m_nPos;
        maximum = m_nMaxPos;
        return m_nMaxPos;
    }
    const trelError& GetError() const { return m_error; }
    void SetError(const trelError& error) { m_error = error; }

private:
    int32_t m_nRequest = 0;
    trelString m_strValue;
    trelError m_error;
    int32_t m_nPos = 0;
    int32_t m_nMaxPos = 0;
};
