#pragma once
// The answer to rename document (request 70): the error record alone, the
// operation's code with an empty message.
#include "records/trelResponseInfo.h"

class trelResponseRenameDoc : public trelResponseInfo {
public:
    trelResponseRenameDoc() = default;
    explicit trelResponseRenameDoc(const trelError& error) : trelResponseInfo(error) {}
};
