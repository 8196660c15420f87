#pragma once
// Which positions (1 to 4) of the vault's revision scheme are defined: one
// flag each, non-zero when defined. Message form: four ints, each "Defined",
// in position order.
#include "records/trelRecord.h"

#include <cstdint>

class trelRevSchemeInfo : public trelRecord {
public:
    static constexpr int kPositions = 4;

    trelRevSchemeInfo() = default;
    trelRevSchemeInfo(const trelRevSchemeInfo&) = default;
    trelRevSchemeInfo& operator=(const trelRevSchemeInfo&) = default;
    ~trelRevSchemeInfo() override = default;

    void DescribeFields(trelFieldVisitor& v) override
    {
        for (int32_t& flag : m_nDefined)
            v.Int(u"Defined", flag);
    }

    // Position 1 to 4; other positions are never defined.
    bool IsDefined(int position) const
    {
        return position >= 1 && position <= kPositions && m_nDefined[position - 1] != 0;
    }
    bool IsPrimaryDefined() const { return IsDefined(1); }
    bool IsSecondaryDefined() const { return IsDefined(2); }
    bool IsTertiaryDefined() const { return IsDefined(3); }
    bool IsQuaternaryDefined() const { return IsDefined(4); }
    // False for a position outside 1 to 4.
    bool SetDefined(int position, bool defined)
    {
        if (position < 1 || position > kPositions)
            return false;
        m_nDefined[position - 1] = defined ? 1 : 0;
        return true;
    }

private:
    int32_t m_nDefined[kPositions] = {0, 0, 0, 0};
};
