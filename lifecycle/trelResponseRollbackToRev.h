#pragma once
// The answer of a rollback (request 102): the error record only ("Err" int,
// "Message" string).
#include "records/trelResponseInfo.h"

class trelResponseRollbackToRev : public trelResponseInfo {
public:
    trelResponseRollbackToRev() = default;
    explicit trelResponseRollbackToRev(const trelError& error) : trelResponseInfo(error) {}
};
