#pragma once
// The answer of a raw-style request: a storing archive (4096-byte buffer)
// over a socket file bound to the connection. Close sends what is buffered;
// an answer that is never closed is never sent (a handler that failed half
// way sends nothing more).
//
// Thread-safety: one handler's object; one thread.
#include "network/trelRawSocketFile.h"

#include <cstdint>

class trelRawAnswer {
public:
    explicit trelRawAnswer(trelSocketHandle s) : m_file(s, 1), m_out(m_file) {}
    trelRawAnswer(const trelRawAnswer&) = delete;
    trelRawAnswer& operator=(const trelRawAnswer&) = delete;

    trelMfcArchive& operator*() { return *m_out; }
    trelMfcArchive* operator->() { return &*m_out; }
    void Close() { m_out.Close(); }

    // A bare status, sent at once.
    static void Status(trelSocketHandle s, int32_t status)
    {
        trelRawAnswer answer(s);
        answer->WriteInt32(status);
        answer.Close();
    }

private:
    trelRawSocketFile m_file;
    trelSocketStoreArchive m_out;
};
