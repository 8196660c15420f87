#pragma once
// The result record of almost every operation: an integer code (0 = success,
// the numbering of trelErrorCodes.h) and a message, often empty. Operations
// return it, handlers send it to the client, and code inside a request
// throws it by value to end the request.
//
// In a message it is two values: the code (int "Err") and the message
// (string "Message").
#include "foundation/XMLObj.h"
#include "foundation/trelErrorCodes.h"
#include "platform/trelString.h"

#include <cstdint>

class trelError : public XMLObj {
public:
    explicit trelError(int32_t code = TREL_ERR_SUCCESS, trelString message = trelString());
    trelError(const trelError&) = default;
    trelError& operator=(const trelError&) = default;
    ~trelError() override = default;

    int32_t GetCode() const { return m_nCode; }
    trelString GetMessage() const { return m_strMessage; }
    bool SetCode(int32_t code)
    {
        m_nCode = code;
        return true;
    }
    bool SetMessage(trelString message)
    {
        m_strMessage = std::move(message);
        return true;
    }

    bool IsOK() const { return m_nCode == 0; }
    bool Succeeded() const { return m_nCode == 0; }
    // The code itself, so that a set error tests as true.
    int32_t IsError() const { return m_nCode; }

    [[nodiscard]] bool Write(XMLStore& store) override;
    // Reads both fields before it changes the record, so a message cut short
    // leaves the record as it was (the store's exception passes through).
    [[nodiscard]] bool Read(XMLStore& store) override;

private:
    int32_t m_nCode;
    trelString m_strMessage;
};

class XMLStoreException;
// The error record that answers a store failure: code 40 and its text.
trelError trel_StoreError(const XMLStoreException& e);
