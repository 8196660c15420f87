#pragma once
// Records that list their fields once.
//
// Every record that crosses a port writes and reads its fields in one fixed
// order. Instead of writing that order twice (once in Write, once in Read) a
// record lists its fields in one member function, DescribeFields, and hands
// each field to a visitor:
//
//     void trelPropertyEntry::DescribeFields(trelFieldVisitor& v)
//     {
//         v.String(u"Label", m_strLabel);
//         v.String(u"Value", m_strValue);
//     }
//
// The same list then drives every use:
// - writing a message (trelRecord::Write) and reading one (trelRecord::Read);
//   both keep the rule of the record base: in the wrong store mode they
//   return false and touch nothing;
// - comparing two records field by field (trel_FieldsEqual, for tests);
// - a readable dump (trel_DumpFields, for logs and test failures);
// - filling a record with distinct values (trel_FillFields, for tests that
//   write a record and read it back);
// - measuring the fewest bytes a record can take in a message, which caps
//   counted lists read from hostile messages (below).
//
// Field kinds and their message forms (see XMLStore):
//   Int, Bool       4 bytes (a bool as 1 or 0)
//   String          flag, byte count, UTF-16LE text
//   StringArray     count, then the strings
//   Bytes           length and bytes; nothing at all when empty, so a record
//                   writes a block only under a condition its reader can test
//                   (a size field read before it)
//   IntRun          a given number of ints with no count of their own (the
//                   number comes from a field read earlier)
//   Child           an optional record held by pointer: presence flag (the
//                   bool form), then the record's own fields when present
//   Embedded        a record held by value, its fields in place, no flag
//   List            count, then every entry's fields in sequence, no flags
//
// Reading assigns each field as it is read, so a condition on an earlier
// field (if (m_nDataSize > 0) v.Bytes(...)) works the same way in every
// direction. A message that ends early leaves the fields read so far; a
// record that must not change unless read whole reads into a copy.
//
// Hostile input, handled here once for every record:
// - a List count is checked against the bytes left, at the fewest bytes one
//   entry can take (measured on a fresh entry: 4 per int, 8 per string, 4
//   per array, flag or list count, 0 per byte block), before any entry is
//   made; an IntRun's count at 4 bytes an int; a StringArray count in the
//   store. A count that cannot fit throws XMLStoreException (error 40);
// - every Child, Embedded record and List entry counts one level of nesting
//   in the store (XMLStore::kMaxNesting); deeper messages throw.
// A record must therefore list, for a freshly made object, only fields it
// always writes: a field written under a condition must have the condition
// false on a fresh object (true for every record of this system).
//
// Children and list entries are held by owning pointers:
//   v.Child(u"Properties", m_pProperties, [] { return std::make_unique<trelPropertyInfo>(nullptr); });
//   v.List(u"Count", m_arrEntries, [this] { return std::make_unique<trelItemEntry>(this); });
// The maker builds the record that a read creates (with its query parent).
// Child replaces a present child by a newly read one; ChildInPlace reads into
// the child it holds and makes one only when it holds none; CarriedChild is
// the owned-or-borrowed child (trelMaybeOwned) of the request and response
// templates.
// A List is emptied before it is read (by the given clear function when the
// record's own clearing does more than delete the entries).
//
// Records that also travel in class-library archives give a second list in
// the archive's order, DescribeArchiveFields; the two lists are written out
// separately and never derived from each other. The archive visitors live
// in trelRecordArchive.h.
//
// Records whose Write or Read must do something the list cannot say (catch
// the store's exception, read a field into a local and drop it) override
// Write or Read and still describe their fields, so that comparing, dumping
// and filling keep working.
#include "foundation/XMLObj.h"
#include "foundation/XMLStore.h"
#include "foundation/trelMaybeOwned.h"
#include "platform/trelString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class trelFieldVisitor;

// The field lists of a record.
class trelFieldSource {
public:
    virtual ~trelFieldSource() = default;
    // Message order (message store).
    virtual void DescribeFields(trelFieldVisitor& v) = 0;
    // Archive order; records that never travel in an archive list nothing.
    virtual void DescribeArchiveFields(trelFieldVisitor&) {}
};

// The base of records that write and read themselves through their list.
class trelRecord : public XMLObj, public trelFieldSource {
public:
    // False and nothing written unless the store is writing.
    [[nodiscard]] bool Write(XMLStore& store) override;
    // False and nothing read unless the store is reading.
    [[nodiscard]] bool Read(XMLStore& store) override;

protected:
    trelRecord() = default;
    trelRecord(const trelRecord&) = default;
    trelRecord& operator=(const trelRecord&) = default;
};

// Access to one optional child record.
class trelRecordChild {
public:
    virtual ~trelRecordChild() = default;
    // The child to write or compare, or null when absent.
    virtual XMLObj* Get() = 0;
    // The child that a read fills (made or replaced as the holder wants).
    virtual XMLObj& MakeForRead() = 0;
};

// Access to a counted list of records.
class trelRecordList {
public:
    virtual ~trelRecordList() = default;
    virtual size_t Count() = 0;
    // The entry at i (null slots are skipped when writing).
    virtual XMLObj* At(size_t i) = 0;
    // Empties the list before it is read.
    virtual void Clear() = 0;
    // Appends a new entry and returns it.
    virtual XMLObj& Append() = 0;
    // A fresh entry that belongs to nothing, to measure.
    virtual std::unique_ptr<XMLObj> MakeSample() = 0;
};

// Options of a field.
enum trelFieldOptions : uint32_t {
    kFieldPlain = 0,
    // A secret (a password): compared, but never shown by a dump.
    kFieldSecret = 1,
    // Archive form of a string array: a 4-byte count (the program's own
    // array routine) instead of the class library's collection count.
    kFieldArrayCount32 = 2,
};

class trelFieldVisitor {
public:
    virtual ~trelFieldVisitor() = default;

    virtual void Int(trelStringView name, int32_t& value) = 0;
    virtual void Bool(trelStringView name, bool& value) = 0;
    virtual void String(trelStringView name, trelString& value, uint32_t options = kFieldPlain) = 0;
    virtual void StringArray(trelStringView name, trelStringArray& value, uint32_t options = kFieldPlain) = 0;
    virtual void Bytes(trelStringView name, std::string& value) = 0;
    // Exactly count ints; reading sizes values to count.
    virtual void IntRun(trelStringView name, std::vector<int32_t>& values, size_t count) = 0;
    virtual void Embedded(trelStringView name, trelFieldSource& record) = 0;
    virtual void VisitChild(trelStringView name, trelRecordChild& child) = 0;
    virtual void VisitList(trelStringView countName, trelRecordList& list) = 0;

    // An owned child; a read replaces the child held (deleting it) when the
    // presence flag is 1 and keeps it when the flag is 0.
    template <typename T, typename Make>
    void Child(trelStringView name, std::unique_ptr<T>& child, Make make);
    // An owned child that a read fills in place (made when absent).
    template <typename T, typename Make>
    void ChildInPlace(trelStringView name, std::unique_ptr<T>& child, Make make);
    // An owned or borrowed child: a read fills the one held, or makes one
    // and owns it.
    template <typename T, typename Make>
    void CarriedChild(trelStringView name, trelMaybeOwned<T>& child, Make make);
    // A counted list of owned entries.
    template <typename T, typename Make>
    void List(trelStringView countName, std::vector<std::unique_ptr<T>>& entries, Make make,
              std::function<void()> clear = nullptr);
};

// Field-by-field comparison (message list, or the archive list).
bool trel_FieldsEqual(trelFieldSource& a, trelFieldSource& b, bool archiveList = false);
// One line per field, nested records indented; secrets are masked.
trelString trel_DumpFields(trelFieldSource& record, bool archiveList = false);
// Gives every field a value distinct from every other field's (a counter
// starting at seed); lists get two entries and children are made, down to
// maxDepth levels of nesting.
void trel_FillFields(trelFieldSource& record, int seed = 1, int maxDepth = 3, bool archiveList = false);
// The fewest message bytes the record's list can take.
size_t trel_MinMessageSize(trelFieldSource& record);
// Gives every field of the record's message list the value of the same
// field of the other record, which lists the same fields in the same order
// (a record of the same kind; std::logic_error otherwise): texts, ints,
// flags, arrays, byte blocks and int runs are assigned, a text keeping its
// storage unless that is longer than keptChars; embedded records field by
// field. Children and lists are left as they are: their holders copy or
// share them as they need. So a record that recycles or copies itself
// through its list takes every field added to the list later.
void trel_AssignFields(trelFieldSource& to, trelFieldSource& from, size_t keptChars = static_cast<size_t>(-1));

// ---- adapters behind the template helpers ----

namespace trelRecordDetail {

template <typename T, typename Make>
class OwnedChild : public trelRecordChild {
public:
    OwnedChild(std::unique_ptr<T>& child, Make& make, bool replace) : m_child(child), m_make(make), m_bReplace(replace)
    {
    }
    XMLObj* Get() override { return m_child.get(); }
    XMLObj& MakeForRead() override
    {
        if (m_bReplace || !m_child) {
            m_child.reset();
            m_child = m_make();
        }
        return *m_child;
    }

private:
    std::unique_ptr<T>& m_child;
    Make& m_make;
    bool m_bReplace;
};

template <typename T, typename Make>
class CarriedChild : public trelRecordChild {
public:
    CarriedChild(trelMaybeOwned<T>& child, Make& make) : m_child(child), m_make(make) {}
    XMLObj* Get() override { return m_child.Get(); }
    XMLObj& MakeForRead() override
    {
        if (!m_child)
            m_child.Own(m_make());
        return *m_child;
    }

private:
    trelMaybeOwned<T>& m_child;
    Make& m_make;
};

template <typename T, typename Make>
class OwnedList : public trelRecordList {
public:
    OwnedList(std::vector<std::unique_ptr<T>>& entries, Make& make, std::function<void()>& clear)
        : m_entries(entries), m_make(make), m_clear(clear)
    {
    }
    size_t Count() override { return m_entries.size(); }
    XMLObj* At(size_t i) override { return m_entries[i].get(); }
    void Clear() override
    {
        if (m_clear)
            m_clear();
        else
            m_entries.clear();
    }
    XMLObj& Append() override
    {
        m_entries.push_back(m_make());
        return *m_entries.back();
    }
    std::unique_ptr<XMLObj> MakeSample() override { return m_make(); }

private:
    std::vector<std::unique_ptr<T>>& m_entries;
    Make& m_make;
    std::function<void()>& m_clear;
};

} // namespace trelRecordDetail

template <typename T, typename Make>
void trelFieldVisitor::Child(trelStringView name, std::unique_ptr<T>& child, Make make)
{
    static_assert(std::is_base_of_v<XMLObj, T>);
    trelRecordDetail::OwnedChild<T, Make> access(child, make, true);
    VisitChild(name, access);
}

template <typename T, typename Make>
void trelFieldVisitor::ChildInPlace(trelStringView name, std::unique_ptr<T>& child, Make make)
{
    static_assert(std::is_base_of_v<XMLObj, T>);
    trelRecordDetail::OwnedChild<T, Make> access(child, make, false);
    VisitChild(name, access);
}

template <typename T, typename Make>
void trelFieldVisitor::CarriedChild(trelStringView name, trelMaybeOwned<T>& child, Make make)
{
    static_assert(std::is_base_of_v<XMLObj, T>);
    trelRecordDetail::CarriedChild<T, Make> access(child, make);
    VisitChild(name, access);
}

template <typename T, typename Make>
void trelFieldVisitor::List(trelStringView countName, std::vector<std::unique_ptr<T>>& entries, Make make,
                            std::function<void()> clear)
{
    static_assert(std::is_base_of_v<XMLObj, T>);
    trelRecordDetail::OwnedList<T, Make> access(entries, make, clear);
    VisitList(countName, access);
}

// ---- the message store visitors (used by trelRecord; records that
// override Write or Read use them for the rest of their fields). A nested
// record (embedded, child or list entry) whose own Write or Read answers
// false leaves the visitor not whole, and the record's result false. ----

class trelStoreWriter : public trelFieldVisitor {
public:
    explicit trelStoreWriter(XMLStore& store) : m_store(store) {}
    void Int(trelStringView name, int32_t& value) override;
    void Bool(trelStringView name, bool& value) override;
    void String(trelStringView name, trelString& value, uint32_t options) override;
    void StringArray(trelStringView name, trelStringArray& value, uint32_t options) override;
    void Bytes(trelStringView name, std::string& value) override;
    void IntRun(trelStringView name, std::vector<int32_t>& values, size_t count) override;
    void Embedded(trelStringView name, trelFieldSource& record) override;
    void VisitChild(trelStringView name, trelRecordChild& child) override;
    void VisitList(trelStringView countName, trelRecordList& list) override;
    // False once a nested record answered false.
    bool IsWhole() const { return m_bWhole; }

private:
    XMLStore& m_store;
    bool m_bWhole = true;
};

class trelStoreReader : public trelFieldVisitor {
public:
    explicit trelStoreReader(XMLStore& store) : m_store(store) {}
    void Int(trelStringView name, int32_t& value) override;
    void Bool(trelStringView name, bool& value) override;
    void String(trelStringView name, trelString& value, uint32_t options) override;
    void StringArray(trelStringView name, trelStringArray& value, uint32_t options) override;
    void Bytes(trelStringView name, std::string& value) override;
    void IntRun(trelStringView name, std::vector<int32_t>& values, size_t count) override;
    void Embedded(trelStringView name, trelFieldSource& record) override;
    void VisitChild(trelStringView name, trelRecordChild& child) override;
    void VisitList(trelStringView countName, trelRecordList& list) override;
    // False once a nested record answered false.
    bool IsWhole() const { return m_bWhole; }

private:
    XMLStore& m_store;
    bool m_bWhole = true;
};
