#include "records/trelRecordArchive.h"

#include "foundation/trelStrings.h"

#include <stdexcept>

namespace {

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
        if (value.size() > static_cast<size_t>(INT32_MAX))
            throw trelArchiveException(trelArchiveException::kWriteFailed);
        m_ar.WriteInt32(static_cast<int32_t>(value.size()));
        m_ar.Write(value.data(), value.size());
    }
    void IntRun(trelStringView, std::vector<int32_t>& values, size_t count) override
    {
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
        int32_t length = m_ar.ReadInt32();
        if (length < 0 || m_ar.ReservationFor(static_cast<uint64_t>(length), 1) < static_cast<size_t>(length))
            throw trelArchiveException(trelArchiveException::kEndOfFile);
        std::string bytes(static_cast<size_t>(length), '\0');
        m_ar.Read(bytes.data(), bytes.size());
        value = std::move(bytes);
    }
    void IntRun(trelStringView, std::vector<int32_t>& values, size_t count) override
    {
        if (m_ar.ReservationFor(count, 4) < count)
            throw trelArchiveException(trelArchiveException::kEndOfFile);
        values.assign(count, 0);
        for (size_t i = 0; i < count; ++i)
            values[i] = m_ar.ReadInt32();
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
    trelMfcArchive& m_ar;
    int m_nDepth;
};

} // namespace

void trel_SerializeFields(trelMfcArchive& archive, trelFieldSource& record)
{
    if (archive.IsStoring()) {
        ArchiveWriter writer(archive, 0);
        record.DescribeArchiveFields(writer);
    } else {
        ArchiveReader reader(archive, 0);
        record.DescribeArchiveFields(reader);
    }
}
