/*
 * Implements record serialization and its helper operations as visitors over one field list. Each
 * record describes its fields once, through DescribeFields or DescribeArchiveFields. Read and
 * Write drive the store reader and writer over that list. Other visitors measure a minimum message
 * size, collect a field tree for equality and dumps, fill fields with counting test values, and
 * copy fields between two records. The reader and writer share an m_bWhole flag, which every
 * nested record's own result is ANDed into.
 */
#include "records/trelRecord.h"

#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <stdexcept>

// ---- trelRecord ----

bool trelRecord::Write(XMLStore& store)
{
    // The store must be in the matching direction; otherwise nothing is written and the result is
    // false.
    if (!store.IsWriting())
        return false;
    trelStoreWriter writer(store);
    DescribeFields(writer);
    return writer.IsWhole();
}

bool trelRecord::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    trelStoreReader reader(store);
    DescribeFields(reader);
    return reader.IsWhole();
}

// ---- writing ----

void trelStoreWriter::Int(trelStringView name, int32_t& value)
{
    m_store.WriteInt(name, value);
}

void trelStoreWriter::Bool(trelStringView name, bool& value)
{
    m_store.WriteBool(name, value);
}

void trelStoreWriter::String(trelStringView name, trelString& value, uint32_t)
{
    m_store.WriteString(name, value);
}

void trelStoreWriter::StringArray(trelStringView name, trelStringArray& value, uint32_t)
{
    m_store.WriteStringArray(name, value);
}

void trelStoreWriter::Bytes(trelStringView name, std::string& value)
{
    // The block length must fit in int32_t; a larger block throws before anything is written.
    if (value.size() > static_cast<size_t>(INT32_MAX))
        throw XMLStoreException(u"WriteBytes() : block too large");
    m_store.WriteBytes(name, value);
}

void trelStoreWriter::IntRun(trelStringView name, std::vector<int32_t>& values, size_t count)
{
    // Exactly count ints are written whatever the vector holds: values {5} with count 3 write 5,
    // 0, 0, and entries past count are dropped.
    for (size_t i = 0; i < count; ++i)
        m_store.WriteInt(name, i < values.size() ? values[i] : 0);
}

void trelStoreWriter::Embedded(trelStringView, trelFieldSource& record)
{
    XMLStore::NestingGuard guard(m_store);
    // An XMLObj record writes itself through its own Write, which may not follow its field list.
    // Any other source's fields are written inline by this same writer. The Write call comes first
    // in the &&, so it runs even after an earlier failure.
    if (auto* obj = dynamic_cast<XMLObj*>(&record))
        m_bWhole = obj->Write(m_store) && m_bWhole;
    else
        record.DescribeFields(*this);
}

void trelStoreWriter::VisitChild(trelStringView name, trelRecordChild& child)
{
    XMLObj* record = child.Get();
    // A presence flag is written first, and the child's fields follow only when it exists.
    m_store.WriteBool(name, record != nullptr);
    if (record) {
        XMLStore::NestingGuard guard(m_store);
        m_bWhole = record->Write(m_store) && m_bWhole;
    }
}

void trelStoreWriter::VisitList(trelStringView countName, trelRecordList& list)
{
    size_t present = 0;
    // The count leaves out null slots so it matches the records written below: three slots with a
    // null middle one write 2 and then two records.
    for (size_t i = 0; i < list.Count(); ++i)
        present += list.At(i) != nullptr;
    if (present > static_cast<size_t>(INT32_MAX))
        throw XMLStoreException(u"WriteInt() : list too long");
    m_store.WriteInt(countName, static_cast<int32_t>(present));
    for (size_t i = 0; i < list.Count(); ++i) {
        if (XMLObj* entry = list.At(i)) {
            XMLStore::NestingGuard guard(m_store);
            m_bWhole = entry->Write(m_store) && m_bWhole;
        }
    }
}

// ---- reading ----

void trelStoreReader::Int(trelStringView name, int32_t& value)
{
    value = m_store.ReadInt(name);
}

void trelStoreReader::Bool(trelStringView name, bool& value)
{
    value = m_store.ReadBool(name);
}

void trelStoreReader::String(trelStringView name, trelString& value, uint32_t)
{
    value = m_store.ReadString(name);
}

void trelStoreReader::StringArray(trelStringView name, trelStringArray& value, uint32_t)
{
    m_store.ReadStringArray(name, value);
}

void trelStoreReader::Bytes(trelStringView name, std::string& value)
{
    std::string block;
    // A failed block read leaves the field empty instead of keeping its old value.
    if (m_store.ReadBytes(name, block))
        value = std::move(block);
    else
        value.clear();
}

void trelStoreReader::IntRun(trelStringView name, std::vector<int32_t>& values, size_t count)
{
    // The count is checked at 4 bytes per int before the vector is sized. min keeps a size_t above
    // INT64_MAX from wrapping negative in the cast.
    m_store.CheckCount(static_cast<int64_t>(std::min<size_t>(count, INT64_MAX)), 4, name);
    values.assign(count, 0);
    for (size_t i = 0; i < count; ++i)
        values[i] = m_store.ReadInt(name);
}

void trelStoreReader::Embedded(trelStringView, trelFieldSource& record)
{
    XMLStore::NestingGuard guard(m_store);
    if (auto* obj = dynamic_cast<XMLObj*>(&record))
        m_bWhole = obj->Read(m_store) && m_bWhole;
    else
        record.DescribeFields(*this);
}

void trelStoreReader::VisitChild(trelStringView name, trelRecordChild& child)
{
    // A false flag returns without calling MakeForRead, so the child is left as it was.
    if (!m_store.ReadBool(name))
        return;
    XMLStore::NestingGuard guard(m_store);
    m_bWhole = child.MakeForRead().Read(m_store) && m_bWhole;
}

void trelStoreReader::VisitList(trelStringView countName, trelRecordList& list)
{
    int32_t count = m_store.ReadInt(countName);
    // The list is cleared first, so a zero or negative count yields an empty list.
    list.Clear();
    if (count <= 0)
        return;
    size_t fewest = 1;
    // A sample entry's minimum message size, at least 1, lets CheckCount reject a count that
    // cannot fit before any entry is appended. A sample that is not a trelFieldSource falls back
    // to 1 byte each.
    if (auto sample = list.MakeSample())
        if (auto* source = dynamic_cast<trelFieldSource*>(sample.get()))
            fewest = std::max<size_t>(1, trel_MinMessageSize(*source));
    m_store.CheckCount(count, fewest, countName);
    for (int32_t i = 0; i < count; ++i) {
        XMLStore::NestingGuard guard(m_store);
        m_bWhole = list.Append().Read(m_store) && m_bWhole;
    }
}

// ---- measuring ----

namespace {

// Adds a fixed minimum per field kind. A byte block adds nothing, a child or list adds only its
// flag or count, and an embedded record adds its own fields.
class MinSizeVisitor : public trelFieldVisitor {
public:
    size_t m_nBytes = 0;

    void Int(trelStringView, int32_t&) override { m_nBytes += 4; }
    void Bool(trelStringView, bool&) override { m_nBytes += 4; }
    void String(trelStringView, trelString&, uint32_t) override { m_nBytes += 8; }
    void StringArray(trelStringView, trelStringArray&, uint32_t) override { m_nBytes += 4; }
    void Bytes(trelStringView, std::string&) override {}
    void IntRun(trelStringView, std::vector<int32_t>&, size_t count) override { m_nBytes += 4 * count; }
    void Embedded(trelStringView, trelFieldSource& record) override { record.DescribeFields(*this); }
    void VisitChild(trelStringView, trelRecordChild&) override { m_nBytes += 4; }
    void VisitList(trelStringView, trelRecordList&) override { m_nBytes += 4; }
};

// ---- collecting (comparison and dump) ----

struct FieldNode {
    enum Kind { kInt, kBool, kString, kArray, kBytes, kInts, kRecord, kList, kOpaque };
    Kind kind = kInt;
    trelString name;
    int64_t number = 0;
    trelString text;
    trelStringArray array;
    std::string bytes;
    std::vector<int32_t> ints;
    bool present = true;
    bool secret = false;
    std::vector<FieldNode> children;

    // The secret flag is left out of the comparison, so it changes only how a string is dumped.
    bool operator==(const FieldNode& o) const
    {
        return kind == o.kind && name == o.name && number == o.number && text == o.text && array == o.array &&
               bytes == o.bytes && ints == o.ints && present == o.present && children == o.children;
    }
};

class CollectVisitor : public trelFieldVisitor {
public:
    CollectVisitor(std::vector<FieldNode>& out, bool archive) : m_out(out), m_bArchive(archive) {}

    void Int(trelStringView name, int32_t& value) override { Add(FieldNode::kInt, name).number = value; }
    void Bool(trelStringView name, bool& value) override { Add(FieldNode::kBool, name).number = value; }
    void String(trelStringView name, trelString& value, uint32_t options) override
    {
        FieldNode& n = Add(FieldNode::kString, name);
        n.text = value;
        n.secret = (options & kFieldSecret) != 0;
    }
    void StringArray(trelStringView name, trelStringArray& value, uint32_t) override
    {
        Add(FieldNode::kArray, name).array = value;
    }
    void Bytes(trelStringView name, std::string& value) override { Add(FieldNode::kBytes, name).bytes = value; }
    void IntRun(trelStringView name, std::vector<int32_t>& values, size_t count) override
    {
        FieldNode& n = Add(FieldNode::kInts, name);
        // Normalizes to exactly count entries, padding with 0 as the writer does. Two records then
        // compare equal when they would write the same ints.
        n.ints.assign(values.begin(), values.begin() + std::min(count, values.size()));
        n.ints.resize(count, 0);
    }
    void Embedded(trelStringView name, trelFieldSource& record) override
    {
        Describe(Add(FieldNode::kRecord, name), &record);
    }
    void VisitChild(trelStringView name, trelRecordChild& child) override
    {
        FieldNode& n = Add(FieldNode::kRecord, name);
        XMLObj* record = child.Get();
        // An absent child is kept as a node with present false and no children.
        n.present = record != nullptr;
        if (record)
            Describe(n, dynamic_cast<trelFieldSource*>(record));
    }
    void VisitList(trelStringView countName, trelRecordList& list) override
    {
        FieldNode& n = Add(FieldNode::kList, countName);
        for (size_t i = 0; i < list.Count(); ++i) {
            XMLObj* entry = list.At(i);
            if (!entry)
                continue;
            FieldNode e;
            e.kind = FieldNode::kRecord;
            // Null entries are skipped, and the rest are numbered by position among present
            // entries, so slots {A, null, B} give "[0]" and "[1]" and a count of 2.
            e.name = trel_Format(u"[%u]", static_cast<unsigned>(n.children.size()));
            Describe(e, dynamic_cast<trelFieldSource*>(entry));
            n.children.push_back(std::move(e));
        }
        n.number = static_cast<int64_t>(n.children.size());
    }

private:
    FieldNode& Add(FieldNode::Kind kind, trelStringView name)
    {
        m_out.emplace_back();
        m_out.back().kind = kind;
        m_out.back().name = trelString(name);
        return m_out.back();
    }
    void Describe(FieldNode& node, trelFieldSource* source)
    {
        // A record that is not a trelFieldSource cannot list its fields and becomes kOpaque.
        if (!source) {
            node.kind = FieldNode::kOpaque;
            return;
        }
        // The nested collector writes into the node's own children and keeps the archive choice.
        CollectVisitor inner(node.children, m_bArchive);
        if (m_bArchive)
            source->DescribeArchiveFields(inner);
        else
            source->DescribeFields(inner);
    }

    std::vector<FieldNode>& m_out;
    bool m_bArchive;
};

std::vector<FieldNode> Collect(trelFieldSource& record, bool archive)
{
    std::vector<FieldNode> nodes;
    CollectVisitor v(nodes, archive);
    if (archive)
        record.DescribeArchiveFields(v);
    else
        record.DescribeFields(v);
    return nodes;
}

void DumpNodes(const std::vector<FieldNode>& nodes, int depth, trelString& out)
{
    // Two spaces per depth: depth 2 indents by 4.
    const trelString indent(static_cast<size_t>(depth) * 2, u' ');
    for (const FieldNode& n : nodes) {
        out += indent + n.name + u": ";
        switch (n.kind) {
        case FieldNode::kInt:
            out += trel_Format(u"%I64d", n.number);
            break;
        case FieldNode::kBool:
            out += n.number ? u"true" : u"false";
            break;
        case FieldNode::kString:
            out += n.secret ? trelString(u"(secret)") : u"\"" + n.text + u"\"";
            break;
        case FieldNode::kArray:
            out += trel_Format(u"%u strings", static_cast<unsigned>(n.array.size()));
            for (const trelString& s : n.array)
                out += u" \"" + s + u"\"";
            break;
        case FieldNode::kBytes: {
            out += trel_Format(u"%u bytes", static_cast<unsigned>(n.bytes.size()));
            // Only the first 16 bytes are shown in hex, followed by "..." when there are more.
            for (size_t i = 0; i < n.bytes.size() && i < 16; ++i)
                out += trel_Format(u" %02X", static_cast<unsigned>(static_cast<unsigned char>(n.bytes[i])));
            if (n.bytes.size() > 16)
                out += u" ...";
            break;
        }
        case FieldNode::kInts:
            for (int32_t v : n.ints)
                out += trel_Format(u"%d ", v);
            break;
        case FieldNode::kRecord:
            out += n.present ? u"" : u"(none)";
            break;
        case FieldNode::kList:
            out += trel_Format(u"%I64d entries", n.number);
            break;
        case FieldNode::kOpaque:
            out += u"(record)";
            break;
        }
        out += u"\n";
        DumpNodes(n.children, depth + 1, out);
    }
}

// ---- filling ----

class FillVisitor : public trelFieldVisitor {
public:
    FillVisitor(int& counter, int depth, int maxDepth, bool archive)
        : m_counter(counter), m_nDepth(depth), m_nMaxDepth(maxDepth), m_bArchive(archive)
    {
    }

    void Int(trelStringView, int32_t& value) override { value = Next(); }
    // Flipping the flag, rather than setting it, changes the field whatever value it held.
    void Bool(trelStringView, bool& value) override { value = !value; }
    void String(trelStringView, trelString& value, uint32_t) override { value = Text(); }
    void StringArray(trelStringView, trelStringArray& value, uint32_t) override
    {
        value = trelStringArray{Text(), Text()};
    }
    void Bytes(trelStringView, std::string& value) override { value = trel_Utf16ToUtf8(Text()); }
    void IntRun(trelStringView, std::vector<int32_t>& values, size_t count) override
    {
        values.resize(count);
        for (int32_t& v : values)
            v = Next();
    }
    void Embedded(trelStringView, trelFieldSource& record) override { Fill(record); }
    void VisitChild(trelStringView, trelRecordChild& child) override
    {
        // The depth limit stops recursion through children and lists. At depth 0 with maxDepth 0,
        // the top record's children and lists are left untouched.
        if (m_nDepth >= m_nMaxDepth)
            return;
        if (auto* source = dynamic_cast<trelFieldSource*>(&child.MakeForRead()))
            Fill(*source);
    }
    void VisitList(trelStringView, trelRecordList& list) override
    {
        if (m_nDepth >= m_nMaxDepth)
            return;
        list.Clear();
        // Each list gets exactly two fresh entries, each filled one level deeper.
        for (int i = 0; i < 2; ++i)
            if (auto* source = dynamic_cast<trelFieldSource*>(&list.Append()))
                Fill(*source);
    }

private:
    // The counter is shared by reference with every nested visitor, so each value in the whole
    // tree is distinct.
    int32_t Next() { return ++m_counter; }
    trelString Text() { return trel_Format(u"v%d", Next()); }
    void Fill(trelFieldSource& record)
    {
        // One level deeper, with the same counter and archive choice.
        FillVisitor inner(m_counter, m_nDepth + 1, m_nMaxDepth, m_bArchive);
        if (m_bArchive)
            record.DescribeArchiveFields(inner);
        else
            record.DescribeFields(inner);
    }

    int& m_counter;
    int m_nDepth;
    int m_nMaxDepth;
    bool m_bArchive;
};

// trel_AssignFields: the source's fields are taken by address in list order
// (an embedded record's fields after its own entry), then the target's list
// takes them in the same order.
struct FieldRef {
    enum Kind : uint8_t { kInt, kBool, kString, kArray, kBytes, kInts, kRecord };
    Kind kind;
    trelStringView name;
    void* field;
};

class RefCollectVisitor : public trelFieldVisitor {
public:
    explicit RefCollectVisitor(std::vector<FieldRef>& refs) : m_refs(refs) {}
    void Int(trelStringView name, int32_t& value) override { m_refs.push_back({FieldRef::kInt, name, &value}); }
    void Bool(trelStringView name, bool& value) override { m_refs.push_back({FieldRef::kBool, name, &value}); }
    void String(trelStringView name, trelString& value, uint32_t) override
    {
        m_refs.push_back({FieldRef::kString, name, &value});
    }
    void StringArray(trelStringView name, trelStringArray& value, uint32_t) override
    {
        m_refs.push_back({FieldRef::kArray, name, &value});
    }
    void Bytes(trelStringView name, std::string& value) override { m_refs.push_back({FieldRef::kBytes, name, &value}); }
    void IntRun(trelStringView name, std::vector<int32_t>& values, size_t) override
    {
        m_refs.push_back({FieldRef::kInts, name, &values});
    }
    void Embedded(trelStringView name, trelFieldSource& record) override
    {
        // The embedded record's own marker comes first, then its fields, matching the order
        // AssignVisitor expects. Children and lists are skipped here and in AssignVisitor, so they
        // are never copied.
        m_refs.push_back({FieldRef::kRecord, name, &record});
        record.DescribeFields(*this);
    }
    void VisitChild(trelStringView, trelRecordChild&) override {}
    void VisitList(trelStringView, trelRecordList&) override {}

private:
    std::vector<FieldRef>& m_refs;
};

class AssignVisitor : public trelFieldVisitor {
public:
    AssignVisitor(const std::vector<FieldRef>& refs, size_t keptChars) : m_refs(refs), m_nKeptChars(keptChars) {}
    void Int(trelStringView name, int32_t& value) override { value = *Take<int32_t>(FieldRef::kInt, name); }
    void Bool(trelStringView name, bool& value) override { value = *Take<bool>(FieldRef::kBool, name); }
    void String(trelStringView name, trelString& value, uint32_t) override
    {
        const trelString& from = *Take<trelString>(FieldRef::kString, name);
        // Assigning a record to itself makes each field its own source, and it is left alone.
        if (&from == &value)
            return;
        // Copy-and-swap releases a large buffer when the new text is short. With keptChars 64, a
        // capacity of 1000 and a 10-char source, the old buffer goes away with the temporary;
        // otherwise plain assignment reuses the capacity.
        if (value.capacity() > m_nKeptChars && from.size() <= m_nKeptChars)
            trelString(from).swap(value);
        else
            value = from;
    }
    void StringArray(trelStringView name, trelStringArray& value, uint32_t) override
    {
        const trelStringArray& from = *Take<trelStringArray>(FieldRef::kArray, name);
        if (&from != &value)
            value = from;
    }
    void Bytes(trelStringView name, std::string& value) override
    {
        const std::string& from = *Take<std::string>(FieldRef::kBytes, name);
        if (&from != &value)
            value = from;
    }
    void IntRun(trelStringView name, std::vector<int32_t>& values, size_t) override
    {
        const std::vector<int32_t>& from = *Take<std::vector<int32_t>>(FieldRef::kInts, name);
        if (&from != &values)
            values = from;
    }
    void Embedded(trelStringView name, trelFieldSource& record) override
    {
        Take<trelFieldSource>(FieldRef::kRecord, name);
        record.DescribeFields(*this);
    }
    void VisitChild(trelStringView, trelRecordChild&) override {}
    void VisitList(trelStringView, trelRecordList&) override {}
    bool AllTaken() const { return m_nNext == m_refs.size(); }

private:
    template <typename F>
    const F* Take(FieldRef::Kind kind, trelStringView name)
    {
        // Kind and name must match at the same position, which is what makes the void* cast below
        // hold. Any mismatch, or a target with more fields, throws.
        if (m_nNext >= m_refs.size() || m_refs[m_nNext].kind != kind || m_refs[m_nNext].name != name)
            throw std::logic_error("trel_AssignFields: the two records list different fields");
        return static_cast<const F*>(m_refs[m_nNext++].field);
    }

    const std::vector<FieldRef>& m_refs;
    size_t m_nKeptChars;
    size_t m_nNext = 0;
};

} // namespace

void trel_AssignFields(trelFieldSource& to, trelFieldSource& from, size_t keptChars)
{
    // The thread's list of addresses is kept for its next call, so that
    // recycling a record allocates nothing once the list has grown.
    thread_local std::vector<FieldRef> spare;
    std::vector<FieldRef> refs;
    refs.swap(spare);
    // A reused list may hold entries from an earlier call, so it is emptied before collecting.
    refs.clear();
    RefCollectVisitor collect(refs);
    from.DescribeFields(collect);
    AssignVisitor assign(refs, keptChars);
    to.DescribeFields(assign);
    // The target must take every collected field; fewer fields in the target throws below.
    const bool allTaken = assign.AllTaken();
    // The list goes back to the thread's spare before the check throws, so a mismatch found here
    // still keeps the grown list.
    refs.swap(spare);
    if (!allTaken)
        throw std::logic_error("trel_AssignFields: the two records list different fields");
}

size_t trel_MinMessageSize(trelFieldSource& record)
{
    MinSizeVisitor v;
    record.DescribeFields(v);
    return v.m_nBytes;
}

bool trel_FieldsEqual(trelFieldSource& a, trelFieldSource& b, bool archiveList)
{
    // Compares the collected field trees, so nested records, list entries and presence flags all
    // count.
    return Collect(a, archiveList) == Collect(b, archiveList);
}

trelString trel_DumpFields(trelFieldSource& record, bool archiveList)
{
    trelString out;
    DumpNodes(Collect(record, archiveList), 0, out);
    return out;
}

void trel_FillFields(trelFieldSource& record, int seed, int maxDepth, bool archiveList)
{
    // Starting one below the seed makes the first value handed out equal to the seed: seed 5 gives
    // a first int of 5 and then the text "v6".
    int counter = seed - 1;
    FillVisitor v(counter, 0, maxDepth, archiveList);
    if (archiveList)
        record.DescribeArchiveFields(v);
    else
        record.DescribeFields(v);
}
