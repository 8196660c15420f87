/*
 * Keeps a map from vault property names to in-file names. Add keeps values unique without regard
 * to case, while only Validate checks keys for case-blind repeats. Write and Read carry the map
 * through an XMLStore as a count followed by key/value pairs. ResetIterator must come before
 * GetNext walks the map, and RemoveAll ends any walk.
 */
#include "datamgr/trelZqOleMappingInfo.h"

#include "foundation/XMLStore.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"

#include <set>

trelZqOleMappingInfo::trelZqOleMappingInfo() = default;

trelZqOleMappingInfo::~trelZqOleMappingInfo() = default;

bool trelZqOleMappingInfo::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    store.WriteInt(u"Count", m_map.GetCount());
    auto pos = m_map.GetStartPosition();
    while (pos) {
        trelString key, value;
        m_map.GetNextAssoc(pos, key, value);
        store.WriteString(u"TRELPropName", key);
        store.WriteString(u"CustomPropName", value);
    }
    return true;
}

bool trelZqOleMappingInfo::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    // Read replaces the whole map, and its pairs go in through SetAt, so Add's value test is
    // bypassed.
    RemoveAll();
    int32_t count = store.ReadInt(u"Count");
    store.CheckCount(count, 16, u"trelZqOleMappingInfo");
    for (int32_t i = 0; i < count; ++i) {
        trelString key = store.ReadString(u"TRELPropName");
        trelString value = store.ReadString(u"CustomPropName");
        m_map.SetAt(key, value);
    }
    return true;
}

bool trelZqOleMappingInfo::HasCustomName(trelStringView value) const
{
    auto pos = m_map.GetStartPosition();
    while (pos) {
        trelString k, v;
        m_map.GetNextAssoc(pos, k, v);
        if (trel_EqualsNoCase(v, value))
            return true;
    }
    return false;
}

bool trelZqOleMappingInfo::Add(trelStringView key, trelStringView value)
{
    // A value that differs only in case is refused: with Description mapped to Desc, Add(Other,
    // DESC) answers false.
    if (HasCustomName(value))
        return false;
    m_map.SetAt(key, value);
    return true;
}

bool trelZqOleMappingInfo::Lookup(trelStringView key, trelString& value) const
{
    return m_map.Lookup(key, value);
}

void trelZqOleMappingInfo::CopyFrom(const trelZqOleMappingInfo& other)
{
    if (&other == this)
        return;
    RemoveAll();
    auto pos = other.m_map.GetStartPosition();
    while (pos) {
        trelString key, value;
        other.m_map.GetNextAssoc(pos, key, value);
        // Going through Add leaves out a pair whose value matches one copied earlier without
        // regard to case, and Add's answer is not checked.
        Add(key, value);
    }
}

void trelZqOleMappingInfo::ResetIterator()
{
    m_position = m_map.GetStartPosition();
}

bool trelZqOleMappingInfo::GetNext(trelString& key, trelString& value)
{
    if (!m_position)
        return false;
    m_map.GetNextAssoc(m_position, key, value);
    return true;
}

trelError trelZqOleMappingInfo::Validate() const
{
    std::set<trelString> seen;
    auto pos = m_map.GetStartPosition();
    while (pos) {
        trelString key, value;
        m_map.GetNextAssoc(pos, key, value);
        // Only the local copy is trimmed and folded, so keys Number and " number" clash and answer
        // 66 while the map keeps both as written.
        trel_Trim(key);
        if (!seen.insert(trel_FoldCase(key)).second)
            return trelError(66);
    }
    return trelError();
}

void trelZqOleMappingInfo::RemoveAll()
{
    m_map.RemoveAll();
    // Clearing the position together with the map stops GetNext from stepping on from an entry
    // that is gone.
    m_position = nullptr;
}
