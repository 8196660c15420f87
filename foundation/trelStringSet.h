#pragma once
// A hashed set of names (users, groups, projects, documents, extensions,
// statuses), each carrying an integer value. Unless the set is
// case-sensitive, strings are stored and looked up case-folded, so names
// compare without regard to case; the caller's text is never changed.
//
// As a record it is the count ("Count", int) and then every string ("Item"),
// ascending by UTF-16 code units; the values do not travel, and a set read
// from a message gives each string the value 1. Not locked: an owner that
// shares a set between threads names the lock it takes for it on its member
// (TREL_GUARDED_BY).
#include "foundation/XMLObj.h"
#include "platform/trelString.h"

#include <unordered_map>

class trelStringSet : public XMLObj {
public:
    // A positive hashSize sets the number of buckets.
    explicit trelStringSet(bool caseSensitive = false, int hashSize = 0);
    trelStringSet(const trelStringSet&) = default;
    trelStringSet& operator=(const trelStringSet&) = default;
    ~trelStringSet() override = default;

    bool IsCaseSensitive() const { return m_bCaseSensitive; }

    // Stores the text with the value; a text already present gets the value.
    void Add(trelStringView text, int value);
    // False when the text is absent.
    bool Remove(trelStringView text);
    void RemoveAll();
    // Also sets the last value to the found string's value.
    bool Contains(trelStringView text);
    // value is 0 when the text is absent.
    bool Lookup(trelStringView text, int& value) const;
    // The value, 0 when absent.
    int GetValue(trelStringView text) const;
    int GetCount() const { return static_cast<int>(m_map.size()); }
    // The value of the string last found by Contains or returned by GetNext.
    int GetLastValue() const { return m_nLastValue; }

    // All stored strings (as stored), in table order; returns the count.
    int GetStrings(trelStringArray& strings) const;
    // All stored strings ascending by UTF-16 code units; returns the count.
    int GetSortedStrings(trelStringArray& strings) const;

    // Enumeration in table order over the strings present at StartEnum;
    // strings removed since are skipped.
    void StartEnum();
    // The next string and its value (also kept as the last value); false at
    // the end. value may be null.
    bool GetNext(trelString& text, int* value);

    // Empties this set, takes the other's case sensitivity and every string
    // with its value.
    void Copy(const trelStringSet& other);
    // The same in the other direction; true.
    bool CopyTo(trelStringSet& other) const;

    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

private:
    trelString Key(trelStringView text) const;

    bool m_bCaseSensitive;
    std::unordered_map<trelString, int> m_map;
    int m_nLastValue = 0;
    trelStringArray m_enum;
    size_t m_nEnumPos = 0;
};
