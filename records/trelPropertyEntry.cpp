/*
 * Holds a label and a value and refuses only an empty label; DescribeFields exposes both to the
 * record's visitor as the "Label" and "Value" string fields.
 */
#include "records/trelPropertyEntry.h"

void trelPropertyEntry::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"Label", m_strLabel);
    v.String(u"Value", m_strValue);
}

bool trelPropertyEntry::SetLabel(trelStringView label)
{
    if (label.empty())
        return false;
    m_strLabel = trelString(label);
    return true;
}

bool trelPropertyEntry::SetValue(trelStringView value)
{
    // Any value is accepted, empty included, so this always returns true.
    m_strValue = trelString(value);
    return true;
}

bool trelPropertyEntry::Set(trelStringView label, trelStringView value)
{
    if (label.empty())
        return false;
    m_strLabel = trelString(label);
    m_strValue = trelString(value);
    return true;
}

bool trelPropertyEntry::CopyFrom(const trelPropertyEntry* other)
{
    if (!other)
        return false;
    m_strLabel = other->m_strLabel;
    m_strValue = other->m_strValue;
    return true;
}
