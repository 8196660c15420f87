#pragma once
// A revision scheme definition for the administration client: the values of
// the primary, secondary and tertiary positions, the two separators, the
// working-copy text, whether the trailing position is optional, whether the
// scheme is sequential, and the type of each position.
//
// Message form: "PrimaryScheme", "SecondaryScheme", "TertiaryScheme"
// (string arrays), "PrimarySeparator", "SecondarySeparator", "WorkingCopy"
// (strings), "PrimaryType", "SecondaryType", "TertiaryType",
// "TrailingRevOptional", "UseSequentialRev" (ints).
// Archive form: the three arrays (each a 4-byte count and the texts; loading
// appends), the three texts, then primary, secondary and tertiary type,
// trailing-optional, sequential (4 bytes each).
#include "platform/trelMfcArchive.h"
#include "records/trelRecord.h"

#include <cstdint>

class trelRevisionInfo : public trelMfcObject, public trelRecord {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }

    trelRevisionInfo() = default;
    ~trelRevisionInfo() override = default;

    void DescribeFields(trelFieldVisitor& v) override;
    void DescribeArchiveFields(trelFieldVisitor& v) override;
    void Serialize(trelMfcArchive& ar) override;

    trelStringArray& GetPrimaryValues() { return m_arrPrimary; }
    trelStringArray& GetSecondaryValues() { return m_arrSecondary; }
    trelStringArray& GetTertiaryValues() { return m_arrTertiary; }
    const trelString& GetPrimarySeparator() const { return m_strPrimarySeparator; }
    void SetPrimarySeparator(trelStringView text) { m_strPrimarySeparator = trelString(text); }
    const trelString& GetSecondarySeparator() const { return m_strSecondarySeparator; }
    void SetSecondarySeparator(trelStringView text) { m_strSecondarySeparator = trelString(text); }
    const trelString& GetWorkingCopy() const { return m_strWorkingCopy; }
    void SetWorkingCopy(trelStringView text) { m_strWorkingCopy = trelString(text); }
    int32_t GetTrailingRevOptional() const { return m_nTrailingRevOptional; }
    void SetTrailingRevOptional(int32_t value) { m_nTrailingRevOptional = value; }
    int32_t GetUseSequentialRev() const { return m_nUseSequentialRev; }
    void SetUseSequentialRev(int32_t value) { m_nUseSequentialRev = value; }
    int32_t GetPrimaryType() const { return m_nPrimaryType; }
    void SetPrimaryType(int32_t type) { m_nPrimaryType = type; }
    int32_t GetSecondaryType() const { return m_nSecondaryType; }
    void SetSecondaryType(int32_t type) { m_nSecondaryType = type; }
    int32_t GetTertiaryType() const { return m_nTertiaryType; }
    void SetTertiaryType(int32_t type) { m_nTertiaryType = type; }

private:
    trelStringArray m_arrPrimary;
    trelStringArray m_arrSecondary;
    trelStringArray m_arrTertiary;
    trelString m_strPrimarySeparator;
    trelString m_strSecondarySeparator;
    trelString m_strWorkingCopy;
    int32_t m_nTrailingRevOptional = 0;
    int32_t m_nUseSequentialRev = 0;
    int32_t m_nPrimaryType = 0;
    int32_t m_nSecondaryType = 0;
    int32_t m_nTertiaryType = 0;
};
