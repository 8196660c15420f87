/*
 * Holds the lifecycle definition as vault-wide switches plus an owned list of status items that
 * can be deep-copied, validated, enumerated or looked up by name. Items live in a vector of
 * unique_ptr, so pointers from AddItem, FindItem and GetNextItem stay valid until RemoveAllItems
 * or destruction. Enumeration uses one shared cursor: call StartEnum, then GetNextItem until it
 * returns null. The switches also travel as a compact flag string, and DescribeFields lists every
 * field in record order for a visitor.
 */
#include "lifecycle/trelStatusInfo.h"

#include "foundation/trelErrorCodes.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStrings.h"

#include <set>

namespace {
// Thrown by Validate when two status names match once case is folded; the other failures use the
// invalid-input code.
constexpr int32_t kDuplicateStatus = 80;
} // namespace

trelStatusInfo::~trelStatusInfo() = default;

bool trelStatusInfo::CopyFrom(const trelStatusInfo* source)
{
    if (!source)
        return false;
    // Copying onto itself would clear the very items it is about to read, so a self-copy returns
    // at once with nothing changed.
    if (source == this)
        return true;
    // Clearing first also rewinds the enumeration cursor; each source item is then copied into a
    // newly added item of this list.
    RemoveAllItems();
    m_bActive = source->m_bActive;
    m_bSecurityEnabled = source->m_bSecurityEnabled;
    m_bOwnerChange = source->m_bOwnerChange;
    m_bAdminChange = source->m_bAdminChange;
    m_bSpecificUserChange = source->m_bSpecificUserChange;
    m_strSpecificUser = source->m_strSpecificUser;
    m_bOnlyAdminsChangePrevRevs = source->m_bOnlyAdminsChangePrevRevs;
    for (const auto& item : source->m_items)
        AddItem()->CopyFrom(*item);
    return true;
}

bool trelStatusInfo::Validate() const
{
    // Every name reaches clients, notifications and the log as it stands:
    // each must be one line of a bounded length.
    for (const auto& item : m_items)
        if (!trel_IsPlainName(item->GetValue()))
            throw trelError(TREL_ERR_INVALID_INPUT);
    if (!m_strSpecificUser.empty() && !trel_IsPlainName(m_strSpecificUser))
        throw trelError(TREL_ERR_INVALID_INPUT);
    // Names are case-folded before insertion, so "Released" then "released" fails the second
    // insert and throws 80; the plain-name checks run first, so a bad name reports 13 even when it
    // is also a duplicate.
    std::set<trelString> seen;
    for (const auto& item : m_items)
        if (!seen.insert(trel_FoldCase(item->GetValue())).second)
            throw trelError(kDuplicateStatus);
    return true;
}

trelStatusItem* trelStatusInfo::AddItem()
{
    m_items.push_back(std::make_unique<trelStatusItem>());
    return m_items.back().get();
}

trelStatusItem* trelStatusInfo::FindItem(trelStringView name) const
{
    for (const auto& item : m_items)
        if (trel_StringsEqual(item->GetValue(), name, false))
            return item.get();
    return nullptr;
}

trelStatusItem* trelStatusInfo::GetNextItem()
{
    // Past the end the cursor stays where it is, so further calls keep returning null until
    // StartEnum.
    return m_nEnumPos < m_items.size() ? m_items[m_nEnumPos++].get() : nullptr;
}

void trelStatusInfo::RemoveAllItems()
{
    m_items.clear();
    m_nEnumPos = 0;
}

trelString trelStatusInfo::ToFlagString() const
{
    // Always writes version 2, e.g. the defaults give "211000"; the user is appended only when
    // SpecificUserChange is set, so a stored user is otherwise left out.
    return trel_Format(u"2%d%d%d%d%d%s", m_bOwnerChange ? 1 : 0, m_bAdminChange ? 1 : 0, m_bSecurityEnabled ? 1 : 0,
                       m_bSpecificUserChange ? 1 : 0, m_bOnlyAdminsChangePrevRevs ? 1 : 0,
                       m_bSpecificUserChange ? m_strSpecificUser : trelString());
}

bool trelStatusInfo::FromFlagString(trelStringView text)
{
    if (text.size() < 4)
        return false;
    // A position counts as set only for '1'; any other character, such as 'x', reads as off
    // instead of refusing the text.
    auto flag = [&](size_t position) { return text[position] == u'1'; };
    size_t userFrom = 0;
    switch (text[0]) {
    // Version 0 has no security or earlier-revision digit, so those switches keep their current
    // values; version 1 likewise leaves OnlyAdminsChangePrevRevs alone.
    case u'0':
        m_bOwnerChange = flag(1);
        m_bAdminChange = flag(2);
        m_bSpecificUserChange = flag(3);
        userFrom = 4;
        break;
    case u'1':
        // Each length check comes before any assignment, so a refused text leaves every switch as
        // it was.
        if (text.size() < 5)
            return false;
        m_bOwnerChange = flag(1);
        m_bAdminChange = flag(2);
        m_bSecurityEnabled = flag(3);
        m_bSpecificUserChange = flag(4);
        userFrom = 5;
        break;
    case u'2':
        if (text.size() < 6)
            return false;
        m_bOwnerChange = flag(1);
        m_bAdminChange = flag(2);
        m_bSecurityEnabled = flag(3);
        m_bSpecificUserChange = flag(4);
        m_bOnlyAdminsChangePrevRevs = flag(5);
        userFrom = 6;
        break;
    default:
        return false;
    }
    // The user is the whole remainder of the text, read only when the flag is on; otherwise the
    // previous user is kept.
    if (m_bSpecificUserChange)
        m_strSpecificUser.assign(text.substr(userFrom));
    return true;
}

void trelStatusInfo::DescribeFields(trelFieldVisitor& v)
{
    v.Bool(u"Active", m_bActive);
    v.Bool(u"SecurityEnabled", m_bSecurityEnabled);
    v.Bool(u"OwnerChange", m_bOwnerChange);
    v.Bool(u"AdminChange", m_bAdminChange);
    v.Bool(u"OnlyAdminsChangePrevRevs", m_bOnlyAdminsChangePrevRevs);
    v.Bool(u"SpecificUserChange", m_bSpecificUserChange);
    v.String(u"SpecificUser", m_strSpecificUser);
    v.List(
        u"Count", m_items, [] { return std::make_unique<trelStatusItem>(); }, [this] { RemoveAllItems(); });
}
