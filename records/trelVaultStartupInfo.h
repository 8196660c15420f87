#pragma once
// The vault's validation settings: validate the vault, validate it at the
// next start-up, validate it at every start-up (the registry values
// "Validate Vault", "Validate Vault Next Startup" and "Validate Vault Every
// Startup"); 0, 1 and 0 at construction. Archive order: the three values.
#include "records/trelArchiveRecord.h"

#include <cstdint>

class trelVaultStartupInfo : public trelArchiveRecord {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }

    void DescribeArchiveFields(trelFieldVisitor& v) override;

    int32_t GetValidateVault() const { return m_nValidateVault; }
    void SetValidateVault(int32_t value) { m_nValidateVault = value; }
    int32_t GetValidateNextStartup() const { return m_nValidateNextStartup; }
    void SetValidateNextStartup(int32_t value) { m_nValidateNextStartup = value; }
    int32_t GetValidateEveryStartup() const { return m_nValidateEveryStartup; }
    void SetValidateEveryStartup(int32_t value) { m_nValidateEveryStartup = value; }

private:
    int32_t m_nValidateVault = 0;
    int32_t m_nValidateNextStartup = 1;
    int32_t m_nValidateEveryStartup = 0;
};
