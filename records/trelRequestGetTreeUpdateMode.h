#pragma once
// How the client's tree is updated (request 81).
// Message: "Request".
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelRequestGetTreeUpdateMode : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 81;

    int32_t GetRequestType() override { return kRequestCode; }
    bool IsValid() override { return true; }
};
