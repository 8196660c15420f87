#pragma once
// An exception with a code and a message formatted printf style (trel_Format).
// Thrown by value and caught by reference.
#include "platform/trelFormat.h"
#include "platform/trelString.h"

#include <cstdint>

class trelException {
public:
    template <typename... Args>
    trelException(int32_t code, trelStringView format, const Args&... args)
        : m_nCode(code), m_strMessage(trel_Format(format, args...))
    {
    }
    virtual ~trelException();

    int32_t GetCode() const { return m_nCode; }
    const trelString& GetMessage() const { return m_strMessage; }

private:
    int32_t m_nCode;
    trelString m_strMessage;
};
