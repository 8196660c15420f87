/*
 * Holds one history row as four strings, in message order Date, User, Action, Note. The single
 * setters refuse empty text while SetInfo takes any, and GetDatePart reads a number out of the
 * date text.
 */
#include "records/trelHistoryEntry.h"

#include <algorithm>

void trelHistoryEntry::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"Date", m_strDate);
    v.String(u"User", m_strUser);
    v.String(u"Action", m_strAction);
    v.String(u"Note", m_strNote);
}

namespace {

bool SetNonEmpty(trelString& field, trelStringView text)
{
    if (text.empty())
        return false;
    field = trelString(text);
    return true;
}

} // namespace

bool trelHistoryEntry::SetDate(trelStringView date)
{
    return SetNonEmpty(m_strDate, date);
}
bool trelHistoryEntry::SetUser(trelStringView user)
{
    return SetNonEmpty(m_strUser, user);
}
bool trelHistoryEntry::SetAction(trelStringView action)
{
    return SetNonEmpty(m_strAction, action);
}
bool trelHistoryEntry::SetNote(trelStringView note)
{
    return SetNonEmpty(m_strNote, note);
}

bool trelHistoryEntry::SetInfo(trelStringView date, trelStringView user, trelStringView action, trelStringView note)
{
    m_strDate = trelString(date);
    m_strUser = trelString(user);
    m_strAction = trelString(action);
    m_strNote = trelString(note);
    return true;
}

int trelHistoryEntry::GetDatePart(int start, int count) const
{
    // A start or count out of range gives the part of the text that exists.
    size_t from = static_cast<size_t>(std::max(start, 0));
    if (from >= m_strDate.size() || count <= 0)
        return 0;
    // substr keeps at most count characters, so a count past the end is cut short; "03/14/2024
    // 09:05:07" with start 6 and count 4 gives "2024", read as 2024.
    trelStringView slice = trelStringView(m_strDate).substr(from, static_cast<size_t>(count));
    size_t i = 0;
    while (i < slice.size() && (slice[i] == u' ' || slice[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < slice.size() && (slice[i] == u'-' || slice[i] == u'+'))
        negative = slice[i++] == u'-';
    int64_t value = 0;
    for (; i < slice.size() && slice[i] >= u'0' && slice[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (slice[i] - u'0'), INT32_MAX);
    // A minus sign gives 0 whatever the digits are.
    if (negative)
        return 0;
    return static_cast<int>(value);
}
