#pragma once
// Byte sinks and sources: where an archive writes its bytes and where it
// reads them from. Memory buffers now; a socket later implements the same two
// small interfaces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class trelByteSink {
public:
    virtual ~trelByteSink() = default;
    // Writes all bytes; false when the sink cannot take them.
    virtual bool Write(const void* data, size_t size) = 0;
};

class trelByteSource {
public:
    static constexpr uint64_t kUnknownSize = UINT64_MAX;

    virtual ~trelByteSource() = default;
    // Reads up to size bytes and returns how many were read; fewer only at
    // the end of the data or when the source fails.
    virtual size_t Read(void* data, size_t size) = 0;
    // The bytes still to come, or kUnknownSize when the source cannot tell
    // (a connection). Decoders use it to refuse a length before reserving.
    virtual uint64_t Remaining() const { return kUnknownSize; }
};

// A growable memory buffer.
class trelMemoryByteSink : public trelByteSink {
public:
    bool Write(const void* data, size_t size) override
    {
        m_bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    const std::string& Bytes() const { return m_bytes; }
    std::string Take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Reads a memory block that outlives the source.
class trelMemoryByteSource : public trelByteSource {
public:
    explicit trelMemoryByteSource(std::string_view bytes) : m_bytes(bytes) {}
    size_t Read(void* data, size_t size) override;
    uint64_t Remaining() const override { return m_bytes.size() - m_pos; }
    size_t Position() const { return m_pos; }

private:
    std::string_view m_bytes;
    size_t m_pos = 0;
};
