/*
 * Reads and rewrites property-set streams. trelPropertySetStream::Parse checks the header and
 * passes each section offset to trelPropertySection::Parse, which bounds every count and offset,
 * ends each value at the next higher value start, and keeps the dictionary both as raw bytes in
 * entry 0 and as an (id, name) list. Set, Remove and SetName mark a section changed, and Serialize
 * then rebuilds its table; an unchanged section returns its saved bytes. Text and names use the
 * code page from property 1.
 */
#include "platform/trelPropertySet.h"

#include "platform/trelCaseFold.h"
#include "platform/trelCodePage.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <cstring>

const trelFmtId kFmtIdSummaryInformation = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                            0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
const trelFmtId kFmtIdDocSummaryInformation = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                               0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};
const trelFmtId kFmtIdUserDefinedProperties = {0x05, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                               0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

namespace {

constexpr uint32_t kCodePageUnicode = 1200;

uint16_t Le16(std::string_view b, size_t at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

uint32_t Le32(std::string_view b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

void Put16(std::string& b, uint16_t v)
{
    b += char(v);
    b += char(v >> 8);
}

void Put32(std::string& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += char(v >> (8 * i));
}

void Pad4(std::string& b)
{
    while (b.size() % 4)
        b += '\0';
}

// Text up to the first NUL.
trelString CutAtNul(trelString text)
{
    size_t nul = text.find(u'\0');
    if (nul != trelString::npos)
        text.resize(nul);
    return text;
}

} // namespace

// ---- section ---------------------------------------------------------------

trelPropertySection::Entry* trelPropertySection::FindEntry(uint32_t id)
{
    for (Entry& e : m_entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

const trelPropertySection::Entry* trelPropertySection::FindEntry(uint32_t id) const
{
    for (const Entry& e : m_entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

const trelPropertyValue* trelPropertySection::Find(uint32_t id) const
{
    // Id 0 is the dictionary, whose entry holds raw bytes rather than a typed value, so it is
    // never returned as one.
    if (id == 0)
        return nullptr;
    const Entry* e = FindEntry(id);
    return e ? &e->value : nullptr;
}

bool trelPropertySection::FindName(trelStringView name, uint32_t& id) const
{
    // Both sides are case-folded, each dictionary name on every call; the first match in
    // dictionary order wins.
    trelString key = trel_FoldCase(name);
    for (const auto& [entryId, entryName] : m_dictionary)
        if (trel_FoldCase(entryName) == key) {
            id = entryId;
            return true;
        }
    return false;
}

void trelPropertySection::Set(uint32_t id, trelPropertyValue value)
{
    m_changed = true;
    if (Entry* e = FindEntry(id)) {
        e->value = std::move(value);
        return;
    }
    m_entries.push_back(Entry{id, std::move(value)});
}

bool trelPropertySection::Remove(uint32_t id)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.id == id; });
    // Id 0 is refused, so the dictionary itself cannot be removed as a property.
    if (id == 0 || it == m_entries.end())
        return false;
    m_entries.erase(it);
    auto d = std::find_if(m_dictionary.begin(), m_dictionary.end(), [&](const auto& p) { return p.first == id; });
    // When the id had a name, entry 0's bytes are rebuilt in the current code page so the written
    // dictionary matches the list.
    if (d != m_dictionary.end()) {
        m_dictionary.erase(d);
        FindEntry(0)->value.data = SerializeDictionary(CodePage());
    }
    m_changed = true;
    return true;
}

void trelPropertySection::SetName(uint32_t id, trelStringView name)
{
    m_changed = true;
    bool found = false;
    // Every pair with the id is renamed, not just the first, so a duplicated id cannot keep an old
    // name.
    for (auto& [entryId, entryName] : m_dictionary)
        if (entryId == id) {
            entryName = trelString(name);
            found = true;
        }
    if (!found)
        m_dictionary.emplace_back(id, trelString(name));
    m_hasDictionary = true;
    Entry* dict = FindEntry(0);
    // A missing dictionary entry is put first in the table, then filled with the serialized names.
    if (!dict) {
        m_entries.insert(m_entries.begin(), Entry{0, {}});
        dict = &m_entries.front();
    }
    dict->value.data = SerializeDictionary(CodePage());
}

uint32_t trelPropertySection::NewId() const
{
    // Starts at 2 because ids 0 and 1 are the dictionary and the code page; an id with only a name
    // also counts as used. With values 2 and 3 and a name for 4, the result is 5.
    uint32_t id = 2;
    for (;;) {
        bool used = FindEntry(id) != nullptr ||
                    std::any_of(m_dictionary.begin(), m_dictionary.end(), [&](const auto& p) { return p.first == id; });
        if (!used)
            return id;
        ++id;
    }
}

std::vector<std::pair<uint32_t, trelString>> trelPropertySection::Names() const
{
    std::vector<std::pair<uint32_t, trelString>> names;
    for (const Entry& e : m_entries) {
        if (e.id < 2)
            continue;
        for (const auto& [id, name] : m_dictionary)
            if (id == e.id) {
                names.emplace_back(id, name);
                break;
            }
    }
    return names;
}

uint32_t trelPropertySection::CodePage() const
{
    const trelPropertyValue* v = Find(1);
    int64_t n = 0;
    // Only types 2, 3, 18 and 19 count as a code page. A type-2 value is read back as unsigned 16
    // bits, so a stored -535 gives 65001.
    if (!v || (v->type != kVtI2 && v->type != kVtUI2 && v->type != kVtI4 && v->type != kVtUI4) || !ToInteger(*v, n))
        return 0;
    if (v->type == kVtI2)
        n = uint16_t(n);
    return static_cast<uint32_t>(n);
}

bool trelPropertySection::ToInteger(const trelPropertyValue& value, int64_t& out)
{
    const std::string& d = value.data;
    switch (value.type) {
    case kVtI2:
        if (d.size() < 2)
            return false;
        out = int16_t(Le16(d, 0));
        return true;
    case kVtUI2:
        if (d.size() < 2)
            return false;
        out = Le16(d, 0);
        return true;
    // Read as signed, so a true value stored as FFFF gives -1.
    case kVtBool:
        if (d.size() < 2)
            return false;
        out = int16_t(Le16(d, 0));
        return true;
    case kVtI4:
        if (d.size() < 4)
            return false;
        out = int32_t(Le32(d, 0));
        return true;
    case kVtUI4:
        if (d.size() < 4)
            return false;
        out = Le32(d, 0);
        return true;
    case kVtR4: {
        if (d.size() < 4)
            return false;
        float f;
        uint32_t bits = Le32(d, 0);
        std::memcpy(&f, &bits, 4);
        // Also false for NaN, since every comparison with it fails; the bounds keep the truncated
        // result in 32-bit range, e.g. 3.9 gives 3 and -2.5 gives -2.
        if (!(f > -2147483649.0f && f < 2147483648.0f))
            return false;
        out = static_cast<int64_t>(f);
        return true;
    }
    case kVtR8: {
        if (d.size() < 8)
            return false;
        double f;
        uint64_t bits = uint64_t(Le32(d, 0)) | uint64_t(Le32(d, 4)) << 32;
        std::memcpy(&f, &bits, 8);
        if (!(f > -2147483649.0 && f < 2147483648.0))
            return false;
        out = static_cast<int64_t>(f);
        return true;
    }
    default:
        return false;
    }
}

bool trelPropertySection::ToText(const trelPropertyValue& value, uint32_t codePage, trelString& out)
{
    const std::string& d = value.data;
    if (d.size() < 4)
        return false;
    // The first u32 is a length, in characters for type 31 and in bytes for type 30, checked
    // against the bytes after it: 12 data bytes allow at most 4 characters.
    uint32_t count = Le32(d, 0);
    if (value.type == kVtLpwstr) {
        if (count > (d.size() - 4) / 2)
            return false;
        out = CutAtNul(trel_FromUtf16LeBytes(std::string_view(d).substr(4, size_t(count) * 2)));
        return true;
    }
    if (value.type != kVtLpstr || count > d.size() - 4)
        return false;
    std::string_view bytes = std::string_view(d).substr(4, count);
    // Under code page 1200 the type-30 bytes are UTF-16LE; other code pages go through the
    // converter after a cut at the first NUL.
    if (codePage == kCodePageUnicode) {
        out = CutAtNul(trel_FromUtf16LeBytes(bytes));
        return true;
    }
    size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    return trel_CodePageToUtf16(codePage, bytes, out);
}

bool trelPropertySection::MakeLpstr(trelStringView text, uint32_t codePage, trelPropertyValue& out)
{
    std::string bytes;
    // The length counts the terminator: "ab" gives length 3 and 8 data bytes in an 8-bit code
    // page, or length 6 and 12 data bytes under 1200.
    if (codePage == kCodePageUnicode) {
        bytes = trel_ToUtf16LeBytes(text);
        bytes.append(2, '\0');
    } else {
        if (!trel_Utf16ToCodePage(codePage, text, bytes))
            return false;
        bytes += '\0';
    }
    out.type = kVtLpstr;
    out.data.clear();
    Put32(out.data, static_cast<uint32_t>(bytes.size()));
    out.data += bytes;
    Pad4(out.data);
    return true;
}

trelPropertyValue trelPropertySection::MakeLpwstr(trelStringView text)
{
    trelPropertyValue v;
    v.type = kVtLpwstr;
    // Length in UTF-16 units plus the terminator: "ab" gives 3, then 4 text bytes and 2 zero
    // bytes, padded to 12 in all.
    Put32(v.data, static_cast<uint32_t>(text.size() + 1));
    v.data += trel_ToUtf16LeBytes(text);
    v.data.append(2, '\0');
    Pad4(v.data);
    return v;
}

trelPropertyValue trelPropertySection::MakeI2(int16_t value)
{
    trelPropertyValue v;
    v.type = kVtI2;
    Put16(v.data, uint16_t(value));
    Put16(v.data, 0);
    return v;
}

bool trelPropertySection::ParseDictionary(std::string_view data, uint32_t codePage)
{
    m_dictionary.clear();
    if (data.size() < 4)
        return false;
    uint32_t count = Le32(data, 0);
    // Bounds count before the loop: 20 bytes after the count allow at most 2 entries.
    if (count > (data.size() - 4) / 8) // each entry takes at least 8 bytes
        return false;
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (data.size() - at < 8)
            return false;
        uint32_t id = Le32(data, at);
        uint32_t length = Le32(data, at + 4);
        at += 8;
        trelString name;
        if (codePage == kCodePageUnicode) {
            if (length > (data.size() - at) / 2)
                return false;
            name = CutAtNul(trel_FromUtf16LeBytes(data.substr(at, size_t(length) * 2)));
            at += size_t(length) * 2;
            // Rounds up to a multiple of 4 (an entry ending at 18 moves to 20) and clamps to the
            // end so the next entry's subtractions cannot wrap.
            at = (at + 3) & ~size_t(3);
            if (at > data.size())
                at = data.size();
        } else {
            if (length > data.size() - at)
                return false;
            std::string_view bytes = data.substr(at, length);
            size_t nul = bytes.find('\0');
            if (nul != std::string_view::npos)
                bytes = bytes.substr(0, nul);
            // An absent code page (0) is read as 1252; when the converter fails, the ANSI
            // conversion is used instead.
            if (!trel_CodePageToUtf16(codePage ? codePage : 1252, bytes, name))
                name = trel_AnsiToUtf16(bytes);
            at += length;
        }
        m_dictionary.emplace_back(id, std::move(name));
    }
    return true;
}

std::string trelPropertySection::SerializeDictionary(uint32_t codePage) const
{
    std::string d;
    Put32(d, static_cast<uint32_t>(m_dictionary.size()));
    for (const auto& [id, name] : m_dictionary) {
        Put32(d, id);
        // Mirrors ParseDictionary: under 1200 each entry is padded to 4, while 8-bit entries are
        // packed and only the whole dictionary is padded at the end.
        if (codePage == kCodePageUnicode) {
            Put32(d, static_cast<uint32_t>(name.size() + 1));
            d += trel_ToUtf16LeBytes(name);
            d.append(2, '\0');
            Pad4(d);
        } else {
            std::string bytes;
            if (!trel_Utf16ToCodePage(codePage ? codePage : 1252, name, bytes))
                bytes = trel_Utf16ToAnsi(name);
            bytes += '\0';
            Put32(d, static_cast<uint32_t>(bytes.size()));
            d += bytes;
        }
    }
    Pad4(d);
    return d;
}

bool trelPropertySection::Parse(std::string_view stream, size_t offset)
{
    *this = trelPropertySection();
    // The object was reset above, so a failed parse leaves it empty; the 8-byte size and count
    // header must fit the stream after the offset.
    if (offset > stream.size() || stream.size() - offset < 8)
        return false;
    uint32_t size = Le32(stream, offset);
    uint32_t count = Le32(stream, offset + 4);
    if (size < 8 || size > stream.size() - offset)
        return false;
    std::string_view section = stream.substr(offset, size);
    // The pair table needs 8 bytes per property after the header, so count is bounded before
    // reserve allocates.
    if (count > (section.size() - 8) / 8)
        return false;
    std::vector<std::pair<uint32_t, uint32_t>> pairs; // id, offset
    pairs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = Le32(section, 8 + 8 * size_t(i));
        uint32_t at = Le32(section, 12 + 8 * size_t(i));
        // An offset must point past the pair table and leave at least 4 bytes for the type and
        // padding.
        if (at < 8 + 8 * size_t(count) || at > section.size() - 4)
            return false;
        pairs.emplace_back(id, at);
    }
    // Each value runs to the next value's start (or the section end).
    std::vector<uint32_t> starts;
    for (const auto& p : pairs)
        starts.push_back(p.second);
    std::sort(starts.begin(), starts.end());
    std::string_view dictionary;
    for (const auto& [id, at] : pairs) {
        // upper_bound finds the next strictly greater start, so values sharing an offset get the
        // same end: starts 24, 40, 40, 56 in a 64-byte section end at 40, 56, 56 and 64.
        auto next = std::upper_bound(starts.begin(), starts.end(), at);
        uint32_t end = next == starts.end() ? uint32_t(section.size()) : *next;
        Entry e;
        e.id = id;
        // The dictionary has no type field, so its bytes from the offset are kept whole.
        if (id == 0) {
            e.value.data = std::string(section.substr(at, end - at));
            m_hasDictionary = true;
            dictionary = section.substr(at, end - at); // the bytes that are kept
        } else {
            e.value.type = Le16(section, at);
            e.value.data = std::string(section.substr(at + 4, end - at - 4));
            // Held padded to 4 bytes, as it is written back, so that a value
            // reads the same before and after a rewrite.
            e.value.data.resize((e.value.data.size() + 3) & ~size_t(3), '\0');
        }
        m_entries.push_back(std::move(e));
    }
    // Decoded only after every entry is read, so the code page from property 1 applies wherever it
    // lies in the table.
    if (m_hasDictionary && !ParseDictionary(dictionary, CodePage()))
        return false;
    // A new section starts as changed so Serialize builds it; a parsed one is written back from
    // these bytes until edited.
    m_original = std::string(section);
    m_changed = false;
    return true;
}

std::string trelPropertySection::Serialize() const
{
    if (!m_changed)
        return m_original;
    std::string values;
    std::string head;
    // Offsets count from the section start: with two entries the table takes 8 + 16 = 24 bytes,
    // and the first value starts at 24.
    size_t tableSize = 8 + 8 * m_entries.size();
    std::vector<uint32_t> offsets;
    for (const Entry& e : m_entries) {
        offsets.push_back(static_cast<uint32_t>(tableSize + values.size()));
        // Entry 0 gets no type header because its data already holds the dictionary's raw bytes.
        if (e.id != 0) {
            Put16(values, e.value.type);
            Put16(values, 0);
        }
        values += e.value.data;
        Pad4(values);
    }
    Put32(head, static_cast<uint32_t>(tableSize + values.size()));
    Put32(head, static_cast<uint32_t>(m_entries.size()));
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Put32(head, m_entries[i].id);
        Put32(head, offsets[i]);
    }
    return head + values;
}

// ---- stream ----------------------------------------------------------------

bool trelPropertySetStream::Parse(std::string_view bytes)
{
    *this = trelPropertySetStream();
    // The header is 28 bytes (2 + 2 + 4 + 16 + 4) and must begin with byte order FFFE.
    if (bytes.size() < 28 || Le16(bytes, 0) != 0xFFFE)
        return false;
    version = Le16(bytes, 2);
    systemId = Le32(bytes, 4);
    std::memcpy(classId.data(), bytes.data() + 8, 16);
    uint32_t count = Le32(bytes, 24);
    // Each section record takes 20 bytes (16-byte format id, u32 offset), so the count is bounded
    // before the loop.
    if (count > (bytes.size() - 28) / 20)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = 28 + 20 * size_t(i);
        trelPropertySection section;
        // The offset counts from the stream start. The format id is copied only after Parse,
        // because Parse resets the section and would clear it.
        if (!section.Parse(bytes, Le32(bytes, at + 16)))
            return false;
        std::memcpy(section.fmtId.data(), bytes.data() + at, 16);
        sections.push_back(std::move(section));
    }
    return true;
}

std::string trelPropertySetStream::Serialize() const
{
    std::string out;
    Put16(out, 0xFFFE);
    Put16(out, version);
    Put32(out, systemId);
    out.append(reinterpret_cast<const char*>(classId.data()), 16);
    Put32(out, static_cast<uint32_t>(sections.size()));
    std::vector<std::string> bodies;
    // The first body follows the header and records: a single section starts at 28 + 20 = 48, and
    // each later one after the previous body.
    size_t at = 28 + 20 * sections.size();
    for (const trelPropertySection& s : sections) {
        out.append(reinterpret_cast<const char*>(s.fmtId.data()), 16);
        Put32(out, static_cast<uint32_t>(at));
        bodies.push_back(s.Serialize());
        at += bodies.back().size();
    }
    for (const std::string& body : bodies)
        out += body;
    return out;
}

trelPropertySection* trelPropertySetStream::FindSection(const trelFmtId& fmtId)
{
    for (trelPropertySection& s : sections)
        if (s.fmtId == fmtId)
            return &s;
    return nullptr;
}
