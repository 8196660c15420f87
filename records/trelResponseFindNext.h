#pragma once
// The answer of find next (request 68) and advanced find next (117): the
// error record, then "result" (the path found, each name followed by '/';
// empty when nothing was found), "position" (int, -1 from the server),
// "children" (the names of the result path) and "positions" (for each name
// its index, as decimal text, among the sorted children of the previous
// name, -1 when it is not among them).
//
// Thread-safety: one thread at a time.
#include "records/trelResponseInfo.h"

#include <cstdint>

class trelResponseFindNext : public trelResponseInfo {
public:
    trelResponseFindNext() = default;

    void SetResult(trelStringView path) { m_strResult.assign(path); }
    const trelString& GetResult() const { return m_strResult; }
    int32_t GetPosition() const { return m_nPosition; }
    trelStringArray& GetChildren() { return m_arrChildren; }
    trelStringArray& GetPositions() { return m_arrPositions; }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override;

private:
    trelString m_strResult;
    int32_t m_nPosition = -1;
    trelStringArray m_arrChildren;
    trelStringArray m_arrPositions;
};
