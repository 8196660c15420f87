#include "platform/trelRegistry.h"

#include "platform/trelCaseFold.h"
#include "platform/trelFileLock.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFileVersion.h"
#include "platform/trelPlainMutex.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace {

// ---- the file in memory ---------------------------------------------------

struct Entry {
    bool isValue = false;
    trelRegValue value; // when isValue
    std::string raw;    // otherwise: the line(s) as read, without the last line break
};

struct Key {
    std::string header; // the bytes between '[' and ']', written back as they stand
    trelString path;    // full path with the root name, no trailing '\'
    bool valid = false; // false when the header is not valid UTF-8: never matched
    std::vector<Entry> entries;
};

struct Document {
    std::vector<std::string> preamble; // lines before the first key
    std::vector<Key> keys;
    bool utf16 = false;   // UTF-16LE after a byte-order mark, CRLF line ends
    bool writable = true; // false when the bytes were not whole text of their form
    std::vector<trelRegUnreadLine> unread;
};

bool IsValidUtf8(std::string_view bytes)
{
    return trel_Utf16ToUtf8(trel_Utf8ToUtf16(bytes)) == bytes;
}

// True when the text survives the trip to UTF-8 and back (no unpaired
// surrogates).
bool IsValidUtf16(trelStringView text)
{
    return trel_Utf8ToUtf16(trel_Utf16ToUtf8(text)) == text;
}

bool FitsOnOneLine(trelStringView text)
{
    return text.find_first_of(trelStringView(u"\0\r\n", 3)) == trelStringView::npos;
}

void StripTrailingBackslashes(trelString& path)
{
    while (!path.empty() && path.back() == u'\\')
        path.pop_back();
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at s[pos] == '"'; pos ends after the closing quote.
// Only \\ and \" are escapes.
std::optional<std::string> ParseQuoted(std::string_view s, size_t& pos)
{
    std::string out;
    ++pos;
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"')
            return out;
        if (c == '\\') {
            if (pos >= s.size() || (s[pos] != '\\' && s[pos] != '"'))
                return std::nullopt;
            c = s[pos++];
        }
        out.push_back(c);
    }
    return std::nullopt;
}

// Parses an unsigned hex number of 1 to 8 digits.
std::optional<uint32_t> ParseHex32(std::string_view s)
{
    if (s.empty() || s.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

// "01,02,ff" with optional white space and line continuations.
std::optional<std::string> ParseHexBytes(std::string_view s)
{
    std::string compact;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '\\') {
            // A continuation: only white space may follow up to the line break.
            size_t j = i + 1;
            while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\r'))
                ++j;
            if (j < s.size() && s[j] != '\n')
                return std::nullopt;
            i = j;
            continue;
        }
        compact.push_back(c);
    }
    std::string out;
    if (compact.empty())
        return out;
    size_t pos = 0;
    while (true) {
        size_t comma = compact.find(',', pos);
        std::string_view item =
            std::string_view(compact).substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
        if (comma == std::string::npos)
            return out;
        pos = comma + 1;
    }
}

// One value line (with its continuation lines) to a value.
std::optional<trelRegValue> ParseValue(std::string_view line)
{
    trelRegValue v;
    size_t pos = 0;
    if (line.empty())
        return std::nullopt;
    if (line[0] == '@') {
        pos = 1;
    } else if (line[0] == '"') {
        auto name = ParseQuoted(line, pos);
        if (!name || !IsValidUtf8(*name))
            return std::nullopt;
        v.name = trel_Utf8ToUtf16(*name);
    } else {
        return std::nullopt;
    }
    std::string_view rest = TrimLeft(line.substr(pos));
    if (rest.empty() || rest[0] != '=')
        return std::nullopt;
    rest = TrimRight(TrimLeft(rest.substr(1)));

    if (!rest.empty() && rest[0] == '"') {
        size_t p = 0;
        auto text = ParseQuoted(rest, p);
        if (!text || p != rest.size() || !IsValidUtf8(*text))
            return std::nullopt;
        v.type = REG_SZ;
        v.data = trel_ToUtf16LeBytes(trel_Utf8ToUtf16(*text));
        return v;
    }
    if (rest.substr(0, 6) == "dword:") {
        auto n = ParseHex32(rest.substr(6));
        if (!n)
            return std::nullopt;
        v.type = REG_DWORD;
        for (int i = 0; i < 4; ++i)
            v.data.push_back(static_cast<char>((*n >> (8 * i)) & 0xFF));
        return v;
    }
    std::string_view bytes;
    if (rest.substr(0, 4) == "hex:") {
        v.type = REG_BINARY;
        bytes = rest.substr(4);
    } else if (rest.substr(0, 4) == "hex(") {
        size_t close = rest.find("):");
        if (close == std::string_view::npos)
            return std::nullopt;
        auto type = ParseHex32(rest.substr(4, close - 4));
        if (!type)
            return std::nullopt;
        v.type = *type;
        bytes = rest.substr(close + 2);
    } else {
        return std::nullopt;
    }
    auto data = ParseHexBytes(bytes);
    if (!data)
        return std::nullopt;
    v.data = std::move(*data);
    return v;
}

bool EndsInContinuation(std::string_view line)
{
    line = TrimRight(line);
    return !line.empty() && line.back() == '\\';
}

// A line that may go on a value: not a key, a value or a comment of its own.
bool IsContinuation(std::string_view line)
{
    line = TrimLeft(line);
    return line.empty() || (line[0] != '[' && line[0] != '"' && line[0] != '@' && line[0] != ';');
}

Key* FindExactKey(Document& doc, trelStringView path)
{
    for (Key& k : doc.keys)
        if (k.valid && trel_EqualsNoCase(k.path, path))
            return &k;
    return nullptr;
}

// The file's text as UTF-8, and its form.
struct FileText {
    std::string text;
    bool utf16 = false;
    bool whole = true;                  // false: never written back
    std::unordered_set<size_t> damaged; // lines (from 1) that did not decode whole
};

FileText Decode(std::string_view bytes)
{
    FileText out;
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        out.utf16 = true;
        bytes.remove_prefix(2);
        const trelString units = trel_FromUtf16LeBytes(bytes);
        size_t line = 1;
        for (size_t i = 0; i < units.size(); ++i) {
            const char16_t c = units[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                ++i;
            else if (c >= 0xD800 && c <= 0xDFFF)
                out.damaged.insert(line);
            else if (c == u'\n')
                ++line;
        }
        // An odd last byte belongs to the last line that holds text.
        if (bytes.size() % 2 != 0)
            out.damaged.insert(line > 1 && !units.empty() && units.back() == u'\n' ? line - 1 : line);
        out.whole = out.damaged.empty();
        out.text = trel_Utf16ToUtf8(units);
        return out;
    }
    // UTF-16BE is not read: its lines are all unread, and it is never
    // overwritten.
    if (bytes.substr(0, 2) == "\xFE\xFF")
        out.whole = false;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    out.text = std::string(bytes);
    return out;
}

// A key path that begins with the name of a root.
bool IsBelowRoot(trelStringView path)
{
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG}) {
        const trelString name = trelRegistry::GetRootName(root);
        if (path.size() >= name.size() && trel_EqualsNoCase(path.substr(0, name.size()), name) &&
            (path.size() == name.size() || path[name.size()] == u'\\'))
            return true;
    }
    return false;
}

// The line that names an export's form, before its first key.
bool IsExportFormLine(std::string_view trimmed)
{
    return trimmed == "Windows Registry Editor Version 5.00" || trimmed == "REGEDIT4";
}

Document Parse(std::string_view fileBytes)
{
    Document doc;
    const FileText file = Decode(fileBytes);
    doc.utf16 = file.utf16;
    doc.writable = file.whole;
    const std::string_view bytes = file.text;
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        std::string_view line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        pos = end + 1;
    }

    // One pass: keys and each key's values are found again through maps of
    // their folded names, so that the work grows with the file's size.
    std::unordered_map<trelString, size_t> keyIndex;
    std::vector<std::unordered_map<trelString, size_t>> valueIndex;
    Key* current = nullptr;
    size_t currentIndex = 0;
    auto unread = [&](size_t i, std::string_view text) { doc.unread.push_back({i + 1, std::string(text)}); };
    auto damaged = [&](size_t first, size_t last) {
        if (file.damaged.empty())
            return false;
        for (size_t i = first; i <= last; ++i)
            if (file.damaged.count(i + 1))
                return true;
        return false;
    };
    auto addRaw = [&](std::string raw) {
        if (current) {
            Entry e;
            e.raw = std::move(raw);
            current->entries.push_back(std::move(e));
        } else {
            doc.preamble.push_back(std::move(raw));
        }
    };

    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view trimmed = TrimRight(TrimLeft(lines[i]));
        if (trimmed.empty())
            continue;
        if (trimmed.front() == '[' && trimmed.back() == ']' && trimmed.size() >= 2) {
            std::string header(trimmed.substr(1, trimmed.size() - 2));
            Key key;
            key.header = header;
            key.valid = IsValidUtf8(header) && !damaged(i, i);
            if (key.valid) {
                key.path = trel_Utf8ToUtf16(header);
                StripTrailingBackslashes(key.path);
            }
            if (!key.valid || !IsBelowRoot(key.path))
                unread(i, lines[i]);
            // A key named twice is one key: the later lines join the first.
            if (key.valid) {
                auto [at, added] = keyIndex.emplace(trel_FoldCase(key.path), doc.keys.size());
                if (!added) {
                    currentIndex = at->second;
                    current = &doc.keys[currentIndex];
                    continue;
                }
            }
            currentIndex = doc.keys.size();
            doc.keys.push_back(std::move(key));
            valueIndex.emplace_back();
            current = &doc.keys.back();
            continue;
        }
        if (current && (trimmed.front() == '"' || trimmed.front() == '@')) {
            // Gather the continuation lines of a long value.
            const size_t first = i;
            std::string logical(lines[i]);
            while (EndsInContinuation(lines[i]) && i + 1 < lines.size() && IsContinuation(lines[i + 1])) {
                ++i;
                logical += '\n';
                logical += lines[i];
            }
            auto value = damaged(first, i) ? std::nullopt : ParseValue(TrimLeft(logical));
            if (!value) {
                unread(first, lines[first]);
                addRaw(std::move(logical));
                continue;
            }
            // A value named twice keeps its first place and its last data.
            auto [at, added] = valueIndex[currentIndex].emplace(trel_FoldCase(value->name), current->entries.size());
            if (!added) {
                Entry& same = current->entries[at->second];
                same.value.type = value->type;
                same.value.data = std::move(value->data);
            } else {
                Entry e;
                e.isValue = true;
                e.value = std::move(*value);
                current->entries.push_back(std::move(e));
            }
            continue;
        }
        // Comments, and the export's form line before the first key, are
        // known lines.
        if (damaged(i, i) || (trimmed.front() != ';' && (current || !IsExportFormLine(trimmed))))
            unread(i, lines[i]);
        addRaw(std::string(lines[i]));
    }
    // A file that is never written back names at least one line.
    if (!doc.writable && doc.unread.empty())
        doc.unread.push_back(
            {std::max<size_t>(lines.size(), 1), lines.empty() ? std::string() : std::string(lines.back())});
    return doc;
}

std::string Quote(trelStringView text)
{
    std::string out = "\"";
    for (char c : trel_Utf16ToUtf8(text)) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string HexList(std::string_view data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i)
            out.push_back(',');
        unsigned char b = static_cast<unsigned char>(data[i]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string FormatValue(const trelRegValue& v)
{
    std::string out = v.name.empty() ? "@" : Quote(v.name);
    out.push_back('=');
    if (v.type == REG_SZ && v.data.size() % 2 == 0) {
        trelString text = trel_FromUtf16LeBytes(v.data);
        if (FitsOnOneLine(text) && IsValidUtf16(text))
            return out + Quote(text);
    }
    if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t n = 0;
        for (int i = 3; i >= 0; --i)
            n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        return out + buf;
    }
    if (v.type == REG_BINARY)
        return out + "hex:" + HexList(v.data);
    char buf[24];
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    return out + buf + HexList(v.data);
}

std::string Serialize(const Document& doc)
{
    std::string out;
    for (const std::string& line : doc.preamble)
        out += line + "\n";
    for (const Key& key : doc.keys) {
        if (!out.empty())
            out += "\n";
        out += "[" + key.header + "]\n";
        for (const Entry& e : key.entries)
            out += (e.isValue ? FormatValue(e.value) : e.raw) + "\n";
    }
    if (!doc.utf16)
        return out;
    std::string crlf;
    crlf.reserve(out.size() + out.size() / 16);
    for (char c : out) {
        if (c == '\n')
            crlf.push_back('\r');
        crlf.push_back(c);
    }
    return "\xFF\xFE" + trel_ToUtf16LeBytes(trel_Utf8ToUtf16(crlf));
}

// ---- access ---------------------------------------------------------------

trelString RegistryPath()
{
    return trelFileSystem::FromNative(trelRegistry::GetFilePath());
}

// What readers look keys and values up in: the document with maps of the
// folded key paths and value names, built once for each version of the file.
struct Snapshot {
    Document doc;
    // Every stored key by its path.
    std::unordered_map<trelString, size_t, trelNoCaseHash, trelNoCaseEqual> keys;
    // Every key that exists: those stored and every key above one of them.
    std::unordered_set<trelString, trelNoCaseHash, trelNoCaseEqual> present;
    // The names of the keys directly below a key, in the order the file
    // first names them.
    std::unordered_map<trelString, std::vector<trelString>, trelNoCaseHash, trelNoCaseEqual> children;
    // Per stored key, its values by name (the entry's place in the key).
    std::vector<std::unordered_map<trelString, size_t, trelNoCaseHash, trelNoCaseEqual>> values;
};

std::shared_ptr<const Snapshot> MakeSnapshot(Document doc)
{
    auto snap = std::make_shared<Snapshot>();
    snap->doc = std::move(doc);
    snap->values.resize(snap->doc.keys.size());
    for (size_t k = 0; k < snap->doc.keys.size(); ++k) {
        const Key& key = snap->doc.keys[k];
        if (!key.valid)
            continue;
        snap->keys.emplace(key.path, k);
        for (size_t e = 0; e < key.entries.size(); ++e)
            if (key.entries[e].isValue)
                snap->values[k].emplace(key.entries[e].value.name, e);
        // Each level of the path exists; a level seen for the first time is
        // a new name below the level above it.
        const trelStringView path = key.path;
        size_t parentEnd = trelString::npos;
        size_t end = 0;
        while (true) {
            end = path.find(u'\\', parentEnd == trelString::npos ? 0 : parentEnd + 1);
            const trelStringView level = path.substr(0, end);
            if (snap->present.emplace(level).second && parentEnd != trelString::npos && level.size() > parentEnd + 1)
                snap->children[trelString(path.substr(0, parentEnd))].emplace_back(level.substr(parentEnd + 1));
            if (end == trelString::npos)
                break;
            parentEnd = end;
        }
    }
    return snap;
}

// The file as last read. A version is known by the file's device, inode,
// size and change and modification times to the nanosecond. The times of a
// file move in steps (the kernel's clock tick, or whole seconds on some file
// systems), so a second change made within the step of the first may keep
// all of them: until the step has surely passed, the version is "unsettled"
// and each read compares the file's bytes with those that were parsed
// (cheap beside parsing them); read once after the step, the version is
// settled and a read costs one status call.
struct ParsedFile {
    trelString path;
    trelFileVersion info;
    std::shared_ptr<const Snapshot> snap;
    std::shared_ptr<const std::string> bytes; // while unsettled
    bool settled = false;
};

trelPlainMutex g_parsedMutex;
ParsedFile g_parsed TREL_GUARDED_BY(g_parsedMutex);

int64_t NowNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// How long after its time stamps a file's version is settled. The step of
// the file system's times shows in the stamps: one that keeps whole seconds
// writes no nanoseconds (FAT's two-second step included, with room to
// spare); a finer one follows the kernel's coarse clock. Stamps that happen
// to end in zeros only make the wait longer.
int64_t SettleNs(const trelFileVersion& info)
{
    constexpr int64_t kSecond = 1000000000;
    auto fraction = [](int64_t ns) { return ((ns % kSecond) + kSecond) % kSecond; };
    const int64_t m = fraction(info.modifiedTimeNs), c = fraction(info.changeTimeNs);
    int64_t step = 1;
    while (step < kSecond && m % (step * 10) == 0 && c % (step * 10) == 0)
        step *= 10;
    if (step >= kSecond)
        return 3 * kSecond;
    static const int64_t tick = [] {
        struct timespec res {};
        if (::clock_getres(CLOCK_REALTIME_COARSE, &res) != 0)
            return int64_t{10000000};
        return static_cast<int64_t>(res.tv_sec) * kSecond + res.tv_nsec;
    }();
    return 2 * std::max(step, tick) + 10000000;
}

void Remember(const trelString& path, const trelFileVersion& info, std::shared_ptr<const Snapshot> snap,
              std::shared_ptr<const std::string> bytes, bool settled)
{
    trelPlainLock lock(g_parsedMutex);
    g_parsed.path = path;
    g_parsed.info = info;
    g_parsed.snap = std::move(snap);
    g_parsed.bytes = settled ? nullptr : std::move(bytes);
    g_parsed.settled = settled;
}

void Forget()
{
    trelPlainLock lock(g_parsedMutex);
    g_parsed = ParsedFile();
}

[[nodiscard]] trelWinError LoadShared(std::shared_ptr<const Snapshot>& out)
{
    static const std::shared_ptr<const Snapshot> kEmpty = MakeSnapshot(Document());
    const trelString path = RegistryPath();
    trelFileVersion before;
    trelWinError err = trel_GetFileVersion(path, before);
    if (err == kWinErrorFileNotFound || err == kWinErrorPathNotFound) {
        out = kEmpty;
        return kWinErrorSuccess;
    }
    if (err != kWinErrorSuccess)
        return err;
    std::shared_ptr<const Snapshot> known;
    std::shared_ptr<const std::string> knownBytes;
    {
        trelPlainLock lock(g_parsedMutex);
        if (g_parsed.snap && g_parsed.path == path && g_parsed.info == before) {
            if (g_parsed.settled) {
                out = g_parsed.snap;
                return kWinErrorSuccess;
            }
            known = g_parsed.snap;
            knownBytes = g_parsed.bytes;
        }
    }
    const int64_t readAt = NowNs();
    auto bytes = std::make_shared<std::string>();
    err = trelFileSystem::ReadFile(path, *bytes);
    if (err == kWinErrorFileNotFound || err == kWinErrorPathNotFound) {
        out = kEmpty;
        return kWinErrorSuccess;
    }
    if (err != kWinErrorSuccess)
        return err;
    std::shared_ptr<const Snapshot> snap =
        known && knownBytes && *knownBytes == *bytes ? known : MakeSnapshot(Parse(*bytes));
    // Kept only when the file did not change while it was read. Read after
    // its step had passed, no later change can carry the same stamps.
    trelFileVersion after;
    if (trel_GetFileVersion(path, after) == kWinErrorSuccess && before == after && after.size == bytes->size()) {
        const bool settled = readAt - std::max(after.modifiedTimeNs, after.changeTimeNs) > SettleNs(after);
        Remember(path, after, snap, std::move(bytes), settled);
    }
    out = std::move(snap);
    return kWinErrorSuccess;
}

// A copy of the file's document, for a change.
[[nodiscard]] trelWinError Load(Document& doc)
{
    std::shared_ptr<const Snapshot> shared;
    if (trelWinError err = LoadShared(shared))
        return err;
    doc = shared->doc;
    return kWinErrorSuccess;
}

// The full path of a key, or empty when the root is unknown or the path
// cannot be held in the file.
[[nodiscard]] trelWinError FullPath(HKEY root, trelStringView subkey, trelString& path)
{
    trelString rootName = trelRegistry::GetRootName(root);
    if (rootName.empty())
        return kWinErrorInvalidHandle;
    if (!FitsOnOneLine(subkey) || !IsValidUtf16(subkey))
        return kWinErrorInvalidParameter;
    trelString sub(subkey);
    StripTrailingBackslashes(sub);
    path = sub.empty() ? rootName : rootName + u"\\" + sub;
    return kWinErrorSuccess;
}

bool KeyExists(const Document& doc, trelStringView path)
{
    for (const Key& k : doc.keys) {
        if (!k.valid || k.path.size() < path.size())
            continue;
        trelStringView head = trelStringView(k.path).substr(0, path.size());
        if (trel_EqualsNoCase(head, path) && (k.path.size() == path.size() || k.path[path.size()] == u'\\'))
            return true;
    }
    return false;
}

Entry* FindValue(Key& key, trelStringView name)
{
    for (Entry& e : key.entries)
        if (e.isValue && trel_EqualsNoCase(e.value.name, name))
            return &e;
    return nullptr;
}

// Runs one change of the file under the lock: read, change, replace. The
// change returns 0 to have the file written, kNothingToWrite when nothing
// changed, or an error code, which is given back and nothing is written.
constexpr trelWinError kNothingToWrite = 0xFFFFFFFFu;

template <typename Change>
[[nodiscard]] trelWinError Modify(Change&& change)
{
    std::string native = trelRegistry::GetFilePath();
    trelString path = trelFileSystem::FromNative(native);
    size_t slash = native.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        trelString folder = trelFileSystem::FromNative(native.substr(0, slash));
        if (!trelFileSystem::IsDirectory(folder)) {
            trelWinError err = trelFileSystem::CreateDirectories(folder);
            if (err != kWinErrorSuccess)
                return err;
        }
    }
    trelFileLock lock;
    trelWinError err = lock.Lock(path + u".lock");
    if (err != kWinErrorSuccess)
        return err;
    Document doc;
    err = Load(doc);
    if (err != kWinErrorSuccess)
        return err;
    err = change(doc);
    if (err == kNothingToWrite)
        return kWinErrorSuccess;
    if (err != kWinErrorSuccess)
        return err;
    // Written back, a file that was not whole text would lose what could
    // not be read.
    if (!doc.writable)
        return kWinErrorInvalidData;
    auto bytes = std::make_shared<const std::string>(Serialize(doc));
    err = trelFileSystem::ReplaceFileAtomic(path, *bytes);
    if (err != kWinErrorSuccess)
        return err;
    // This process's readers see the change at once: the file as written
    // becomes the known version (unsettled, so that a change by another
    // writer right after it is still told apart by its bytes).
    trelFileVersion info;
    if (trel_GetFileVersion(path, info) == kWinErrorSuccess && info.size == bytes->size()) {
        // Parsed before the bytes are handed on: the order in which a call's
        // arguments are made is the compiler's.
        auto snapshot = MakeSnapshot(Parse(*bytes));
        Remember(path, info, std::move(snapshot), std::move(bytes), false);
    } else
        Forget();
    return kWinErrorSuccess;
}

Key& AddKey(Document& doc, const trelString& path)
{
    Key key;
    key.path = path;
    key.header = trel_Utf16ToUtf8(path);
    key.valid = true;
    doc.keys.push_back(std::move(key));
    return doc.keys.back();
}

} // namespace

std::string trelRegistry::GetFilePath()
{
    const char* env = std::getenv("TREL_REGISTRY_FILE");
    return env && *env ? std::string(env) : std::string("/etc/trelwise/registry.reg");
}

trelString trelRegistry::GetRootName(HKEY root)
{
    switch (root) {
    case trelRegRoot::ClassesRoot:
        return u"HKEY_CLASSES_ROOT";
    case trelRegRoot::CurrentUser:
        return u"HKEY_CURRENT_USER";
    case trelRegRoot::LocalMachine:
        return u"HKEY_LOCAL_MACHINE";
    case trelRegRoot::Users:
        return u"HKEY_USERS";
    case trelRegRoot::CurrentConfig:
        return u"HKEY_CURRENT_CONFIG";
    }
    return trelString();
}

trelWinError trelRegistry::OpenKey(HKEY root, trelStringView subkey)
{
    trelString path;
    trelWinError err = FullPath(root, subkey, path);
    if (err != kWinErrorSuccess)
        return err;
    if (path == GetRootName(root))
        return kWinErrorSuccess;
    std::shared_ptr<const Snapshot> snap;
    err = LoadShared(snap);
    if (err != kWinErrorSuccess)
        return err;
    return snap->present.count(path) ? kWinErrorSuccess : kWinErrorFileNotFound;
}

trelWinError trelRegistry::CreateKey(HKEY root, trelStringView subkey)
{
    trelString path;
    trelWinError err = FullPath(root, subkey, path);
    if (err != kWinErrorSuccess)
        return err;
    if (path == GetRootName(root) || OpenKey(root, subkey) == kWinErrorSuccess)
        return kWinErrorSuccess;
    return Modify([&](Document& doc) -> trelWinError {
        if (KeyExists(doc, path))
            return kNothingToWrite;
        AddKey(doc, path);
        return kWinErrorSuccess;
    });
}

trelWinError trelRegistry::QueryValue(HKEY root, trelStringView subkey, trelStringView name, uint32_t* type,
                                      std::string* data)
{
    trelString path;
    trelWinError err = FullPath(root, subkey, path);
    if (err != kWinErrorSuccess)
        return err;
    std::shared_ptr<const Snapshot> snap;
    err = LoadShared(snap);
    if (err != kWinErrorSuccess)
        return err;
    auto key = snap->keys.find(trelStringView(path));
    if (key == snap->keys.end())
        return kWinErrorFileNotFound;
    const auto& values = snap->values[key->second];
    auto at = values.find(name);
    if (at == values.end())
        return kWinErrorFileNotFound;
    const Entry* entry = &snap->doc.keys[key->second].entries[at->second];
    if (type)
        *type = entry->value.type;
    if (data)
        *data = entry->value.data;
    return kWinErrorSuccess;
}

trelWinError trelRegistry::SetValue(HKEY root, trelStringView subkey, trelStringView name, uint32_t type,
                                    std::string_view data)
{
    trelString path;
    trelWinError err = FullPath(root, subkey, path);
    if (err != kWinErrorSuccess)
        return err;
    if (!FitsOnOneLine(name) || !IsValidUtf16(name))
        return kWinErrorInvalidParameter;
    return Modify([&](Document& doc) -> trelWinError {
        Key* key = FindExactKey(doc, path);
        if (!key)
            key = &AddKey(doc, path);
        if (Entry* entry = FindValue(*key, name)) {
            entry->value.type = type;
            entry->value.data = std::string(data);
        } else {
            Entry e;
            e.isValue = true;
            e.value.name = trelString(name);
            e.value.type = type;
            e.value.data = std::string(data);
            key->entries.push_back(std::move(e));
        }
        return kWinErrorSuccess;
    });
}

trelWinError trelRegistry::DeleteValue(HKEY root, trelStringView subkey, trelStringView name)
{
    trelString path;
    trelWinError err = FullPath(root, subkey, path);
    if (err != kWinErrorSuccess)
        return err;
    // Nothing to delete: no need to take the lock or write.
    uint32_t type;
    err = QueryValue(root, subkey, name, &type, nullptr);
    if (err != kWinErrorSuccess)
        return err;
    trelWinError found = kWinErrorSuccess;
    err = Modify([&](Document& doc) -> trelWinError {
        Key* key = FindExactKey(doc, path);
        Entry* entry = key ? FindValue(*key, name) : nullptr;
        if (!entry) {
            found = kWinErrorFileNotFound;
            return kNothingToWrite;
        }
        key->entries.erase(key->entries.begin() + (entry - key->entries.data()));
        return kWinErrorSuccess;
    });
    return err != kWinErrorSuccess ? err : found;
}

trelWinError trelRegistry::EnumValues(HKEY root, trelStringView subkey, std::vector<trelRegValue>& values)
{
    values.clear();
    trelString path;
    trelWinError err = FullPath(root, subkey, path);
    if (err != kWinErrorSuccess)
        return err;
    std::shared_ptr<const Snapshot> snap;
    err = LoadShared(snap);
    if (err != kWinErrorSuccess)
        return err;
    if (!snap->present.count(path) && path != GetRootName(root))
        return kWinErrorFileNotFound;
    auto key = snap->keys.find(trelStringView(path));
    if (key != snap->keys.end())
        for (const Entry& e : snap->doc.keys[key->second].entries)
            if (e.isValue)
                values.push_back(e.value);
    return kWinErrorSuccess;
}

trelWinError trelRegistry::EnumKeys(HKEY root, trelStringView subkey, std::vector<trelString>& names)
{
    names.clear();
    trelString path;
    trelWinError err = FullPath(root, subkey, path);
    if (err != kWinErrorSuccess)
        return err;
    std::shared_ptr<const Snapshot> snap;
    err = LoadShared(snap);
    if (err != kWinErrorSuccess)
        return err;
    if (!snap->present.count(path) && path != GetRootName(root))
        return kWinErrorFileNotFound;
    auto below = snap->children.find(trelStringView(path));
    if (below != snap->children.end())
        names = below->second;
    return kWinErrorSuccess;
}

trelWinError trelRegistry::DeleteKey(HKEY root, trelStringView subkey)
{
    trelString path;
    trelWinError err = FullPath(root, subkey, path);
    if (err != kWinErrorSuccess)
        return err;
    if (path == GetRootName(root))
        return kWinErrorAccessDenied;
    std::vector<trelString> below;
    err = EnumKeys(root, subkey, below);
    if (err != kWinErrorSuccess)
        return err;
    if (!below.empty())
        return kWinErrorAccessDenied;
    return Modify([&](Document& doc) -> trelWinError {
        if (!KeyExists(doc, path))
            return kWinErrorFileNotFound;
        const trelString prefix = path + u"\\";
        for (const Key& k : doc.keys)
            if (k.valid && k.path.size() > prefix.size() &&
                trel_EqualsNoCase(trelStringView(k.path).substr(0, prefix.size()), prefix))
                return kWinErrorAccessDenied;
        trelString stored = path; // the key's path as the file spells it
        for (size_t i = 0; i < doc.keys.size();) {
            if (doc.keys[i].valid && trel_EqualsNoCase(doc.keys[i].path, path)) {
                stored = doc.keys[i].path;
                doc.keys.erase(doc.keys.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        // The key's parent stays, even when only this key named it.
        const size_t sep = stored.rfind(u'\\');
        if (sep != trelString::npos && stored.substr(0, sep) != trelRegistry::GetRootName(root) &&
            !KeyExists(doc, trelStringView(stored).substr(0, sep)))
            AddKey(doc, stored.substr(0, sep));
        return kWinErrorSuccess;
    });
}

trelWinError trelRegistry::GetUnreadLines(std::vector<trelRegUnreadLine>& lines)
{
    lines.clear();
    std::shared_ptr<const Snapshot> snap;
    if (trelWinError err = LoadShared(snap))
        return err;
    lines = snap->doc.unread;
    return kWinErrorSuccess;
}
