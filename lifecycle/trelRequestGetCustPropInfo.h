#pragma once
// The request for a list of property definitions: 65 on the request port
// and 1044 on the admin port ask for the custom properties, 1065 for the
// configuration properties. Message: "Request" only; the code read is
// dropped (the object keeps the one it was built with).
#include "records/trelRequestInfoNoParams.h"

class trelRequestGetCustPropInfo : public trelRequestInfoNoParams {
public:
    static constexpr int32_t kRequestPortCode = 65;
    static constexpr int32_t kAdminCustomCode = 1044;
    static constexpr int32_t kAdminConfigurationCode = 1065;

    explicit trelRequestGetCustPropInfo(int32_t requestCode) : trelRequestInfoNoParams(requestCode) {}
};
