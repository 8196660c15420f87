/*
 * Checks the socket helpers on a loopback pair. Bytes flow both ways, and a closed peer reads as
 * 0. Sending to a closed peer fails with EPIPE or ECONNRESET rather than a signal. Moving a
 * trelSocket hands over its descriptor, and non-blocking mode is kept per descriptor.
 */
#include "platform/trelSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/socket.h>

TEST(trelSocket, LoopbackPairCarriesBytesBothWays)
{
    trelSocket a, b;
    ASSERT_TRUE(trel_SocketLoopbackPair(a, b));
    EXPECT_EQ(trel_SocketSend(a.Get(), "ping", 4), 4);
    char buf[4];
    // MSG_WAITALL makes the receive wait for all four bytes, so a split delivery cannot fail the
    // check.
    EXPECT_EQ(trel_SocketRecv(b.Get(), buf, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    EXPECT_EQ(trel_SocketSend(b.Get(), "pong", 4), 4);
    EXPECT_EQ(trel_SocketRecv(a.Get(), buf, 4, MSG_WAITALL), 4);
    b.Close();
    EXPECT_EQ(trel_SocketRecv(a.Get(), buf, 4), 0);
}

TEST(trelSocket, SendToClosedPeerReportsAnError)
{
    trelSocket a, b;
    ASSERT_TRUE(trel_SocketLoopbackPair(a, b));
    b.Close();
    std::string big(1 << 20, 'x');
    ssize_t n = 0;
    for (int i = 0; i < 64 && n >= 0; ++i) // the first sends may still be accepted
        n = trel_SocketSend(a.Get(), big.data(), big.size());
    EXPECT_EQ(n, TREL_SOCKET_ERROR);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

TEST(trelSocket, OwnershipMoves)
{
    trelSocket a, b;
    ASSERT_TRUE(trel_SocketLoopbackPair(a, b));
    trelSocketHandle h = a.Get();
    trelSocket moved(std::move(a));
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(moved.Get(), h);
    EXPECT_TRUE(trel_SocketSetNonBlocking(moved.Get(), true));
    EXPECT_TRUE(trel_SocketIsNonBlocking(moved.Get()));
    // The peer of the pair is a separate descriptor, so setting one end non-blocking leaves the
    // other end blocking.
    EXPECT_FALSE(trel_SocketIsNonBlocking(b.Get()));
}
