#include "records/trelRequestHeader.h"

#include "foundation/trelVersion.h"
#include "platform/trelSocket.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

struct ReaderOf : XMLStore {
    explicit ReaderOf(const std::string& bytes) : XMLStore(MODE_READ) { SetContent(bytes); }
};

const char* const kHeaderPayload =
    "01 00 00 00 02 00 00 00 75 00"
    " 01 00 00 00 00 00 00 00"
    " 01 00 00 00 00 00 00 00"
    " 3D 00 00 00 E8 03 00 00 00 00 00 00 01 00 00 00";

trelRequestHeader ExampleHeader()
{
    trelRequestHeader h;
    h.SetUser(u"u");
    h.SetRequestCode(61);
    h.SetClientBuild(1000);
    h.SetClientType(1);
    return h;
}

} // namespace

TEST(trelRequestHeader, MessageOnTheSocket)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    trelRequestHeader header = ExampleHeader();
    XMLStore out(XMLStore::MODE_WRITE);
    EXPECT_TRUE(header.Write(out));
    out.SetSocket(client.Get());
    ASSERT_TRUE(out.Commit());

    std::string wire(46, '\0');
    ASSERT_EQ(::recv(server.Get(), wire.data(), wire.size(), MSG_WAITALL), 46);
    EXPECT_EQ(trel_BytesToHex(wire), trel_BytesToHex(trel_HexToBytes(std::string("2A 00 00 00 ") + kHeaderPayload)));

    ReaderOf in(wire.substr(4));
    trelRequestHeader read;
    EXPECT_TRUE(read.Read(in));
    EXPECT_TRUE(trel_FieldsEqual(read, header)) << trel_Utf16ToUtf8(trel_DumpFields(read));
    EXPECT_EQ(read.GetRequestCode(), 61);
    EXPECT_EQ(read.GetUser(), u"u");
}

TEST(trelRequestHeader, ConstructionAndCopy)
{
    trelRequestHeader fresh;
    EXPECT_EQ(fresh.GetClientBuild(), static_cast<int32_t>(trelVersion().GetBuildCode()));
    EXPECT_EQ(fresh.GetBodyLength(), 0);
    EXPECT_EQ(fresh.GetClientType(), 0);

    trelRequestHeader h = ExampleHeader();
    h.SetPassword(u"secret");
    h.SetProject(u"p");
    h.SetBodyLength(99);
    trelRequestHeader copy(h);
    EXPECT_EQ(copy.GetBodyLength(), 0); // the one field a copy leaves out
    copy.SetBodyLength(99);
    EXPECT_TRUE(trel_FieldsEqual(copy, h));
}

TEST(trelRequestHeader, CutHeaderThrowsAndDumpHidesThePassword)
{
    std::string payload = trel_HexToBytes(kHeaderPayload);
    ReaderOf in(payload.substr(0, 30)); // ends inside "Build"
    trelRequestHeader h;
    try {
        h.Read(in);
        FAIL() << "no exception";
    } catch (const XMLStoreException& e) {
        EXPECT_EQ(e.GetMessage(), u"ReadInt() : CFileException on read.");
    }

    trelRequestHeader withPassword = ExampleHeader();
    withPassword.SetPassword(u"hunter2");
    trelString dump = trel_DumpFields(withPassword);
    EXPECT_EQ(dump.find(u"hunter2"), trelString::npos) << trel_Utf16ToUtf8(dump);
    EXPECT_NE(dump.find(u"Password: (secret)"), trelString::npos);
}
