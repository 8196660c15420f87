#pragma once
// The file error of the socket file and the workers' file handling: a cause
// and the system's error number (a socket error in the WSA numbering for
// the socket file). Thrown by value, caught by reference.
#include <cstdint>
#include <exception>

class trelFileException : public std::exception {
public:
    // kTooSlow: the peer did not send what was due by the deadline of the
    // socket file (trelRawSocketFile::SetDeadline).
    enum Cause { kGeneric = 1, kEndOfFile = 2, kTimeout = 3, kTooSlow = 4 };
    trelFileException(Cause cause, int32_t osError) : m_cause(cause), m_nOsError(osError) {}
    Cause GetCause() const { return m_cause; }
    int32_t GetOsError() const { return m_nOsError; }
    const char* what() const noexcept override { return "trelFileException"; }

private:
    Cause m_cause;
    int32_t m_nOsError;
};
