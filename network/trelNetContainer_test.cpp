// The wire container, the socket file and the connection close, over real
// loopback sockets.
#include "network/trelNetContainer.h"
#include "network/trelRawSocketFile.h"
#include "network/trelSocketIo.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestClient.h"

#include <gtest/gtest.h>

#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Upper-case hex digits with one space between bytes, for the expected wire bytes below.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reads until the peer ends the stream or a receive fails; the callers shut the sending side first
// so that this returns.
std::string ReceiveAll(int fd)
{
    std::string out;
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        out.append(buffer, static_cast<size_t>(got));
    return out;
}

} // namespace

TEST(trelNetContainer, EmptyContainerIsTheHeaderAndZlibsEncodingOfNothing)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    trelNetContainer container(server.Get(), trelNetContainer::MODE_STORE);
    EXPECT_EQ(container.Send(), 0);
    ::shutdown(server.Get(), SHUT_WR);
    // The first four bytes are n = 0. The next four give c = 8, which matches the eight zlib bytes
    // that follow, so both lengths go out low byte first.
    EXPECT_EQ(Hex(ReceiveAll(client.Get())), "00 00 00 00 08 00 00 00 78 01 03 00 00 00 00 01");
}

TEST(trelNetContainer, ContentRoundTripsThroughSendAndReceive)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    trelNetContainer out(server.Get(), trelNetContainer::MODE_STORE);
    out.GetArchive().WriteUInt32(0x11223344);
    out.GetArchive().WriteString(u"tree");
    EXPECT_EQ(out.Send(), 0);
    EXPECT_EQ(out.Send(), 0); // a second send has nothing left: an empty container

    // Both containers wait in the socket in order: this one takes the first, and the later `empty`
    // container takes the second.
    trelNetContainer in(client.Get(), trelNetContainer::MODE_LOAD);
    ASSERT_EQ(in.Receive(), 0);
    EXPECT_EQ(in.GetArchive().ReadUInt32(), 0x11223344u);
    EXPECT_EQ(in.GetArchive().ReadString(), u"tree");
    EXPECT_EQ(in.Receive(), 1); // already holding data

    trelNetContainer empty(client.Get(), trelNetContainer::MODE_LOAD);
    EXPECT_EQ(empty.Receive(), 0); // length 0: success with nothing to read
}

TEST(trelNetContainer, WrongModeAndInvalidSocketAreRefused)
{
    // The mode is checked before the socket. Each wrong-mode call gives 1 even on an invalid
    // socket, and only the right-mode call reaches the socket check and gives 40.
    trelNetContainer load(TREL_INVALID_SOCKET, trelNetContainer::MODE_LOAD);
    EXPECT_EQ(load.Send(), 1);
    EXPECT_EQ(load.Receive(), 40);
    trelNetContainer store(TREL_INVALID_SOCKET, trelNetContainer::MODE_STORE);
    EXPECT_EQ(store.Receive(), 1);
    EXPECT_EQ(store.Send(), 40);
}

TEST(trelNetContainer, HostileLengthsAreRefusedBeforeAnythingIsReserved)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    // 256 MiB announced for 4 compressed bytes: refused.
    std::string bytes = trelWire::U32(0x0FFFFFFF) + trelWire::U32(4) + std::string(4, 'x');
    ASSERT_EQ(::send(server.Get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    trelNetContainer in(client.Get(), trelNetContainer::MODE_LOAD);
    EXPECT_EQ(in.Receive(), 1);
}

TEST(trelNetContainer, APeerThatLeftMakesTheSendFailWithItsLabel)
{
    trelServerLogScope log;
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    client.Close();
    int code = 0;
    // The first send may still be taken by the kernel; the reset fails a later one.
    for (int i = 0; i < 50 && code == 0; ++i) {
        // A fresh container each round, because a container that has sent once has nothing left.
        // 64 KiB per round keeps the sends writing after the peer's reset has arrived.
        trelNetContainer out(server.Get(), trelNetContainer::MODE_STORE);
        std::string big(65536, 'a');
        out.GetArchive().Write(big.data(), big.size());
        code = out.Send();
    }
    // The 40 comes from CheckSendResult, whose log line carries the Send label checked next.
    EXPECT_EQ(code, 40);
    EXPECT_TRUE(log.Contains("trelNetContainer::Send() -- "));
}

TEST(trelSocketIo, SafeRecvTakesExactlyTheCountAndFailsWhenThePeerCloses)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    ASSERT_EQ(::send(client.Get(), "abcdef", 6, 0), 6);
    char buffer[8] = {};
    EXPECT_EQ(SafeRecv(server.Get(), buffer, 4, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    ::shutdown(client.Get(), SHUT_WR);
    // Only "ef" is left when the peer shuts its side, fewer than the 4 asked for, so SafeRecv
    // gives TREL_SOCKET_ERROR and not a short count.
    EXPECT_EQ(SafeRecv(server.Get(), buffer, 4, 0), TREL_SOCKET_ERROR);
}

TEST(trelSocketIo, SafeRecvEndsAtTheReceiveTimeOut)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    ASSERT_TRUE(trel_SocketSetReceiveTimeout(server.Get(), 50));
    char buffer[4];
    // Nothing is ever sent, so the 50 ms receive time-out is what ends the wait.
    EXPECT_EQ(SafeRecv(server.Get(), buffer, 4, 0), TREL_SOCKET_ERROR);
}

TEST(trelSocketIo, ClosingAClosedSocketLogsBothFailuresByName)
{
    trelServerLogScope log;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::close(fd), 0);
    // The return is 1 here just as it is for a successful close in the next test; the failures
    // show only in the log, one line per step.
    EXPECT_EQ(trel_CloseServerSocket(fd), 1);
    EXPECT_TRUE(log.Contains("trel_CloseServerSocket Error - socket shutdown returned WSAENOTSOCK (10038)"));
    EXPECT_TRUE(log.Contains("trel_CloseServerSocket Error - closesocket returned WSAENOTSOCK (10038)"));
}

TEST(trelSocketIo, ClosingAServedConnectionEndsItForThePeer)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    ASSERT_EQ(::send(server.Get(), "ok", 2, 0), 2);
    // Release takes the handle out of the trelSocket so that only trel_CloseServerSocket closes
    // it. The bytes sent before the close still reach the client, which then sees end of stream.
    EXPECT_EQ(trel_CloseServerSocket(server.Release()), 1);
    EXPECT_EQ(ReceiveAll(client.Get()), "ok");
}

TEST(trelRawSocketFile, ReadModesWriteAndSeek)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    trelRawSocketFile partial(server.Get(), 1);
    ASSERT_EQ(::send(client.Get(), "abc", 3, 0), 3);
    char buffer[16];
    // Partial read: what one receive gives, even when fewer than asked.
    EXPECT_EQ(partial.Read(buffer, sizeof buffer), 3u);
    // A seek of 0 from the current position gives 0 even after three bytes were read, and a
    // negative one throws.
    EXPECT_EQ(partial.Seek(0, SEEK_CUR), 0);
    EXPECT_THROW(partial.Seek(-1, SEEK_CUR), trelFileException);

    trelRawSocketFile whole;
    EXPECT_TRUE(whole.AttachSocket(server.Get(), 0));
    // The file is bound already, so a second attach is refused.
    EXPECT_FALSE(whole.AttachSocket(client.Get(), 0));
    ASSERT_EQ(::send(client.Get(), "de", 2, 0), 2);
    ::shutdown(client.Get(), SHUT_WR);
    // Mode 0: until n bytes or the peer closed.
    EXPECT_EQ(whole.Read(buffer, sizeof buffer), 2u);

    // Write puts the bytes on the socket at once: the client's MSG_WAITALL receive gets all three
    // without anything else being called.
    whole.Write("xyz", 3);
    char got[3];
    ASSERT_EQ(::recv(client.Get(), got, 3, MSG_WAITALL), 3);
    EXPECT_EQ(std::string(got, 3), "xyz");
    whole.DetachSocket();
    EXPECT_FALSE(whole.IsBound());
}

TEST(trelRawSocketFile, ATimeOutEndsTheReadWithAFileError)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    ASSERT_TRUE(trel_SocketSetReceiveTimeout(server.Get(), 50));
    trelRawSocketFile file(server.Get(), 1);
    char buffer[4];
    try {
        // The 50 ms time-out ends the read with a trelFileException of cause kTimeout rather than
        // a short count.
        file.Read(buffer, 4);
        FAIL() << "the read did not end";
    } catch (const trelFileException& e) {
        EXPECT_EQ(e.GetCause(), trelFileException::kTimeout);
    }
}

TEST(trelRawSocketFile, ArchivesReadExactlyTheBodyAndSendAtClose)
{
    trelSocket client, server;
    ASSERT_TRUE(trel_SocketLoopbackPair(client, server));
    std::string body = trelWire::ArchiveString(u"doc.sldprt") + trelWire::U32(7);
    // The body arrives in two pieces; the archive asks until it has each value.
    ASSERT_EQ(::send(client.Get(), body.data(), 5, 0), 5);
    // The rest of the body arrives from another thread while the load archive waits for it.
    std::thread later([&] { ::send(client.Get(), body.data() + 5, body.size() - 5, 0); });
    trelRawSocketFile file(server.Get(), 1);
    {
        trelSocketLoadArchive in(file);
        EXPECT_EQ(in->ReadString(), u"doc.sldprt");
        EXPECT_EQ(in->ReadUInt32(), 7u);
    }
    later.join();
    trelSocketStoreArchive out(file);
    out->WriteUInt32(0);
    out->WriteString(u"a");
    // The client reads only after the shutdown, so this checks that Close put the whole archive on
    // the socket: the four zero bytes of the first value, then the string's bytes in write order.
    out.Close();
    ::shutdown(server.Get(), SHUT_WR);
    EXPECT_EQ(Hex(ReceiveAll(client.Get())), "00 00 00 00 FF FE FF 01 61 00");
}
