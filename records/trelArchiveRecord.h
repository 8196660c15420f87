#pragma once
// The base of records that travel only in class-library archives: the
// fields are listed once, in archive order (DescribeArchiveFields), and
// Serialize writes or reads that list. Comparisons and dumps of such a
// record see the same list.
#include "platform/trelMfcArchive.h"
#include "records/trelRecordArchive.h"

class trelArchiveRecord : public trelMfcObject, public trelFieldSource {
public:
    void Serialize(trelMfcArchive& ar) override { trel_SerializeFields(ar, *this); }
    void DescribeFields(trelFieldVisitor& v) override { DescribeArchiveFields(v); }

protected:
    trelArchiveRecord() = default;
    trelArchiveRecord(const trelArchiveRecord&) = default;
    trelArchiveRecord& operator=(const trelArchiveRecord&) = default;
};
