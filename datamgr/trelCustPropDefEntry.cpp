/*
 * Holds one custom-property definition. The allowed values are kept in the ordered array
 * m_arrAllowed, which is what gets copied, read and written. For exact-case lookups they are
 * mirrored in a set that AllowedSet builds on first use. Copying, reading fields,
 * ClearAllowedValues and a type change all drop that set, so the next lookup rebuilds it from the
 * array. SetName and Validate derive System from the trimmed name. ValidateValue applies the
 * required flag and, for type 2, the list.
 */
#include "datamgr/trelCustPropDefEntry.h"

#include "datamgr/trelCustPropReserved.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"

#include <algorithm>

// Delegates to operator=, so a copy starts without the cached set and rebuilds it on its first
// lookup.
trelCustPropDefEntry::trelCustPropDefEntry(const trelCustPropDefEntry& other) : trelRecord()
{
    *this = other;
}

trelCustPropDefEntry& trelCustPropDefEntry::operator=(const trelCustPropDefEntry& other)
{
    if (this != &other) {
        m_strName = other.m_strName;
        m_nSystem = other.m_nSystem;
        m_nRequired = other.m_nRequired;
        m_nType = other.m_nType;
        m_arrAllowed = other.m_arrAllowed;
        // The set is derived from m_arrAllowed, so it is dropped rather than copied; AllowedSet
        // rebuilds it when it is next needed.
        m_pAllowedSet.reset();
    }
    return *this;
}

trelCustPropDefEntry::~trelCustPropDefEntry() = default;

void trelCustPropDefEntry::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"Name", m_strName);
    v.Int(u"System", m_nSystem);
    v.Int(u"Required", m_nRequired);
    v.Int(u"Type", m_nType);
    v.StringArray(u"StringArray", m_arrAllowed);
    // A read may have changed the values.
    m_pAllowedSet.reset();
}

bool trelCustPropDefEntry::SetName(trelStringView name)
{
    // The trimmed copy only tests for emptiness and looks up the reserved value. The stored name
    // keeps its spaces: " Author " is stored as given, while System comes from "Author".
    trelString trimmed(name);
    trel_Trim(trimmed);
    if (trimmed.empty())
        return false;
    m_strName = trelString(name);
    m_nSystem = trelCustPropReserved::ValueOf(trimmed);
    return true;
}

bool trelCustPropDefEntry::SetNameAndRequired(trelStringView name, bool required)
{
    if (!SetName(name))
        return false;
    m_nRequired = required ? 1 : 0;
    return true;
}

void trelCustPropDefEntry::SetType(int32_t type)
{
    // Only a real change of type empties the list; setting the same type again keeps the allowed
    // values.
    if (type != m_nType)
        ClearAllowedValues();
    m_nType = type;
}

trelStringSet& trelCustPropDefEntry::AllowedSet()
{
    if (!m_pAllowedSet) {
        m_pAllowedSet = std::make_unique<trelStringSet>(true, 257);
        // Built from the array, so repeated values in the array appear once in the set.
        for (const trelString& value : m_arrAllowed)
            m_pAllowedSet->Add(value, 1);
    }
    return *m_pAllowedSet;
}

bool trelCustPropDefEntry::AddAllowedValue(trelStringView value)
{
    trelStringSet& set = AllowedSet();
    // The set gives the duplicate test; the value is then appended to both set and array so the
    // two stay in step.
    if (set.Contains(value))
        return false;
    set.Add(value, 1);
    m_arrAllowed.emplace_back(value);
    return true;
}

int trelCustPropDefEntry::GetAllowedValues(trelStringArray& values) const
{
    values = m_arrAllowed;
    return static_cast<int>(values.size());
}

bool trelCustPropDefEntry::IsAllowedValue(trelStringView value)
{
    return AllowedSet().Contains(value);
}

void trelCustPropDefEntry::ClearAllowedValues()
{
    m_arrAllowed.clear();
    m_pAllowedSet.reset();
}

trelError trelCustPropDefEntry::Validate()
{
    trelString trimmed = m_strName;
    trel_Trim(trimmed);
    if (trimmed.empty())
        return trelError(TREL_ERR_PROPERTY_NAME_EMPTY);
    // Recomputed from the name, so a System of 2 set through SetSystem is replaced by the name's
    // reserved value.
    m_nSystem = trelCustPropReserved::ValueOf(trimmed);
    return trelError(TREL_ERR_SUCCESS);
}

void trelCustPropDefEntry::ValidateValue(trelStringView value) const
{
    // System 2 takes any value. System 1 is exempt only for the folded names below, so other
    // reserved names still get both checks.
    if (m_nSystem == 2)
        return;
    if (m_nSystem == 1) {
        trelString trimmed = m_strName;
        trel_Trim(trimmed);
        // Trimmed and folded before comparing: "  REVISION " becomes "revision" and returns with
        // no check.
        const trelString folded = trel_FoldCase(trimmed);
        if (folded == u"revision" || folded == u"author" || folded == u"project")
            return;
    }
    // Checked before the list, so an empty value for a required type-2 property throws 70 rather
    // than 71.
    if (m_nRequired != 0 && value.empty())
        throw trelError(TREL_ERR_PROPERTY_REQUIRED, trel_Format(u"Property: %s is required.", m_strName));
    // A linear look over the list: the lazily built set would be written by
    // readers that share the definitions.
    if (m_nType == 2 && std::find(m_arrAllowed.begin(), m_arrAllowed.end(), value) == m_arrAllowed.end())
        throw trelError(TREL_ERR_PROPERTY_VALUE_NOT_ALLOWED,
                        trel_Format(u"The value %s is invalid for property name: %s\r\n", value, m_strName));
}
