#pragma once
// The created time and configuration of a document that is not in the vault
// yet, as the created-time records keep it.
#include "platform/trelString.h"

#include <cstdint>

class trelForwardDocEntry {
public:
    trelForwardDocEntry() = default;
    trelForwardDocEntry(int32_t createdTime, trelStringView config) : m_nCreatedTime(createdTime), m_strConfig(config)
    {
    }
    virtual ~trelForwardDocEntry();

    int32_t GetCreatedTime() const { return m_nCreatedTime; }
    void SetCreatedTime(int32_t createdTime) { m_nCreatedTime = createdTime; }
    const trelString& GetConfig() const { return m_strConfig; }
    void SetConfig(trelStringView config) { m_strConfig = trelString(config); }

private:
    int32_t m_nCreatedTime = -1;
    trelString m_strConfig;
};
