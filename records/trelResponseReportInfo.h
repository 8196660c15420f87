#pragma once
// The answer of a report request: the error record, then the root of the
// report tree (no parent, depth 0) directly after it, with no presence flag.
// A store failure on either side becomes error 40 with the store's text and
// a false result; on reading, the items read so far stay in the tree.
#include "records/trelReportItem.h"
#include "records/trelResponseInfo.h"

class trelResponseReportInfo : public trelResponseInfo {
public:
    trelResponseReportInfo() : m_root(nullptr, 0) {}

    trelReportItem& GetReportItem() { return m_root; }

    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override { v.Embedded(u"root", m_root); }

private:
    trelReportItem m_root;
};
