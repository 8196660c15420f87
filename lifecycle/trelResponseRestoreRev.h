#pragma once
// The answer to restore revisions (request 73, admin 73): the error record,
// then "MissingDirs" (string array): the archive data of each revision
// whose archive folder was not found, in the order handled.
#include "records/trelResponseInfo.h"

class trelResponseRestoreRev : public trelResponseInfo {
public:
    const trelStringArray& GetMissingDirs() const { return m_arrMissingDirs; }
    void SetMissingDirs(trelStringArray value) { m_arrMissingDirs = std::move(value); }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override { v.StringArray(u"MissingDirs", m_arrMissingDirs); }

private:
    trelStringArray m_arrMissingDirs;
};
