#pragma once
// The base of every request record. Its one field on the wire is "Request"
// (int): the request code, written by the classes that send it first and
// read and dropped by them. A derived class lists its fields in
// DescribeFields and calls DescribeRequestCode first when its message begins
// with the code.
#include "records/trelRecord.h"

#include <cstdint>

class trelRequestInfo : public trelRecord {
public:
    ~trelRequestInfo() override = default;

    // True when the request's required fields are present (for the sender).
    virtual bool IsValid() = 0;
    virtual int32_t GetRequestType() = 0;

    // "Request" only.
    void DescribeFields(trelFieldVisitor& v) override { DescribeRequestCode(v); }

protected:
    trelRequestInfo() = default;
    // Writes GetRequestType(); a read drops the value.
    void DescribeRequestCode(trelFieldVisitor& v);
};
