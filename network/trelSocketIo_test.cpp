// Records received and sent on the request and admin ports over real
// loopback sockets: a record cut short or malformed ends its request as a
// short body does (or answers the error its code gives for it), never as an
// unhandled exception, and nothing of one connection's header speaks for
// the next; the options every accepted connection has before a byte is
// read, set one by one or taken over from the listening socket.
#include "foundation/trelRepeatedLogLines.h"
#include "foundation/trelVersion.h"
#include "network/trelListenSocket.h"
#include "network/trelSocketIo.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>

using namespace trelWire;

namespace {

const uint32_t kBuild = trelVersion().GetBuildCode();

// The acknowledgement (or any bare response record): length 12, the code,
// an empty message string.
std::string ResponseError(uint32_t code)
{
    return U32(12) + U32(code) + U32(1) + U32(0);
}

std::string Header(uint32_t code, std::u16string_view user = u"ann")
{
    return RequestHeader(user, u"pw", u"proj", code, kBuild, 1);
}

} // namespace

TEST(trelSocketIo, ARequestRecordCutShortOrMalformedEndsTheRequestUnansweredAsAShortBody)
{
    trelServerLogScope log;
    // One worker, so that the request after the bad ones is served by the
    // worker that met them.
    trelTestPorts ports(1);
    ports.AddUser(u"ann", u"pw");
    struct Case {
        const char* what;
        uint32_t code;
        std::string body;
        const char* reason;
    } cases[] = {
        // 74 reads one int, the code.
        {"announced 20 bytes, sent 4", 74, U32(20) + U32(74), "the message was cut short (20 bytes announced)"},
        {"a payload too short for its int", 74, Message("\x4a\x00"), "ReadInt() : CFileException on read."},
        {"no message at all", 74, "", "ReadInt() : CFileException on read."},
        // 47 reads one string: flag 1, a byte count beyond the payload.
        {"a string longer than its message", 47, Message(U32(1) + U32(1000) + "ab"), "could not be read: ReadString"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's line is written, not held back as a repeat.
        trel_GetRepeatedLogLines().Flush();
        const std::string line = std::string("(CArchiveException) Error: the request record could not be read") +
                                 (c.code == 47 ? ": ReadString" : "");
        const size_t before = log.Count(line);
        bool closed = false;
        EXPECT_EQ(trel_TestExchange(ports.RequestPort(), Header(c.code) + c.body, &closed, true), ResponseError(0));
        EXPECT_TRUE(closed);
        EXPECT_EQ(log.Count(line), before + 1) << log.Text();
        EXPECT_TRUE(log.Contains(c.reason));
        EXPECT_TRUE(log.Contains(", Request: " + std::to_string(c.code)));
    }
    EXPECT_FALSE(log.Contains("Unhandled Exception"));
    // The worker goes on: a whole request is answered (no group: an error
    // of 0, an empty message, an empty array).
    EXPECT_EQ(trel_TestExchange(ports.RequestPort(), Header(74) + Message(U32(74))),
              ResponseError(0) + U32(16) + U32(0) + U32(1) + U32(0) + U32(0));
}

TEST(trelSocketIo, AHeaderThatCannotBeReadNamesNothingOfThePreviousRequest)
{
    trelServerLogScope log;
    trelTestPorts ports(1);
    ports.AddUser(u"ann", u"pw");
    // A whole request of ann's on the pool's only worker.
    std::string settings = trel_TestExchange(ports.RequestPort(), Header(29) + Message(U32(29)));
    ASSERT_EQ(settings.substr(0, 16), ResponseError(0));
    // A header message whose first string runs past its end: no
    // acknowledgement, and the line names no request code but its own (none).
    bool closed = false;
    EXPECT_EQ(trel_TestExchange(ports.RequestPort(), Message(U32(1) + U32(1000)), &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(log.Contains("trelRequestHandler::ProcessRequest (CArchiveException) Error: the request header could "
                             "not be read: ReadString"))
        << log.Text();
    // The line names the fresh header's code, not the previous request's.
    const std::string text = log.Text();
    const size_t at = text.find("the request header could not be read");
    ASSERT_NE(at, std::string::npos);
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(line.find(", Request: 0"), std::string::npos) << line;
    EXPECT_EQ(line.find("Request: 29"), std::string::npos) << line;
    EXPECT_FALSE(log.Contains("Unhandled Exception"));
}

TEST(trelSocketIo, AnAdminRecordCutShortEndsUnansweredOrAnswersTheErrorItsCodeGives)
{
    trelServerLogScope log;
    trelTestPorts ports(1, 1);
    ports.AddUser(u"boss", u"secret", true);
    auto frame = [](uint32_t code) { return AdminFrame(u"boss", u"secret", u"", code, kBuild, 1); };
    // 1047 reads a status request record: cut short, nothing is answered.
    bool closed = false;
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), frame(1047) + U32(40) + U32(1047), &closed, true), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(log.Contains("trelAdminPortWorker::InitInstance() - CArchiveException()"));
    EXPECT_TRUE(log.Contains("request 1047 of user boss from 127.0.0.1: the request record could not be read"));
    // 1017 answers an unreadable scheme with 1000, invalid scheme: here the
    // record announces five primary values and carries none.
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), frame(1017) + Message(U32(1017) + U32(1) + U32(5)), &closed),
              ResponseError(1000));
    EXPECT_TRUE(closed);
}

TEST(trelSocketIo, ConnectionsTakeNoDelayAndTheTimeOutsFromAPreparedListeningSocket)
{
    auto accepted = [](const trelSocket& listener, uint16_t port) {
        trelTestClient client(port);
        return trelSocket(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    };
    trelSocket listener;
    uint16_t port = 0;
    ASSERT_EQ(trel_OpenListenSocket(0, listener, port).failedStep, trelListenResult::kNone);
    {
        trelSocket plain = accepted(listener, port);
        ASSERT_TRUE(plain.IsValid());
        EXPECT_FALSE(trel_AcceptedSocketIsPrepared(plain.Get(), TREL_RECEIVE_TIMEOUT_MS));
        // Prepared one by one, as a worker does when the listener's were not taken over.
        trel_PrepareAcceptedSocket(plain.Get(), TREL_RECEIVE_TIMEOUT_MS);
        EXPECT_TRUE(trel_AcceptedSocketIsPrepared(plain.Get(), TREL_RECEIVE_TIMEOUT_MS));
    }
    ASSERT_TRUE(trel_PrepareListenSocket(listener.Get(), TREL_RECEIVE_TIMEOUT_MS));
    trelSocket taken = accepted(listener, port);
    ASSERT_TRUE(taken.IsValid());
    EXPECT_TRUE(trel_AcceptedSocketIsPrepared(taken.Get(), TREL_RECEIVE_TIMEOUT_MS));
    // Another receive time-out than the one asked about is not taken for it.
    EXPECT_FALSE(trel_AcceptedSocketIsPrepared(taken.Get(), TREL_DATA_RECEIVE_TIMEOUT_MS));
}
