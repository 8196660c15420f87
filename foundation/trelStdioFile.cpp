#include "foundation/trelStdioFile.h"

#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "table files are read as little-endian UTF-16");

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF; // the bytes FF FE
// Larger files are not table files; refusing them keeps every size in 32 bits.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

const char16_t* FindChar(const char16_t* p, const char16_t* end, char16_t c)
{
    while (p < end && *p != c) ++p;
    return p;
}

} // namespace

uint32_t trelStdioFile::Load(trelStringView path)
{
    trelFileInfo info;
    if (trelWinError e = trelFileSystem::GetInfo(path, info))
        return e;
    if (info.isDirectory)
        return kWinErrorAccessDenied;
    m_nFileTime = static_cast<int32_t>(std::clamp<int64_t>(info.modifiedTime, INT32_MIN, INT32_MAX));
    if (m_pHandler)
        m_pHandler->SetFileTime(m_nFileTime);

    trelFile file;
    if (trelWinError e = file.Open(path, trelFile::ModeRead))
        return e;
    uint64_t size = 0;
    if (trelWinError e = file.GetSize(&size))
        return e;
    if (size > kMaxFileSize)
        return kWinErrorNotEnoughMemory;
    // One unit more than the bytes need, so that an odd last byte of 8-bit
    // text is kept.
    m_data.assign((size + 1) / 2, u'\0');
    char* bytes = reinterpret_cast<char*>(m_data.data());
    size_t done = 0;
    while (done < size) {
        size_t got = 0;
        if (trelWinError e = file.Read(bytes + done, size - done, &got))
            return e;
        if (got == 0)
            break; // the file shrank under us: take what is there
        done += got;
    }
    size = done;
    file.Close();

    if (size == 0) {
        m_data.clear();
        m_nFileSize = 0;
        m_bOpen = true;
        return kWinErrorSuccess;
    }
    if (size < 2 || m_data[0] != kByteOrderMark) {
        // 8-bit text: converted in memory only. A read never writes: the
        // next write of the table stores it as UTF-16.
        trelString text = trel_AnsiToUtf16(std::string_view(bytes, size));
        m_data.clear();
        m_data.reserve(text.size() + 1);
        m_data += kByteOrderMark;
        m_data += text;
        size = m_data.size() * 2;
    } else {
        m_data.resize(size / 2); // an odd byte after UTF-16 text is no unit
    }
    m_nFileSize = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    m_pStart = m_data.data();
    m_pEnd = m_pStart + m_data.size();
    m_pPos = m_pStart + 1;
    m_bOpen = true;
    return kWinErrorSuccess;
}

uint32_t trelStdioFile::Open(trelStringView path)
{
    if (m_bOpen)
        return kAlreadyOpen;
    uint32_t e = Load(path);
    if (e != 0) {
        trelTokenHandlerInterface* handler = m_pHandler;
        Close();
        m_pHandler = handler;
    }
    return e;
}

void trelStdioFile::Close()
{
    m_bOpen = false;
    m_data.clear();
    m_data.shrink_to_fit();
    m_pStart = m_pEnd = m_pPos = nullptr;
    m_pHandler = nullptr;
    m_nFileSize = 0;
    m_nFileTime = 0;
}

bool trelStdioFile::ReadLine(trelStringView& line)
{
    if (!m_pStart || m_pPos >= m_pEnd)
        return false;
    const char16_t* lf = FindChar(m_pPos, m_pEnd, u'\n');
    const char16_t* stop = lf;
    if (stop > m_pPos && stop[-1] == u'\r')
        --stop;
    line = trelStringView(m_pPos, static_cast<size_t>(stop - m_pPos));
    m_pPos = lf < m_pEnd ? lf + 1 : m_pEnd;
    return true;
}

bool trelStdioFile::ReadLine(trelString& line)
{
    trelStringView view;
    if (!ReadLine(view))
        return false;
    line.assign(view);
    return true;
}

bool trelStdioFile::SetTokenHandler(trelTokenHandlerInterface* handler)
{
    if (!handler)
        return false;
    m_pHandler = handler;
    return true;
}

trelError trelStdioFile::Parse()
{
    if (!m_pHandler)
        return trelError(TREL_ERR_GENERAL);
    try {
        m_pHandler->SetDataSize(m_nFileSize);
        if (!m_pStart)
            return trelError(TREL_ERR_GENERAL);
        const char16_t* p = m_pStart;
        const char16_t* const end = m_pEnd;
        if (p < end && *p == kByteOrderMark)
            ++p;
        int32_t result = TREL_ERR_SUCCESS;
        while (p < end) {
            if (*p == u'#') {
                const char16_t* lf = FindChar(p + 1, end, u'\n');
                const char16_t* stop = lf;
                if (lf < end && stop > p + 1 && stop[-1] == u'\r')
                    --stop;
                m_pHandler->HandleHeaderLine(p + 1, static_cast<int>(stop - p - 1));
                if (lf >= end) {
                    m_pHandler->EndData();
                    return trelError(result);
                }
                p = lf + 1;
                continue;
            }
            if (m_pHandler->IsSizeUnknown()) {
                CountDimensions(p);
                result = TREL_ERR_TABLE_DIMENSIONS_COUNTED;
            }
            const char16_t* sep = p;
            while (sep < end && *sep != u'\t' && *sep != u'\n') ++sep;
            if (sep >= end) {
                // The last line without LF: one CR at its end goes, as in ReadLine.
                const char16_t* last = end;
                if (last > p && last[-1] == u'\r')
                    --last;
                m_pHandler->HandleCell(p, static_cast<int>(last - p));
                m_pHandler->EndData();
                return trelError(result);
            }
            const char16_t* stop = sep;
            if (*sep == u'\n' && stop > p && stop[-1] == u'\r')
                --stop;
            m_pHandler->HandleCell(p, static_cast<int>(stop - p));
            p = sep + 1;
            if (*sep == u'\n')
                m_pHandler->EndRow();
            else if (p >= end)
                m_pHandler->HandleCell(p, 0); // a TAB at the very end: an empty last cell
        }
        m_pHandler->EndData();
        return trelError(result);
    } catch (const trelError& e) {
        return e;
    }
}

void trelStdioFile::CountDimensions(const char16_t* start)
{
    if (!m_pHandler || !start)
        return;
    const char16_t* const end = m_pEnd;
    const char16_t* p = start;
    int64_t columns = 1;
    while (p < end && *p != u'\n') {
        if (*p == u'\t') ++columns;
        ++p;
    }
    int64_t rows = 1;
    if (p < end) {
        ++p; // past the first line's LF
        while (p < end) {
            const char16_t* lf = FindChar(p, end, u'\n');
            if (lf > p) ++rows; // a line holding at least one character (a lone CR counts)
            p = lf < end ? lf + 1 : end;
        }
    }
    m_pHandler->SetDimensions(static_cast<int>(std::min<int64_t>(rows, INT_MAX)),
                              static_cast<int>(std::min<int64_t>(columns, INT_MAX)));
}
