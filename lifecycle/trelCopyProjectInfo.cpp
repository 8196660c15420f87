/*
 * Names each field of a copy entry and of the order to a field visitor, in the order the message
 * carries them, and keeps the order's entries behind a cursor that GetNext advances one entry per
 * call.
 */
#include "lifecycle/trelCopyProjectInfo.h"

void trelCopyDocInfo::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"OldDoc", m_strOldDoc);
    v.String(u"OldRev", m_strOldRev);
    v.String(u"NewDoc", m_strNewDoc);
    v.String(u"NewRev", m_strNewRev);
    v.String(u"NewProject", m_strNewProject);
    v.String(u"NewDesc", m_strNewDesc);
    v.String(u"NewNumber", m_strNewNumber);
    v.String(u"NewStatus", m_strNewStatus);
    v.String(u"NewOwner", m_strNewOwner);
}

void trelCopyProjectInfo::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"User", m_strUser);
    // A read empties the list first and moves the cursor before it.
    v.List(
        u"Count", m_entries, [] { return std::make_unique<trelCopyDocInfo>(); },
        [this] {
            m_entries.clear();
            m_nCursor = -1;
        });
}

void trelCopyProjectInfo::Clear()
{
    m_entries.clear();
    m_strUser.clear();
    m_nCursor = -1;
}

trelCopyDocInfo* trelCopyProjectInfo::AddEntry()
{
    m_entries.push_back(std::make_unique<trelCopyDocInfo>());
    return m_entries.back().get();
}

trelCopyDocInfo* trelCopyProjectInfo::GetNext()
{
    // Past the last entry the cursor is pinned at the size, so repeated calls stay null; with two
    // entries, calls from -1 return index 0, then 1, then null.
    if (m_nCursor + 1 >= static_cast<int64_t>(m_entries.size())) {
        m_nCursor = static_cast<int64_t>(m_entries.size());
        return nullptr;
    }
    return m_entries[static_cast<size_t>(++m_nCursor)].get();
}
