/*
 * Parsing replaces only the restriction flags and the exception lists, and flags the rule for
 * expansion. The read and write user sets that the access checks consult are rebuilt only by
 * RefreshUsersFromList, so a freshly parsed rule admits no restricted user until that runs.
 * Expansion resolves each listed name through the object manager: a user is added with value 1,
 * and each user member of a group with value 2.
 */
#include "lifecycle/trelStatusRuleAccessControl.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelFileDataText.h"
#include "foundation/trelLog.h"
#include "foundation/trelStringTokenReader.h"
#include "lifecycle/trelStatusManager.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {
// The value stored per user in an expanded set, telling a direct listing from membership through a
// group.
constexpr int kNamedUser = 1;
constexpr int kGroupMember = 2;
} // namespace

// The expanded sets, the expansion flag and the security switch are not copied, so the copy starts
// with empty sets, needs expansion and asks its manager about security.
trelStatusRuleAccessControl::trelStatusRuleAccessControl(const trelStatusRuleAccessControl& other)
    : trelStatusRuleOf<trelStatusRuleAccessControl>(other), m_bReadRestriction(other.m_bReadRestriction),
      m_bWriteRestriction(other.m_bWriteRestriction), m_readExceptions(other.m_readExceptions),
      m_writeExceptions(other.m_writeExceptions)
{
}

void trelStatusRuleAccessControl::DescribeFields(trelFieldVisitor& v)
{
    v.Bool(u"ReadRestriction", m_bReadRestriction);
    v.Bool(u"WriteRestriction", m_bWriteRestriction);
    v.StringArray(u"ReadExceptions", m_readExceptions);
    v.StringArray(u"WriteExceptions", m_writeExceptions);
}

trelString trelStatusRuleAccessControl::ToString() const
{
    // Example: read on and write off give 1000; the two zeros pad to the four characters that
    // FromString skips.
    trelString text = trel_Format(u"%d%d00", m_bReadRestriction ? 1 : 0, m_bWriteRestriction ? 1 : 0);
    // Continuing the example, one read name ann and no write names add 1 and the separator, 0 and
    // the separator, then ann and the separator.
    text += trel_Format(u"%d", static_cast<int>(m_readExceptions.size())) + kSeparator;
    text += trel_Format(u"%d", static_cast<int>(m_writeExceptions.size())) + kSeparator;
    for (const trelString& name : m_readExceptions)
        text += name + kSeparator;
    for (const trelString& name : m_writeExceptions)
        text += name + kSeparator;
    return text;
}

trelError trelStatusRuleAccessControl::FromString(trelStringView text)
{
    // Fewer than four characters cannot hold the flag prefix; the rule is left unchanged.
    if (text.size() < 4)
        return trelError(TREL_ERR_INVALID_INPUT);
    const bool read = trelFileDataText::LeadingInt(text.substr(0, 1)) != 0;
    const bool write = trelFileDataText::LeadingInt(text.substr(1, 1)) != 0;
    trelStringTokenReader tokens(text.substr(4), kSeparator);
    trelString token;
    // A missing count token counts as zero, and a negative count yields no names because the fill
    // loop does not run.
    const int readCount = tokens.NextToken(token) ? trelFileDataText::LeadingInt(token) : 0;
    const int writeCount = tokens.NextToken(token) ? trelFileDataText::LeadingInt(token) : 0;
    // Every name takes at least its separator: counts beyond the text's
    // length are no list this rule wrote, and would only fill memory.
    const int64_t announced = int64_t{readCount > 0 ? readCount : 0} + int64_t{writeCount > 0 ? writeCount : 0};
    // Example: 1000 followed by 5 and the separator, then 5 and the separator, is 8 characters
    // announcing 10 names, so it is refused.
    if (announced > static_cast<int64_t>(text.size()))
        return trelError(TREL_ERR_INVALID_INPUT);
    trelStringArray readList, writeList;
    // Takes tokens in order, read names before write names; a name the text runs out of is stored
    // empty, so each list gets its full announced count.
    auto fill = [&](int count, trelStringArray& list) {
        for (int i = 0; i < count; ++i) {
            trelString name;
            if (!tokens.NextToken(name))
                name.clear();
            list.push_back(std::move(name));
        }
    };
    fill(readCount, readList);
    fill(writeCount, writeList);
    m_bReadRestriction = read;
    m_bWriteRestriction = write;
    m_readExceptions = std::move(readList);
    m_writeExceptions = std::move(writeList);
    // The user sets keep reflecting the old lists until the next refresh.
    m_bNeedsExpansion = true;
    return trelError(TREL_ERR_SUCCESS);
}

bool trelStatusRuleAccessControl::SecurityEnabled() const
{
    // A switch set by the manager (0 or 1) takes precedence; -1 defers to the manager, and having
    // no manager means off.
    if (m_security >= 0)
        return m_security != 0;
    trelStatusManager* statuses = GetManager();
    return statuses && statuses->IsSecurityEnabled();
}

bool trelStatusRuleAccessControl::CanRead(trelStringView user) const
{
    // With security off the restriction is ignored; otherwise a user present in the expanded set
    // with either value may read.
    if (!m_bReadRestriction || !SecurityEnabled())
        return true;
    int value = 0;
    return m_readUsers.Lookup(user, value);
}

bool trelStatusRuleAccessControl::CanWrite(trelStringView user) const
{
    if (!m_bWriteRestriction || !SecurityEnabled())
        return true;
    int value = 0;
    return m_writeUsers.Lookup(user, value);
}

trelError trelStatusRuleAccessControl::ExecuteCheckInCheck(const trelStatusChangeInstance& change) const
{
    return trelError(CanWrite(change.m_strUser) ? TREL_ERR_SUCCESS : TREL_ERR_ACCESS_REFUSED);
}

void trelStatusRuleAccessControl::RefreshUsersFromList()
{
    // The write set goes first because expanding the read list may remove group-only entries from
    // it, which rebuilding the write set afterwards would undo.
    Expand(m_writeExceptions, m_writeUsers, false);
    Expand(m_readExceptions, m_readUsers, true);
    m_bNeedsExpansion = false;
}

void trelStatusRuleAccessControl::Expand(const trelStringArray& list, trelStringSet& target, bool isReadList)
{
    // The set is emptied before any lookup, so a missing object manager leaves it empty rather
    // than holding old users.
    target.RemoveAll();
    try {
        trelObjectManager* om = trel_GetObjectManager();
        if (!om)
            throw trelError(TREL_ERR_UNAVAILABLE, u"trelObjectManager not initialized");
        for (const trelString& name : list) {
            // An answer of 1 is taken as a user and 2 as a group; any other answer adds nothing.
            const int kind = om->GetUserOrGroup(name);
            if (kind == 1) {
                target.Add(name, kNamedUser);
                // Named directly among the readers, a user keeps no write
                // right that came only through a group.
                if (isReadList && m_writeUsers.GetValue(name) == kGroupMember)
                    m_writeUsers.Remove(name);
            } else if (kind == 2) {
                trelDataManager dm;
                std::unique_ptr<trelFileData> members(dm.GetGroupData(name));
                const int rows = members ? members->GetRowCount() : 0;
                for (int row = 0; row < rows; ++row) {
                    const trelString member = members->GetCellString(row, 0);
                    int value = 0;
                    // Only first-column entries that are themselves users are added, and a user
                    // already in the set keeps its value.
                    if (om->GetUserOrGroup(member) == 1 && !target.Lookup(member, value))
                        target.Add(member, kGroupMember);
                }
            }
        }
    } catch (const trelError& e) {
        // Errors are logged and swallowed, and RefreshUsersFromList still clears the expansion
        // flag afterwards.
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelStatusRuleAccessControl::RefreshUsersFromList() -- Caught exception: %s (%d)",
                        e.GetMessage(), e.GetCode());
    }
}
