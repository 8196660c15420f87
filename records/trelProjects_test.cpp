#include "records/trelProjects.h"

#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>

namespace {

std::string Store(trelMfcObject& object)
{
    trelMemoryByteSink sink;
    trelMfcArchive ar(sink);
    object.Serialize(ar);
    return sink.Take();
}

void Load(trelMfcObject& object, const std::string& bytes)
{
    trelMemoryByteSource source(bytes);
    trelMfcArchive ar(source);
    object.Serialize(ar);
}

std::unique_ptr<trelProjects> Node(const char16_t* name, const char16_t* description, int32_t access, int32_t depth,
                                   const char16_t* prev, const char16_t* parent)
{
    auto node = std::make_unique<trelProjects>();
    node->SetName(name);
    node->SetDescription(description);
    node->SetAccess(access);
    node->SetDepth(depth);
    node->SetPrevName(prev);
    node->SetParentName(parent);
    return node;
}

// Three nodes: "a" (top level), "b" below it, "c" below "b".
const char* const kThreeNodes =
    // node 1: "a", "", 1, 0
    "FF FE FF 01 61 00  FF FE FF 00  01 00 00 00  00 00 00 00"
    // node 2 as a new object of a new class
    "FF FF 01 00 0C 00 74 72 65 6C 50 72 6F 6A 65 63 74 73"
    "FF FE FF 01 62 00  FF FE FF 01 64 00  02 00 00 00  01 00 00 00"
    // node 3: the class seen before (index 1)
    "01 80"
    "FF FE FF 01 63 00  FF FE FF 00  03 00 00 00  02 00 00 00"
    // end of the chain
    "00 00"
    // node 3, node 2, node 1: previous and parent names
    "FF FE FF 01 62 00  FF FE FF 01 62 00"
    "FF FE FF 01 61 00  FF FE FF 01 61 00"
    "FF FE FF 00  FF FE FF 00";

// Runs f on a thread with a small stack, so that recursion over a long chain
// would overflow it.
void OnSmallStack(const std::function<void()>& f)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(0, pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&f)));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

} // namespace

TEST(trelProjects, ThreeNodeChainIsNestedInItsPredecessor)
{
    auto head = Node(u"a", u"", 1, 0, u"", u"");
    head->SetNext(Node(u"b", u"d", 2, 1, u"a", u"a"))->SetNext(Node(u"c", u"", 3, 2, u"b", u"b"));
    EXPECT_EQ(trel_BytesToHex(trel_HexToBytes(kThreeNodes)), trel_BytesToHex(Store(*head)));

    trelProjects loaded;
    Load(loaded, trel_HexToBytes(kThreeNodes));
    const trelProjects* n = &loaded;
    const char16_t* names[] = {u"a", u"b", u"c"};
    const char16_t* prevs[] = {u"", u"a", u"b"};
    for (int i = 0; i < 3; ++i, n = n->GetNext()) {
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(names[i], n->GetName());
        EXPECT_EQ(i + 1, n->GetAccess());
        EXPECT_EQ(i, n->GetDepth());
        EXPECT_EQ(prevs[i], n->GetPrevName());
        EXPECT_EQ(prevs[i], n->GetParentName());
    }
    EXPECT_EQ(nullptr, n);
    EXPECT_EQ(u"d", loaded.GetNext()->GetDescription());
}

TEST(trelProjects, LongChainWritesLoadsAndDiesWithoutRecursion)
{
    OnSmallStack([] {
        const int kCount = 20000;
        trelProjects head;
        trelProjects* tail = &head;
        head.SetName(u"p0");
        for (int i = 1; i < kCount; ++i) {
            tail = tail->SetNext(std::make_unique<trelProjects>());
            tail->SetName(u"p" + trelString(1, static_cast<char16_t>(u'0' + i % 10)));
            tail->SetDepth(i % 7);
        }
        const std::string bytes = Store(head);

        auto loaded = std::make_unique<trelProjects>();
        Load(*loaded, bytes);
        int count = 0;
        for (const trelProjects* n = loaded.get(); n; n = n->GetNext())
            ++count;
        EXPECT_EQ(kCount, count);
        EXPECT_TRUE(bytes == Store(*loaded)); // no dump of 20,000 nodes on failure
        loaded.reset();

        // Sent as a persistent object and read back by its class: the chain
        // counts as one level of object nesting on load, so the archive's
        // nesting limit (far below 20,000) leaves it whole.
        trelMemoryByteSink sink;
        trelMfcArchive out(sink);
        out.WriteObject(&head);
        const std::string object = sink.Take();
        trelMemoryByteSource source(object);
        trelMfcArchive in(source);
        in.SetMaxObjectDepth(2);
        std::unique_ptr<trelProjects> read = in.ReadObjectOf<trelProjects>();
        ASSERT_NE(nullptr, read);
        count = 0;
        for (const trelProjects* n = read.get(); n; n = n->GetNext())
            ++count;
        EXPECT_EQ(kCount, count);
        trelMemoryByteSink again;
        trelMfcArchive againOut(again);
        againOut.WriteObject(read.get());
        EXPECT_TRUE(again.Take() == object); // no dump of 20,000 nodes on failure
    });
}

TEST(trelProjects, LoadingRefusesForeignObjectsAndCycles)
{
    const std::string head = trel_HexToBytes("FF FE FF 01 61 00  FF FE FF 00  01 00 00 00  00 00 00 00");
    const std::string newClass = trel_HexToBytes("FF FF 01 00 0C 00 74 72 65 6C 50 72 6F 6A 65 63 74 73");
    const std::string node2 = trel_HexToBytes("FF FE FF 00  FF FE FF 00  00 00 00 00  01 00 00 00");
    struct Case {
        const char* what;
        std::string bytes;
        trelArchiveException::Cause cause;
    };
    const Case cases[] = {
        // The next node is a table, not a project node.
        {"other class", head + trel_HexToBytes("FF FF 01 00 0C 00 74 72 65 6C 46 69 6C 65 44 61 74 61"),
         trelArchiveException::kBadClass},
        // Node 2 names itself (object index 2) as its successor.
        {"cycle", head + newClass + node2 + trel_HexToBytes("02 00"), trelArchiveException::kBadIndex},
        // The chain stops inside node 2.
        {"cut short", head + newClass + node2.substr(0, 6), trelArchiveException::kEndOfFile},
        // The closing names are missing.
        {"no closing names", head + trel_HexToBytes("00 00"), trelArchiveException::kEndOfFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelProjects loaded;
        try {
            Load(loaded, c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const trelArchiveException& e) {
            EXPECT_EQ(c.cause, e.GetCause());
        }
    }
}
