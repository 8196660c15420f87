#pragma once
// The viewer-data requests (62 and 111, the second for the newer viewer):
// plain records with no request code, "Doc" and "Rev" strings.
#include "records/trelRecord.h"

class trelQVDRequestInfo : public trelRecord {
public:
    void DescribeFields(trelFieldVisitor& v) override
    {
        v.String(u"Doc", m_strDoc);
        v.String(u"Rev", m_strRev);
    }

    const trelString& GetDoc() const { return m_strDoc; }
    void SetDoc(trelStringView doc) { m_strDoc = trelString(doc); }
    const trelString& GetRev() const { return m_strRev; }
    void SetRev(trelStringView rev) { m_strRev = trelString(rev); }

private:
    trelString m_strDoc;
    trelString m_strRev;
};

class trelQVDRequestInfo2 : public trelQVDRequestInfo {};
