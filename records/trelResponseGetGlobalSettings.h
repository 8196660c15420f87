#pragma once
// The vault-wide settings (request 29, admin 1035): the error record, then
// "info" (flag) and, when present, the settings in their message form.
// A handler attaches its record (owned or not); a read fills the record
// held, or makes one and owns it.
#include "records/trelGlobalSettings.h"
#include "records/trelResponseInfo.h"

class trelResponseGetGlobalSettings : public trelResponseInfo {
public:
    trelResponseGetGlobalSettings() = default;
    ~trelResponseGetGlobalSettings() override = default;
    trelResponseGetGlobalSettings(const trelResponseGetGlobalSettings&) = delete;
    trelResponseGetGlobalSettings& operator=(const trelResponseGetGlobalSettings&) = delete;

    // False (nothing changed) for null; else holds the record (deleting an
    // owned one held before).
    bool SetInfo(trelGlobalSettings* info, bool owned)
    {
        if (!info)
            return false;
        m_info.Reset(info, owned);
        return true;
    }
    trelGlobalSettings* GetInfo() const { return m_info.Get(); }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override
    {
        v.CarriedChild(u"info", m_info, [] { return std::make_unique<trelGlobalSettings>(); });
    }

private:
    trelMaybeOwned<trelGlobalSettings> m_info;
};
