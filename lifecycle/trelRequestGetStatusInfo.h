#pragma once
// The request for the lifecycle definition: 66 on the request port, 1047 on
// the admin port. "Request" only.
#include "records/trelRequestInfoNoParams.h"

class trelRequestGetStatusInfo : public trelRequestInfoNoParams {
public:
    static constexpr int32_t kRequestPortCode = 66;
    static constexpr int32_t kAdminPortCode = 1047;
    explicit trelRequestGetStatusInfo(int32_t requestCode) : trelRequestInfoNoParams(requestCode) {}
};
