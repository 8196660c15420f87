#pragma once
// Map of text keys to object pointers whose lookups ignore letter case. A key
// keeps the case in which it was first stored. The map does not own its
// objects: their owner deletes them.
//
// The bucket of a key is h mod (number of buckets), where h starts at 0 and
// becomes h * 33 + c for each 16-bit character c of the lower-cased key
// (32-bit unsigned arithmetic). The hash table is made on the first insert,
// with 17 buckets unless InitHashTable chose another size.
#include "platform/trelString.h"

#include <cstdint>
#include <vector>

class trelMfcObject;

class trelMapStringToOb {
    struct Node;

public:
    // An iteration position; null at the end.
    using Position = const Node*;

    // With exactKeys the keys are hashed and compared as written (the
    // string-to-string maps whose keys keep their case); otherwise through
    // the case fold.
    explicit trelMapStringToOb(int blockSize = 10, bool exactKeys = false);
    virtual ~trelMapStringToOb();

    trelMapStringToOb(const trelMapStringToOb&) = delete;
    trelMapStringToOb& operator=(const trelMapStringToOb&) = delete;

    int GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }

    // Sets the number of buckets; takes effect only while the map is empty.
    void InitHashTable(uint32_t hashSize);
    uint32_t GetHashTableSize() const { return m_nHashTableSize; }

    // Stores the object under the key; a key present in any letter case keeps
    // the case it was first stored with and takes the new object.
    void SetAt(trelStringView key, trelMfcObject* value);
    // True, with the object, when the key is present in any case.
    bool Lookup(trelStringView key, trelMfcObject*& value) const;
    // Removes the entry that matches in any case; true when one was present.
    bool RemoveKey(trelStringView key);
    // The object slot of the key, made empty (null) under the key as given
    // when the key is absent.
    trelMfcObject*& operator[](trelStringView key);
    // Removes every entry (the objects are not deleted).
    void RemoveAll();

    // Walks the entries bucket by bucket.
    Position GetStartPosition() const;
    void GetNextAssoc(Position& position, trelString& key, trelMfcObject*& value) const;

    // The hash of a key as the map uses it.
    static uint32_t HashKey(trelStringView key);
    static uint32_t HashKeyExact(trelStringView key);
    bool HasExactKeys() const { return m_bExactKeys; }

private:
    struct Node {
        Node* pNext = nullptr;
        trelString key;
        trelMfcObject* value = nullptr;
        uint32_t nHash = 0;
    };

    Node* FindNode(trelStringView key, uint32_t& bucket, uint32_t& hash) const;
    uint32_t Hash(trelStringView key) const { return m_bExactKeys ? HashKeyExact(key) : HashKey(key); }
    bool SameKey(trelStringView a, trelStringView b) const;
    Node* NewNode(trelStringView key, uint32_t bucket, uint32_t hash);

    std::vector<Node*> m_buckets;
    uint32_t m_nHashTableSize = 17;
    int m_nCount = 0;
    bool m_bExactKeys = false;
};
