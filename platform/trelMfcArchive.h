#pragma once
// The class-library archive: the byte forms in which tables and several wire
// replies travel, written and read without the class library itself.
//
// All numbers are little-endian. The forms:
// - 8-, 16-, 32- and 64-bit values as they stand;
// - a text: FF FE FF, its length in UTF-16 units (1 byte below 255; else FF
//   and 2 bytes below FFFE; else FF FF FF and 4 bytes), the UTF-16LE units;
//   loading also accepts the 8-bit form (length first, Windows-1252 bytes);
// - a count: 2 bytes below FFFF, else FF FF and 4 bytes;
// - a text array: count, texts; a text map: count, then key and value of
//   each entry (written sorted by key, so that the bytes never vary);
// - a persistent object: the null tag 0000; a class not yet seen in this
//   archive: FFFF, its 2-byte schema, the 2-byte length of its name and the
//   8-bit name; a class seen before: 8000 + its index; an object written
//   before: its index; then the object's own body. Indexes count from 1
//   across the whole archive, one for each new class and one for each new
//   object, in order of appearance (indexes from 7FFF on take the long form:
//   7FFF and a 4-byte value).
// Objects are created on load only for classes found in the registry of
// known class names, and only when they are of the class the caller expects.
#include "platform/trelByteStream.h"
#include "platform/trelString.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Thrown (by value) when an archive cannot be read or written.
class trelArchiveException : public std::exception {
public:
    enum Cause {
        kEndOfFile,   // the data ended inside a value
        kBadIndex,    // an object or class index that names nothing usable
        kBadClass,    // an unknown class, or one the caller did not expect
        kBadSchema,   // a known class with another schema number
        kWriteFailed, // the sink refused the bytes
        kBadData      // a value that cannot be right (refused by a reader)
    };
    explicit trelArchiveException(Cause cause) : m_cause(cause) {}
    Cause GetCause() const { return m_cause; }
    const char* what() const noexcept override;

private:
    Cause m_cause;
};

class trelMfcObject;

// A serialisable class: its stored name and schema, and how to make an empty
// object of it.
struct trelMfcClass {
    const char* name; // 8-bit name as stored, below 64 characters
    uint16_t schema;
    trelMfcObject* (*create)(); // null: cannot be created by name
    const trelMfcClass* base;   // null at the root

    bool IsDerivedFrom(const trelMfcClass& other) const;
};

class trelMfcArchive;

// Base of the objects that travel in the persistent-object form.
class trelMfcObject {
public:
    virtual ~trelMfcObject() = default;
    virtual const trelMfcClass& GetMfcClass() const = 0;
    virtual void Serialize(trelMfcArchive& ar) = 0;
};

// The process-wide registry of classes that loading may create.
class trelMfcClassRegistry {
public:
    static void Register(const trelMfcClass& cls);
    // The class of that exact name, or null.
    static const trelMfcClass* Find(std::string_view name);
};

// Registers a class from a static object in the class's source.
struct trelMfcClassRegistration {
    explicit trelMfcClassRegistration(const trelMfcClass& cls) { trelMfcClassRegistry::Register(cls); }
};

// The library's text-array class ("CStringArray", schema 0), always known.
class trelMfcStringArray : public trelMfcObject {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }
    void Serialize(trelMfcArchive& ar) override;

    trelStringArray m_values;
};

class trelMfcArchive {
public:
    // A storing archive over a sink, a loading one over a source.
    explicit trelMfcArchive(trelByteSink& sink);
    explicit trelMfcArchive(trelByteSource& source);
    trelMfcArchive(const trelMfcArchive&) = delete;
    trelMfcArchive& operator=(const trelMfcArchive&) = delete;

    bool IsStoring() const { return m_sink != nullptr; }
    bool IsLoading() const { return m_source != nullptr; }

    // Raw bytes. Read takes exactly size bytes or throws kEndOfFile.
    void Write(const void* data, size_t size);
    void Read(void* data, size_t size);
    // Bytes a loading archive can still read (trelByteSource::kUnknownSize
    // when its source cannot tell).
    uint64_t BytesLeft() const;
    // How many elements of at least minBytesEach bytes on the wire and
    // bytesInMemory bytes in memory (sizeof the element) may be reserved for
    // a count read from the archive: never more elements than the bytes left
    // could hold, never more memory than the bytes left, and a modest number
    // when the source cannot tell.
    size_t ReservationFor(uint64_t count, size_t minBytesEach, size_t bytesInMemory = 1) const;

    void WriteUInt8(uint8_t v) { Write(&v, 1); }
    void WriteUInt16(uint16_t v);
    void WriteUInt32(uint32_t v);
    void WriteInt32(int32_t v) { WriteUInt32(static_cast<uint32_t>(v)); }
    void WriteUInt64(uint64_t v);
    uint8_t ReadUInt8();
    uint16_t ReadUInt16();
    uint32_t ReadUInt32();
    int32_t ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }
    uint64_t ReadUInt64();

    void WriteString(trelStringView text);
    trelString ReadString();
    void ReadString(trelString& text) { text = ReadString(); }

    void WriteCount(uint64_t count);
    uint64_t ReadCount();

    // Count, then the texts (the text-array body).
    void WriteStringArray(const trelStringArray& values);
    // Replaces the array's content.
    void ReadStringArray(trelStringArray& values);

    // Count, then key and value of each entry, sorted ordinally by key.
    template <typename Map>
    void WriteStringMap(const Map& map);
    // Adds the entries to the map (a later equal key replaces an earlier).
    template <typename Map>
    void ReadStringMap(Map& map);

    // Persistent objects. WriteObject writes the null tag for null, the
    // object's index when it was written before, else its class tag and body.
    void WriteObject(const trelMfcObject* object);
    // Reads a new object of the expected class (or a class derived from it),
    // or null for the null tag. A back-reference throws kBadIndex: the
    // caller takes ownership of what it reads.
    std::unique_ptr<trelMfcObject> ReadObject(const trelMfcClass* expected);
    template <typename T>
    std::unique_ptr<T> ReadObjectOf()
    {
        std::unique_ptr<trelMfcObject> object = ReadObject(&T::s_class);
        return std::unique_ptr<T>(static_cast<T*>(object.release()));
    }
    // As ReadObject, but also accepts a back-reference to an object read
    // earlier from this archive; that object is returned in reference and is
    // owned by whoever took it when it was read.
    std::unique_ptr<trelMfcObject> ReadObjectOrReference(const trelMfcClass* expected, trelMfcObject*& reference);

    // Objects that are not trelMfcObject (plain rows held by a table) use the
    // two halves. WriteObjectStart writes the tag of an object identified by
    // its address; true when its body must follow (false: a back-reference
    // was written).
    bool WriteObjectStart(const void* identity, const trelMfcClass& cls);
    struct LoadedTag {
        enum Kind { kNull, kNew, kReference } kind = kNull;
        const trelMfcClass* cls = nullptr;  // kNew: the class whose body follows
        trelMfcObject* reference = nullptr; // kReference: the object named
        uint32_t index = 0;                 // kNew: the index given to the object
    };
    // Reads the tag of an object whose class must be expected (or derived
    // from it). For kNew the caller reads the body; a trelMfcObject may be
    // recorded with BindLoadedObject so that later references find it. An
    // object never bound cannot be referenced: a reference to it throws.
    LoadedTag ReadObjectStart(const trelMfcClass* expected);
    void BindLoadedObject(uint32_t index, trelMfcObject* object);

    // Objects read inside objects nest on the stack; a stream that nests
    // them deeper than this is refused (kBadData) instead of overflowing it.
    static constexpr int kDefaultMaxObjectDepth = 2000;
    void SetMaxObjectDepth(int depth) { m_nMaxDepth = depth; }

private:
    void WriteClass(const trelMfcClass& cls);
    void WriteIndexTag(uint32_t index, bool isClass);
    uint64_t ReadStringLength(bool& wide);
    uint32_t NextMapIndex();

    struct LoadEntry {
        const trelMfcClass* cls = nullptr;
        trelMfcObject* object = nullptr;
        bool isClass = false;
    };

    trelByteSink* m_sink = nullptr;
    trelByteSource* m_source = nullptr;
    uint32_t m_mapCount = 1; // index 0 is the null tag
    int m_nDepth = 0;
    int m_nMaxDepth = kDefaultMaxObjectDepth;
    std::unordered_map<const void*, uint32_t> m_storeMap;
    std::vector<LoadEntry> m_loadArray; // entry 0 unused
};

template <typename Map>
void trelMfcArchive::WriteStringMap(const Map& map)
{
    std::vector<std::pair<const trelString*, const trelString*>> entries;
    entries.reserve(map.size());
    for (const auto& [key, value] : map)
        entries.emplace_back(&key, &value);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    WriteCount(entries.size());
    for (const auto& [key, value] : entries) {
        WriteString(*key);
        WriteString(*value);
    }
}

template <typename Map>
void trelMfcArchive::ReadStringMap(Map& map)
{
    uint64_t count = ReadCount();
    for (uint64_t i = 0; i < count; ++i) {
        trelString key = ReadString();
        trelString value = ReadString();
        map[std::move(key)] = std::move(value);
    }
}
