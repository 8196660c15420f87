/*
 * Encodes 32-bit integers and length-prefixed strings onto a byte sink and decodes them from a
 * byte source, lowest byte first. Writes go straight to the sink through Put. Reads go through
 * Get, which gathers bytes until the request is met or the source runs dry, and GetBlock, which
 * builds longer payloads from Get in bounded pieces. A stream side must be bound with SetStreams
 * or SetFile first: an unbound sink makes every write false, and an unbound source makes every
 * read come back short.
 */
#include "foundation/trelArchive.h"

#include "platform/trelTextConvert.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Bytes read at a time, so that an announced length reserves nothing ahead
// of the data.
constexpr size_t kReadPiece = 65536;

// Lowest byte first: 0x01020304 becomes 04 03 02 01.
void PutLe32(unsigned char* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetLe32(const unsigned char* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

} // namespace

bool trelArchive::SetStreams(trelByteSink* sink, trelByteSource* source)
{
    // One null side is allowed; Put then fails, or Get returns 0, for that side alone.
    if (!sink && !source)
        return false;
    m_pSink = sink;
    m_pSource = source;
    return true;
}

bool trelArchive::Put(const void* data, size_t size)
{
    return m_pSink && m_pSink->Write(data, size);
}

size_t trelArchive::Get(void* data, size_t size)
{
    if (!m_pSource)
        return 0;
    size_t total = 0;
    // A source may hand over fewer bytes than asked, so reads repeat; a read of 0 is taken as the
    // end of the stream.
    while (total < size) {
        const size_t n = m_pSource->Read(static_cast<char*>(data) + total, size - total);
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

bool trelArchive::GetBlock(size_t size, std::string& out)
{
    out.clear();
    while (out.size() < size) {
        // For an announced length of 0x7FFFFFFF with three bytes behind it, the first piece is
        // 65536, Get returns 3, out shrinks to 3 and the call fails, so no more than one piece is
        // ever reserved beyond the data.
        const size_t piece = std::min(kReadPiece, size - out.size());
        const size_t old = out.size();
        out.resize(old + piece);
        const size_t n = Get(out.data() + old, piece);
        out.resize(old + n);
        if (n < piece)
            return false;
    }
    return true;
}

bool trelArchive::WriteInt(int32_t value)
{
    unsigned char bytes[4];
    PutLe32(bytes, static_cast<uint32_t>(value));
    return Put(bytes, 4);
}

int trelArchive::ReadInt(int32_t* value)
{
    unsigned char bytes[4];
    const size_t n = Get(bytes, 4);
    // A short read leaves *value untouched, and the returned count lets the caller see how many
    // bytes were used.
    if (n == 4 && value)
        *value = static_cast<int32_t>(GetLe32(bytes));
    return static_cast<int>(n);
}

bool trelArchive::WriteString(trelStringView text)
{
    const std::string ansi = trel_Utf16ToAnsi(text);
    return WriteInt(static_cast<int32_t>(ansi.size())) && Put(ansi.data(), ansi.size());
}

bool trelArchive::ReadString(trelString& text)
{
    int32_t length = 0;
    if (ReadInt(&length) != 4)
        return false;
    // A zero length, as WriteString sends for empty text, also reads back as false.
    if (length < 1) {
        text.clear();
        return false;
    }
    std::string bytes;
    if (!GetBlock(static_cast<size_t>(length), bytes))
        return false;
    text = trel_AnsiToUtf16(bytes);
    return true;
}

bool trelArchive::WriteWString(trelStringView text)
{
    const std::string bytes = trel_ToUtf16LeBytes(text);
    return WriteInt(static_cast<int32_t>(bytes.size())) && Put(bytes.data(), bytes.size());
}

bool trelArchive::ReadWString(char16_t* buffer, size_t bufferChars)
{
    int32_t length = 0;
    // These checks run before any payload is read, so a rejected string uses up only its 4 length
    // bytes.
    if (ReadInt(&length) != 4 || length < 1 || length % 2 != 0)
        return false;
    const size_t units = static_cast<size_t>(length) / 2;
    // The NUL needs a slot as well: 4 bytes means 2 units, which needs bufferChars of at least 3.
    if (!buffer || units >= bufferChars)
        return false;
    std::string bytes;
    if (!GetBlock(static_cast<size_t>(length), bytes))
        return false;
    const trelString text = trel_FromUtf16LeBytes(bytes);
    std::copy(text.begin(), text.end(), buffer);
    buffer[units] = u'\0';
    return true;
}
