#pragma once
// The answer of the where-used request: the error record, "ItemInfo" (flag)
// and the where-used list when present, "ExtItemInfo" (flag) and the
// external where-used list when present.
//
// A handler attaches its lists (not owned); a read makes the lists it finds
// and owns those. Each list is owned or borrowed on its own, so a list made by a read
// never makes the response delete a list the handler attached.
#include "records/trelItemInfo.h"
#include "records/trelResponseInfo.h"

class trelItemInfoResponse : public trelResponseInfo {
public:
    trelItemInfoResponse() = default;
    ~trelItemInfoResponse() override = default;
    trelItemInfoResponse(const trelItemInfoResponse&) = delete;
    trelItemInfoResponse& operator=(const trelItemInfoResponse&) = delete;

    // Stores both lists, not owned (lists owned before are deleted); true.
    bool SetItemInfo(trelItemInfo* itemList, trelItemInfo* externalItemList);
    trelItemInfo* GetItemInfo() const { return m_itemInfo.Get(); }
    trelItemInfo* GetExtItemInfo() const { return m_extItemInfo.Get(); }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override;

private:
    trelMaybeOwned<trelItemInfo> m_itemInfo;
    trelMaybeOwned<trelItemInfo> m_extItemInfo;
};
