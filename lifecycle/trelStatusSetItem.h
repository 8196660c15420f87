#pragma once
// One requested status change of a status set: the document, the revision
// (empty: the document's latest), the new status, and a flag that clients
// send along and the server does not use.
// Message: "Doc", "Rev", "Status" (strings), "UseNextLogical" (int 0 or 1).
//
// Thread-safety: a plain record; one thread at a time.
#include "records/trelRecord.h"

class trelStatusSetItem : public trelRecord {
public:
    trelStatusSetItem() = default;
    trelStatusSetItem(trelStringView document, trelStringView revision, trelStringView status, bool useNextLogical)
        : m_strDoc(document), m_strRev(revision), m_strStatus(status), m_bUseNextLogical(useNextLogical)
    {
    }

    void DescribeFields(trelFieldVisitor& v) override
    {
        v.String(u"Doc", m_strDoc);
        v.String(u"Rev", m_strRev);
        v.String(u"Status", m_strStatus);
        v.Bool(u"UseNextLogical", m_bUseNextLogical);
    }

    const trelString& GetDoc() const { return m_strDoc; }
    const trelString& GetRev() const { return m_strRev; }
    const trelString& GetStatus() const { return m_strStatus; }
    bool GetUseNextLogical() const { return m_bUseNextLogical; }

private:
    trelString m_strDoc;
    trelString m_strRev;
    trelString m_strStatus;
    bool m_bUseNextLogical = false;
};
