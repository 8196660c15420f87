/*
 * Checks the archive's byte forms against exact hex for texts, counts, text arrays, sorted maps
 * and persistent objects, then loads each form back. It also covers the object indexes, including
 * the long form past 7FFF, and the causes given for damaged input. It checks that lengths and
 * counts larger than the data reserve little memory, and that nesting deeper than the limit is
 * refused. Store runs a writer against a storing archive over a memory sink. TestNode, a chain
 * that loads its next node through ReadObjectOf, supplies the nesting.
 */
#include "platform/trelMfcArchive.h"

#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// Returns the bytes the writer produced, taken from the sink while the archive still exists.
std::string Store(const std::function<void(trelMfcArchive&)>& write)
{
    trelMemoryByteSink sink;
    trelMfcArchive ar(sink);
    write(ar);
    return sink.Take();
}

// A source that cannot tell how much follows, as a connection.
class BlindSource : public trelByteSource {
public:
    // Only Read is forwarded, so the archive cannot use the size the inner memory source knows;
    // this is the source that FalseLengthsReserveNothing runs against.
    explicit BlindSource(std::string_view bytes) : m_inner(bytes) {}
    size_t Read(void* data, size_t size) override { return m_inner.Read(data, size); }

private:
    trelMemoryByteSource m_inner;
};

// A node of a chain, nested as the project list nests its nodes.
class TestNode : public trelMfcObject {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }
    // Storing writes the name, the depth and the next node as an object, or the null tag when
    // there is none. Loading mirrors that order, and ReadObjectOf accepts only a TestNode, so each
    // nested node loads through a further Serialize call.
    void Serialize(trelMfcArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar.WriteString(m_name);
            ar.WriteInt32(m_depth);
            ar.WriteObject(m_next.get());
        } else {
            m_name = ar.ReadString();
            m_depth = ar.ReadInt32();
            m_next = ar.ReadObjectOf<TestNode>();
        }
    }
    trelString m_name;
    int32_t m_depth = 0;
    std::unique_ptr<TestNode> m_next;
};
// Schema 1 must match the stored schema, or loading throws kBadSchema. The registration below
// makes "TestNode" known by name, so loading can create it.
const trelMfcClass TestNode::s_class = {"TestNode", 1, [] { return static_cast<trelMfcObject*>(new TestNode); },
                                        nullptr};
const trelMfcClassRegistration s_registerNode(TestNode::s_class);

// Known to the registry but not a TestNode.
class OtherObject : public trelMfcObject {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }
    void Serialize(trelMfcArchive&) override {}
};
// Registered so that its name is found, which lets a test show that a known class of the wrong
// kind is refused with kBadClass and not kBadIndex.
const trelMfcClass OtherObject::s_class = {"OtherObject", 1,
                                           [] { return static_cast<trelMfcObject*>(new OtherObject); }, nullptr};
const trelMfcClassRegistration s_registerOther(OtherObject::s_class);

// n copies of one UTF-16 unit in little-endian order, low byte first; u'x' gives "78 00" per unit.
std::string Utf16Units(size_t n, char16_t c)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(static_cast<char>(c & 0xFF));
        s.push_back(static_cast<char>(c >> 8));
    }
    return s;
}

} // namespace

TEST(trelMfcArchive, TextFormsAndLengthBoundaries)
{
    // The length prefix changes size at each boundary. 254 fits in one byte (FE). 255 takes FF and
    // then 2 bytes (FF 00). 0xFFFD is the largest 2-byte length (FF FD FF). 0xFFFE takes FF FF FF
    // and then 4 bytes (FE FF 00 00).
    struct Case {
        size_t length;
        const char* prefix;
    } cases[] = {
        {0, "FF FE FF 00"},
        {2, "FF FE FF 02"},
        {254, "FF FE FF FE"},
        {255, "FF FE FF FF FF 00"},
        {0xFFFD, "FF FE FF FF FD FF"},
        {0xFFFE, "FF FE FF FF FF FF FE FF 00 00"},
    };
    for (const Case& c : cases) {
        trelString text(c.length, u'x');
        std::string bytes = Store([&](trelMfcArchive& ar) { ar.WriteString(text); });
        std::string expected = trel_HexToBytes(c.prefix) + Utf16Units(c.length, u'x');
        EXPECT_EQ(bytes, expected) << c.length;
        trelMemoryByteSource source(bytes);
        trelMfcArchive ar(source);
        EXPECT_EQ(ar.ReadString(), text) << c.length;
        EXPECT_EQ(source.Remaining(), 0u);
    }
    // Each unit is two bytes, so 'a' gives 61 00 after the length 02.
    EXPECT_EQ(trel_BytesToHex(Store([](trelMfcArchive& ar) { ar.WriteString(u"ab"); })), "FF FE FF 02 61 00 62 00");
}

TEST(trelMfcArchive, EightBitTextsAreAcceptedOnLoad)
{
    // Without the FF FE FF marker the length counts bytes, and each byte is read as Windows-1252.
    // E9 becomes U+00E9 and 80 becomes U+20AC. The length escapes are the same as in the UTF-16
    // form: FF and then 2 bytes, or FF FF FF and then 4 bytes.
    struct Case {
        const char* hex;
        trelString text;
    } cases[] = {
        {"00", u""},
        {"02 61 E9", u"a\u00E9"},
        {"01 80", u"\u20AC"},
        {"FF 03 00 61 62 63", u"abc"},
        {"FF FF FF 02 00 00 00 78 79", u"xy"},
    };
    for (const Case& c : cases) {
        std::string bytes = trel_HexToBytes(c.hex);
        trelMemoryByteSource source(bytes);
        trelMfcArchive ar(source);
        EXPECT_EQ(ar.ReadString(), c.text) << c.hex;
        EXPECT_EQ(source.Remaining(), 0u) << c.hex;
    }
}

TEST(trelMfcArchive, CountsArraysAndSortedMaps)
{
    // 0xFFFE still fits the 2-byte count, but 0xFFFF is the escape itself, so it takes FF FF and
    // then 4 bytes (FF FF 00 00). -2 is written as its 32-bit two's complement, FE FF FF FF.
    EXPECT_EQ(trel_BytesToHex(Store([](trelMfcArchive& ar) {
                  ar.WriteCount(0xFFFE);
                  ar.WriteCount(0xFFFF);
                  ar.WriteInt32(-2);
              })),
              "FE FF FF FF FF FF 00 00 FE FF FF FF");

    trelStringArray values = {u"a", u""};
    std::string array = Store([&](trelMfcArchive& ar) { ar.WriteStringArray(values); });
    // The count is 02 00, then "a" as FF FE FF 01 61 00, then the empty text as the marker and a
    // zero length.
    EXPECT_EQ(trel_BytesToHex(array), "02 00 FF FE FF 01 61 00 FF FE FF 00");

    // Written sorted by key whatever the container's own order.
    std::unordered_map<trelString, trelString> map = {{u"b", u"2"}, {u"a", u"1"}};
    std::string bytes = Store([&](trelMfcArchive& ar) { ar.WriteStringMap(map); });
    // "a" and its value come before "b" whatever order the hash map iterates in, so the same map
    // always gives the same bytes.
    EXPECT_EQ(trel_BytesToHex(bytes), "02 00 FF FE FF 01 61 00 FF FE FF 01 31 00 FF FE FF 01 62 00 FF FE FF 01 32 00");
    trelMemoryByteSource source(bytes);
    trelMfcArchive ar(source);
    std::map<trelString, trelString> back;
    ar.ReadStringMap(back);
    EXPECT_EQ(back, (std::map<trelString, trelString>{{u"a", u"1"}, {u"b", u"2"}}));
}

TEST(trelMfcArchive, ObjectChainTagsAndRoundTrip)
{
    TestNode first;
    first.m_name = u"p1";
    first.m_next = std::make_unique<TestNode>();
    first.m_next->m_name = u"p2";
    first.m_next->m_depth = 1;
    first.m_next->m_next = std::make_unique<TestNode>();
    first.m_next->m_next->m_name = u"p3";
    first.m_next->m_next->m_depth = 2;

    // The first node writes itself directly; the others are objects.
    std::string bytes = Store([&](trelMfcArchive& ar) { first.Serialize(ar); });
    // The class is new, so TestNode gets index 1 and the p2 object gets index 2. The p3 node then
    // uses the seen-class tag 8000 + 1, written 01 80. The null tag 00 00 ends the chain.
    std::string expected = trel_HexToBytes("FF FE FF 02 70 00 31 00 00 00 00 00"
                                           "FF FF 01 00 08 00") +
                           std::string("TestNode") +
                           trel_HexToBytes("FF FE FF 02 70 00 32 00 01 00 00 00"
                                           "01 80 FF FE FF 02 70 00 33 00 02 00 00 00"
                                           "00 00");
    EXPECT_EQ(trel_BytesToHex(bytes), trel_BytesToHex(expected));

    trelMemoryByteSource source(bytes);
    trelMfcArchive ar(source);
    TestNode back;
    back.Serialize(ar);
    ASSERT_TRUE(back.m_next && back.m_next->m_next);
    EXPECT_EQ(back.m_next->m_next->m_name, u"p3");
    EXPECT_EQ(back.m_next->m_next->m_depth, 2);
    EXPECT_FALSE(back.m_next->m_next->m_next);
}

TEST(trelMfcArchive, BackReferencesAndLongIndexes)
{
    // 0x4000 arrays take indexes 2 .. 0x4001 after their class (index 1); a
    // new class then gets 0x4002 and its object 0x4003; the object written
    // again afterwards is a back-reference in the long form.
    std::vector<std::unique_ptr<trelMfcStringArray>> arrays;
    for (int i = 0; i < 0x4000; ++i)
        arrays.push_back(std::make_unique<trelMfcStringArray>());
    TestNode node;
    node.m_name = u"n";
    std::string bytes = Store([&](trelMfcArchive& ar) {
        for (auto& a : arrays)
            ar.WriteObject(a.get());
        for (int i = 0; i < 0x4000; ++i)
            ar.WriteObject(arrays[0].get()); // indexes do not grow
        ar.WriteObject(&node);
        ar.WriteObject(&node);
        ar.WriteObject(arrays[5].get());
    });
    // Tail: the back-reference to node (0x4003) and to the sixth array (7).
    EXPECT_EQ(trel_BytesToHex(bytes.substr(bytes.size() - 4)), "03 40 07 00");

    // Each array is read as a new object, and the caller keeps ownership in owned.
    trelMemoryByteSource source(bytes);
    trelMfcArchive ar(source);
    std::vector<std::unique_ptr<trelMfcObject>> owned;
    for (int i = 0; i < 0x4000; ++i)
        owned.push_back(ar.ReadObject(&trelMfcStringArray::s_class));
    trelMfcObject* ref = nullptr;
    // Every repeat names index 2, the first array, so the caller gets no new object, only the
    // pointer to the one owned[0] holds.
    for (int i = 0; i < 0x4000; ++i) {
        EXPECT_FALSE(ar.ReadObjectOrReference(&trelMfcStringArray::s_class, ref));
        ASSERT_EQ(ref, owned[0].get());
    }
    std::unique_ptr<TestNode> n = ar.ReadObjectOf<TestNode>();
    ASSERT_TRUE(n);
    EXPECT_FALSE(ar.ReadObjectOrReference(&TestNode::s_class, ref));
    EXPECT_EQ(ref, n.get());
    // A back-reference where a new object is required is refused.
    EXPECT_THROW(ar.ReadObject(nullptr), trelArchiveException);

    // Past 7FFF the index tags take the long form.
    std::vector<std::unique_ptr<trelMfcStringArray>> many;
    for (int i = 0; i < 0x4000; ++i)
        many.push_back(std::make_unique<trelMfcStringArray>());
    bytes = Store([&](trelMfcArchive& ar) {
        for (auto& a : arrays)
            ar.WriteObject(a.get());
        for (auto& a : many)
            ar.WriteObject(a.get());
        ar.WriteObject(&node); // new class at 0x8002, object 0x8003
        ar.WriteObject(&node); // back-reference 0x8003
        TestNode second;
        ar.WriteObject(&second); // class tag 0x8002 (long), object 0x8004
    });
    // The back-reference to 0x8003 is 7FFF followed by the 4-byte index. The class tag for 0x8002
    // is also 7FFF, but its 4-byte value carries the class bit 80000000, giving 80008002. The
    // arrays take indexes up to 0x8001, and node is the first object past them.
    EXPECT_NE(bytes.find(trel_HexToBytes("FF 7F 03 80 00 00 FF 7F 02 80 00 80")), std::string::npos);
    trelMemoryByteSource source2(bytes);
    trelMfcArchive ar2(source2);
    // 0x8000 arrays, then node, its reference and the second node, which reads with the long class
    // tag and leaves nothing unread.
    for (int i = 0; i < 0x8000; ++i)
        owned.push_back(ar2.ReadObject(&trelMfcStringArray::s_class));
    std::unique_ptr<TestNode> n2 = ar2.ReadObjectOf<TestNode>();
    EXPECT_FALSE(ar2.ReadObjectOrReference(&TestNode::s_class, ref));
    EXPECT_EQ(ref, n2.get());
    EXPECT_TRUE(ar2.ReadObjectOf<TestNode>());
    EXPECT_EQ(source2.Remaining(), 0u);
}

TEST(trelMfcArchive, DamagedInputIsRefused)
{
    // Each case feeds ReadObject, which expects a TestNode. A name length of 0x40 is refused
    // because names stay below 64 characters. 05 80 and 00 80 are class tags naming nothing read
    // so far. 03 00 names an object index that does not exist. The last two cases end inside the
    // name or inside a nine-unit text.
    struct Case {
        const char* what;
        std::string bytes;
        trelArchiveException::Cause cause;
    } cases[] = {
        {"unknown class", trel_HexToBytes("FF FF 01 00 05 00") + "Nosuc", trelArchiveException::kBadClass},
        {"unexpected class", trel_HexToBytes("FF FF 01 00 0B 00") + "OtherObject", trelArchiveException::kBadClass},
        {"schema differs", trel_HexToBytes("FF FF 02 00 08 00") + "TestNode", trelArchiveException::kBadSchema},
        {"class name too long", trel_HexToBytes("FF FF 01 00 40 00") + std::string(64, 'x'),
         trelArchiveException::kBadClass},
        {"class index unknown", trel_HexToBytes("05 80"), trelArchiveException::kBadIndex},
        {"object index unknown", trel_HexToBytes("03 00"), trelArchiveException::kBadIndex},
        {"class tag of index 0", trel_HexToBytes("00 80"), trelArchiveException::kBadIndex},
        {"cut inside the name", trel_HexToBytes("FF FF 01 00 08 00") + "Test", trelArchiveException::kEndOfFile},
        {"cut inside the body", trel_HexToBytes("FF FF 01 00 08 00") + "TestNode" + trel_HexToBytes("FF FE FF 09 41"),
         trelArchiveException::kEndOfFile},
    };
    for (const Case& c : cases) {
        trelMemoryByteSource source(c.bytes);
        trelMfcArchive ar(source);
        try {
            ar.ReadObject(&TestNode::s_class);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const trelArchiveException& e) {
            EXPECT_EQ(e.GetCause(), c.cause) << c.what;
        }
    }
}

TEST(trelMfcArchive, FalseLengthsReserveNothing)
{
    // A text claiming 4 G units, a count of 4 G texts: refused from what is
    // left, or read piece by piece from a source that cannot tell.
    const std::string hugeText = trel_HexToBytes("FF FE FF FF FF FF FE FF FF FF 41 00");
    // The text's length escapes decode to 0xFFFFFFFE units with only one unit present. The array's
    // count is FF FF followed by 0xFFFFFFFE, then a single byte.
    const std::string hugeArray = trel_HexToBytes("FF FF FE FF FF FF 00");
    for (bool blind : {false, true}) {
        for (const std::string* bytes : {&hugeText, &hugeArray}) {
            trelMemoryByteSource memory(*bytes);
            BlindSource blindSource(*bytes);
            trelByteSource& source = blind ? static_cast<trelByteSource&>(blindSource) : memory;
            trelMfcArchive ar(source);
            trelStringArray values;
            EXPECT_THROW(bytes == &hugeText ? (void)ar.ReadString() : ar.ReadStringArray(values), trelArchiveException);
            // A memory source bounds the reservation by the bytes left; a blind source gets only a
            // modest reservation, so the claimed counts never allocate gigabytes before the reads
            // fail.
            EXPECT_LE(values.capacity(), 1024u);
        }
    }
}

TEST(trelMfcArchive, DeepNestingIsRefused)
{
    // A chain nested deeper than the limit: refused, not a stack overflow.
    std::string bytes;
    // An empty text and a zero depth, the fixed part of every node body before its next-node tag.
    const std::string head = trel_HexToBytes("FF FE FF 00 00 00 00 00");
    bytes = head + trel_HexToBytes("FF FF 01 00 08 00") + "TestNode";
    // Each 01 80 tag opens a new TestNode whose body holds the next tag, so every repeat is one
    // level deeper; 100000 levels far exceed the default limit of 2000.
    for (int i = 0; i < 100000; ++i)
        bytes += head + trel_HexToBytes("01 80");
    trelMemoryByteSource source(bytes);
    trelMfcArchive ar(source);
    TestNode root;
    try {
        root.Serialize(ar);
        ADD_FAILURE() << "no exception";
    } catch (const trelArchiveException& e) {
        EXPECT_EQ(e.GetCause(), trelArchiveException::kBadData);
    }

    // Within the limit the chain loads.
    std::string shallow = head + trel_HexToBytes("FF FF 01 00 08 00") + "TestNode";
    // The FFFF tag makes the first nested node, then ten 01 80 tags make ten more, and the null
    // tag ends the chain.
    for (int i = 0; i < 10; ++i)
        shallow += head + trel_HexToBytes("01 80");
    shallow += head + trel_HexToBytes("00 00");
    trelMemoryByteSource shallowSource(shallow);
    trelMfcArchive shallowAr(shallowSource);
    TestNode top;
    top.Serialize(shallowAr);
    // 1 node from the new-class tag plus 10 from seen-class tags gives 11 below top.
    int depth = 0;
    for (TestNode* n = top.m_next.get(); n; n = n->m_next.get())
        ++depth;
    EXPECT_EQ(depth, 11);
}
