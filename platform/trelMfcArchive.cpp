/*
 * Reads and writes binary archives in the layout of MFC's CArchive. That layout has little-endian
 * integers, length-prefixed strings with an escape for UTF-16, escaped counts, and objects
 * introduced by class and object tags. The writer maps each class or object address to an index in
 * m_storeMap, so a repeat is written as a back reference. The reader keeps m_loadArray, with slot
 * 0 for the null tag, and both sides draw indices from NextMapIndex so their numbering matches. A
 * class can be loaded only if it is in the process-wide registry, and lengths and counts are
 * bounded by the bytes the source reports left.
 */
#include "platform/trelMfcArchive.h"

#include "platform/trelPlainMutex.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

namespace {

// Tag words: 0 is a null pointer and 0xFFFF introduces a new class. The 0x8000 bit marks a class
// reference, and 0x7FFF says a 32-bit tag follows, in which bit 31 marks a class.
constexpr uint16_t kNullTag = 0;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint32_t kBigClassTag = 0x80000000u;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kMaxMapCount = 0x3FFFFFFE;
constexpr size_t kMaxClassName = 64; // names are shorter than this
// Elements reserved up front when the source cannot tell how much follows.
constexpr size_t kBlindReservation = 1024;
// Piece size for texts read from a source that cannot tell its length.
constexpr size_t kBlindChunk = 64 * 1024;

struct Registry {
    // The string array class is registered when the registry is built, so it loads without any
    // Register call.
    Registry() { classes.emplace(trelMfcStringArray::s_class.name, &trelMfcStringArray::s_class); }

    trelPlainMutex lock;
    std::map<std::string, const trelMfcClass*, std::less<>> classes TREL_GUARDED_BY(lock);
};

Registry& TheRegistry()
{
    // The registry is created on first use and never deleted, so it stays reachable whatever order
    // static objects are built or destroyed in.
    static Registry* registry = new Registry;
    return *registry;
}

trelMfcObject* CreateStringArray()
{
    return new trelMfcStringArray;
}

} // namespace

const char* trelArchiveException::what() const noexcept
{
    switch (m_cause) {
    case kEndOfFile:
        return "archive: unexpected end of data";
    case kBadIndex:
        return "archive: bad object or class index";
    case kBadClass:
        return "archive: unknown or unexpected class";
    case kBadSchema:
        return "archive: class schema does not match";
    case kWriteFailed:
        return "archive: write failed";
    case kBadData:
        return "archive: value out of range";
    }
    return "archive: error";
}

bool trelMfcClass::IsDerivedFrom(const trelMfcClass& other) const
{
    // The walk starts at this class itself, so every class counts as derived from itself.
    for (const trelMfcClass* c = this; c; c = c->base)
        if (c == &other)
            return true;
    return false;
}

void trelMfcClassRegistry::Register(const trelMfcClass& cls)
{
    Registry& r = TheRegistry();
    trelPlainLock guard(r.lock);
    // Registering a name again replaces the class stored under it.
    r.classes[cls.name] = &cls;
}

const trelMfcClass* trelMfcClassRegistry::Find(std::string_view name)
{
    Registry& r = TheRegistry();
    trelPlainLock guard(r.lock);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second;
}

const trelMfcClass trelMfcStringArray::s_class = {"CStringArray", 0, &CreateStringArray, nullptr};

void trelMfcStringArray::Serialize(trelMfcArchive& ar)
{
    if (ar.IsStoring())
        ar.WriteStringArray(m_values);
    else
        ar.ReadStringArray(m_values);
}

trelMfcArchive::trelMfcArchive(trelByteSink& sink) : m_sink(&sink) {}

trelMfcArchive::trelMfcArchive(trelByteSource& source) : m_source(&source)
{
    m_loadArray.emplace_back(); // index 0: the null tag
}

void trelMfcArchive::Write(const void* data, size_t size)
{
    // An archive built on a source has no sink, and one built on a sink has no source. Writing to
    // a loading archive or reading from a storing one therefore throws. Zero-size transfers skip
    // the stream.
    if (!m_sink || (size > 0 && !m_sink->Write(data, size)))
        throw trelArchiveException(trelArchiveException::kWriteFailed);
}

void trelMfcArchive::Read(void* data, size_t size)
{
    if (!m_source || (size > 0 && m_source->Read(data, size) != size))
        throw trelArchiveException(trelArchiveException::kEndOfFile);
}

uint64_t trelMfcArchive::BytesLeft() const
{
    return m_source ? m_source->Remaining() : 0;
}

// Caps a reserve so that a false count cannot claim more memory than the input could fill. For
// example, with 100 bytes left and elements of 32 bytes in memory, each is 32, so a count of one
// million reserves only 3. When the size is unknown, the cap is 1024 elements.
size_t trelMfcArchive::ReservationFor(uint64_t count, size_t minBytesEach, size_t bytesInMemory) const
{
    uint64_t left = BytesLeft();
    // The reservation takes no more memory than the bytes received.
    const size_t each = std::max<size_t>({minBytesEach, bytesInMemory, 1});
    uint64_t cap = left == trelByteSource::kUnknownSize ? kBlindReservation : left / each;
    return static_cast<size_t>(std::min(count, cap));
}

void trelMfcArchive::WriteUInt16(uint16_t v)
{
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Write(b, 2);
}

void trelMfcArchive::WriteUInt32(uint32_t v)
{
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    Write(b, 4);
}

void trelMfcArchive::WriteUInt64(uint64_t v)
{
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    Write(b, 8);
}

uint8_t trelMfcArchive::ReadUInt8()
{
    uint8_t v;
    Read(&v, 1);
    return v;
}

uint16_t trelMfcArchive::ReadUInt16()
{
    uint8_t b[2];
    Read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t trelMfcArchive::ReadUInt32()
{
    uint8_t b[4];
    Read(b, 4);
    uint32_t v = 0;
    // The value is assembled from the highest byte down, so bytes 01 02 03 04 give 0x04030201.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

uint64_t trelMfcArchive::ReadUInt64()
{
    uint8_t b[8];
    Read(b, 8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

void trelMfcArchive::WriteString(trelStringView text)
{
    // The byte FF followed by the word 0xFFFE (bytes FE FF) marks UTF-16 text. The length follows
    // as one byte below 0xFF, or FF and a 16-bit length below 0xFFFE, or FF FF FF and a 32-bit
    // length. For example, 300 units write FF FE FF FF 2C 01.
    uint8_t head[10] = {0xFF, 0xFE, 0xFF};
    size_t n = 3;
    const uint64_t length = text.size();
    if (length < 0xFF) {
        head[n++] = static_cast<uint8_t>(length);
    } else if (length < 0xFFFE) {
        head[n++] = 0xFF;
        head[n++] = static_cast<uint8_t>(length);
        head[n++] = static_cast<uint8_t>(length >> 8);
    } else {
        head[n++] = 0xFF;
        head[n++] = 0xFF;
        head[n++] = 0xFF;
        for (int i = 0; i < 4; ++i)
            head[n++] = static_cast<uint8_t>(length >> (8 * i));
    }
    Write(head, n);
    if (text.empty())
        return;
    // On little-endian hosts the UTF-16 units are already in file order and are written directly.
    if constexpr (std::endian::native == std::endian::little) {
        Write(text.data(), text.size() * 2);
    } else {
        std::string bytes = trel_ToUtf16LeBytes(text);
        Write(bytes.data(), bytes.size());
    }
}

// Undoes the escapes. A first byte below 0xFF is the length; otherwise a word follows, and 0xFFFE
// there marks UTF-16 and restarts with another byte and word. After that comes a word below
// 0xFFFF, then a 32-bit value, then 64 bits. For example, FF FE FF 05 gives 5 wide units.
uint64_t trelMfcArchive::ReadStringLength(bool& wide)
{
    wide = false;
    uint8_t b = ReadUInt8();
    if (b < 0xFF)
        return b;
    uint16_t w = ReadUInt16();
    if (w == 0xFFFE) {
        wide = true;
        b = ReadUInt8();
        if (b < 0xFF)
            return b;
        w = ReadUInt16();
    }
    if (w < 0xFFFF)
        return w;
    uint32_t d = ReadUInt32();
    if (d < 0xFFFFFFFFu)
        return d;
    return ReadUInt64();
}

trelString trelMfcArchive::ReadString()
{
    bool wide = false;
    const uint64_t length = ReadStringLength(wide);
    const uint64_t unit = wide ? 2 : 1;
    const uint64_t left = BytesLeft();
    // The first test keeps length * 2 from overflowing. The second refuses a length larger than
    // the bytes left, before any allocation.
    if (length > UINT64_MAX / 2 || (left != trelByteSource::kUnknownSize && length * unit > left))
        throw trelArchiveException(trelArchiveException::kEndOfFile);
    // Read piece by piece when the source cannot tell its length, so that a
    // false length costs no more memory than the bytes that really arrive.
    std::string bytes;
    const uint64_t total = length * unit;
    if (left != trelByteSource::kUnknownSize) {
        bytes.resize(static_cast<size_t>(total));
        Read(bytes.data(), bytes.size());
    } else {
        // The text is read in 64 KiB pieces, so a false length of gigabytes fails at the first
        // short read while holding only the bytes received plus one piece.
        while (bytes.size() < total) {
            size_t piece = static_cast<size_t>(std::min<uint64_t>(kBlindChunk, total - bytes.size()));
            size_t at = bytes.size();
            bytes.resize(at + piece);
            Read(bytes.data() + at, piece);
        }
    }
    // 8-bit text goes through the ANSI conversion, and wide text through the UTF-16LE decoder.
    return wide ? trel_FromUtf16LeBytes(bytes) : trel_AnsiToUtf16(bytes);
}

void trelMfcArchive::WriteCount(uint64_t count)
{
    // Counts below 0xFFFF take one word. Larger counts write FFFF and then a 32-bit value below
    // 0xFFFFFFFF; if that is also exceeded, both escapes are followed by 64 bits. For example,
    // 70000 writes FF FF 70 11 01 00.
    if (count < 0xFFFF) {
        WriteUInt16(static_cast<uint16_t>(count));
        return;
    }
    WriteUInt16(0xFFFF);
    if (count < 0xFFFFFFFFu) {
        WriteUInt32(static_cast<uint32_t>(count));
        return;
    }
    WriteUInt32(0xFFFFFFFFu);
    WriteUInt64(count);
}

uint64_t trelMfcArchive::ReadCount()
{
    uint16_t w = ReadUInt16();
    if (w != 0xFFFF)
        return w;
    uint32_t d = ReadUInt32();
    if (d != 0xFFFFFFFFu)
        return d;
    return ReadUInt64();
}

void trelMfcArchive::WriteStringArray(const trelStringArray& values)
{
    WriteCount(values.size());
    for (const trelString& v : values)
        WriteString(v);
}

void trelMfcArchive::ReadStringArray(trelStringArray& values)
{
    values.clear();
    const uint64_t count = ReadCount();
    // Every text takes at least one byte (an empty 8-bit text).
    values.reserve(ReservationFor(count, 1, sizeof(trelString)));
    for (uint64_t i = 0; i < count; ++i)
        values.push_back(ReadString());
}

uint32_t trelMfcArchive::NextMapIndex()
{
    // Classes and objects share one numbering on both sides; passing the limit throws kBadIndex.
    if (m_mapCount >= kMaxMapCount)
        throw trelArchiveException(trelArchiveException::kBadIndex);
    return m_mapCount++;
}

void trelMfcArchive::WriteIndexTag(uint32_t index, bool isClass)
{
    // Indices below 0x7FFF fit in the tag word, with 0x8000 added for classes, so class 3 writes
    // 0x8003. Larger indices write 0x7FFF and then a 32-bit value with bit 31 set for classes.
    if (index < kBigObjectTag) {
        WriteUInt16(static_cast<uint16_t>(isClass ? (kClassTag | index) : index));
    } else {
        WriteUInt16(kBigObjectTag);
        WriteUInt32(isClass ? (kBigClassTag | index) : index);
    }
}

void trelMfcArchive::WriteClass(const trelMfcClass& cls)
{
    auto it = m_storeMap.find(&cls);
    if (it != m_storeMap.end()) {
        WriteIndexTag(it->second, true);
        return;
    }
    // A class's first appearance writes 0xFFFF, the schema, the name length and the name, and then
    // takes an index. Names of 64 bytes or more throw, matching the reader's limit.
    const size_t length = std::strlen(cls.name);
    if (length >= kMaxClassName)
        throw trelArchiveException(trelArchiveException::kBadClass);
    WriteUInt16(kNewClassTag);
    WriteUInt16(cls.schema);
    WriteUInt16(static_cast<uint16_t>(length));
    Write(cls.name, length);
    m_storeMap[&cls] = NextMapIndex();
}

bool trelMfcArchive::WriteObjectStart(const void* identity, const trelMfcClass& cls)
{
    // Returns true only when the caller must write the object's body. A new object's class is
    // written, and takes its index, before the object's own index, in the same order
    // ReadObjectStart assigns them.
    if (!identity) {
        WriteUInt16(kNullTag);
        return false;
    }
    auto it = m_storeMap.find(identity);
    if (it != m_storeMap.end()) {
        WriteIndexTag(it->second, false);
        return false;
    }
    WriteClass(cls);
    m_storeMap[identity] = NextMapIndex();
    return true;
}

void trelMfcArchive::WriteObject(const trelMfcObject* object)
{
    if (!object) {
        WriteUInt16(kNullTag);
        return;
    }
    // Serialize is not const, so const is cast away to let the object store itself.
    if (WriteObjectStart(object, object->GetMfcClass()))
        const_cast<trelMfcObject*>(object)->Serialize(*this);
}

trelMfcArchive::LoadedTag trelMfcArchive::ReadObjectStart(const trelMfcClass* expected)
{
    LoadedTag tag;
    const uint16_t w = ReadUInt16();
    uint32_t obTag;
    // The 0x8000 bit of a short tag moves to bit 31, so word 0x8003 becomes class index 3 and word
    // 0x0005 becomes object 5. The new-class word 0xFFFF is handled by the first branch before
    // this value is used.
    if (w == kBigObjectTag)
        obTag = ReadUInt32();
    else
        obTag = (static_cast<uint32_t>(w & kClassTag) << 16) | (w & ~kClassTag & 0xFFFF);

    const trelMfcClass* cls = nullptr;
    if (w == kNewClassTag) {
        // The class must be registered and its schema must equal the archive's. The class takes
        // its index before the object does, mirroring the writer.
        const uint16_t schema = ReadUInt16();
        const uint16_t length = ReadUInt16();
        if (length >= kMaxClassName)
            throw trelArchiveException(trelArchiveException::kBadClass);
        char name[kMaxClassName];
        Read(name, length);
        cls = trelMfcClassRegistry::Find(std::string_view(name, length));
        if (!cls)
            throw trelArchiveException(trelArchiveException::kBadClass);
        if (cls->schema != schema)
            throw trelArchiveException(trelArchiveException::kBadSchema);
        LoadEntry entry;
        entry.cls = cls;
        entry.isClass = true;
        NextMapIndex();
        m_loadArray.push_back(entry);
    } else if (obTag & kBigClassTag) {
        const uint32_t index = obTag & ~kBigClassTag;
        // Slot 0 is the null tag, and a slot holding an object is not a class.
        if (index == 0 || index >= m_loadArray.size() || !m_loadArray[index].isClass)
            throw trelArchiveException(trelArchiveException::kBadIndex);
        cls = m_loadArray[index].cls;
    } else {
        if (obTag == kNullTag)
            return tag;
        // An object slot stays null until BindLoadedObject fills it, so a reference to an object
        // that was never created is refused.
        if (obTag >= m_loadArray.size() || m_loadArray[obTag].isClass || !m_loadArray[obTag].object)
            throw trelArchiveException(trelArchiveException::kBadIndex);
        const LoadEntry& entry = m_loadArray[obTag];
        if (expected && !entry.cls->IsDerivedFrom(*expected))
            throw trelArchiveException(trelArchiveException::kBadClass);
        tag.kind = LoadedTag::kReference;
        tag.cls = entry.cls;
        tag.reference = entry.object;
        return tag;
    }

    // The expected-type check covers both a new class and a referenced class.
    if (expected && !cls->IsDerivedFrom(*expected))
        throw trelArchiveException(trelArchiveException::kBadClass);
    // The object takes the next index before its body is read, so that the
    // objects inside it number after it.
    tag.kind = LoadedTag::kNew;
    tag.cls = cls;
    tag.index = NextMapIndex();
    LoadEntry entry;
    entry.cls = cls;
    m_loadArray.push_back(entry);
    return tag;
}

void trelMfcArchive::BindLoadedObject(uint32_t index, trelMfcObject* object)
{
    // Zero, out-of-range and class indices are ignored.
    if (index > 0 && index < m_loadArray.size() && !m_loadArray[index].isClass)
        m_loadArray[index].object = object;
}

std::unique_ptr<trelMfcObject> trelMfcArchive::ReadObjectOrReference(const trelMfcClass* expected,
                                                                     trelMfcObject*& reference)
{
    reference = nullptr;
    LoadedTag tag = ReadObjectStart(expected);
    if (tag.kind == LoadedTag::kNull)
        return nullptr;
    if (tag.kind == LoadedTag::kReference) {
        reference = tag.reference;
        return nullptr;
    }
    // A registered class without a factory cannot be loaded.
    if (!tag.cls->create)
        throw trelArchiveException(trelArchiveException::kBadClass);
    // Each nested ReadObject through Serialize counts one level, and m_nMaxDepth bounds that
    // recursion.
    if (m_nDepth >= m_nMaxDepth)
        throw trelArchiveException(trelArchiveException::kBadData);
    std::unique_ptr<trelMfcObject> object(tag.cls->create());
    // The object is bound before its body is read so that objects inside it can refer back to it.
    // The guard lowers the depth again even when Serialize throws.
    BindLoadedObject(tag.index, object.get());
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(m_nDepth);
    object->Serialize(*this);
    return object;
}

std::unique_ptr<trelMfcObject> trelMfcArchive::ReadObject(const trelMfcClass* expected)
{
    trelMfcObject* reference = nullptr;
    std::unique_ptr<trelMfcObject> object = ReadObjectOrReference(expected, reference);
    // A back reference cannot be handed out as a newly owned object, so here it counts as a bad
    // index. Callers that accept references use ReadObjectOrReference.
    if (reference)
        throw trelArchiveException(trelArchiveException::kBadIndex);
    return object;
}
