#pragma once
// The answer of the vault status request: only the status record, whose
// error stands for the answer's error; the response's own error record is
// not sent. The message is "Request", "Value", "Pos", "MaxPos", "Err",
// "Message".
#include "records/trelResponseInfo.h"
#include "records/trelVaultStatusInfo.h"

class trelResponseGetVaultStatus : public trelResponseInfo {
public:
    trelVaultStatusInfo& GetStatus() { return m_status; }
    void SetStatus(const trelVaultStatusInfo& status) { m_status = status; }

    [[nodiscard]] bool Write(XMLStore& store) override { return m_status.Write(store); }
    [[nodiscard]] bool Read(XMLStore& store) override { return m_status.Read(store); }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override { v.Embedded(u"status", m_status); }

private:
    trelVaultStatusInfo m_status;
};
