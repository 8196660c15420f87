#pragma once
// A test message to the configured queue (admin request 1050); always valid.
// Message: "Request".
#include "records/trelRequestInfo.h"

class trelRequestTestMSMQConnection : public trelRequestInfo {
public:
    int32_t GetRequestType() override { return 1050; }
    bool IsValid() override { return true; }
};
