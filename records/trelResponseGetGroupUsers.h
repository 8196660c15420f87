#pragma once
// The members of a group (request 75): the error record, then "Users" and
// "Groups" (string arrays).
#include "records/trelResponseInfo.h"

class trelResponseGetGroupUsers : public trelResponseInfo {
public:
    // Copies the names into the caller's array; returns the count.
    int GetUsers(trelStringArray& values) const
    {
        values = m_arrUsers;
        return static_cast<int>(values.size());
    }
    void SetUsers(const trelStringArray& values) { m_arrUsers = values; }
    // Copies the names into the caller's array; returns the count.
    int GetGroups(trelStringArray& values) const
    {
        values = m_arrGroups;
        return static_cast<int>(values.size());
    }
    void SetGroups(const trelStringArray& values) { m_arrGroups = values; }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override
    {
        v.StringArray(u"Users", m_arrUsers);
        v.StringArray(u"Groups", m_arrGroups);
    }

private:
    trelStringArray m_arrUsers;
    trelStringArray m_arrGroups;
};
