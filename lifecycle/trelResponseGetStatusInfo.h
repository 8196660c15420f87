#pragma once
// The answer to requests 66 and 1047: the error record, then the definition
// (presence flag and its fields). The response deletes the definition only
// when it owns it (it read it, or was given it as owned).
#include "lifecycle/trelStatusInfo.h"
#include "records/trelResponseInfoTempl.h"

class trelResponseGetStatusInfo : public trelResponseInfoTempl<trelStatusInfo> {
public:
    trelResponseGetStatusInfo() = default;
};
