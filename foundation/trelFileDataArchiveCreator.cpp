#include "foundation/trelFileDataArchiveCreator.h"

#include "foundation/trelFileData.h"
#include "foundation/trelFileDataArchiveHeaderOptions.h"
#include "foundation/trelFileDataArchiveReader.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelStdioFile.h"
#include "foundation/trelUnitScan.h"
#include "platform/trelCpuFeatures.h"
#include "platform/trelFormat.h"
#include "platform/trelWinError.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define TREL_HAVE_WIDE_CELL_PASS 1
#else
#define TREL_HAVE_WIDE_CELL_PASS 0
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#endif

namespace {

constexpr size_t kGrowStep = 0x10000;
// A text read in place lies at least this many bytes above the pool's end,
// so that a text may be copied down in whole 16-byte pieces (see
// AddTextCells); a piece's bytes past the text are written over later.
constexpr size_t kInPlaceLead = 64;
constexpr size_t kCopyPiece = 16;

void WriteLe(uint8_t* p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutUnit(uint8_t*& out, char16_t c)
{
    out[0] = static_cast<uint8_t>(c);
    out[1] = static_cast<uint8_t>(c >> 8);
    out += 2;
}

// Copies the text to out with the escapes "[\t]", "[\n]" and "[\#]" undone;
// the end of what was written. Runs without '[' or NUL are copied whole.
// The escapes cannot overlap (each begins with the only '[' it holds), so
// undoing them left to right gives what undoing each kind in turn gives.
// out may lie below the text in the same block (memmove).
uint8_t* CopyUnescaped(uint8_t* out, const char16_t* p, const char16_t* end, bool& holdsNul)
{
    for (;;) {
        const char16_t* stop = trelUnitScan::FindEither(p, end, u'[', u'\0');
        const size_t run = static_cast<size_t>(stop - p) * 2;
        std::memmove(out, p, run);
        out += run;
        if (stop == end)
            return out;
        char16_t c = *stop;
        p = stop + 1;
        if (c == u'\0') {
            holdsNul = true;
        } else if (end - stop >= 4 && stop[1] == u'\\' && stop[3] == u']' &&
                   (stop[2] == u't' || stop[2] == u'n' || stop[2] == u'#')) {
            c = stop[2] == u't' ? u'\t' : stop[2] == u'n' ? u'\n' : u'#';
            p = stop + 4;
        }
        PutUnit(out, c);
    }
}

// A run of cells being taken by the cell pass (trelTextCellPass.inc).
struct TextCellRun {
    const char16_t* cell;
    const char16_t* end;
    uint8_t* poolBase;
    uint8_t* pool;
    uint8_t* entry;
    int64_t cellsLeft;
    int64_t added;
    int64_t columns;
    int64_t lineCells;
    bool lineEmpty;
};

} // namespace

// The cell pass, once for every processor and once for those with AVX2;
// each form is a namespace of its own and the AVX2 one is compiled for
// AVX2 throughout (see trelTextCellPass.inc). The form is chosen once per
// process.
namespace trelCellPassPlain {
namespace {
#define TREL_CELL_PASS_WIDE 0
#include "foundation/trelTextCellPass.inc"
#undef TREL_CELL_PASS_WIDE
} // namespace
} // namespace trelCellPassPlain

#if TREL_HAVE_WIDE_CELL_PASS
#pragma GCC push_options
#pragma GCC target("avx2")
namespace trelCellPassWide {
namespace {
#define TREL_CELL_PASS_WIDE 1
#include "foundation/trelTextCellPass.inc"
#undef TREL_CELL_PASS_WIDE
} // namespace
} // namespace trelCellPassWide
#pragma GCC pop_options
#endif

bool trelFileDataArchiveCreator::WideCellPassAvailable()
{
#if TREL_HAVE_WIDE_CELL_PASS
    return trel_CpuHasAvx2();
#else
    return false;
#endif
}

bool trelFileDataArchiveCreator::UseWideCellPass(bool wide)
{
    if (wide && !WideCellPassAvailable())
        return false;
    m_bWideCellPass = wide;
    return true;
}

void trelFileDataArchiveCreator::Reset()
{
    m_buffer.clear();
    m_nRows = m_nCols = 0;
    m_nPoolStart = m_nPoolPos = m_nCellPos = 0;
    m_nVersion = 0;
    m_nOffsetWidth = 0;
    m_nOffsetLimit = 0;
    m_nCellCount = m_nCellsAdded = 0;
    m_bGrowable = false;
    m_bPinned = false;
    m_bStarted = false;
}

bool trelFileDataArchiveCreator::Begin(int version, int rows, int columns, int indexColumn, size_t poolBytes)
{
    Reset();
    if (rows < 0 || columns < 0 || (rows > 0 && columns == 0))
        return false;
    int entry;
    switch (version) {
    case 3:
        if (rows >= 4096 || columns >= 16)
            return false;
        m_nOffsetWidth = 2;
        m_nOffsetLimit = 0x10000;
        entry = 3;
        break;
    case 4:
    case 5:
        if (rows >= (1 << 24) || columns >= 256)
            return false;
        m_nOffsetWidth = version == 4 ? 3 : 4;
        m_nOffsetLimit = version == 4 ? 0x1000000 : 0xFFFFFFFFu;
        entry = version == 4 ? 4 : 5;
        break;
    default:
        return false;
    }
    if (indexColumn > 255)
        indexColumn = -1;

    uint8_t header = static_cast<uint8_t>(version);
    trelFileDataArchiveHeaderOptions options;
    options.SetOption(trelFileDataArchiveHeaderOptions::kWritten, true);
    options.SetIndexColumn(indexColumn);
    options.Apply(header);

    const size_t cellTableStart = 5 + (indexColumn >= 0 ? 1 : 0) + (version == 3 ? 2 : 4);
    m_nCellCount = static_cast<int64_t>(rows) * columns;
    m_nPoolStart = cellTableStart + static_cast<size_t>(m_nCellCount) * entry;
    // The block is made as large as expected at once (it is never copied to
    // grow), with room to read the text in place. The cell table is written
    // cell by cell and Finish fills what is left: only the header is
    // cleared. The pool starts at an even address, so that its texts can be
    // read in place as units.
    m_buffer.PlaceEvenAt(m_nPoolStart);
    if (poolBytes > 0)
        m_buffer.reserve(m_nPoolStart + 1 + kInPlaceLead + poolBytes);
    m_buffer.resize_for_overwrite(std::max(kGrowStep, m_nPoolStart));
    std::memset(m_buffer.data(), 0, cellTableStart);

    uint8_t* p = m_buffer.data();
    p[0] = header;
    size_t pos = 5;
    if (indexColumn >= 0)
        p[pos++] = static_cast<uint8_t>(indexColumn);
    if (version == 3) {
        WriteLe(p + pos, static_cast<uint32_t>(rows) | (static_cast<uint32_t>(columns) << 12), 2);
    } else {
        WriteLe(p + pos, static_cast<uint32_t>(rows), 3);
        p[pos + 3] = static_cast<uint8_t>(columns);
    }
    m_nRows = rows;
    m_nCols = columns;
    m_nVersion = version;
    m_nCellPos = cellTableStart;
    m_nPoolPos = m_nPoolStart;
    m_bGrowable = true;
    m_bStarted = true;
    return true;
}

void trelFileDataArchiveCreator::ReservePool(size_t bytes)
{
    if (m_bGrowable)
        m_buffer.reserve(m_nPoolStart + 1 + kInPlaceLead + bytes);
}

char16_t* trelFileDataArchiveCreator::ReserveInPlace(size_t bytes)
{
    if (!m_bStarted || !m_bGrowable || m_bPinned || m_nPoolPos != m_nPoolStart)
        return nullptr;
    // The text starts at an even address (the pool's start is one).
    const size_t at = m_nPoolStart + kInPlaceLead;
    try {
        m_buffer.reserve(at + bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    m_bPinned = true;
    return reinterpret_cast<char16_t*>(m_buffer.data() + at);
}

bool trelFileDataArchiveCreator::Grow(size_t needed)
{
    if (needed <= m_buffer.size())
        return true;
    if (!m_bGrowable || (m_bPinned && needed > m_buffer.capacity()))
        return false;
    try {
        // Every byte past the pool's end is written before it is read, and
        // Finish trims what is left: no fill. Room reserved is used first.
        size_t size = std::max(needed, m_buffer.size() + kGrowStep);
        if (needed <= m_buffer.capacity())
            size = std::min(size, m_buffer.capacity());
        m_buffer.resize_for_overwrite(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool trelFileDataArchiveCreator::AddString(const char16_t* text, int length)
{
    if (!m_bStarted || !m_bGrowable || m_nCellsAdded >= m_nCellCount)
        return false;
    const size_t units = !text ? 0 : length < 0 ? trel_StrLen(text) : static_cast<size_t>(length);
    const int entry = m_nOffsetWidth + 1;
    uint8_t* cell = m_buffer.data() + m_nCellPos;
    if (units == 0) {
        std::memset(cell, 0xFF, static_cast<size_t>(m_nOffsetWidth));
        cell[m_nOffsetWidth] = m_nVersion == 5 ? 0 : 0xFF;
    } else {
        const uint64_t offset = m_nPoolPos - m_nPoolStart;
        if (offset >= m_nOffsetLimit)
            return false;
        const size_t bytes = units * 2;
        const bool terminated = m_nVersion == 5 || bytes >= 255;
        // A terminated text cannot hold U+0000: it would end there.
        if (terminated && std::char_traits<char16_t>::find(text, units, u'\0'))
            return false;
        const size_t end = m_nPoolPos + bytes + (terminated ? 2 : 0);
        if (!Grow(end))
            return false;
        cell = m_buffer.data() + m_nCellPos;
        WriteLe(cell, offset, m_nOffsetWidth);
        cell[m_nOffsetWidth] = m_nVersion == 5 || terminated ? 0 : static_cast<uint8_t>(bytes);
        uint8_t* pool = m_buffer.data() + m_nPoolPos;
        std::memcpy(pool, text, bytes);
        if (terminated)
            pool[bytes] = pool[bytes + 1] = 0;
        m_nPoolPos = end;
    }
    m_nCellPos += static_cast<size_t>(entry);
    ++m_nCellsAdded;
    return true;
}

namespace {

// The entry of a cell (offset bytes, then the length or reserved byte) as
// one number: read 3, 4 or 5 bytes, little-endian (as the processor is).
static_assert(std::endian::native == std::endian::little);
template <int Width>
uint64_t LoadEntry(const uint8_t* e)
{
    if constexpr (Width == 3) {
        uint32_t v;
        std::memcpy(&v, e, 4);
        return v;
    } else if constexpr (Width == 4) {
        uint32_t v;
        std::memcpy(&v, e, 4);
        return v | static_cast<uint64_t>(e[4]) << 32;
    } else {
        return static_cast<uint64_t>(e[0]) | static_cast<uint64_t>(e[1]) << 8 | static_cast<uint64_t>(e[2]) << 16;
    }
}

template <int Width>
void StoreEntry(uint8_t* e, uint64_t v)
{
    if constexpr (Width == 3) {
        const uint32_t w = static_cast<uint32_t>(v);
        std::memcpy(e, &w, 4);
    } else if constexpr (Width == 4) {
        const uint32_t w = static_cast<uint32_t>(v);
        std::memcpy(e, &w, 4);
        e[4] = static_cast<uint8_t>(v >> 32);
    } else {
        e[0] = static_cast<uint8_t>(v);
        e[1] = static_cast<uint8_t>(v >> 8);
        e[2] = static_cast<uint8_t>(v >> 16);
    }
}

// The cells' entries from in to out, their offsets moved from the source's
// pool to base on in this one: one pass that also checks that every text
// is held as a creator holds it (see AddSourceCells). start and end: the
// source pool bytes the texts take. False at the first text held
// otherwise, or one whose offset would reach limit.
template <int Width>
bool MoveEntries(const uint8_t* in, uint8_t* out, int64_t count, int version, const uint8_t* pool, size_t poolSize,
                 uint64_t base, uint64_t limit, size_t& start, size_t& end)
{
    constexpr int kEntry = Width + 1;
    constexpr uint64_t kOffsetMask = (uint64_t{1} << (8 * Width)) - 1;
    const uint64_t none = kOffsetMask; // an empty cell's offset
    const uint64_t emptyEntry = none | (static_cast<uint64_t>(version == 5 ? 0 : 0xFF) << (8 * Width));
    bool any = false;
    for (int64_t i = 0; i < count; ++i, in += kEntry, out += kEntry) {
        const uint64_t e = LoadEntry<Width>(in);
        const uint64_t offset = e & kOffsetMask;
        const unsigned length = static_cast<unsigned>(e >> (8 * Width));
        if (offset == none) {
            if (e != emptyEntry)
                return false;
            StoreEntry<Width>(out, e);
            continue;
        }
        if (offset >= poolSize || (any ? offset != end : offset % 2 != 0))
            return false;
        size_t span;
        if (version != 5 && length != 0) {
            // A short text by its length: even, below 255 bytes.
            if (length % 2 != 0 || length > poolSize - offset)
                return false;
            span = length;
        } else {
            if (length != 0)
                return false;
            // A text ending with a NUL: not empty, and 255 bytes or more
            // outside version 5.
            const uint8_t* text = pool + offset;
            const size_t available = (poolSize - offset) / 2;
            size_t units = 0;
            while (units < available && (text[units * 2] | text[units * 2 + 1]) != 0)
                ++units;
            if (units == available || units == 0 || (version != 5 && units * 2 < 255))
                return false;
            span = units * 2 + 2;
        }
        if (!any)
            start = static_cast<size_t>(offset);
        any = true;
        end = static_cast<size_t>(offset) + span;
        const uint64_t moved = offset - start + base;
        if (moved >= limit || moved == none)
            return false;
        StoreEntry<Width>(out, moved | static_cast<uint64_t>(length) << (8 * Width));
    }
    if (!any)
        start = end = 0;
    return true;
}

// The same for a regular source (trelFileDataArchive::IsRegular), whose
// texts need no check: the texts of the cells lie one after the other from
// the first one's offset (start) to the end of the last one's span (end),
// and the entries are moved by one difference. False when the moved
// offsets would reach limit.
template <int Width>
bool MoveRegularEntries(const trelFileDataArchive& source, int64_t first, uint8_t* out, int64_t count, uint64_t base,
                        uint64_t limit, size_t& start, size_t& end)
{
    constexpr int kEntry = Width + 1;
    constexpr uint64_t kOffsetMask = (uint64_t{1} << (8 * Width)) - 1;
    const uint8_t* const in = source.GetCellTable() + first * kEntry;
    int64_t firstText = 0;
    while (firstText < count && (LoadEntry<Width>(in + firstText * kEntry) & kOffsetMask) == kOffsetMask)
        ++firstText;
    if (firstText == count) {
        // Empty cells only: their entries as they stand.
        std::memcpy(out, in, static_cast<size_t>(count) * kEntry);
        start = end = 0;
        return true;
    }
    int64_t lastText = count - 1;
    while ((LoadEntry<Width>(in + lastText * kEntry) & kOffsetMask) == kOffsetMask)
        --lastText;
    size_t offset = 0, bytes = 0, span = 0;
    if (!source.GetCellText(first + firstText, offset, bytes))
        return false;
    start = offset;
    size_t lastOffset = 0;
    if (!source.GetCellTextSpan(first + lastText, lastOffset, span) || lastOffset < start)
        return false;
    end = lastOffset + span;
    const uint64_t lastMoved = lastOffset - start + base;
    if (lastMoved >= limit || lastMoved >= kOffsetMask)
        return false;
    if (base == start) {
        std::memcpy(out, in, static_cast<size_t>(count) * kEntry);
        return true;
    }
    if constexpr (Width == 3) {
        // Four bytes an entry: the offset moved in the low three, which
        // never carries into the length byte (every moved offset lies
        // below the last one's).
        const uint32_t delta = static_cast<uint32_t>(base - start);
        for (int64_t i = 0; i < count; ++i) {
            uint32_t e;
            std::memcpy(&e, in + i * kEntry, 4);
            if ((e & 0xFFFFFFu) != 0xFFFFFFu)
                e += delta;
            std::memcpy(out + i * kEntry, &e, 4);
        }
    } else {
        const uint64_t delta = base - start;
        for (int64_t i = 0; i < count; ++i) {
            uint64_t e = LoadEntry<Width>(in + i * kEntry);
            if ((e & kOffsetMask) != kOffsetMask)
                e = (e & ~kOffsetMask) | (((e & kOffsetMask) + delta) & kOffsetMask);
            StoreEntry<Width>(out + i * kEntry, e);
        }
    }
    return true;
}

} // namespace

bool trelFileDataArchiveCreator::AddSourceCells(const trelFileDataArchive& source, int64_t first, int64_t count)
{
    if (!m_bStarted || !m_bGrowable || count < 0 || count > m_nCellCount - m_nCellsAdded || first < 0)
        return false;
    if (!source.IsParsed() || source.GetVersion() != m_nVersion ||
        first + count > static_cast<int64_t>(source.GetRowCount()) * source.GetColCount())
        return false;
    const int entry = m_nOffsetWidth + 1;
    const uint8_t* const table = source.GetCellTable() + first * entry;
    const uint8_t* const pool = source.GetPool();
    const size_t poolSize = source.GetPoolSize();
    const uint64_t base = m_nPoolPos - m_nPoolStart;
    // The entries go to the cell table (made whole by Begin) as they are
    // checked; they count only once every one is.
    uint8_t* const out = m_buffer.data() + m_nCellPos;
    size_t start = 0, end = 0;
    bool moved;
    if (source.IsRegular()) {
        switch (m_nOffsetWidth) {
        case 2:
            moved = MoveRegularEntries<2>(source, first, out, count, base, m_nOffsetLimit, start, end);
            break;
        case 3:
            moved = MoveRegularEntries<3>(source, first, out, count, base, m_nOffsetLimit, start, end);
            break;
        default:
            moved = MoveRegularEntries<4>(source, first, out, count, base, m_nOffsetLimit, start, end);
            break;
        }
    } else {
        switch (m_nOffsetWidth) {
        case 2:
            moved = MoveEntries<2>(table, out, count, m_nVersion, pool, poolSize, base, m_nOffsetLimit, start, end);
            break;
        case 3:
            moved = MoveEntries<3>(table, out, count, m_nVersion, pool, poolSize, base, m_nOffsetLimit, start, end);
            break;
        default:
            moved = MoveEntries<4>(table, out, count, m_nVersion, pool, poolSize, base, m_nOffsetLimit, start, end);
            break;
        }
    }
    const size_t bytes = end - start;
    if (!moved || !Grow(m_nPoolPos + bytes))
        return false;
    if (bytes > 0)
        std::memcpy(m_buffer.data() + m_nPoolPos, pool + start, bytes);
    m_nPoolPos += bytes;
    m_nCellPos += static_cast<size_t>(count) * static_cast<size_t>(entry);
    m_nCellsAdded += count;
    return true;
}

bool trelFileDataArchiveCreator::AddEscapedString(const char16_t* text, int length)
{
    if (!text || length <= 0)
        return AddString(text, 0);
    if (!m_bStarted || !m_bGrowable || m_nCellsAdded >= m_nCellCount)
        return false;
    const uint64_t offset = m_nPoolPos - m_nPoolStart;
    if (offset >= m_nOffsetLimit)
        return false;
    const size_t units = static_cast<size_t>(length);
    // Undoing escapes only shortens a text: room for it as written and a
    // terminator. Nothing counts as added until the text is accepted.
    if (!Grow(m_nPoolPos + units * 2 + 2))
        return false;
    uint8_t* const start = m_buffer.data() + m_nPoolPos;
    bool holdsNul = false;
    // The text may lie in the block, above the pool's end.
    uint8_t* out = CopyUnescaped(start, text, text + units, holdsNul);
    const size_t bytes = static_cast<size_t>(out - start);
    const bool terminated = m_nVersion == 5 || bytes >= 255;
    // A terminated text cannot hold U+0000: it would end there.
    if (terminated && holdsNul)
        return false;
    if (terminated)
        PutUnit(out, u'\0');
    uint8_t* cell = m_buffer.data() + m_nCellPos;
    WriteLe(cell, offset, m_nOffsetWidth);
    cell[m_nOffsetWidth] = terminated ? 0 : static_cast<uint8_t>(bytes);
    m_nPoolPos = static_cast<size_t>(out - m_buffer.data());
    m_nCellPos += static_cast<size_t>(m_nOffsetWidth + 1);
    ++m_nCellsAdded;
    return true;
}

const char16_t* trelFileDataArchiveCreator::AddTextCells(const char16_t* text, const char16_t* end, trelTextLine& line)
{
    if (!m_bStarted || !m_bGrowable || end - text < 64)
        return text;
    // What the pass would check for every cell is made sure of here for the
    // whole text: no text taken can start at the version's offset limit (a
    // text takes no more pool room than it and its separator take in the
    // file), and the block has room for all of it.
    const uint64_t offset = m_nPoolPos - m_nPoolStart;
    if (offset >= m_nOffsetLimit)
        return text;
    const uint64_t offsetRoom = m_nOffsetLimit - offset;
    if (static_cast<uint64_t>(end - text) * 2 >= offsetRoom)
        end = text + (offsetRoom - 1) / 2;
    // A separator found is never the data's last unit.
    --end;
    if (end - text < 64 || !Grow(m_nPoolPos + static_cast<size_t>(end - text) * 2 + 2 + 2 * kCopyPiece))
        return text;
    TextCellRun run{text,
                    end,
                    m_buffer.data() + m_nPoolStart,
                    m_buffer.data() + m_nPoolPos,
                    m_buffer.data() + m_nCellPos,
                    m_nCellCount - m_nCellsAdded,
                    0,
                    line.columns,
                    line.cells,
                    line.empty};
    const char16_t* stopped;
#if TREL_HAVE_WIDE_CELL_PASS
    if (m_bWideCellPass) {
        switch (m_nOffsetWidth) {
        case 2:
            stopped = trelCellPassWide::TakeCells<2>(run);
            break;
        case 3:
            stopped = trelCellPassWide::TakeCells<3>(run);
            break;
        default:
            stopped = trelCellPassWide::TakeCells<4>(run);
            break;
        }
    } else
#endif
    {
        switch (m_nOffsetWidth) {
        case 2:
            stopped = trelCellPassPlain::TakeCells<2>(run);
            break;
        case 3:
            stopped = trelCellPassPlain::TakeCells<3>(run);
            break;
        default:
            stopped = trelCellPassPlain::TakeCells<4>(run);
            break;
        }
    }
    m_nPoolPos = static_cast<size_t>(run.pool - m_buffer.data());
    m_nCellPos = static_cast<size_t>(run.entry - m_buffer.data());
    m_nCellsAdded += run.added;
    line.cells = run.lineCells;
    line.empty = run.lineEmpty;
    return stopped;
}

void trelFileDataArchiveCreator::FillMissingCells()
{
    const int entry = m_nOffsetWidth + 1;
    for (int64_t i = m_nCellsAdded; i < m_nCellCount; ++i) {
        uint8_t* cell = m_buffer.data() + m_nCellPos;
        std::memset(cell, 0xFF, static_cast<size_t>(m_nOffsetWidth));
        cell[m_nOffsetWidth] = m_nVersion == 5 ? 0 : 0xFF;
        m_nCellPos += static_cast<size_t>(entry);
    }
}

bool trelFileDataArchiveCreator::Finish()
{
    if (!m_bStarted)
        return false;
    if (!m_bGrowable)
        return true; // finished already
    FillMissingCells();
    WriteLe(m_buffer.data() + 1, m_nPoolPos, 4);
    m_buffer.resize(m_nPoolPos);
    m_buffer.shrink_to_fit();
    m_bGrowable = false;
    return true;
}

trelArchiveBuffer trelFileDataArchiveCreator::Detach()
{
    trelArchiveBuffer out = std::move(m_buffer);
    Reset();
    return out;
}

trelError trelFileDataArchiveCreator::CreateFromFile(trelStringView path)
{
    try {
        Reset();
        trelFileDataArchiveReader reader(this);
        trelStdioFile file;
        file.SetTokenHandler(&reader);
        const uint32_t code = file.Open(path);
        const auto openFailed = [&](uint32_t e) {
            Reset(); // the reader may have begun the archive before a read failed
            if (e == kWinErrorFileNotFound || e == kWinErrorPathNotFound)
                return trelError(TREL_ERR_TABLE_FILE_NOT_FOUND);
            return trelError(TREL_ERR_FILE_OPERATION,
                             trel_Format(u"trelFileDataArchiveCreator::CreateFromFile(%s) failed: %s (%d)", path,
                                         trel_GetErrorText(e), e));
        };
        if (code != 0)
            return openFailed(code);
        if (file.GetFileSize() == 0)
            return trelError(TREL_ERR_TABLE_FILE_EMPTY);
        const trelError result = file.Parse();
        // A large file is read on during Parse: a read failing there fails
        // as it would have while the file was opened.
        const uint32_t readError = file.GetReadError();
        file.Close();
        if (readError != 0)
            return openFailed(readError);
        const bool counted = result.GetCode() == TREL_ERR_TABLE_DIMENSIONS_COUNTED;
        if (!result.IsOK() && !counted) {
            Reset();
            return result;
        }
        if (reader.Failed() || reader.CellsMismatch()) {
            // The cells do not fill the dimensions (a file cut short, or
            // lines of other widths than its "D" line): rebuild the table
            // line by line from what is there, as the row reader reads it,
            // rather than keep cells that point at nothing.
            trelFileData rows;
            if (!rows.Use(path, trelUse::Rows)) {
                Reset();
                return trelError(TREL_ERR_CANNOT_ARCHIVE);
            }
            const trelError rebuilt = CreateFromFileData(&rows);
            if (!rebuilt.IsOK())
                return rebuilt;
        } else if (!m_bStarted) {
            // Only header lines, or the bare mark: a table without rows.
            Begin(3, 0, 0, reader.GetIndexColumn());
            Finish();
        }
        // A file without a usable "D" line is left as it is: a read never
        // writes, and the table's next write gives it one.
        return trelError();
    } catch (const trelError& e) {
        Reset();
        return e;
    } catch (const std::exception&) {
        Reset();
        return trelError(TREL_ERR_CANNOT_ARCHIVE);
    }
}

trelError trelFileDataArchiveCreator::CreateFromBytes(std::string_view bytes, int32_t fileTime)
{
    try {
        Reset();
        trelFileDataArchiveReader reader(this);
        trelStdioFile file;
        file.SetTokenHandler(&reader);
        if (file.OpenBytes(bytes, fileTime) != 0) {
            Reset();
            return trelError(TREL_ERR_CANNOT_ARCHIVE);
        }
        if (file.GetFileSize() == 0)
            return trelError(TREL_ERR_TABLE_FILE_EMPTY);
        const trelError result = file.Parse();
        file.Close();
        const bool counted = result.GetCode() == TREL_ERR_TABLE_DIMENSIONS_COUNTED;
        if (!result.IsOK() && !counted) {
            Reset();
            return result;
        }
        if (reader.Failed() || reader.CellsMismatch()) {
            // Rebuilt from rows by CreateFromFile: the caller reads the file.
            Reset();
            return trelError(TREL_ERR_CANNOT_ARCHIVE);
        }
        if (!m_bStarted) {
            Begin(3, 0, 0, reader.GetIndexColumn());
            Finish();
        }
        return trelError();
    } catch (const trelError& e) {
        Reset();
        return e;
    } catch (const std::exception&) {
        Reset();
        return trelError(TREL_ERR_CANNOT_ARCHIVE);
    }
}

trelError trelFileDataArchiveCreator::CreateFromFileData(const trelFileData* table)
{
    if (!table)
        return trelError(TREL_ERR_INVALID_INPUT);
    const int rows = table->GetRowCount();
    const int cols = table->GetColCount();
    if (rows < 0 && cols < 0)
        return trelError(TREL_ERR_CANNOT_ARCHIVE);
    Reset();
    try {
        if (!Begin(5, std::max(rows, 0), std::max(cols, 0), table->GetIndexColumn())) {
            Reset();
            return trelError(TREL_ERR_CANNOT_ARCHIVE);
        }
        trelString text;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                table->GetCell(r, c, text);
                if (!AddString(text)) {
                    Reset();
                    return trelError(TREL_ERR_CANNOT_ARCHIVE);
                }
            }
        }
        Finish();
    } catch (const std::bad_alloc&) {
        Reset();
        return trelError(TREL_ERR_CANNOT_ARCHIVE);
    }
    return trelError();
}
