#include "foundation/trelStdioFile.h"

#include "foundation/trelUnitScan.h"
#include "platform/trelFileSystem.h"
#include "platform/trelHugePages.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>

static_assert(std::endian::native == std::endian::little, "table files are read as little-endian UTF-16");

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF; // the bytes FF FE
// Larger files are not table files; refusing them keeps every size in 32 bits.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;
// A UTF-16 file this large may be read into memory its token handler gives,
// after a head of that many units is read.
constexpr uint64_t kPlaceFrom = 256 * 1024;
constexpr size_t kHeadUnits = 32 * 1024;
// Such a file is then read on in pieces of this size, the next one when
// fewer units than kAheadUnits are left to take.
constexpr size_t kPieceBytes = 256 * 1024;
constexpr size_t kAheadUnits = 64 * 1024;

const char16_t* FindChar(const char16_t* p, const char16_t* end, char16_t c)
{
    return trelUnitScan::Find(p, end, c);
}

} // namespace

uint32_t trelStdioFile::Load(trelStringView path)
{
    trelFileInfo info;
    trelFile file;
    uint64_t size = 0;
    // A plain file there as spelled (nearly every table) is opened and its
    // status read with one lookup of its path; anything else is asked
    // about, then opened.
    const bool opened = file.OpenPlainFileForRead(path, info);
    if (!opened) {
        if (trelWinError e = trelFileSystem::GetInfo(path, info))
            return e;
        if (info.isDirectory)
            return kWinErrorAccessDenied;
    }
    m_nFileTime = static_cast<int32_t>(std::clamp<int64_t>(info.modifiedTime, INT32_MIN, INT32_MAX));
    if (m_pHandler)
        m_pHandler->SetFileTime(m_nFileTime);

    if (opened) {
        size = info.size;
    } else {
        if (trelWinError e = file.Open(path, trelFile::ModeRead))
            return e;
        if (trelWinError e = file.GetSize(&size))
            return e;
    }
    if (size > kMaxFileSize)
        return kWinErrorNotEnoughMemory;
    // One unit more than the bytes need, so that an odd last byte of 8-bit
    // text is kept. Every unit used is read from the file: no fill first.
    const size_t capacity = static_cast<size_t>((size + 1) / 2);
    std::unique_ptr<char16_t[]> data;
    char16_t* units = nullptr; // where the file is read: our memory or the handler's
    size_t done = 0;
    auto readInto = [&](char* to, size_t want) -> trelWinError {
        while (done < want) {
            size_t got = 0;
            if (trelWinError e = file.Read(to + done, want - done, &got))
                return e;
            if (got == 0)
                break; // the file shrank under us: take what is there
            done += got;
        }
        return kWinErrorSuccess;
    };
    if (m_pHandler && size >= kPlaceFrom) {
        // The head first: the handler may say where the whole file goes.
        const auto head = std::make_unique_for_overwrite<char16_t[]>(kHeadUnits);
        if (trelWinError e = readInto(reinterpret_cast<char*>(head.get()), kHeadUnits * 2))
            return e;
        if (done >= 2 && head[0] == kByteOrderMark)
            units = m_pHandler->PlaceData(head.get(), done / 2, size);
        if (!units) {
            data = std::make_unique_for_overwrite<char16_t[]>(capacity);
            units = data.get();
            trel_AdviseHugePages(units, capacity * 2);
        }
        std::memcpy(units, head.get(), done);
        if (done == kHeadUnits * 2 && !data) {
            // In the handler's memory: the rest is read during Parse.
            m_reading = std::move(file);
            m_bReading = true;
            m_nToRead = size;
            m_nRead = done;
            m_nUnits = done / 2;
            m_pStart = units;
            m_pEnd = m_pStart + m_nUnits;
            m_pPos = m_pStart + 1;
            m_nFileSize = static_cast<uint32_t>(size);
            m_bOpen = true;
            return kWinErrorSuccess;
        }
        if (done == kHeadUnits * 2)
            if (trelWinError e = readInto(reinterpret_cast<char*>(units), static_cast<size_t>(size)))
                return e;
    } else {
        if (capacity)
            data = std::make_unique_for_overwrite<char16_t[]>(capacity);
        units = data.get();
        trel_AdviseHugePages(units, capacity * 2);
        if (trelWinError e = readInto(reinterpret_cast<char*>(units), static_cast<size_t>(size)))
            return e;
    }
    size = done;
    file.Close();
    return Adopt(std::move(data), units, size);
}

uint32_t trelStdioFile::OpenBytes(std::string_view bytes, int32_t fileTime)
{
    if (m_bOpen)
        return kAlreadyOpen;
    if (bytes.size() > kMaxFileSize)
        return kWinErrorNotEnoughMemory;
    m_nFileTime = fileTime;
    if (m_pHandler)
        m_pHandler->SetFileTime(m_nFileTime);
    const uint64_t size = bytes.size();
    std::unique_ptr<char16_t[]> data;
    char16_t* units = nullptr;
    if (m_pHandler && size >= kPlaceFrom) {
        // As Load does: the handler may say where the whole text goes.
        const auto head = std::make_unique_for_overwrite<char16_t[]>(kHeadUnits);
        std::memcpy(head.get(), bytes.data(), kHeadUnits * 2);
        if (head[0] == kByteOrderMark)
            units = m_pHandler->PlaceData(head.get(), kHeadUnits, size);
    }
    if (!units) {
        if (const size_t capacity = static_cast<size_t>((size + 1) / 2))
            data = std::make_unique_for_overwrite<char16_t[]>(capacity);
        units = data.get();
    }
    if (size > 0)
        std::memcpy(units, bytes.data(), static_cast<size_t>(size));
    return Adopt(std::move(data), units, size);
}

uint32_t trelStdioFile::Adopt(std::unique_ptr<char16_t[]> data, char16_t* units, uint64_t size)
{
    const char* bytes = reinterpret_cast<const char*>(units);
    if (size == 0) {
        m_data.reset();
        m_nUnits = 0;
        m_nFileSize = 0;
        m_bOpen = true;
        return kWinErrorSuccess;
    }
    if (size < 2 || units[0] != kByteOrderMark) {
        // 8-bit text: converted in memory only. A read never writes: the
        // next write of the table stores it as UTF-16.
        const trelString text = trel_AnsiToUtf16(std::string_view(bytes, size));
        m_nUnits = text.size() + 1;
        m_data = std::make_unique_for_overwrite<char16_t[]>(m_nUnits);
        m_data[0] = kByteOrderMark;
        std::copy(text.begin(), text.end(), m_data.get() + 1);
        size = m_nUnits * 2;
        m_pStart = m_data.get();
    } else {
        m_data = std::move(data);
        m_nUnits = size / 2; // an odd byte after UTF-16 text is no unit
        m_pStart = units;
    }
    m_nFileSize = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    m_pEnd = m_pStart + m_nUnits;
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

bool trelStdioFile::ReadMore(size_t bytes)
{
    if (!m_bReading)
        return m_nReadError == 0;
    char* const to = reinterpret_cast<char*>(const_cast<char16_t*>(m_pStart));
    const uint64_t stop = m_nToRead - m_nRead > bytes ? m_nRead + bytes : m_nToRead;
    bool failed = false;
    while (m_nRead < stop) {
        size_t got = 0;
        if (trelWinError e = m_reading.Read(to + m_nRead, static_cast<size_t>(stop - m_nRead), &got)) {
            m_nReadError = e;
            failed = true;
            break;
        }
        if (got == 0) {
            m_nToRead = m_nRead; // the file shrank under us: take what is there
            break;
        }
        m_nRead += got;
    }
    m_nUnits = static_cast<size_t>(m_nRead / 2); // an odd byte after UTF-16 text is no unit
    m_pEnd = m_pStart + m_nUnits;
    if (failed || m_nRead >= m_nToRead) {
        m_reading.Close();
        m_bReading = false;
        m_nFileSize = static_cast<uint32_t>(m_nRead);
    }
    return !failed;
}

void trelStdioFile::Close()
{
    m_reading.Close();
    m_bReading = false;
    m_nToRead = m_nRead = 0;
    m_nReadError = 0;
    m_bOpen = false;
    m_data.reset();
    m_nUnits = 0;
    m_pStart = m_pEnd = m_pPos = nullptr;
    m_pHandler = nullptr;
    m_nFileSize = 0;
    m_nFileTime = 0;
}

std::unique_ptr<char16_t[]> trelStdioFile::ReleaseData(size_t& units)
{
    std::unique_ptr<char16_t[]> data;
    units = m_pStart ? static_cast<size_t>(m_pEnd - m_pStart) : 0;
    if (units > 0 && m_data.get() == m_pStart) {
        data = std::move(m_data);
    } else if (units > 0) {
        // Read into memory of a token handler: a copy of our own.
        data = std::make_unique_for_overwrite<char16_t[]>(units);
        std::copy(m_pStart, m_pEnd, data.get());
    }
    Close();
    return data;
}

bool trelStdioFile::ReadLine(trelStringView& line)
{
    if (m_bReading && !ReadRest())
        return false;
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
        if (p < m_pEnd && *p == kByteOrderMark)
            ++p;
        // While the file is still being read, the handler takes runs of
        // cells from each piece as it arrives; anything else waits for the
        // whole file.
        while (m_bReading) {
            if (m_pEnd - p < static_cast<ptrdiff_t>(kAheadUnits) && !ReadMore(kPieceBytes))
                return trelError(TREL_ERR_GENERAL);
            if (!m_bReading)
                break;
            const char16_t* taken = p;
            if (*p != u'#' && !m_pHandler->IsSizeUnknown())
                taken = m_pHandler->HandleCells(p, m_pEnd);
            if (taken == p) {
                if (!ReadRest())
                    return trelError(TREL_ERR_GENERAL);
                break;
            }
            p = taken;
        }
        const char16_t* const end = m_pEnd;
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
            // The handler may take a run of cells in one call.
            if (const char16_t* taken = m_pHandler->HandleCells(p, end); taken != p) {
                p = taken;
                continue;
            }
            const char16_t* sep = trelUnitScan::FindEither(p, end, u'\t', u'\n');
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
    if (!m_pHandler || !start || (m_bReading && !ReadRest()))
        return;
    const char16_t* const end = m_pEnd;
    const char16_t* p = start;
    int64_t columns = 1;
    for (;;) {
        p = trelUnitScan::FindEither(p, end, u'\t', u'\n');
        if (p >= end || *p == u'\n')
            break;
        ++columns;
        ++p;
    }
    int64_t rows = 1;
    if (p < end) {
        ++p; // past the first line's LF
        while (p < end) {
            const char16_t* lf = FindChar(p, end, u'\n');
            if (lf > p)
                ++rows; // a line holding at least one character (a lone CR counts)
            p = lf < end ? lf + 1 : end;
        }
    }
    m_pHandler->SetDimensions(static_cast<int>(std::min<int64_t>(rows, INT_MAX)),
                              static_cast<int>(std::min<int64_t>(columns, INT_MAX)));
}
