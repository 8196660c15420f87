#pragma once
// The notification settings (admin request 1048); always valid.
// Message: "Request".
#include "records/trelRequestInfo.h"

class trelRequestGetNotificationInfo : public trelRequestInfo {
public:
    int32_t GetRequestType() override { return 1048; }
    bool IsValid() override { return true; }
};
