#pragma once
// Part of the input of the per-user tree request: two texts and four values
// a, b, c, d (-1, -1, 0, 0 at construction), whose meaning is the tree's.
// Archive order: the two texts, then d, a, b, c.
#include "records/trelArchiveRecord.h"

#include <cstdint>

class trelProjectRange : public trelArchiveRecord {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }

    trelProjectRange() = default;
    // Loads the range from the archive.
    explicit trelProjectRange(trelMfcArchive& ar) { Serialize(ar); }

    void DescribeArchiveFields(trelFieldVisitor& v) override;

    const trelString& GetText1() const { return m_strText1; }
    void SetText1(trelStringView text) { m_strText1 = trelString(text); }
    const trelString& GetText2() const { return m_strText2; }
    void SetText2(trelStringView text) { m_strText2 = trelString(text); }
    int32_t GetA() const { return m_nA; }
    int32_t GetB() const { return m_nB; }
    int32_t GetC() const { return m_nC; }
    int32_t GetD() const { return m_nD; }
    void SetValues(int32_t a, int32_t b, int32_t c, int32_t d)
    {
        m_nA = a;
        m_nB = b;
        m_nC = c;
        m_nD = d;
    }

private:
    trelString m_strText1;
    trelString m_strText2;
    int32_t m_nA = -1;
    int32_t m_nB = -1;
    int32_t m_nC = 0;
    int32_t m_nD = 0;
};
