#pragma once
// The answer to archive and restore data (admin 1062): the error record,
// then "ArchiveData" (string array: the listing, trelGetRevData.h) and
// "RestoreData" (string array, always empty).
#include "records/trelResponseInfo.h"

class trelResponseRevData : public trelResponseInfo {
public:
    const trelStringArray& GetArchiveData() const { return m_arrArchiveData; }
    const trelStringArray& GetRestoreData() const { return m_arrRestoreData; }
    void SetArchiveData(trelStringArray value) { m_arrArchiveData = std::move(value); }
    void SetRestoreData(trelStringArray value) { m_arrRestoreData = std::move(value); }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override
    {
        v.StringArray(u"ArchiveData", m_arrArchiveData);
        v.StringArray(u"RestoreData", m_arrRestoreData);
    }

private:
    trelStringArray m_arrArchiveData;
    trelStringArray m_arrRestoreData;
};
