#pragma once
// Admin request 1046, a new lifecycle definition: "Request", then the
// definition (presence flag and its fields). A definition read from a
// message belongs to the request.
#include "lifecycle/trelStatusInfo.h"
#include "records/trelRequestInfoTempl.h"

class trelRequestSetStatusInfo : public trelRequestInfoTempl<trelStatusInfo> {
public:
    static constexpr int32_t kRequestCode = 1046;
    trelRequestSetStatusInfo() : trelRequestInfoTempl<trelStatusInfo>(kRequestCode) {}
};
