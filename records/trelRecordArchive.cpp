/*
 * Writes a record's archive field list (DescribeArchiveFields) to a class-library archive, or
 * reads it back, with a visitor chosen by the archive's mode. Ints and flags go as 4-byte ints,
 * byte blocks as a length and then the bytes, and int runs as bare ints whose count comes from
 * elsewhere. Embedded records recurse through a fresh visitor one level deeper. Child records and
 * lists have no archive form and throw std::logic_error. Before it reads, the reader refuses any
 * count that cannot fit in the bytes the archive knows are left.
 */
#include "records/trelRecordArchive.h"

#include "foundation/trelStrings.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Records at depth 0 through 63 may embed, so at most 64 embedded levels lie below the top record.
constexpr int kMaxArchiveNesting = 64;

class ArchiveWriter : public trelFieldVisitor {
public:
    ArchiveWriter(trelMfcArchive& ar, int depth) : m_ar(ar), m_nDepth(depth) {}

    void Int(trelStringView, int32_t& value) override { m_ar.WriteInt32(value); }
    void Bool(trelStringView, bool& value) override { m_ar.WriteInt32(value ? 1 : 0); }
    void String(trelStringView, trelString& value, uint32_t) override { m_ar.WriteString(value); }
    void StringArray(trelStringView, trelStringArray& value, uint32_t options) override
    {
        if (options & kFieldArrayCount32)
            trel_SerializeStringArray(value, m_ar);
        else
            m_ar.WriteStringArray(value);
    }
    void Bytes(trelStringView, std::string& value) override
    {
        // The reader takes the length as a signed 4-byte int and refuses negatives, so a longer
        // block throws here instead of being cut short.
        if (value.size() > static_cast<size_t>(INT32_MAX))
            throw trelArchiveException(trelArchiveException::kWriteFailed);
        m_ar.WriteInt32(static_cast<int32_t>(value.size()));
        m_ar.Write(value.data(), value.size());
    }
    void IntRun(trelStringView, std::vector<int32_t>& values, size_t count) override
    {
        // Exactly count ints are written: missing values become 0 and extra values are dropped, so
        // the reader, which reads count ints, stays in step.
        for (size_t i = 0; i < count; ++i)
            m_ar.WriteInt32(i < values.size() ? values[i] : 0);
    }
    void Embedded(trelStringView, trelFieldSource& record) override
    {
        if (m_nDepth >= kMaxArchiveNesting)
            throw trelArchiveException(trelArchiveException::kBadData);
        ArchiveWriter inner(m_ar, m_nDepth + 1);
        record.DescribeArchiveFields(inner);
    }
    void VisitChild(trelStringView, trelRecordChild&) override
    {
        // Children and lists must not appear in an archive list, so meeting one is an error in the
        // record, not in the data.
        throw std::logic_error("a child record has no archive form of its own");
    }
    void VisitList(trelStringView, trelRecordList&) override
    {
        throw std::logic_error("a record list has no archive form of its own");
    }

private:
    trelMfcArchive& m_ar;
    int m_nDepth;
};

class ArchiveReader : public trelFieldVisitor {
public:
    ArchiveReader(trelMfcArchive& ar, int depth) : m_ar(ar), m_nDepth(depth) {}

    void Int(trelStringView, int32_t& value) override { value = m_ar.ReadInt32(); }
    void Bool(trelStringView, bool& value) override { value = m_ar.ReadInt32() != 0; }
    void String(trelStringView, trelString& value, uint32_t) override { value = m_ar.ReadString(); }
    void StringArray(trelStringView, trelStringArray& value, uint32_t options) override
    {
        if (options & kFieldArrayCount32)
            trel_SerializeStringArray(value, m_ar);
        else
            m_ar.ReadStringArray(value);
    }
    void Bytes(trelStringView, std::string& value) override
    {
        const int32_t length = m_ar.ReadInt32();
        // A negative length cannot be valid, so it is treated as a truncated archive.
        if (length < 0)
            throw trelArchiveException(trelArchiveException::kEndOfFile);
        // A block costs 1 byte per unit: a length of 100 with 40 bytes left throws before any
        // memory is taken.
        RefuseBeyondEnd(static_cast<uint64_t>(length), 1);
        // Piece by piece, so that a source that cannot tell its length (a
        // connection) costs no more memory than the bytes that arrive.
        std::string bytes;
        while (bytes.size() < static_cast<size_t>(length)) {
            const size_t at = bytes.size();
            // For a length of 150000 this reads pieces of 65536, 65536 and 18928 bytes.
            const size_t piece = std::min<size_t>(kPiece, static_cast<size_t>(length) - at);
            bytes.resize(at + piece);
            m_ar.Read(bytes.data() + at, piece);
        }
        // value changes only after the whole block has arrived, so a throw partway leaves the old
        // bytes in place.
        value = std::move(bytes);
    }
    void IntRun(trelStringView, std::vector<int32_t>& values, size_t count) override
    {
        // At 4 bytes an int, a count of 10 needs 40 bytes, so 39 bytes left throws.
        RefuseBeyondEnd(count, 4);
        std::vector<int32_t> read;
        // The archive sizes the reservation rather than count alone; push_back grows the vector
        // past it as reads succeed.
        read.reserve(m_ar.ReservationFor(count, 4));
        for (size_t i = 0; i < count; ++i)
            read.push_back(m_ar.ReadInt32());
        values = std::move(read);
    }
    void Embedded(trelStringView, trelFieldSource& record) override
    {
        if (m_nDepth >= kMaxArchiveNesting)
            throw trelArchiveException(trelArchiveException::kBadData);
        ArchiveReader inner(m_ar, m_nDepth + 1);
        record.DescribeArchiveFields(inner);
    }
    void VisitChild(trelStringView, trelRecordChild&) override
    {
        throw std::logic_error("a child record has no archive form of its own");
    }
    void VisitList(trelStringView, trelRecordList&) override
    {
        throw std::logic_error("a record list has no archive form of its own");
    }

private:
    static constexpr size_t kPiece = 64 * 1024;

    // When the archive knows how much is left, a count that cannot fit is
    // refused at once; otherwise the reads themselves find the end.
    void RefuseBeyondEnd(uint64_t count, uint64_t bytesEach) const
    {
        const uint64_t left = m_ar.BytesLeft();
        // Dividing avoids overflow in count * bytesEach: with 10 bytes left and 4 each, a count of
        // 2 passes and 3 throws.
        if (left != trelByteSource::kUnknownSize && count > left / bytesEach)
            throw trelArchiveException(trelArchiveException::kEndOfFile);
    }

    trelMfcArchive& m_ar;
    int m_nDepth;
};

} // namespace

void trel_SerializeFields(trelMfcArchive& archive, trelFieldSource& record)
{
    // Both visitors start at depth 0, so the top record itself is not counted against the nesting
    // cap.
    if (archive.IsStoring()) {
        ArchiveWriter writer(archive, 0);
        record.DescribeArchiveFields(writer);
    } else {
        ArchiveReader reader(archive, 0);
        record.DescribeArchiveFields(reader);
    }
}
