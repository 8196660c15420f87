#pragma once
// The stock revision scheme: up to three positions of labels.
#include "lifecycle/trelRevManager.h"

class trelStockRevManager : public trelRevManager {
public:
    trelStockRevManager() = default;
    bool IsSequential() const override { return false; }
};
