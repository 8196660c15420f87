#pragma once
// Raw values of the data port, written and read straight through a byte
// stream (in the server the connected socket), with no framing of their own.
// Little-endian, nothing between values:
//   int, long       4 bytes, two's complement
//   8-bit string    4-byte length n, then n bytes of Windows-1252 text
//   UTF-16 string   4-byte length in bytes (2 per code unit), then the
//                   UTF-16LE code units
// No terminators travel.
#include "platform/trelByteStream.h"
#include "platform/trelString.h"

#include <cstddef>
#include <cstdint>

class trelArchive {
public:
    trelArchive() = default;
    virtual ~trelArchive() = default;

    // Binds a stream that is both sink and source (not owned); false for
    // null.
    template <typename Stream>
    bool SetFile(Stream* stream)
    {
        if (!stream)
            return false;
        m_pSink = stream;
        m_pSource = stream;
        return true;
    }
    bool SetFile(std::nullptr_t) { return false; }
    // Binds either side alone (a null side cannot be used); false when both
    // are null.
    bool SetStreams(trelByteSink* sink, trelByteSource* source);

    // 4 bytes; false when the stream refused them.
    bool WriteInt(int32_t value);
    bool WriteLong(int32_t value) { return WriteInt(value); }
    // The number of bytes that arrived (4 on success); the value is set only
    // then.
    int ReadInt(int32_t* value);
    int ReadLong(int32_t* value) { return ReadInt(value); }

    // Length and Windows-1252 bytes ('?' for what the code page cannot hold).
    bool WriteString(trelStringView text);
    // A length below 1 gives the empty text and false; otherwise true when
    // all the bytes arrived, false (text unchanged) when fewer did.
    bool ReadString(trelString& text);

    // Byte length and UTF-16LE code units.
    bool WriteWString(trelStringView text);
    // Reads the byte length and the code units into the caller's buffer of
    // bufferChars units and ends them with a NUL. False, with the buffer
    // unchanged and nothing more read, for a length below 1, an odd length,
    // or a string that would not fit with its NUL; false when fewer bytes
    // arrived.
    bool ReadWString(char16_t* buffer, size_t bufferChars);

private:
    bool Put(const void* data, size_t size);
    // Reads up to size bytes (fewer only at the end); returns the count.
    size_t Get(void* data, size_t size);
    // Reads exactly size bytes into out, growing it only as bytes arrive.
    bool GetBlock(size_t size, std::string& out);

    trelByteSink* m_pSink = nullptr;
    trelByteSource* m_pSource = nullptr;
};
