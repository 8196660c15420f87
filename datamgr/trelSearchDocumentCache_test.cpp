// The searches' document parts: which changes drop which parts, and parts
// read while something changed are not kept.
#include "datamgr/trelSearchDocumentCache.h"

#include "platform/trelTextConvert.h"

#include <gtest/gtest.h>

namespace {

using Part = trelSearchDocumentCache::Part;

// The configs text is used as a marker, so a test can tell which part was kept.
std::shared_ptr<const Part> MakePart(trelStringView configs)
{
    auto part = std::make_shared<Part>();
    part->revision = true;
    part->configs.assign(configs);
    return part;
}

} // namespace

TEST(SearchDocumentCache, DocumentKeysOfDataCacheKeys)
{
    struct Case {
        const char16_t* key;
        const char16_t* document;
    } cases[] = {
        {u"projects\\p1\\a_mbfprt\\a\\properties", u"projects\\p1\\a_mbfprt"},
        {u"projects\\p1\\a_mbfprt\\revisions", u"projects\\p1\\a_mbfprt"},
        {u"projects\\p1\\a_mbfprt\\a", u"projects\\p1\\a_mbfprt"}, // a removed revision
        {u"projects\\p1\\a_mbfprt", u""},                          // a project's table, or a whole folder
        {u"projects\\p1", u""},
        {u"projects\\", u""},
        {u"projects\\\\x\\y", u""},
        {u"projects\\p1\\\\y", u""},
        {u"users\\alice", u""},
        {u"", u""},
    };
    // The three-part keys show that a key must reach past a document folder to name that document.
    // Empty project or folder segments also yield an empty result.
    for (const Case& c : cases)
        EXPECT_EQ(trelSearchDocumentCache::DocumentKeyOf(c.key), trelStringView(c.document)) << trel_Utf16ToUtf8(c.key);
}

TEST(SearchDocumentCache, ChangesDropWhatTheyTouch)
{
    trelSearchDocumentCache cache;
    // The stamp is taken just before Keep, so nothing changes in between and the part is always
    // kept.
    auto keep = [&](trelStringView document) { cache.Keep(document, u"A", MakePart(document), cache.Stamp()); };
    keep(u"projects\\p1\\a_mbfprt");
    keep(u"projects\\p1\\b_mbfprt");
    keep(u"projects\\p2\\c_mbfprt");
    ASSERT_NE(cache.Find(u"projects\\p1\\a_mbfprt", u"a"), nullptr); // revision without regard to case
    EXPECT_EQ(cache.Find(u"projects\\p1\\a_mbfprt", u"B"), nullptr);
    EXPECT_EQ(cache.Find(u"projects\\p1\\a_mbfprt", u"a")->configs, u"projects\\p1\\a_mbfprt");

    // A table below one document's folder drops that document alone.
    cache.Invalidate(u"projects\\p1\\a_mbfprt\\a\\properties");
    EXPECT_EQ(cache.Find(u"projects\\p1\\a_mbfprt", u"A"), nullptr);
    EXPECT_NE(cache.Find(u"projects\\p1\\b_mbfprt", u"A"), nullptr);
    EXPECT_EQ(cache.GetCount(), 2u);

    // Any other change drops everything.
    cache.Invalidate(u"projects\\p1\\documents");
    EXPECT_EQ(cache.GetCount(), 0u);
    keep(u"projects\\p1\\b_mbfprt");
    cache.Invalidate(u"groups\\designers");
    EXPECT_EQ(cache.GetCount(), 0u);
    keep(u"projects\\p1\\b_mbfprt");
    cache.Clear();
    EXPECT_EQ(cache.GetCount(), 0u);
}

TEST(SearchDocumentCache, APartReadWhileSomethingChangedIsNotKept)
{
    trelSearchDocumentCache cache;
    const uint64_t stamp = cache.Stamp();
    // The invalidated document is not the one being kept, but any change after the stamp is enough
    // to refuse the part.
    cache.Invalidate(u"projects\\p9\\z_mbfprt\\a\\properties"); // another document, even
    cache.Keep(u"projects\\p1\\a_mbfprt", u"A", MakePart(u"old"), stamp);
    EXPECT_EQ(cache.Find(u"projects\\p1\\a_mbfprt", u"A"), nullptr);
    // A fresh stamp taken after the change lets the same document be kept.
    cache.Keep(u"projects\\p1\\a_mbfprt", u"A", MakePart(u"new"), cache.Stamp());
    EXPECT_EQ(cache.Find(u"projects\\p1\\a_mbfprt", u"A")->configs, u"new");
}

TEST(SearchDocumentCache, AFullCacheStartsAgain)
{
    trelSearchDocumentCache cache(2);
    cache.Keep(u"projects\\p\\a_x\\", u"A", MakePart(u"a"), cache.Stamp());
    cache.Keep(u"projects\\p\\b_x\\", u"A", MakePart(u"b"), cache.Stamp());
    cache.Keep(u"projects\\p\\b_x\\", u"B", MakePart(u"b2"), cache.Stamp()); // replaces, no room needed
    EXPECT_EQ(cache.GetCount(), 2u);
    // With capacity 2 and two keys already held, this third distinct key empties the cache first
    // and is then the only entry.
    cache.Keep(u"projects\\p\\c_x\\", u"A", MakePart(u"c"), cache.Stamp());
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_NE(cache.Find(u"projects\\p\\c_x\\", u"A"), nullptr);
}
