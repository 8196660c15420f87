/*
 * A string map built over the object map. Each value is boxed in a heap TextObject that this map
 * owns. SetAt reuses an existing box, removal deletes the box before dropping the key, and
 * iteration unboxes each value as it goes.
 */
#include "records/trelMapStringToString.h"

#include "platform/trelMfcArchive.h"

namespace {

// A text held as a map object.
class TextObject final : public trelMfcObject {
public:
    explicit TextObject(trelStringView text) : m_text(text) {}
    const trelMfcClass& GetMfcClass() const override
    {
        static const trelMfcClass cls{"trelMapText", 1, nullptr, nullptr};
        return cls;
    }
    void Serialize(trelMfcArchive&) override {}
    trelString m_text;
};

} // namespace

trelMapStringToString::trelMapStringToString(int blockSize, bool exactKeys) : m_map(blockSize, exactKeys) {}

trelMapStringToString::~trelMapStringToString()
{
    RemoveAll();
}

void trelMapStringToString::SetAt(trelStringView key, trelStringView value)
{
    // For a new key, operator[] makes a null slot, so null here means the key was just added.
    trelMfcObject*& slot = m_map[key];
    if (slot)
        static_cast<TextObject*>(slot)->m_text = trelString(value);
    else
        slot = new TextObject(value);
}

bool trelMapStringToString::Lookup(trelStringView key, trelString& value) const
{
    trelMfcObject* object = nullptr;
    // A null slot counts as absent.
    if (!m_map.Lookup(key, object) || !object)
        return false;
    value = static_cast<TextObject*>(object)->m_text;
    return true;
}

bool trelMapStringToString::RemoveKey(trelStringView key)
{
    trelMfcObject* object = nullptr;
    if (!m_map.Lookup(key, object))
        return false;
    // The object map does not own its values, so the box is deleted here. Lookup found the key, so
    // RemoveKey then succeeds.
    delete object;
    return m_map.RemoveKey(key);
}

void trelMapStringToString::RemoveAll()
{
    // Every box is deleted before the object map drops its nodes.
    Position pos = m_map.GetStartPosition();
    while (pos) {
        trelString key;
        trelMfcObject* object = nullptr;
        m_map.GetNextAssoc(pos, key, object);
        delete object;
    }
    m_map.RemoveAll();
}

void trelMapStringToString::GetNextAssoc(Position& position, trelString& key, trelString& value) const
{
    trelMfcObject* object = nullptr;
    m_map.GetNextAssoc(position, key, object);
    value = object ? static_cast<TextObject*>(object)->m_text : trelString();
}

std::vector<std::pair<trelString, trelString>> trelMapStringToString::GetPairs() const
{
    std::vector<std::pair<trelString, trelString>> pairs;
    // Reserves the full count, since each entry yields exactly one pair.
    pairs.reserve(static_cast<size_t>(GetCount()));
    Position pos = GetStartPosition();
    while (pos) {
        trelString key, value;
        GetNextAssoc(pos, key, value);
        pairs.emplace_back(std::move(key), std::move(value));
    }
    return pairs;
}
