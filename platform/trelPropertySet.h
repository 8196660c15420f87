#pragma once
// The property-set stream of a compound file ("\005SummaryInformation",
// "\005DocumentSummaryInformation"): a header, then one or two sections,
// each a list of (property id, offset) pairs and the typed values.
//
// Stream: u16 byte order FFFE, u16 version, u32 system id, 16-byte class
// id, u32 section count, then per section its 16-byte format id and u32
// offset. Section: u32 size, u32 count, count pairs (u32 id, u32 offset from
// the section start), the values. A value: u16 type, u16 padding, data,
// padded to 4 bytes. Property 0 is the dictionary (u32 count, then per entry
// u32 id, u32 length and the name: 8-bit with a terminator, length in bytes,
// or under code page 1200 UTF-16 with length in characters and each entry
// padded to 4); property 1 the code page.
//
// Everything read is checked against the bytes that hold it before any
// allocation: a count, size or offset that does not fit makes the stream
// unreadable. A section that is not changed is written back byte for byte;
// in a changed section every property that is not changed keeps its bytes.
//
// Thread-safety: one thread at a time per object.
#include "platform/trelString.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using trelFmtId = std::array<uint8_t, 16>;

// Format ids.
extern const trelFmtId kFmtIdSummaryInformation;    // F29F85E0-4FF9-1068-AB91-08002B27B3D9
extern const trelFmtId kFmtIdDocSummaryInformation; // D5CDD502-2E9C-101B-9397-08002B2CF9AE
extern const trelFmtId kFmtIdUserDefinedProperties; // D5CDD505-2E9C-101B-9397-08002B2CF9AE

// Value types the server uses.
enum : uint16_t {
    kVtI2 = 2,
    kVtI4 = 3,
    kVtR4 = 4,
    kVtR8 = 5,
    kVtBool = 11,
    kVtUI2 = 18,
    kVtUI4 = 19,
    kVtLpstr = 30,
    kVtLpwstr = 31,
    kVtFiletime = 64,
    kVtCf = 71,
};

struct trelPropertyValue {
    uint16_t type = 0;
    // The value's bytes after the type and padding fields, padded to 4 (as
    // stored; only what the type says is data).
    std::string data;
};

class trelPropertySection {
public:
    trelFmtId fmtId{};

    // The value of a property id, or null.
    const trelPropertyValue* Find(uint32_t id) const;
    // The id of a named property (names compared without regard to case),
    // or false.
    bool FindName(trelStringView name, uint32_t& id) const;
    // Sets a value (added at the end when new); marks the section changed.
    void Set(uint32_t id, trelPropertyValue value);
    // Removes the property and its name; false when it was not there.
    bool Remove(uint32_t id);
    // Gives the id a name in the dictionary (made when missing).
    void SetName(uint32_t id, trelStringView name);
    // The lowest unused id from 2 upward.
    uint32_t NewId() const;
    // The named properties, in the section's order: (id, name).
    std::vector<std::pair<uint32_t, trelString>> Names() const;
    bool HasDictionary() const { return m_hasDictionary; }

    // The code page (property 1); 0 when absent or of another type.
    uint32_t CodePage() const;

    // Integer of types 2, 3, 4, 5, 11, 18, 19 (floats truncated); false for
    // other types or short data.
    static bool ToInteger(const trelPropertyValue& value, int64_t& out);
    // Text of types 30 (in the code page; 1200: UTF-16) and 31; false for
    // other types, short data or a code page the converter lacks.
    static bool ToText(const trelPropertyValue& value, uint32_t codePage, trelString& out);
    // A type 30 value in the code page (1200: UTF-16 text); false when the
    // code page is unknown or cannot hold the text.
    static bool MakeLpstr(trelStringView text, uint32_t codePage, trelPropertyValue& out);
    static trelPropertyValue MakeLpwstr(trelStringView text);
    static trelPropertyValue MakeI2(int16_t value);

    // Reads a section from the stream bytes at offset; false when it does
    // not fit.
    bool Parse(std::string_view stream, size_t offset);
    // The section's bytes (the original ones when unchanged).
    std::string Serialize() const;
    bool IsChanged() const { return m_changed; }

private:
    struct Entry {
        uint32_t id = 0;
        trelPropertyValue value; // for the dictionary (id 0): its raw bytes, type 0
    };
    Entry* FindEntry(uint32_t id);
    const Entry* FindEntry(uint32_t id) const;
    bool ParseDictionary(std::string_view data, uint32_t codePage);
    std::string SerializeDictionary(uint32_t codePage) const;

    std::vector<Entry> m_entries; // stored order, the dictionary among them
    bool m_hasDictionary = false;
    std::vector<std::pair<uint32_t, trelString>> m_dictionary;
    std::string m_original;
    bool m_changed = true;
};

class trelPropertySetStream {
public:
    uint16_t version = 0;
    uint32_t systemId = 0x0002000A;
    std::array<uint8_t, 16> classId{};
    std::vector<trelPropertySection> sections;

    // False when the bytes are not a readable property-set stream.
    bool Parse(std::string_view bytes);
    std::string Serialize() const;

    trelPropertySection* FindSection(const trelFmtId& fmtId);
};
