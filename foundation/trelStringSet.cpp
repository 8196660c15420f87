/*
 * Holds strings mapped to integers in one hash table, keyed by the text or by its case fold. Add,
 * Remove and the lookups all go through Key, so they agree on one key form. Contains and GetNext
 * keep the found value for GetLastValue. StartEnum takes a snapshot of the keys, and GetNext
 * checks each key against the live table. Write stores the strings sorted, and Read rebuilds the
 * set with the value 1 for each string.
 */
#include "foundation/trelStringSet.h"

#include "foundation/XMLStore.h"
#include "platform/trelCaseFold.h"

#include <algorithm>

trelStringSet::trelStringSet(bool caseSensitive, int hashSize) : m_bCaseSensitive(caseSensitive)
{
    // A zero or negative hashSize leaves the table at its default bucket count.
    if (hashSize > 0)
        m_map.rehash(static_cast<size_t>(hashSize));
}

trelString trelStringSet::Key(trelStringView text) const
{
    return m_bCaseSensitive ? trelString(text) : trel_FoldCase(text);
}

void trelStringSet::Add(trelStringView text, int value)
{
    m_map[Key(text)] = value;
}

bool trelStringSet::Remove(trelStringView text)
{
    if (m_map.erase(Key(text)) == 0)
        return false;
    // Assigning a fresh map gives back the buckets of the emptied table; the bucket count set by
    // the constructor does not survive this.
    if (m_map.empty())
        m_map = std::unordered_map<trelString, int>();
    return true;
}

void trelStringSet::RemoveAll()
{
    m_map = std::unordered_map<trelString, int>();
    m_enum.clear();
    m_nEnumPos = 0;
}

bool trelStringSet::Contains(trelStringView text)
{
    auto it = m_map.find(Key(text));
    if (it == m_map.end())
        return false;
    m_nLastValue = it->second;
    return true;
}

bool trelStringSet::Lookup(trelStringView text, int& value) const
{
    auto it = m_map.find(Key(text));
    value = it == m_map.end() ? 0 : it->second;
    return it != m_map.end();
}

int trelStringSet::GetValue(trelStringView text) const
{
    int value = 0;
    Lookup(text, value);
    return value;
}

int trelStringSet::GetStrings(trelStringArray& strings) const
{
    strings.clear();
    strings.reserve(m_map.size());
    for (const auto& entry : m_map)
        strings.push_back(entry.first);
    return static_cast<int>(strings.size());
}

int trelStringSet::GetSortedStrings(trelStringArray& strings) const
{
    GetStrings(strings);
    std::sort(strings.begin(), strings.end());
    return static_cast<int>(strings.size());
}

void trelStringSet::StartEnum()
{
    GetStrings(m_enum);
    m_nEnumPos = 0;
}

bool trelStringSet::GetNext(trelString& text, int* value)
{
    // Each snapshot key is looked up again, so a key removed since StartEnum is passed over, and
    // strings added since StartEnum are never reached.
    while (m_nEnumPos < m_enum.size()) {
        const trelString& key = m_enum[m_nEnumPos++];
        auto it = m_map.find(key);
        if (it == m_map.end())
            continue;
        text = it->first;
        m_nLastValue = it->second;
        if (value)
            *value = it->second;
        return true;
    }
    return false;
}

void trelStringSet::Copy(const trelStringSet& other)
{
    // Without this check, RemoveAll would empty the source before it is read.
    if (&other == this)
        return;
    RemoveAll();
    // The flag is set before the adds so that Key keeps the source's keys as they are; otherwise a
    // case-sensitive "Part" copied into a folding set would be stored as "part".
    m_bCaseSensitive = other.m_bCaseSensitive;
    for (const auto& entry : other.m_map)
        Add(entry.first, entry.second);
}

bool trelStringSet::CopyTo(trelStringSet& other) const
{
    other.Copy(*this);
    return true;
}

bool trelStringSet::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    trelStringArray strings;
    GetSortedStrings(strings);
    store.WriteInt(u"Count", static_cast<int32_t>(strings.size()));
    for (const trelString& s : strings)
        store.WriteString(u"Item", s);
    return true;
}

bool trelStringSet::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    RemoveAll();
    const int32_t count = store.ReadInt(u"Count");
    // Each string takes 8 bytes at least: refuse a count the message cannot hold.
    store.CheckCount(count, 8, u"trelStringSet::Read");
    for (int32_t i = 0; i < count; ++i)
        Add(store.ReadString(u"Item"), 1);
    return true;
}
