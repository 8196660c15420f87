#pragma once
// The answer of the where-used request: the error record, "ItemInfo" (flag)
// and the where-used list when present, "ExtItemInfo" (flag) and the
// external where-used list when present.
//
// A handler attaches its lists (not owned); a read makes the lists it finds
// and owns those. Each list has its own owned flag, so a list made by a read
// never makes the response delete a list the handler attached.
#include "records/trelItemInfo.h"
#include "records/trelResponseInfo.h"

class trelItemInfoResponse : public trelResponseInfo {
public:
    trelItemInfoResponse() = default;
    ~trelItemInfoResponse() override;
    trelItemInfoResponse(const trelItemInfoResponse&) = delete;
    trelItemInfoResponse& operator=(const trelItemInfoResponse&) = delete;

    // Stores both lists, not owned (lists owned before are deleted); true.
    bool SetItemInfo(trelItemInfo* itemList, trelItemInfo* externalItemList);
    trelItemInfo* GetItemInfo() const { return m_pItemInfo; }
    trelItemInfo* GetExtItemInfo() const { return m_pExtItemInfo; }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override;

private:
    trelItemInfo* m_pItemInfo = nullptr;
    trelItemInfo* m_pExtItemInfo = nullptr;
    bool m_bOwnsItemInfo = false;
    bool m_bOwnsExtItemInfo = false;
};
