#pragma once
// The base of every response record, and the acknowledgement that answers
// every request header: the error record ("Err" int, "Message" string),
// then the fields a derived class lists in DescribeResponseFields.
//
// Reading the error part never fails the read: a message that ends inside
// it gives code 40 and keeps the message read so far. A failure in the
// fields after it reaches the caller.
#include "foundation/trelError.h"
#include "records/trelRecord.h"

#include <cstdint>

class trelResponseInfo : public trelRecord {
public:
    trelResponseInfo() = default;
    explicit trelResponseInfo(const trelError& error) : m_error(error) {}
    ~trelResponseInfo() override = default;

    void SetError(int32_t code, const trelString& message)
    {
        m_error.SetCode(code);
        m_error.SetMessage(message);
    }
    void AssignError(const trelError& error) { m_error = error; }
    trelError GetError() const { return m_error; }
    int32_t GetErrorCode() const { return m_error.GetCode(); }

    // The error record, then DescribeResponseFields.
    void DescribeFields(trelFieldVisitor& v) final;
    [[nodiscard]] bool Read(XMLStore& store) override;

protected:
    // The fields after the error record; none here.
    virtual void DescribeResponseFields(trelFieldVisitor&) {}

private:
    trelError m_error;
};
