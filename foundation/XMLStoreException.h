#pragma once
// The exception of the message store: a failed read or write of a message
// (wrong mode, a message cut short, a count that cannot fit in the bytes
// left, records nested too deep). Thrown by value and caught by reference;
// whoever turns it into an error record answers with error 40 and this text.
#include "platform/trelString.h"

#include <utility>

class XMLStoreException {
public:
    explicit XMLStoreException(trelString message) : m_strMessage(std::move(message)) {}
    virtual ~XMLStoreException() = default;

    const trelString& GetMessage() const { return m_strMessage; }

private:
    trelString m_strMessage;
};
