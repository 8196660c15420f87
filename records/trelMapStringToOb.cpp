/*
 * A chained hash map. A key's hash, folded or exact, picks a bucket, and each bucket is a singly
 * linked list with new nodes pushed at its head. The bucket vector is allocated only on the first
 * insert, so lookups on a never-filled map return early. Iteration runs buckets in index order and
 * each chain front to back, using the node's stored hash to find where to resume.
 */
#include "records/trelMapStringToOb.h"

#include "platform/trelCaseFold.h"

trelMapStringToOb::trelMapStringToOb(int /*blockSize*/, bool exactKeys) : m_bExactKeys(exactKeys) {}

trelMapStringToOb::~trelMapStringToOb()
{
    // Frees only the nodes; the objects the values point to stay with their owner.
    RemoveAll();
}

uint32_t trelMapStringToOb::HashKey(trelStringView key)
{
    uint32_t h = 0;
    for (char16_t c : key)
        h = h * 33u + static_cast<uint16_t>(trel_FoldChar(c));
    return h;
}

uint32_t trelMapStringToOb::HashKeyExact(trelStringView key)
{
    uint32_t h = 0;
    // Unfolded, "AB" hashes to 65 * 33 + 66 = 2211, whereas the folded hash gives 3299.
    for (char16_t c : key)
        h = h * 33u + static_cast<uint16_t>(c);
    return h;
}

bool trelMapStringToOb::SameKey(trelStringView a, trelStringView b) const
{
    // This must agree with Hash: keys that compare equal here also hash equal, so they land in the
    // same bucket.
    return m_bExactKeys ? a == b : trel_EqualsNoCase(a, b);
}

void trelMapStringToOb::InitHashTable(uint32_t hashSize)
{
    // Buckets are computed as hash % size, so resizing with entries present would strand them. A
    // size of 0 is refused because it is the divisor.
    if (m_nCount != 0 || hashSize == 0)
        return;
    // The buckets can still be allocated after removals. Clearing them makes NewNode allocate at
    // the new size.
    m_buckets.clear();
    m_nHashTableSize = hashSize;
}

trelMapStringToOb::Node* trelMapStringToOb::FindNode(trelStringView key, uint32_t& bucket, uint32_t& hash) const
{
    hash = Hash(key);
    // The bucket is computed even without a table, so NewNode can use it on the first insert.
    bucket = hash % m_nHashTableSize;
    if (m_buckets.empty())
        return nullptr;
    for (Node* node = m_buckets[bucket]; node; node = node->pNext)
        if (node->nHash == hash && SameKey(node->key, key))
            return node;
    return nullptr;
}

trelMapStringToOb::Node* trelMapStringToOb::NewNode(trelStringView key, uint32_t bucket, uint32_t hash)
{
    if (m_buckets.empty())
        m_buckets.assign(m_nHashTableSize, nullptr);
    Node* node = new Node;
    node->key = trelString(key);
    node->nHash = hash;
    // Pushing at the head makes the newest key come first within its bucket.
    node->pNext = m_buckets[bucket];
    m_buckets[bucket] = node;
    ++m_nCount;
    return node;
}

void trelMapStringToOb::SetAt(trelStringView key, trelMfcObject* value)
{
    (*this)[key] = value;
}

bool trelMapStringToOb::Lookup(trelStringView key, trelMfcObject*& value) const
{
    uint32_t bucket = 0, hash = 0;
    const Node* node = FindNode(key, bucket, hash);
    if (!node)
        return false;
    value = node->value;
    return true;
}

trelMfcObject*& trelMapStringToOb::operator[](trelStringView key)
{
    uint32_t bucket = 0, hash = 0;
    Node* node = FindNode(key, bucket, hash);
    if (!node)
        node = NewNode(key, bucket, hash);
    return node->value;
}

bool trelMapStringToOb::RemoveKey(trelStringView key)
{
    uint32_t bucket = 0, hash = 0;
    if (!FindNode(key, bucket, hash))
        return false;
    // The pointer to the link lets one path unlink both a chain head and a node further along.
    for (Node** link = &m_buckets[bucket]; *link; link = &(*link)->pNext) {
        Node* node = *link;
        if (node->nHash == hash && SameKey(node->key, key)) {
            *link = node->pNext;
            delete node;
            --m_nCount;
            return true;
        }
    }
    return false;
}

void trelMapStringToOb::RemoveAll()
{
    for (Node*& head : m_buckets) {
        while (head) {
            Node* next = head->pNext;
            delete head;
            head = next;
        }
    }
    // The buckets are dropped, so the next insert reallocates at the current table size.
    m_buckets.clear();
    m_nCount = 0;
}

trelMapStringToOb::Position trelMapStringToOb::GetStartPosition() const
{
    for (const Node* head : m_buckets)
        if (head)
            return head;
    return nullptr;
}

void trelMapStringToOb::GetNextAssoc(Position& position, trelString& key, trelMfcObject*& value) const
{
    const Node* node = position;
    if (!node)
        return;
    key = node->key;
    value = node->value;
    if (node->pNext) {
        position = node->pNext;
        return;
    }
    position = nullptr;
    // The bucket is recomputed from the stored hash. With 17 buckets, hash 3299 sits in bucket 1
    // (3299 = 17 * 194 + 1), so the scan resumes at bucket 2.
    for (uint32_t b = node->nHash % m_nHashTableSize + 1; b < m_buckets.size(); ++b) {
        if (m_buckets[b]) {
            position = m_buckets[b];
            return;
        }
    }
}
