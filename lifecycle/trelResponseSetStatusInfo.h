#pragma once
// The answer to admin request 1046: the error record only.
#include "records/trelResponseInfo.h"

class trelResponseSetStatusInfo : public trelResponseInfo {
public:
    trelResponseSetStatusInfo() = default;
};
