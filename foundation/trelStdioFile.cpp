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
constexpr trelWinError kWinErrorInvalidData = 13;

const char16_t* FindChar(const char16_t* p, const char16_t* end, char16_t c)
{
    while (p < end && *p != c) ++p;
    return p;
}

} // namespace

uint32_t trelStdioFile::Load(trelStringView path, bool& converted)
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
    m_data.resize(size / 2);
    m_nFileSize = static_cast<uint32_t>(size);

    if (size == 0) {
        m_bOpen = true;
        return kWinErrorSuccess;
    }
    if (size >= 2 && m_data[0] == kByteOrderMark) {
        m_pStart = m_data.data();
        m_pEnd = m_pStart + m_data.size();
        m_pPos = m_pStart + 1;
        m_bOpen = true;
        return kWinErrorSuccess;
    }
    if (converted)
        return kWinErrorInvalidData; // still not UTF-16 after our own rewrite

    // 8-bit text: rewrite the file as UTF-16LE with the mark, whole.
    trelString text = trel_AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(m_data.data()), size));
    std::string out = "\xFF\xFE";
    out.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    m_data.clear();
    if (trelWinError e = trelFileSystem::ReplaceFileAtomic(path, out))
        return e;
    converted = true;
    return Load(path, converted);
}

uint32_t trelStdioFile::Open(trelStringView path)
{
    if (m_bOpen)
        return kAlreadyOpen;
    bool converted = false;
    uint32_t e = Load(path, converted);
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
                m_pHandler->HandleCell(p, static_cast<int>(end - p));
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
