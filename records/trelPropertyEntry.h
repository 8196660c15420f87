#pragma once
// One property: a label and its value ("Label", "Value" strings).
#include "records/trelRecord.h"

class trelPropertyEntry : public trelRecord {
public:
    trelPropertyEntry() = default;
    trelPropertyEntry(trelStringView label, trelStringView value) : m_strLabel(label), m_strValue(value) {}
    ~trelPropertyEntry() override = default;

    void DescribeFields(trelFieldVisitor& v) override;

    trelString GetLabel() const { return m_strLabel; }
    trelString GetValue() const { return m_strValue; }
    // False and no change for an empty label.
    bool SetLabel(trelStringView label);
    bool SetValue(trelStringView value);
    // False and no change for an empty label; else sets both.
    bool Set(trelStringView label, trelStringView value);
    // False for null; else copies both strings.
    bool CopyFrom(const trelPropertyEntry* other);

private:
    trelString m_strLabel;
    trelString m_strValue;
};
