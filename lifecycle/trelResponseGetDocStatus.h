#pragma once
// The answer to request 82: "Status" (string), "IsNewDocStatus" (int 0 or
// 1). It carries no error record: a document outside the vault answers an
// empty status with IsNewDocStatus 1, a revision without a property table
// an empty status with 0.
#include "records/trelRecord.h"

class trelResponseGetDocStatus : public trelRecord {
public:
    void DescribeFields(trelFieldVisitor& v) override
    {
        v.String(u"Status", m_strStatus);
        v.Bool(u"IsNewDocStatus", m_bIsNewDocStatus);
    }

    const trelString& GetStatus() const { return m_strStatus; }
    bool GetIsNewDocStatus() const { return m_bIsNewDocStatus; }
    void SetStatus(trelStringView value) { m_strStatus = trelString(value); }
    void SetIsNewDocStatus(bool value) { m_bIsNewDocStatus = value; }

private:
    trelString m_strStatus;
    bool m_bIsNewDocStatus = false;
};
