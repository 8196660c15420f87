#include "foundation/trelTransactionJournalText.h"

#include "platform/trelCaseFold.h"
#include "platform/trelTextConvert.h"

#include <cstdio>

#include <zlib.h>

namespace {

// The form written: each chunk of lines ends with a check line, and paths
// below the vault root are relative to it. The earlier forms (absolute
// paths; one of them a whole file, replaced at every write) are still read.
constexpr char kHeader[] = "trel transaction journal 3";
constexpr char kHeaderAbsolute[] = "trel transaction journal 2";
constexpr char kHeaderWhole[] = "trel transaction journal 1";
constexpr char kRoot[] = "root\t";
constexpr char kCheck[] = "check\t";
constexpr char kUndone[] = "undone";
constexpr char kPending[] = "state\tpending";
constexpr char kCommitted[] = "state\tcommitted";

// A path as the journal writes it: relative to root when it lies below it
// (the root's own letter case aside, as the file system takes names).
std::string WrittenPath(trelStringView root, trelStringView path)
{
    if (!root.empty() && path.size() > root.size() && path[root.size()] != u'\\' &&
        trel_FoldCase(path.substr(0, root.size())) == trel_FoldCase(root))
        path.remove_prefix(root.size());
    return trel_Utf16ToUtf8(path);
}

void AddEntryLines(std::string& out, trelStringView root, const std::vector<trelJournalEntry>& entries,
                   const std::vector<bool>& undone, size_t from)
{
    for (size_t i = from; i < entries.size(); ++i) {
        const trelJournalEntry& e = entries[i];
        out += trel_Utf16ToUtf8(e.kind) + '\t' + (e.existed ? '1' : '0') + '\t' + WrittenPath(root, e.target) + '\t' +
               WrittenPath(root, e.backup);
        if (i < undone.size() && undone[i])
            out += std::string("\t") + kUndone;
        out += '\n';
    }
}

uint32_t Crc(std::string_view bytes)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB a call; a journal is far below that.
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return static_cast<uint32_t>(crc);
}

// The check line of a chunk's bytes, without its LF.
std::string CheckLine(std::string_view chunk)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", Crc(chunk));
    return kCheck + std::string(hex);
}

// Ends the chunk that starts at chunkStart in out with its check line.
void CloseChunk(std::string& out, size_t chunkStart)
{
    out += CheckLine(std::string_view(out).substr(chunkStart));
    out += '\n';
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

// One change line; false when it is not one.
bool ParseEntry(const std::string& line, trelJournalContents& contents)
{
    std::vector<std::string> parts = SplitTabs(line);
    if ((parts.size() != 4 && (parts.size() != 5 || parts[4] != kUndone)) || (parts[1] != "0" && parts[1] != "1"))
        return false;
    contents.undone.push_back(parts.size() == 5);
    trelJournalEntry e;
    e.kind = trel_Utf8ToUtf16(parts[0]);
    e.existed = parts[1] == "1";
    e.target = trel_Utf8ToUtf16(parts[2]);
    e.backup = trel_Utf8ToUtf16(parts[3]);
    contents.entries.push_back(std::move(e));
    return true;
}

// The earlier form: every line ends in LF (the file was replaced whole, so
// a cut one is not ours), the state on the second.
bool ParseWhole(const std::vector<std::string>& lines, bool endsInLf, trelJournalContents& contents)
{
    if (!endsInLf || lines.size() < 2)
        return false;
    if (lines[1] == kCommitted)
        contents.committed = true;
    else if (lines[1] == kPending)
        contents.committed = false;
    else
        return false;
    for (size_t i = 2; i < lines.size(); ++i)
        if (!ParseEntry(lines[i], contents))
            return false;
    return true;
}

// The chunked form. The first chunk was written whole (an atomic
// replace): without its check line, or with a check that fails, the
// journal is not ours. A later chunk was appended in place, and a crash
// can cut it or leave it torn: from the first chunk that is not whole (its
// check line missing, cut or not matching its bytes) on, the rest is
// ignored. Its change lines name only changes never made (a part makes
// none before its chunk is on the disk), its commit line an operation that
// never answered success. Within a whole chunk, a line of any other form
// is not ours.
bool ParseChunks(const std::string& bytes, size_t pos, trelJournalContents& contents)
{
    const bool rooted = contents.form == 3;
    std::vector<std::string> chunk;
    size_t chunkStart = 0;
    bool first = true;
    while (pos < bytes.size()) {
        const size_t nl = bytes.find('\n', pos);
        if (nl == std::string::npos)
            break; // a cut line
        std::string line = bytes.substr(pos, nl - pos);
        const size_t lineStart = pos;
        pos = nl + 1;
        if (line.compare(0, sizeof kCheck - 1, kCheck) != 0) {
            chunk.push_back(std::move(line));
            continue;
        }
        if (line != CheckLine(std::string_view(bytes).substr(chunkStart, lineStart - chunkStart)))
            return !first; // torn
        size_t from = 0;
        if (first && rooted) {
            // The root line, then the state.
            if (chunk.empty() || chunk[0].compare(0, sizeof kRoot - 1, kRoot) != 0)
                return false;
            contents.root = trel_Utf8ToUtf16(std::string_view(chunk[0]).substr(sizeof kRoot - 1));
            from = 1;
        }
        if (first && (chunk.size() <= from || (chunk[from] != kPending && chunk[from] != kCommitted)))
            return false;
        for (size_t i = from; i < chunk.size(); ++i) {
            const std::string& l = chunk[i];
            if (l == kCommitted)
                contents.committed = true;
            else if (l == kPending)
                contents.committed = false;
            else if (!ParseEntry(l, contents))
                return false;
        }
        chunk.clear();
        chunkStart = pos;
        first = false;
    }
    return !first;
}

} // namespace

bool trelJournalEntry::KeepsBackupOutside(trelStringView operationFolder) const
{
    return !backup.empty() && (kind == u"copy" || kind == u"table") &&
           backup.compare(0, operationFolder.size(), operationFolder) != 0;
}

std::string trelJournalText::Whole(trelStringView root, const std::vector<trelJournalEntry>& entries,
                                   const std::vector<bool>& undone, bool committed)
{
    std::string out = kHeader;
    out += '\n';
    out += kRoot + trel_Utf16ToUtf8(root) + '\n';
    out += committed ? kCommitted : kPending;
    out += '\n';
    AddEntryLines(out, root, entries, undone, 0);
    CloseChunk(out, 0);
    return out;
}

std::string trelJournalText::Chunk(trelStringView root, const std::vector<trelJournalEntry>& entries,
                                   const std::vector<bool>& undone, size_t from)
{
    std::string out;
    AddEntryLines(out, root, entries, undone, from);
    CloseChunk(out, 0);
    return out;
}

std::string trelJournalText::CommitChunk()
{
    std::string out = std::string(kCommitted) + '\n';
    CloseChunk(out, 0);
    return out;
}

bool trelJournalText::Parse(const std::string& bytes, trelJournalContents& contents)
{
    contents = trelJournalContents();
    const size_t nl = bytes.find('\n');
    if (nl == std::string::npos)
        return false;
    const std::string header = bytes.substr(0, nl);
    if (header == kHeader || header == kHeaderAbsolute) {
        contents.form = header == kHeader ? 3 : 2;
        return ParseChunks(bytes, nl + 1, contents);
    }
    if (header != kHeaderWhole)
        return false;
    contents.form = 1;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end + 1;
    }
    return ParseWhole(lines, bytes.back() == '\n', contents);
}
