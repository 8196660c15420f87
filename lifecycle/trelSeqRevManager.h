#pragma once
// The sequential revision scheme, chosen when "USE_SEQUENTIAL_REV" is
// non-zero.
#include "lifecycle/trelRevManager.h"

class trelSeqRevManager : public trelRevManager {
public:
    trelSeqRevManager() = default;
    bool IsSequential() const override { return true; }
};
