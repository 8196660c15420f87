#pragma once
// The state of the indexing catalog for the administration client: six
// values and two texts, whose meaning is the catalog indexer's. All 0 and
// empty at construction and after Reset.
//
// Archive order: the six values, then the two texts.
#include "records/trelArchiveRecord.h"

#include <cstdint>

class trelCatalogStatus : public trelArchiveRecord {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }
    static constexpr int kValues = 6;
    static constexpr int kTexts = 2;

    void DescribeArchiveFields(trelFieldVisitor& v) override;
    void Reset();

    // Index 0 .. kValues - 1 (others: 0, nothing set).
    int32_t GetValue(int index) const;
    void SetValue(int index, int32_t value);
    // Index 0 .. kTexts - 1 (others: empty, nothing set).
    trelString GetText(int index) const;
    void SetText(int index, trelStringView text);

private:
    int32_t m_nValues[kValues] = {};
    trelString m_strTexts[kTexts];
};
