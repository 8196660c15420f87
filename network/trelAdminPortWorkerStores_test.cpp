// The admin port's project and store handlers over real loopback sockets,
// against a temporary vault.
#include "datamgr/trelNotificationInfo.h"
#include "foundation/XMLStoreBudget.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVersion.h"
#include "network/trelRequestBodyLimits.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace trelWire;

namespace {

// Every admin frame carries this build's own code, so the server accepts the test's frames as
// coming from a matching client.
const uint32_t kBuild = trelVersion().GetBuildCode();

// The archive form of a project record: access, description, parent, two
// further texts, the flag, the attribute text, the number.
std::string ProjectInfo(std::u16string_view description, std::u16string_view parent = u"")
{
    // The parent defaults to empty. Each string goes through ArchiveString and each number is a
    // 32-bit word, matching the field order the server reads.
    return U32(0) + ArchiveString(description) + ArchiveString(parent) + ArchiveString(u"") + ArchiveString(u"") +
           U32(0) + ArchiveString(u"") + U32(0);
}

// A response record with no payload: "Err", then "Message".
std::string Response(uint32_t code)
{
    // Message puts the byte count in front. The readers below check this by comparing the first
    // word with Left().
    return Message(U32(code) + StoreString(u""));
}

class AdminStores : public ::testing::Test {
protected:
    AdminStores() : m_ports(1, 1)
    {
        // "boss" is created with the flag set and signs every frame Admin sends. "ann" is an
        // ordinary user whose record the user tests read and write.
        m_ports.AddUser(u"boss", u"secret", true);
        m_ports.AddUser(u"ann", u"pw");
        // The vault needs its projects folder before any project can be created.
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(m_ports.Vault().Sub(u"projects")));
    }
    std::string Admin(uint32_t code, const std::string& body = {}, bool* closed = nullptr, uint32_t bodyLength = 0)
    {
        // The empty string is the frame's project. bodyLength is 0 except for requests that send a
        // raw body of exactly that many bytes. closed, when given, reports whether the server shut
        // the connection.
        return trel_TestExchange(m_ports.AdminPort(),
                                 AdminFrame(u"boss", u"secret", u"", code, kBuild, 1, bodyLength) + body, closed, true);
    }
    // The description that 1007 answers for a project ("" when refused).
    std::u16string Description(std::u16string_view project)
    {
        // Any status other than 0 yields "<refused>". Otherwise the access word is skipped and the
        // description, the record's next field, is returned.
        std::string reply = Admin(1007, ArchiveString(project));
        Reader r(reply);
        if (r.U32() != 0)
            return u"<refused>";
        r.U32(); // access
        return r.ArchiveString();
    }

    // The registry and log scopes are declared before the ports. They are therefore built first
    // and destroyed last, outliving the server they serve.
    trelTempRegistry m_registry;
    trelServerLogScope m_log;
    trelTestPorts m_ports;
};

} // namespace

TEST_F(AdminStores, ProjectsAreCreatedWithATrimmedNameReadChangedListedAndAllDeleted)
{
    EXPECT_EQ(Admin(1007, ArchiveString(u"Alpha")), U32(50)) << "unknown project";
    // The name arrives padded with spaces and a tab; the 1006 listing shows it was stored as
    // "Alpha".
    EXPECT_EQ(Admin(1024, ArchiveString(u"  Alpha \t") + ProjectInfo(u"First")), U32(0));
    EXPECT_EQ(Admin(1006), U32(0) + ArchiveStringArray({u"Alpha"}));
    EXPECT_EQ(Description(u"Alpha"), u"First");
    // A second one of that name is refused.
    EXPECT_EQ(Admin(1024, ArchiveString(u"Alpha") + ProjectInfo(u"Other")), U32(1004));

    // 1018: the name and record in a raw body of BodyLength bytes.
    std::string body = ArchiveString(u"Alpha") + ProjectInfo(u"Second");
    // BodyLength equals the body's size exactly, so the whole body is read as the raw record.
    EXPECT_EQ(Admin(1018, body, nullptr, static_cast<uint32_t>(body.size())), U32(0));
    EXPECT_EQ(Description(u"Alpha"), u"Second");
    std::string unknown = ArchiveString(u"Nope") + ProjectInfo(u"X");
    // A well-formed raw body naming an unknown project is answered 50.
    EXPECT_EQ(Admin(1018, unknown, nullptr, static_cast<uint32_t>(unknown.size())), U32(50));

    // 1034: the hierarchy's first node, name and description first.
    {
        std::string reply = Admin(1034);
        Reader r(reply);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.ArchiveString(), u"Alpha");
        EXPECT_EQ(r.ArchiveString(), u"Second");
        EXPECT_FALSE(r.Failed());
    }
    // 1032 is answered with a bare 0.
    EXPECT_EQ(Admin(1032), U32(0));

    // 1500 deletes every project: afterwards 1006 lists none and 1007 answers 50.
    EXPECT_EQ(Admin(1500), U32(0));
    EXPECT_EQ(Admin(1006), U32(0) + ArchiveCount(0));
    EXPECT_EQ(Admin(1007, ArchiveString(u"Alpha")), U32(50));
}

TEST_F(AdminStores, AProjectRawBodyOverItsLimitOrTheBudgetOrCutShortIsUnansweredAndChangesNothing)
{
    ASSERT_EQ(Admin(1024, ArchiveString(u"Alpha") + ProjectInfo(u"First")), U32(0));
    std::string body = ArchiveString(u"Alpha") + ProjectInfo(u"Second");
    XMLStoreBudget& budget = XMLStoreBudget::ForReceivedBodies();
    const size_t capacity = budget.GetCapacity();
    // Each case pairs an announced length with the bytes actually sent and a budget capacity, plus
    // whether the server should log the body as unreadable before reading it.
    struct Case {
        const char* what;
        uint32_t bodyLength;
        std::string sent;
        size_t budgetCapacity;
        bool refusedUnread;
    } cases[] = {
        {"announced past the allocator's reach", 0x20000001u, body, capacity, true},
        {"one byte over the limit", static_cast<uint32_t>(trelRequestBodyLimits::kAdminRawBody) + 1, body, capacity,
         true},
        {"more than the budget holds", static_cast<uint32_t>(body.size()), body, body.size() - 1, true},
        {"cut short", static_cast<uint32_t>(body.size()) + 10, body, capacity, false},
        {"shorter than its values", 6, body.substr(0, 6), capacity, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The budget is shrunk for one case only and restored after it. GetInUse returning 0 shows
        // the body's reservation was given back on every failing path.
        budget.SetCapacity(c.budgetCapacity);
        bool closed = false;
        EXPECT_EQ(Admin(1018, c.sent, &closed, c.bodyLength), "");
        EXPECT_TRUE(closed);
        EXPECT_EQ(m_log.Contains("announced a body of " + std::to_string(c.bodyLength) + " bytes that cannot be read"),
                  c.refusedUnread);
        budget.SetCapacity(capacity);
        EXPECT_EQ(budget.GetInUse(), 0u);
    }
    // None of the five refused bodies replaced the first description.
    EXPECT_EQ(Description(u"Alpha"), u"First");
}

TEST_F(AdminStores, LogsAndPropertyNamesAnswerInTheirForms)
{
    struct Case {
        const char* what;
        uint32_t code;
        std::string body;
        std::string reply;
    } cases[] = {
        {"unknown log to fetch", 1042, ArchiveString(u"nope"), U32(1)},
        {"unknown log to clear", 1043, ArchiveString(u"nope"), U32(1)},
        {"server log cleared", 1043, ArchiveString(u"ERR"), U32(0)},
        {"property names are not stored", 1038, ArchiveStringArray({u"Part", u"Weight"}), U32(0)},
        {"property names of an empty vault", 1037, U32(7), U32(0) + ArchiveCount(0)},
        {"catalog made", 1074, "", U32(0)},
        {"catalog removed", 1075, "", U32(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Admin(c.code, c.body), c.reply);
    }
    // A known log: status 0, then a wire container (two lengths and a
    // compressed stream).
    std::string log = Admin(1042, ArchiveString(u"server"));
    Reader r(log);
    EXPECT_EQ(r.U32(), 0u);
    // The first length is skipped unchecked; the second must equal the bytes left, proving the
    // stream is exactly as long as announced.
    r.U32();
    uint32_t compressed = r.U32();
    EXPECT_EQ(r.Left(), compressed);
    EXPECT_FALSE(r.Failed());
    // The catalog status: status 0 and the record.
    std::string catalog = Admin(1073);
    Reader s(catalog);
    EXPECT_EQ(s.U32(), 0u);
    EXPECT_GT(s.Left(), 0u);
}

TEST_F(AdminStores, TheTransferTestFileMissingEndsTheRequestUnanswered)
{
    bool closed = false;
    // The test machine lacks the transfer file, so the request closes with no reply and the file
    // exception is logged.
    EXPECT_EQ(Admin(1000, {}, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(m_log.Contains("trelAdminPortWorker::InitInstance() - CFileException()"));
}

TEST_F(AdminStores, RecordHandlersAnswerResponseRecords)
{
    // 1049 with no data: 13; with data: saved, and 1048 reads it back.
    EXPECT_EQ(Admin(1049, Message(U32(1049) + U32(0))), Response(13));
    std::string flags;
    // The notification record's 14 flag words alternate 0 and 1, so a field that shifted on the
    // way back would show up in the comparison.
    for (uint32_t i = 0; i < 14; ++i)
        flags += U32(i % 2);
    EXPECT_EQ(Admin(1049, Message(U32(1049) + U32(1) + flags + StoreString(u"queue"))), Response(0));
    // The saved record went to the temporary registry. Reading it back yields error 0, an empty
    // message, the presence word 1 and then the same bytes.
    EXPECT_EQ(Admin(1048, Message(U32(1048))),
              Message(U32(0) + StoreString(u"") + U32(1) + flags + StoreString(u"queue")));

    // Set requests without their record: 13 (invalid input).
    EXPECT_EQ(Admin(1054, Message(U32(1054) + U32(0))), Response(13));
    EXPECT_EQ(Admin(1058, Message(U32(1058) + U32(0))), Response(13));
    EXPECT_EQ(Admin(1060, Message(U32(1060) + U32(0))), Response(13));

    // Get requests: error 0 and a record present.
    struct Case {
        const char* what;
        uint32_t code;
        std::string request;
    } gets[] = {
        {"drawing description", 1051, Message(U32(1051))},
        {"OLE mapping", 1059, Message(U32(1059))},
        {"CAD mapping", 1061, Message(U32(1061))},
        {"a user's record", 1053, Message(StoreString(u"ann"))},
    };
    for (const Case& c : gets) {
        SCOPED_TRACE(c.what);
        std::string reply = Admin(c.code, c.request);
        Reader r(reply);
        // Each get reply has the same shape: a length equal to the rest, error 0, an empty
        // message, then 1 for a record present.
        uint32_t length = r.U32();
        EXPECT_EQ(length, r.Left());
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.StoreString(), u"");
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_FALSE(r.Failed());
    }
    // An unknown user: the user manager's code.
    std::string ghost = Admin(1053, Message(StoreString(u"ghost")));
    Reader r(ghost);
    r.U32();
    EXPECT_EQ(r.U32(), 23u);
}

TEST_F(AdminStores, ReplacedRecordsAreReadBackAndTheQueueTestAnswersTheQueuesError)
{
    const std::string noError = U32(0) + StoreString(u"");
    // 1050: a queue that does not exist is error 750 with the queue error's
    // name and code; an existing one takes the test message.
    trelTempFolder queues;
    // The queue folder points at a temporary folder. The queue does not exist until its subfolder
    // is created two steps later, which turns the 750 answer into 0.
    ASSERT_TRUE(trel_SetServerRegString(TREL_REG_MESSAGE_QUEUE_FOLDER, trel_Utf8ToUtf16(queues.NativePath())));
    ASSERT_TRUE(trel_SetServerRegString(TREL_REG_MSMQ_FORMAT_NAME, u"DIRECT=OS:.\\private$\\trel"));
    EXPECT_EQ(Admin(1050, Message(U32(1050))),
              Message(U32(750) + StoreString(u"MSMQ Error: MQ_ERROR_QUEUE_NOT_FOUND (0xC00E0003)")));
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(queues.Sub(u"private$\\trel")));
    EXPECT_EQ(Admin(1050, Message(U32(1050))), Response(0));

    // 1052 replaces the drawing description (one drawing: sort order, names,
    // one block with two attributes, one attribute mapped; then the options
    // DefaultAcadSpace and DefaultSearch); 1051 gives it back.
    const std::string drawings = U32(1) + U32(5) + StoreString(u"Sheet") + StoreString(u"TB") + U32(1) +
                                 StoreString(u"TB") + U32(2) + StoreString(u"NUMBER") + StoreString(u"TITLE") + U32(1) +
                                 StoreString(u"TITLE") + StoreString(u"Description");
    // The two trailing words are the options named above, appended after the single drawing.
    const std::string drawingInfo = drawings + U32(2) + U32(1);
    EXPECT_EQ(Admin(1052, Message(U32(1052) + U32(1) + drawingInfo)), Response(0));
    // The description read back is byte for byte the one stored.
    EXPECT_EQ(Admin(1051, Message(U32(1051))), Message(noError + U32(1) + drawingInfo));

    // 1058 and 1060 replace one mapping each; 1059 and 1061 read them back.
    // Two keys equal but for case: 66, nothing replaced.
    const std::string ole = U32(1) + StoreString(u"Title") + StoreString(u"OleTitle");
    const std::string cad =
        U32(2) + StoreString(u"Material") + StoreString(u"MAT") + StoreString(u"Weight") + StoreString(u"Mass");
    EXPECT_EQ(Admin(1058, Message(U32(1058) + U32(1) + ole)), Response(0));
    EXPECT_EQ(Admin(1060, Message(U32(1060) + U32(1) + cad)), Response(0));
    EXPECT_EQ(Admin(1059, Message(U32(1059))), Message(noError + U32(1) + ole));
    std::string cadReply = Admin(1061, Message(U32(1061)));
    {
        // The pairs in map order: compare them as a set.
        Reader r(cadReply);
        const uint32_t length = r.U32();
        EXPECT_EQ(length, r.Left());
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.StoreString(), u"");
        EXPECT_EQ(r.U32(), 1u);
        ASSERT_EQ(r.U32(), 2u);
        std::set<std::pair<std::u16string, std::u16string>> pairs;
        for (int i = 0; i < 2; ++i) {
            std::u16string key = r.StoreString();
            pairs.emplace(key, r.StoreString());
        }
        EXPECT_EQ(r.Left(), 0u);
        EXPECT_EQ(pairs,
                  (std::set<std::pair<std::u16string, std::u16string>>{{u"Material", u"MAT"}, {u"Weight", u"Mass"}}));
    }
    const std::string twice =
        U32(2) + StoreString(u"Title") + StoreString(u"A") + StoreString(u"title") + StoreString(u"B");
    // "Title" and "title" collide, so the whole record is refused with 66. The next read still
    // returns the earlier single OLE mapping.
    const std::string refusedReply = Admin(1058, Message(U32(1058) + U32(1) + twice));
    Reader refused(refusedReply);
    refused.U32();
    EXPECT_EQ(refused.U32(), 66u);
    EXPECT_EQ(Admin(1059, Message(U32(1059))), Message(noError + U32(1) + ole));

    // 1054 stores a user's record for the administrator; 1053 reads it.
    const std::string record = StoreString(u"ann") + StoreString(u"Ann Archer") + StoreString(u"ann@example.com") +
                               StoreString(u"designer") + StoreString(u"pw") + StoreString(u"") + StoreString(u"") +
                               U32(0);
    EXPECT_EQ(Admin(1054, Message(U32(1054) + U32(1) + record)), Response(0));
    const std::string reply = Admin(1053, Message(StoreString(u"ann")));
    Reader r(reply);
    const uint32_t length = r.U32();
    EXPECT_EQ(length, r.Left());
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.StoreString(), u"");
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.StoreString(), u"ann");
    EXPECT_EQ(r.StoreString(), u"Ann Archer");
    EXPECT_EQ(r.StoreString(), u"ann@example.com");
    EXPECT_EQ(r.StoreString(), u"designer");
    EXPECT_FALSE(r.Failed());
}
