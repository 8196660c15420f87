#pragma once
// The state of the vault's current long operation (request 85).
// Message: "Request".
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetVaultStatus : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 85;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return true; }
};
