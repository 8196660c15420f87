/*
 * Registers the catalog status record under its class name with a factory, and hands its fields to
 * an archive visitor: the six values first, then the two texts. Writing and reading share this
 * order. Out-of-range indices read as 0 or empty, and writes to them are dropped.
 */
#include "records/trelCatalogStatus.h"

namespace {

trelMfcObject* CreateCatalogStatus()
{
    return new trelCatalogStatus;
}
// Built at static initialization, pairing the class description with the factory above.
const trelMfcClassRegistration s_registration(trelCatalogStatus::s_class);

} // namespace

const trelMfcClass trelCatalogStatus::s_class = {"trelCatalogStatus", 1, &CreateCatalogStatus, nullptr};

void trelCatalogStatus::DescribeArchiveFields(trelFieldVisitor& v)
{
    // Each field is passed by reference, so the same visitor call can fill it in place.
    for (int32_t& value : m_nValues)
        v.Int(u"Value", value);
    for (trelString& text : m_strTexts)
        v.String(u"Text", text);
}

void trelCatalogStatus::Reset()
{
    for (int32_t& value : m_nValues)
        value = 0;
    for (trelString& text : m_strTexts)
        text.clear();
}

int32_t trelCatalogStatus::GetValue(int index) const
{
    // An index of -1 or 6 gives 0 rather than reading past the array.
    return index >= 0 && index < kValues ? m_nValues[index] : 0;
}

void trelCatalogStatus::SetValue(int index, int32_t value)
{
    if (index >= 0 && index < kValues)
        m_nValues[index] = value;
}

trelString trelCatalogStatus::GetText(int index) const
{
    return index >= 0 && index < kTexts ? m_strTexts[index] : trelString();
}

void trelCatalogStatus::SetText(int index, trelStringView text)
{
    if (index >= 0 && index < kTexts)
        m_strTexts[index] = trelString(text);
}
