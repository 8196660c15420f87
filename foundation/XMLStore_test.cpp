/*
 * Checks the message store against exact bytes and behaviour: the wire form of every value, the
 * string decodings on read, round trips, the exceptions at the end of a message or in the wrong
 * mode, the nesting cap, buffer growth, and file and socket bindings. A sweep of truncated and
 * random payloads then goes through every reader. Socket tests run on a loopback pair and watch
 * each send and receive through a process-wide observer, so the number and size of calls are
 * checked as well as their bytes. Allocation checks count only where the allocation watch reports
 * itself available.
 */
#include "foundation/XMLStore.h"

#include "foundation/trelError.h"
#include "platform/trelFileSystem.h"
#include "platform/trelSocket.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelAllocWatch.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

// Compares bytes as hex text, so a mismatch prints readable bytes in the failure message.
std::string Hex(const std::string& bytes)
{
    return trel_BytesToHex(bytes);
}

// Runs f and returns the store exception's text as UTF-8, or "(no exception)" when nothing was
// thrown, so a missing throw fails the comparison instead of passing silently. Any other exception
// passes through.
template <typename F>
std::string ExceptionText(F&& f)
{
    try {
        f();
    } catch (const XMLStoreException& e) {
        return trel_Utf16ToUtf8(e.GetMessage());
    }
    return "(no exception)";
}

} // namespace

// ---- value forms ----

TEST(XMLStore, WritesEveryValueForm)
{
    struct Case {
        const char* what;
        std::function<void(XMLStore&)> write;
        const char* hex;
    } cases[] = {
        {"string abc", [](XMLStore& s) { s.WriteString(u"n", u"abc"); }, "01 00 00 00 06 00 00 00 61 00 62 00 63 00"},
        {"empty string", [](XMLStore& s) { s.WriteString(u"n", u""); }, "01 00 00 00 00 00 00 00"},
        {"string cut at NUL", [](XMLStore& s) { s.WriteString(u"n", trelString(u"ab\0c", 4)); },
         "01 00 00 00 04 00 00 00 61 00 62 00"},
        {"non-ASCII string", [](XMLStore& s) { s.WriteString(u"n", u"\u20AC"); }, "01 00 00 00 02 00 00 00 AC 20"},
        {"string array (x, \"\")",
         [](XMLStore& s) {
             // Traced: the count 2, then "x" as flag 1, byte count 2 and 78 00, then the empty
             // string as flag 1 and byte count 0, 22 bytes in all.
             s.WriteStringArray(u"n", {u"x", u""});
         },
         "02 00 00 00 01 00 00 00 02 00 00 00 78 00 01 00 00 00 00 00 00 00"},
        {"empty array", [](XMLStore& s) { s.WriteStringArray(u"n", {}); }, "00 00 00 00"},
        {"int -2", [](XMLStore& s) { s.WriteInt(u"n", -2); }, "FE FF FF FF"},
        {"long 0x12345678", [](XMLStore& s) { s.WriteLong(u"n", 0x12345678); }, "78 56 34 12"},
        {"bools",
         [](XMLStore& s) {
             s.WriteBool(u"n", true);
             s.WriteBool(u"n", false);
         },
         "01 00 00 00 00 00 00 00"},
        {"byte block", [](XMLStore& s) { s.WriteBytes(u"n", 3, "\x01\x02\x03"); }, "03 00 00 00 01 02 03"},
        {"empty byte block writes nothing", [](XMLStore& s) { EXPECT_FALSE(s.WriteBytes(u"n", 0, "x")); }, ""},
        {"null byte block writes nothing", [](XMLStore& s) { EXPECT_FALSE(s.WriteBytes(u"n", 4, nullptr)); }, ""},
        {"absent nested record", [](XMLStore& s) { EXPECT_TRUE(s.WriteObject(u"n", nullptr)); }, "00 00 00 00"},
        {"nested record",
         [](XMLStore& s) {
             // Traced: presence 1, then 16 00 00 00 for code 22, then the text "x" as flag 1, byte
             // count 2 and the UTF-16 unit 78 00.
             trelError e(22, u"x");
             EXPECT_TRUE(s.WriteObject(u"n", &e));
         },
         "01 00 00 00 16 00 00 00 01 00 00 00 02 00 00 00 78 00"},
    };
    for (const auto& c : cases) {
        XMLStore store(XMLStore::MODE_WRITE);
        c.write(store);
        // A fresh store per case, so each expected hex is that one value's form alone.
        EXPECT_EQ(Hex(store.GetContent()), Hex(trel_HexToBytes(c.hex))) << c.what;
    }
}

TEST(XMLStore, ReadsStringForms)
{
    struct Case {
        const char* what;
        const char* hex;
        trelString expected;
        size_t consumed;
    } cases[] = {
        {"UTF-16 abc", "01 00 00 00 06 00 00 00 61 00 62 00 63 00", u"abc", 14},
        {"any non-zero flag is UTF-16", "07 00 00 00 02 00 00 00 41 00", u"A", 10},
        {"flag 0: 8-bit abc", "00 00 00 00 03 00 00 00 61 62 63", u"abc", 11},
        {"flag 0: Windows-1252", "00 00 00 00 02 00 00 00 80 E9", u"\u20AC\u00E9", 10},
        {"count -5 reads only the header", "01 00 00 00 FB FF FF FF 61 00", u"", 8},
        {"count 0", "01 00 00 00 00 00 00 00 61 00", u"", 8},
        {"odd count drops the last byte", "01 00 00 00 03 00 00 00 61 00 62 63 00", u"a", 11},
        {"UTF-16 text ends at NUL", "01 00 00 00 06 00 00 00 61 00 00 00 62 00", u"a", 14},
        {"8-bit text ends at NUL", "00 00 00 00 03 00 00 00 61 00 62", u"a", 11},
        {"count missing at the end", "01 00 00 00", u"", 4},
        {"nothing left", "", u"", 0},
    };
    // The consumed count checks the read position as well as the text. With count -5 only the 8
    // header bytes go; with count 3 all three text bytes are consumed though only "a" comes out,
    // giving 11.
    for (const auto& c : cases) {
        std::string bytes = trel_HexToBytes(c.hex);
        ReaderOf store(bytes);
        EXPECT_EQ(store.ReadString(u"n"), c.expected) << c.what;
        EXPECT_EQ(bytes.size() - store.GetRemaining(), c.consumed) << c.what;
    }
}

TEST(XMLStore, RoundTripsEveryValue)
{
    // Values at the edges: INT32_MIN, a negative long, a character outside the basic plane that
    // UTF-16 stores as two units, an empty string inside an array, and a block that starts with a
    // NUL byte.
    XMLStore out(XMLStore::MODE_WRITE);
    out.WriteInt(u"a", INT32_MIN);
    out.WriteLong(u"b", -7);
    out.WriteBool(u"c", true);
    out.WriteString(u"d", u"text \u00E9\U0001F600");
    out.WriteStringArray(u"e", {u"one", u"", u"three"});
    out.WriteBytes(u"f", std::string("\0\xFF\x10", 3));
    trelError nested(5, u"inner");
    out.WriteObject(u"g", &nested);
    out.WriteObject(u"h", nullptr);

    ReaderOf in(out.GetContent());
    EXPECT_EQ(in.ReadInt(u"a"), INT32_MIN);
    EXPECT_EQ(in.ReadLong(u"b"), -7);
    EXPECT_TRUE(in.ReadBool(u"c"));
    EXPECT_EQ(in.ReadString(u"d"), trelString(u"text \u00E9\U0001F600"));
    // Prefilled, so the later check shows that ReadStringArray empties the array before filling
    // it.
    trelStringArray array{u"stale"};
    EXPECT_TRUE(in.ReadStringArray(u"e", array));
    EXPECT_EQ(array, (trelStringArray{u"one", u"", u"three"}));
    std::string block;
    EXPECT_TRUE(in.ReadBytes(u"f", block));
    EXPECT_EQ(block, std::string("\0\xFF\x10", 3));
    trelError read;
    EXPECT_TRUE(in.ReadObject(u"g", &read));
    EXPECT_EQ(read.GetCode(), 5);
    EXPECT_EQ(read.GetMessage(), u"inner");
    // Its fields are set in advance to show that a presence of 0 leaves the object as it was.
    trelError untouched(9, u"keep");
    EXPECT_FALSE(in.ReadObject(u"h", &untouched));
    EXPECT_EQ(untouched.GetCode(), 9);
    EXPECT_EQ(in.GetRemaining(), 0u);
    EXPECT_FALSE(in.ReadObject(u"i", nullptr)); // reads nothing, so no throw at the end
}

TEST(XMLStore, ExhaustedAndMalformedMessages)
{
    // Each case is a message and the reader that runs into its end.
    struct Case {
        const char* what;
        const char* hex;
        std::function<void(XMLStore&)> read;
        const char* message;
    } cases[] = {
        {"int on empty message", "", [](XMLStore& s) { s.ReadInt(u"n"); }, "ReadInt() : CFileException on read."},
        {"int on 3 bytes", "01 02 03", [](XMLStore& s) { s.ReadInt(u"n"); }, "ReadInt() : CFileException on read."},
        {"long on empty message", "", [](XMLStore& s) { s.ReadLong(u"n"); }, "ReadLong() : CFileException on read."},
        {"bool on empty message", "", [](XMLStore& s) { s.ReadBool(u"n"); }, "ReadInt() : CFileException on read."},
        {"string text cut short", "01 00 00 00 06 00 00 00 61 00", [](XMLStore& s) { s.ReadString(u"n"); },
         "ReadString() : CFileException on read."},
        {"string array count missing", "",
         [](XMLStore& s) {
             trelStringArray a;
             s.ReadStringArray(u"n", a);
         },
         "ReadInt() : CFileException on read."},
        {"string array count beyond the message", "02 00 00 00 01 00 00 00 00 00 00 00",
         [](XMLStore& s) {
             trelStringArray a;
             s.ReadStringArray(u"n", a);
         },
         "ReadStringArray() : count exceeds the message"},
        {"byte block beyond the message", "05 00 00 00 01 02",
         [](XMLStore& s) {
             std::string b;
             s.ReadBytes(u"n", b);
         },
         "ReadBytes() : CFileException on read."},
    };
    // The count-beyond case traces as count 2 against 8 bytes left: two strings need at least 16,
    // so it throws its own message before reserving. The other cases fail on a 4-byte or text
    // read.
    for (const auto& c : cases) {
        ReaderOf store(trel_HexToBytes(c.hex));
        EXPECT_EQ(ExceptionText([&] { c.read(store); }), c.message) << c.what;
    }
}

TEST(XMLStore, ByteBlockEdges)
{
    std::string data = "keep";
    ReaderOf ended("");
    EXPECT_FALSE(ended.ReadBytes(u"n", data)); // the length itself is missing
    EXPECT_EQ(data, "keep");
    ReaderOf zero(trel_HexToBytes("00 00 00 00 61"));
    EXPECT_FALSE(zero.ReadBytes(u"n", data)); // consumes its 4-byte length all the same
    EXPECT_EQ(zero.GetRemaining(), 1u);
    ReaderOf negative(trel_HexToBytes("FF FF FF FF"));
    EXPECT_FALSE(negative.ReadBytes(u"n", data));
    EXPECT_EQ(data, "keep");
}

TEST(XMLStore, WrongModeThrowsAndRecordsRefuse)
{
    XMLStore writer(XMLStore::MODE_WRITE);
    ReaderOf reader(trel_HexToBytes("01 00 00 00"));
    struct Case {
        XMLStore* store;
        std::function<void(XMLStore&)> call;
        const char* message;
    } cases[] = {
        {&writer, [](XMLStore& s) { s.ReadInt(u"n"); }, "ReadInt() : Incorrect mode"},
        {&writer, [](XMLStore& s) { s.ReadLong(u"n"); }, "ReadLong() : Incorrect mode"},
        {&writer, [](XMLStore& s) { s.ReadString(u"n"); }, "ReadString() : Incorrect mode"},
        {&reader, [](XMLStore& s) { s.WriteInt(u"n", 1); }, "INCORRECT MODE, WriteInt()"},
        {&reader, [](XMLStore& s) { s.WriteLong(u"n", 1); }, "INCORRECT MODE, WriteLong()"},
        {&reader, [](XMLStore& s) { s.WriteBool(u"n", true); }, "INCORRECT MODE, WriteInt()"},
        {&reader, [](XMLStore& s) { s.WriteString(u"n", u"x"); }, "WriteString() : Incorrect Mode"},
        {&reader, [](XMLStore& s) { s.WriteBytes(u"n", 1, "x"); }, "WriteBytes() : Incorrect Mode"},
    };
    // The texts differ in case and wording from method to method, and WriteBool and ReadBool
    // report themselves as WriteInt and ReadInt; they are compared exactly as they are.
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionText([&] { c.call(*c.store); }), c.message) << c.message;
    // A failed call in the wrong mode neither appends to the writer nor consumes the reader's 4
    // bytes.
    EXPECT_EQ(writer.GetContent(), "");
    EXPECT_EQ(reader.GetRemaining(), 4u);
    // ReadBytes does not check the mode: on a writer there is nothing to read.
    std::string b;
    EXPECT_FALSE(writer.ReadBytes(u"n", b));
}

namespace {

// A record that holds an optional record of its own kind.
struct Chain : XMLObj {
    // Held by unique_ptr, so the deep chain built for the write check is freed along with its
    // root.
    std::unique_ptr<Chain> next;
    [[nodiscard]] bool Write(XMLStore& store) override
    {
        if (!store.IsWriting())
            return false;
        return store.WriteObject(u"Next", next.get());
    }
    [[nodiscard]] bool Read(XMLStore& store) override
    {
        if (!store.IsReading())
            return false;
        // The child is made before reading and kept only when ReadObject answers true, so a
        // presence of 0 ends the chain with next left null.
        auto child = std::make_unique<Chain>();
        if (store.ReadObject(u"Next", child.get()))
            next = std::move(child);
        return true;
    }
};

} // namespace

TEST(XMLStore, NestingIsCapped)
{
    // Builds depth presence flags of 1 and a final 0; for example, nestedMessage(2) is 01 00 00
    // 00, 01 00 00 00, 00 00 00 00.
    auto nestedMessage = [](int depth) {
        std::string bytes;
        for (int i = 0; i < depth; ++i)
            bytes += trel_HexToBytes("01 00 00 00");
        return bytes + trel_HexToBytes("00 00 00 00");
    };
    {
        // Exactly kMaxNesting levels read without a throw and give a chain of kMaxNesting links
        // below the root.
        ReaderOf store(nestedMessage(XMLStore::kMaxNesting));
        Chain root;
        EXPECT_TRUE(root.Read(store));
        int depth = 0;
        for (Chain* c = root.next.get(); c; c = c->next.get())
            ++depth;
        EXPECT_EQ(depth, XMLStore::kMaxNesting);
    }
    {
        // Ten thousand levels must stop at the cap by exception rather than recurse through them
        // all.
        ReaderOf store(nestedMessage(10000));
        Chain root;
        EXPECT_EQ(ExceptionText([&] { (void)root.Read(store); }), "Records nested too deep"); // it throws
    }
    {
        Chain root;
        Chain* c = &root;
        // Builds kMaxNesting + 1 links below the root, one more than the cap, so the write must
        // throw.
        for (int i = 0; i < XMLStore::kMaxNesting + 1; ++i) {
            c->next = std::make_unique<Chain>();
            c = c->next.get();
        }
        XMLStore store(XMLStore::MODE_WRITE);
        EXPECT_EQ(ExceptionText([&] { (void)root.Write(store); }), "Records nested too deep"); // it throws
    }
}

TEST(XMLStore, BufferGrowthPolicy)
{
    // Pins GrowthCapacity to the next step strictly above the need: 4096, then 65536, then 1 MiB,
    // then whole MiB. For example, 5000000 gives 5242880, and exactly 5242880 gives 6291456.
    struct Case {
        size_t needed, capacity;
    } cases[] = {{1, 4096},          {4095, 4096},       {4096, 65536},      {65535, 65536},     {65536, 1048576},
                 {1048575, 1048576}, {1048576, 2097152}, {1048577, 2097152}, {5000000, 5242880}, {5242880, 6291456}};
    for (const auto& c : cases)
        EXPECT_EQ(trelMemFile::GrowthCapacity(c.needed), c.capacity) << c.needed;

    // Through the store: one int needs 4 bytes and gets 4096. The block then adds a 4-byte length
    // and 5000 bytes, 5008 in all, which passes 4096 and gets 65536.
    XMLStore store(XMLStore::MODE_WRITE);
    store.WriteInt(u"n", 1);
    EXPECT_EQ(store.GetCapacity(), 4096u);
    std::string block(5000, 'x');
    store.WriteBytes(u"n", block);
    EXPECT_EQ(store.GetCapacity(), 65536u);
}

TEST(XMLStore, FileBinding)
{
    trelTempFolder folder;
    const trelString path = folder.Sub(u"message.bin");
    XMLStore writer(XMLStore::MODE_WRITE);
    EXPECT_TRUE(writer.SetFile(path));
    // The second call still answers true, but the first path stays bound; the later check that
    // other.bin does not exist proves it.
    EXPECT_TRUE(writer.SetFile(folder.Sub(u"other.bin"))); // bound already: kept the first
    EXPECT_TRUE(trelError(22, u"x").Write(writer));
    EXPECT_TRUE(writer.Commit());
    EXPECT_EQ(writer.GetContent(), "");
    std::string onDisk;
    ASSERT_EQ(trelFileSystem::ReadFile(path, onDisk), 0u);
    // The file holds the bare 14-byte payload with no length in front, unlike a socket message.
    EXPECT_EQ(Hex(onDisk), Hex(trel_HexToBytes("16 00 00 00 01 00 00 00 02 00 00 00 78 00")));
    EXPECT_FALSE(trelFileSystem::Exists(folder.Sub(u"other.bin")));

    XMLStore reader(XMLStore::MODE_READ);
    reader.SetFile(path);
    ASSERT_TRUE(reader.Load());
    trelError e;
    EXPECT_TRUE(e.Read(reader));
    EXPECT_EQ(e.GetCode(), 22);
    EXPECT_EQ(e.GetMessage(), u"x");

    XMLStore missing(XMLStore::MODE_READ);
    missing.SetFile(folder.Sub(u"absent.bin"));
    EXPECT_FALSE(missing.Load());
    XMLStore badFolder(XMLStore::MODE_WRITE);
    // Backslashes form a Windows path into folders that do not exist, so writing the file, and
    // with it Commit, fails.
    badFolder.SetFile(folder.Sub(u"no\\such\\folder.bin"));
    badFolder.WriteInt(u"n", 1);
    EXPECT_FALSE(badFolder.Commit());

    XMLStore unbound(XMLStore::MODE_WRITE);
    unbound.WriteInt(u"n", 1);
    // Without a binding Commit fails, while Load succeeds and leaves the reader empty.
    EXPECT_FALSE(unbound.Commit());
    XMLStore unboundReader(XMLStore::MODE_READ);
    EXPECT_TRUE(unboundReader.Load());
    EXPECT_EQ(unboundReader.GetRemaining(), 0u);
}

// ---- sockets ----

namespace {

// One observed socket call: its direction, socket, the bytes asked for, and what the call
// returned.
struct SocketCall {
    bool isSend;
    trelSocketHandle socket;
    size_t requested;
    ssize_t result;
};

// The observer is global and one test sends from a second thread, so the list is guarded by a
// lock.
std::mutex g_callsLock;
std::vector<SocketCall> g_calls;

void RecordCall(bool isSend, trelSocketHandle s, size_t requested, ssize_t result)
{
    std::lock_guard<std::mutex> lock(g_callsLock);
    g_calls.push_back({isSend, s, requested, result});
}

// Records the send and receive calls of the store while it lives.
class CallRecorder {
public:
    // Clears earlier calls before installing the observer, so each recorder sees only calls made
    // while it lives; the destructor removes the observer again.
    CallRecorder()
    {
        std::lock_guard<std::mutex> lock(g_callsLock);
        g_calls.clear();
        trel_SetSocketObserver(RecordCall);
    }
    ~CallRecorder() { trel_SetSocketObserver(nullptr); }
    // Filters by socket and direction, so each check sees only one side's sends or receives.
    std::vector<SocketCall> For(trelSocketHandle s, bool isSend) const
    {
        std::lock_guard<std::mutex> lock(g_callsLock);
        std::vector<SocketCall> out;
        for (const auto& c : g_calls)
            if (c.socket == s && c.isSend == isSend)
                out.push_back(c);
        return out;
    }
};

class XMLStoreSocket : public ::testing::Test {
protected:
    // Each test gets a fresh connected loopback pair. The store works on one end while raw bytes
    // go in or out at the other.
    void SetUp() override { ASSERT_TRUE(trel_SocketLoopbackPair(m_client, m_server)); }

    void SendRaw(const std::string& bytes)
    {
        // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE in the test program.
        ASSERT_EQ(::send(m_client.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // Loops because recv may return fewer bytes than asked. It stops early when the peer closes or
    // fails and returns only what came, so a short result shows in the hex comparison.
    std::string ReceiveRaw(size_t count)
    {
        std::string bytes(count, '\0');
        size_t have = 0;
        while (have < count) {
            ssize_t n = ::recv(m_server.Get(), bytes.data() + have, count - have, 0);
            if (n <= 0)
                break;
            have += size_t(n);
        }
        bytes.resize(have);
        return bytes;
    }

    trelSocket m_client, m_server;
};

} // namespace

TEST_F(XMLStoreSocket, AcknowledgementOnTheWire)
{
    XMLStore store(XMLStore::MODE_WRITE);
    EXPECT_TRUE(store.SetSocket(m_client.Get()));
    EXPECT_FALSE(store.SetSocket(m_server.Get())); // keeps the first socket
    EXPECT_TRUE(trelError(0, u"").Write(store));
    EXPECT_TRUE(store.Commit());
    EXPECT_EQ(store.GetContent(), "");
    // 0C 00 00 00 announces 12 payload bytes: code 0 (4), then the empty text as flag 1 (4) and
    // byte count 0 (4). With the length that makes 16 on the wire.
    EXPECT_EQ(Hex(ReceiveRaw(16)), Hex(trel_HexToBytes("0C 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00")));
}

TEST_F(XMLStoreSocket, AShortMessageLeavesInOneSendWithItsLength)
{
    CallRecorder calls;
    XMLStore store(XMLStore::MODE_WRITE);
    store.SetSocket(m_client.Get());
    EXPECT_TRUE(trelError(7, u"x").Write(store));
    EXPECT_TRUE(store.Commit());
    auto sends = calls.For(m_client.Get(), true);
    ASSERT_EQ(sends.size(), 1u);
    // A single send of 18 bytes, the 4-byte length and the 14-byte payload (code 4, flag 4, count
    // 4, "x" 2), shows that a short message is not split into length and payload.
    EXPECT_EQ(sends[0].requested, 18u);
    EXPECT_EQ(Hex(ReceiveRaw(18)), Hex(trel_HexToBytes("0E 00 00 00 07 00 00 00 01 00 00 00 02 00 00 00 78 00")));
}

TEST_F(XMLStoreSocket, ReceivesOneMessage)
{
    // 0E announces 14 bytes, exactly the code 22 and the text "x" that follow.
    SendRaw(trel_HexToBytes("0E 00 00 00 16 00 00 00 01 00 00 00 02 00 00 00 78 00"));
    SendRaw(trel_HexToBytes("FF")); // the next message's bytes stay on the socket
    XMLStore store(XMLStore::MODE_READ);
    store.SetSocket(m_server.Get());
    ASSERT_TRUE(store.Load());
    trelError e;
    EXPECT_TRUE(e.Read(store));
    EXPECT_EQ(e.GetCode(), 22);
    EXPECT_EQ(e.GetMessage(), u"x");
    // Load took only the announced 14 bytes, so the extra byte is still waiting on the socket.
    EXPECT_EQ(Hex(ReceiveRaw(1)), "FF");
}

TEST_F(XMLStoreSocket, ZeroLengthMessage)
{
    // A zero length is a valid empty message: a string read at its end is empty, but an int read
    // throws.
    SendRaw(trel_HexToBytes("00 00 00 00"));
    XMLStore store(XMLStore::MODE_READ);
    store.SetSocket(m_server.Get());
    EXPECT_TRUE(store.Load());
    EXPECT_EQ(store.ReadString(u"n"), u"");
    EXPECT_EQ(ExceptionText([&] { store.ReadInt(u"n"); }), "ReadInt() : CFileException on read.");
}

TEST_F(XMLStoreSocket, LengthLimits)
{
    // Above the limit, and negative: refused before any payload is received.
    for (const char* hex : {"01 00 00 20", "FF FF FF FF"}) {
        // A fresh pair per case, since a refused message leaves its payload unread on the socket.
        trelSocket client, server;
        ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
        std::string bytes = trel_HexToBytes(hex) + "payload";
        ASSERT_EQ(::send(client.Get(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        CallRecorder calls;
        XMLStore store(XMLStore::MODE_READ);
        store.SetSocket(server.Get());
        EXPECT_FALSE(store.Load()) << hex;
        auto recvs = calls.For(server.Get(), false);
        ASSERT_EQ(recvs.size(), 1u) << hex;
        // Exactly one receive of 4 bytes means the length is refused before any payload is asked
        // for. The first value is one above kMaxMessageSize; the second is -1.
        EXPECT_EQ(recvs[0].requested, 4u);
    }
    // Exactly 512 MiB is accepted: the payload is awaited, and the announced
    // length alone reserves nothing. The peer stops after 12 bytes.
    SendRaw(trel_HexToBytes("00 00 00 20") + std::string(12, 'x'));
    ::shutdown(m_client.Get(), SHUT_WR);
    CallRecorder calls;
    // Started before the store, so any buffer Load reserved for the announced 512 MiB would show
    // in Largest.
    trelAllocWatch watch;
    XMLStore store(XMLStore::MODE_READ);
    store.SetSocket(m_server.Get());
    // The 12 bytes come and then the end of the stream, so the payload is cut short and Load
    // answers false.
    EXPECT_FALSE(store.Load());
    auto recvs = calls.For(m_server.Get(), false);
    // The first receive is the length; the second starts the payload in a piece no larger than
    // kPieceSize.
    ASSERT_GE(recvs.size(), 2u);
    EXPECT_LE(recvs[1].requested, XMLStore::kPieceSize);
    if (trelAllocWatch::Available()) {
        // A largest allocation under 1 MiB shows that Load grew its buffer only with the bytes
        // that arrived, not to the announced size.
        EXPECT_LT(watch.Largest(), size_t(1) << 20);
    }
}

TEST_F(XMLStoreSocket, ReceiveLimitAndBudgetRefuseBeforeReading)
{
    // A limit of 100 bytes; a budget of 150 bytes of which 60 are held.
    struct Case {
        const char* what;
        int32_t announced;
        bool loaded;
        XMLStore::LoadRefusal refusal;
    } cases[] = {
        {"one byte over the limit", 101, false, XMLStore::LoadRefusal::kTooLong},
        {"negative", -1, false, XMLStore::LoadRefusal::kTooLong},
        {"within the limit, beyond the budget left", 91, false, XMLStore::LoadRefusal::kNoBudget},
        {"exactly what the budget has left", 90, true, XMLStore::LoadRefusal::kNone},
    };
    // With 60 of 150 held, 90 bytes are left. The limit of 100 is checked first, so 101 and -1
    // never reach the budget; 91 is refused by it, and 90 fits exactly.
    XMLStoreBudget budget(150);
    XMLStoreBudget::Reservation held;
    ASSERT_TRUE(budget.TryReserve(60, held));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelSocket client, server;
        ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
        // Writes the length byte by byte, little-endian, from the raw 32-bit value, so -1 goes out
        // as FF FF FF FF. The payload has max(announced, 0) bytes.
        std::string bytes = std::string(4, '\0') + std::string(size_t(std::max(c.announced, 0)), 'p');
        uint32_t length = static_cast<uint32_t>(c.announced);
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = char(length >> (8 * i));
        ASSERT_EQ(::send(client.Get(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        CallRecorder calls;
        XMLStore store(XMLStore::MODE_READ);
        store.SetSocket(server.Get());
        store.SetReceiveLimit(100, &budget);
        EXPECT_EQ(store.Load(), c.loaded);
        EXPECT_EQ(store.GetLoadRefusal(), c.refusal);
        EXPECT_EQ(store.GetAnnouncedLength(), c.announced);
        if (!c.loaded) {
            // Only the length was read; the budget is as it was.
            auto recvs = calls.For(server.Get(), false);
            ASSERT_EQ(recvs.size(), 1u);
            EXPECT_EQ(recvs[0].requested, 4u);
            // The refused cases leave the budget at the 60 bytes held outside the store.
            EXPECT_EQ(budget.GetInUse(), 60u);
            continue;
        }
        EXPECT_EQ(store.GetRemaining(), 90u);
        // A loaded message keeps its 90 bytes reserved inside the store, 60 + 90 = 150, the full
        // capacity, until TakeReservation hands them on.
        EXPECT_EQ(budget.GetInUse(), 150u);
        // The reservation goes with the message until it is released.
        XMLStoreBudget::Reservation taken = store.TakeReservation();
        EXPECT_EQ(taken.GetBytes(), 90u);
        taken.Release();
        EXPECT_EQ(budget.GetInUse(), 60u);
    }
    EXPECT_EQ(budget.GetHighWater(), 150u);
    // Only the 91-byte case reached TryReserve and failed; the two too-long cases were refused
    // before the budget was asked, so the count is 1.
    EXPECT_EQ(budget.GetRefusals(), 1u);

    // A message cut short gives its reservation back.
    SendRaw(trel_HexToBytes("20 00 00 00") + std::string(8, 'x'));
    // 32 bytes are announced, within the limit and the 90 left, so a reservation is made; only 8
    // bytes arrive before the close.
    m_client.Close();
    XMLStore store(XMLStore::MODE_READ);
    store.SetSocket(m_server.Get());
    store.SetReceiveLimit(100, &budget);
    EXPECT_FALSE(store.Load());
    EXPECT_EQ(store.GetLoadRefusal(), XMLStore::LoadRefusal::kCutShort);
    EXPECT_EQ(store.TakeReservation().GetBytes(), 0u);
    EXPECT_EQ(budget.GetInUse(), 60u);
}

TEST_F(XMLStoreSocket, PeerClosesAfterHalfThePayload)
{
    SendRaw(trel_HexToBytes("10 00 00 00") + std::string(8, 'x'));
    m_client.Close();
    XMLStore store(XMLStore::MODE_READ);
    store.SetSocket(m_server.Get());
    // Sixteen bytes are announced and eight sent before the close, so Load fails and leaves none
    // of the partial bytes to read.
    EXPECT_FALSE(store.Load());
    EXPECT_EQ(store.GetRemaining(), 0u);
}

TEST_F(XMLStoreSocket, LargeMessageTravelsInPieces)
{
    // The block and its 4-byte length make a payload of exactly 1200000 bytes, more than two
    // pieces of kPieceSize (524288), so it must travel as at least three.
    std::string block(1200000 - 4, '\0');
    // Varied bytes, so a piece delivered out of place or twice would change the comparison.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 7 + i / 251);
    CallRecorder calls;
    // The sender runs on its own thread, so the socket is drained by Load while Commit fills it.
    std::thread sender([&] {
        XMLStore out(XMLStore::MODE_WRITE);
        out.WriteBytes(u"Data", block);
        out.SetSocket(m_client.Get());
        EXPECT_TRUE(out.Commit());
    });
    XMLStore in(XMLStore::MODE_READ);
    in.SetSocket(m_server.Get());
    bool loaded = in.Load();
    sender.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(in.GetContent().size(), 1200000u);
    std::string received;
    ASSERT_TRUE(in.ReadBytes(u"Data", received));
    EXPECT_TRUE(received == block);

    auto sends = calls.For(m_client.Get(), true);
    // One send for the length, then at least ceil(1200000 / 524288) = 3 payload pieces.
    ASSERT_GE(sends.size(), 4u); // the length and at least three pieces
    EXPECT_EQ(sends[0].requested, 4u);
    size_t total = 0;
    for (size_t i = 1; i < sends.size(); ++i) {
        EXPECT_LE(sends[i].requested, XMLStore::kPieceSize);
        total += size_t(sends[i].result);
    }
    // Summed from what each send returned, so the pieces together must account for the whole
    // payload.
    EXPECT_EQ(total, 1200000u);
    auto recvs = calls.For(m_server.Get(), false);
    for (const auto& r : recvs)
        EXPECT_LE(r.requested, XMLStore::kPieceSize);
}

TEST_F(XMLStoreSocket, SendToClosedPeerFailsWithoutSignal)
{
    m_server.Close();
    XMLStore store(XMLStore::MODE_WRITE);
    store.SetSocket(m_client.Get());
    // A 4 MiB payload is eight pieces of kPieceSize, so Commit has sends to make after the peer
    // has closed.
    store.WriteBytes(u"Data", std::string(4 << 20, 'x'));
    EXPECT_FALSE(store.Commit()); // SIGPIPE would have ended the test program
}

TEST_F(XMLStoreSocket, ReceiveTimeoutEndsTheWait)
{
    // A 100 ms receive time-out on a socket that gets nothing makes RecvRetry give -1.
    ASSERT_TRUE(trel_SocketSetReceiveTimeout(m_server.Get(), 100));
    char buffer[4];
    EXPECT_EQ(XMLStore::RecvRetry(m_server.Get(), buffer, 4, 0), -1);
    // Load takes a missing length as an empty message.
    XMLStore store(XMLStore::MODE_READ);
    store.SetSocket(m_server.Get());
    EXPECT_TRUE(store.Load());
    EXPECT_EQ(store.GetRemaining(), 0u);
}

TEST_F(XMLStoreSocket, NonBlockingSocketWaitsForTheRest)
{
    ASSERT_TRUE(trel_SocketSetNonBlocking(m_server.Get(), true));
    std::thread sender([&] {
        SendRaw("abc");
        // The 120 ms gap is longer than two pauses of kRecvRetryPauseMs, so RecvRetry must retry
        // on the non-blocking socket before the rest comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        SendRaw("defgh");
    });
    char buffer[8] = {};
    // Asks for all 8 bytes at once. The result is the size of the last piece, so only > 0 is
    // checked, while the buffer shows both sends joined in order.
    int last = XMLStore::RecvRetry(m_server.Get(), buffer, 8, 0);
    sender.join();
    EXPECT_GT(last, 0);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    m_client.Close();
    EXPECT_EQ(XMLStore::RecvRetry(m_server.Get(), buffer, 8, 0), 0); // peer closed
}

// ---- hostile input ----

TEST(XMLStore, HostileAndTruncatedPayloads)
{
    // A valid message of every value form; each of its prefixes, and random
    // payloads, go through every reader.
    XMLStore good(XMLStore::MODE_WRITE);
    good.WriteInt(u"a", 3);
    good.WriteString(u"b", u"hello");
    good.WriteStringArray(u"c", {u"x", u"yz"});
    good.WriteBytes(u"d", std::string("\1\2\3\4\5", 5));
    trelError inner(40, u"cut");
    good.WriteObject(u"e", &inner);
    const std::string full = good.GetContent();

    std::vector<std::string> payloads;
    // Every prefix, from empty to the whole message, so each value form is cut at every byte.
    for (size_t n = 0; n <= full.size(); ++n)
        payloads.push_back(full.substr(0, n));
    // A fixed seed, so the same random payloads come back on every run.
    std::mt19937 rng(20240611);
    // Boundary values for counts and lengths, mixed about half and half with random words, so the
    // remaining-bytes checks are met at their edges often.
    const uint32_t interesting[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x20000000, 8, 0xFFFFFFFB};
    for (int i = 0; i < 3000; ++i) {
        std::string p;
        size_t words = rng() % 12;
        for (size_t w = 0; w < words; ++w) {
            uint32_t v = rng() % 2 ? interesting[rng() % std::size(interesting)] : uint32_t(rng());
            for (int b = 0; b < 4; ++b)
                p.push_back(char(v >> (8 * b)));
        }
        // Trims 0 to 3 bytes, so payloads need not be whole 4-byte words.
        p.resize(p.size() - std::min<size_t>(p.size(), rng() % 4)); // ragged ends
        payloads.push_back(p);
    }

    using Reader = std::function<void(XMLStore&)>;
    // Plain value readers and whole records, the nesting Chain among them, so the store's checks
    // and the records' own counts face the same bytes.
    const Reader readers[] = {
        [](XMLStore& s) { s.ReadInt(u"n"); },
        [](XMLStore& s) { s.ReadLong(u"n"); },
        [](XMLStore& s) { s.ReadBool(u"n"); },
        [](XMLStore& s) { s.ReadString(u"n"); },
        [](XMLStore& s) {
            trelStringArray a;
            s.ReadStringArray(u"n", a);
        },
        [](XMLStore& s) {
            std::string b;
            s.ReadBytes(u"n", b);
        },
        [](XMLStore& s) {
            trelError e;
            s.ReadObject(u"n", &e);
        },
        [](XMLStore& s) {
            trelError e;
            (void)e.Read(s);
        },
        [](XMLStore& s) {
            Chain c;
            (void)c.Read(s);
        },
    };
    trelAllocWatch watch;
    size_t worst = 0;
    for (const auto& p : payloads) {
        // Each reader gets the first read on a fresh store; then all readers run three rounds over
        // what is left, so the readers meet the message at many offsets.
        for (size_t first = 0; first < std::size(readers); ++first) {
            watch.Reset();
            ReaderOf store(p);
            // Start with one reader, then read on with all of them in turn.
            try {
                readers[first](store);
                for (int round = 0; round < 3; ++round)
                    for (const auto& r : readers)
                        r(store);
            } catch (const XMLStoreException&) {
            }
            // The read position must never pass the end, whatever was thrown.
            EXPECT_LE(store.GetRemaining(), p.size());
            // Strings widen 8-bit text to 2 bytes a character, and a string
            // array holds a string object (32 bytes) per 8 bytes of message.
            size_t limit = 4 * p.size() + 4096;
            worst = std::max(worst, watch.Largest());
            if (trelAllocWatch::Available()) {
                EXPECT_LE(watch.Largest(), limit) << Hex(p);
            }
        }
    }
    // Reports the largest single allocation seen over all payloads with the test results.
    RecordProperty("largest_allocation", int(worst));
}
