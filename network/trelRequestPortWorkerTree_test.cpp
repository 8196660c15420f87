// The request port's tree, report and find handlers over loopback sockets,
// on a small generated vault.
#include "foundation/XMLStore.h"
#include "network/trelNetContainer.h"
#include "platform/trelHeapReturn.h"
#include "records/trelGlobalSettings.h"
#include "records/trelProjects.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelRequestFind.h"
#include "records/trelRequestReport.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "records/trelResponseGenerateFindReport.h"
#include "records/trelResponseReportInfo.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTestRequestVault.h"
#include "tree/trelTreeItem.h"

#include <gtest/gtest.h>

#include <set>

using namespace trelWire;
using namespace std::string_literals;

namespace {

const std::string kAccepted = U32(12) + U32(0) + U32(1) + U32(0);

// A record's message as a client writes it: the 4-byte length and the
// payload.
std::string MessageOf(XMLObj& record)
{
    XMLStore store(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(store));
    return Message(store.GetContent());
}

// Reads a record from an answer that is exactly one message.
bool ReadMessage(std::string_view answer, XMLObj& record)
{
    Reader r(answer);
    const uint32_t length = r.U32();
    if (r.Failed() || length != r.Left())
        return false;
    XMLStore store(XMLStore::MODE_READ);
    store.SetContent(std::string(answer.substr(4)));
    return record.Read(store);
}

class RequestTree : public ::testing::Test {
protected:
    std::string Ask(uint32_t code, std::string_view body, std::u16string_view user = u"ann")
    {
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), code, body);
    }

    // Sends a request whose answer holds a container (after a bare status
    // for 51) and reads that container from the connection. The status is
    // what came before it (51) or -1.
    struct ContainerAnswer {
        int64_t bareStatus = -1;
        int received = -1;
        std::string content;
        std::string rest;
    };
    ContainerAnswer AskContainer(uint32_t code, std::string_view body, bool bareStatus,
                                 std::u16string_view user = u"ann")
    {
        ContainerAnswer answer;
        trelTestClient client(vault.RequestPort());
        EXPECT_TRUE(client.Send(
            RequestHeader(user, u"pw-" + std::u16string(user), u"", code, trelVersion().GetBuildCode(), 1)));
        EXPECT_EQ(client.Receive(16), kAccepted);
        EXPECT_TRUE(client.Send(body));
        if (bareStatus) {
            const std::string status = client.Receive(4);
            Reader r(status);
            answer.bareStatus = r.U32();
            if (r.Failed() || answer.bareStatus != 0) {
                answer.rest = client.ReceiveAll();
                return answer;
            }
        }
        trelNetContainer container(client.Descriptor(), trelNetContainer::MODE_LOAD);
        answer.received = container.Receive();
        if (answer.received == 0) {
            trelMfcArchive& ar = container.GetArchive();
            while (ar.BytesLeft() > 0)
                answer.content.push_back(static_cast<char>(ar.ReadUInt8()));
        }
        answer.rest = client.ReceiveAll();
        return answer;
    }

    trelTestRequestVault vault;
};

// The names of a client tree's nodes, walked from the root.
std::set<std::u16string> TreeNames(trelTreeItem& root)
{
    std::set<std::u16string> names;
    std::vector<trelTreeItem*> stack{&root};
    while (!stack.empty()) {
        trelTreeItem* node = stack.back();
        stack.pop_back();
        names.insert(node->m_strName);
        for (trelTreeItem* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
            stack.push_back(child);
    }
    return names;
}

} // namespace

TEST_F(RequestTree, ClientThatIsUpToDateGetsTheBareStatus300)
{
    const std::string body = U32(trelTestRequestVault::kChangeTime) + ArchiveCount(0) + ArchiveCount(0);
    EXPECT_EQ(Ask(51, body), "\x2C\x01\x00\x00"s);
    // A later time too; the server lock refused: 10, bare.
    EXPECT_EQ(Ask(51, U32(trelTestRequestVault::kChangeTime + 1) + ArchiveCount(0) + ArchiveCount(0)),
              "\x2C\x01\x00\x00"s);
    vault.Om().RefuseServerLockForTest(true);
    EXPECT_EQ(Ask(51, U32(0) + ArchiveCount(0) + ArchiveCount(0)), U32(10));
    vault.Om().RefuseServerLockForTest(false);
}

TEST_F(RequestTree, ClientTreeHoldsTheChangeTimeTreeProjectsAndSettings)
{
    // prj002 left out with its sub-projects.
    const std::string body =
        U32(trelTestRequestVault::kChangeTime - 1) + ArchiveStringArray({u"PRJ002"}) + ArchiveCount(0);
    ContainerAnswer answer = AskContainer(51, body, true, u"bob");
    ASSERT_EQ(answer.bareStatus, 0);
    ASSERT_EQ(answer.received, 0);
    EXPECT_EQ(answer.rest, "");
    trelMemoryByteSource source(answer.content);
    trelMfcArchive ar(source);
    EXPECT_EQ(ar.ReadInt32(), trelTestRequestVault::kChangeTime);
    trelTreeItem root;
    root.ReadTree(ar);
    const std::set<std::u16string> names = TreeNames(root);
    root.DeleteLinked();
    EXPECT_TRUE(names.count(u"prj001"));
    EXPECT_FALSE(names.count(u"prj002"));
    EXPECT_FALSE(names.count(u"prj002_s01"));
    trelProjects first;
    first.Serialize(ar);
    std::vector<std::u16string> projects;
    for (trelProjects* node = &first; node; node = node->GetNext())
        projects.push_back(node->GetName());
    EXPECT_EQ(projects, (std::vector<std::u16string>{u"prj001", u"prj001_s01", u"prj001_s02"}));
    EXPECT_EQ(first.GetAccess(), 2);
    trelGlobalSettings settings;
    settings.Serialize(ar);
    EXPECT_EQ(ar.BytesLeft(), 0u);
}

// A request whose answer reached the large-work bound gives the freed heap
// back before its connection closes; a small one does not. (The bound is
// lowered so that the small vault's whole tree reaches it.)
TEST_F(RequestTree, LargeAnswerGivesTheFreedHeapBackBeforeTheClose)
{
    constexpr size_t kBound = 1024;
    trel_SetLargeHeapWorkForTest(kBound);
    const uint64_t before = trel_HeapReturnCount();
    EXPECT_EQ(Ask(10, ""), "");
    EXPECT_EQ(trel_HeapReturnCount(), before);
    ContainerAnswer tree = AskContainer(51, U32(0) + ArchiveCount(0) + ArchiveCount(0), true);
    trel_SetLargeHeapWorkForTest(0);
    ASSERT_EQ(tree.received, 0);
    ASSERT_GE(tree.content.size(), kBound);
    EXPECT_EQ(tree.rest, "");
    EXPECT_EQ(trel_HeapReturnCount(), before + 1);
}

TEST_F(RequestTree, BranchComesInAContainerWithItsStatus)
{
    const std::string head = ArchiveCount(0) + ArchiveCount(0);
    const std::string tail = U32(0) + U32(0) + ArchiveString(u"") + ArchiveString(u"") + U32(0) +
                             U32(static_cast<uint32_t>(-1)) + U32(static_cast<uint32_t>(-1)) + U32(0);
    // The empty item is the top of the tree.
    ContainerAnswer top = AskContainer(59, head + ArchiveString(u"") + ArchiveString(u"") + tail, false);
    ASSERT_EQ(top.received, 0);
    {
        trelMemoryByteSource source(top.content);
        trelMfcArchive ar(source);
        EXPECT_EQ(ar.ReadInt32(), 0);
        trelTreeItem root;
        root.ReadTree(ar);
        const std::set<std::u16string> names = TreeNames(root);
        root.DeleteLinked();
        EXPECT_TRUE(names.count(u"prj001"));
        EXPECT_EQ(ar.BytesLeft(), 0u);
    }
    // An item that does not exist: its status, alone in the container.
    ContainerAnswer missing = AskContainer(59, head + ArchiveString(u"nosuch.pdf") + ArchiveString(u"") + tail, false);
    ASSERT_EQ(missing.received, 0);
    EXPECT_EQ(missing.content, U32(22));
    // The server lock refused: 10 in the container.
    vault.Om().RefuseServerLockForTest(true);
    ContainerAnswer refused = AskContainer(59, head + ArchiveString(u"") + ArchiveString(u"") + tail, false);
    vault.Om().RefuseServerLockForTest(false);
    ASSERT_EQ(refused.received, 0);
    EXPECT_EQ(refused.content, U32(10));
}

TEST_F(RequestTree, TopLevelTest)
{
    const trelGenProject& project = vault.Model().projects[0];
    // A document whose item sits right below its project.
    std::u16string topLevel;
    for (const trelGenTreeRow& row : project.tree)
        if (row.depth == 0) {
            topLevel = vault.Model().documents[row.document].name;
            break;
        }
    ASSERT_FALSE(topLevel.empty());
    EXPECT_EQ(Ask(76, Message(U32(76) + StoreString(topLevel))), Message(U32(0) + StoreString(u"") + U32(1)));
    EXPECT_EQ(Ask(76, Message(U32(76) + StoreString(u"prj001"))), Message(U32(22) + StoreString(u"") + U32(0)));
}

TEST_F(RequestTree, FindsActForTheHeadersUser)
{
    trelServerLogScope log;
    const trelGenDocument& doc = vault.Model().documents[3];
    // 68: the message's user name is replaced by the header's.
    trelRequestFindNext next;
    next.m_strSearch = doc.name;
    next.m_nRestriction = TREL_FIND_NAME;
    next.m_bExactMatch = true;
    next.m_strUserName = u"nobody";
    trelResponseFindNext found;
    ASSERT_TRUE(ReadMessage(Ask(68, MessageOf(next)), found));
    EXPECT_EQ(found.GetErrorCode(), 0);
    EXPECT_NE(found.GetResult().find(doc.name + u"/"), std::u16string::npos)
        << std::string(found.GetResult().begin(), found.GetResult().end());
    // 69: one row for the document.
    trelRequestGenerateFindReport report;
    report.m_strSearch = doc.name;
    report.m_nRestriction = TREL_FIND_NAME;
    report.m_bExactMatch = true;
    report.m_strUserName = u"nobody";
    trelResponseGenerateFindReport rows;
    ASSERT_TRUE(ReadMessage(Ask(69, MessageOf(report)), rows));
    EXPECT_GE(rows.GetCount(), 1u);

    // 107: the indexer's report, timed in the log.
    trelRequestGenerateAdvFindReport advanced;
    advanced.AddCriterion(true, u"name", 0, doc.name);
    trelResponseGenerateAdvFindReport advancedRows;
    ASSERT_TRUE(ReadMessage(Ask(107, MessageOf(advanced)), advancedRows));
    EXPECT_TRUE(log.Contains("ClientGeneratedAdvFindReport: ")) << log.Text();
    EXPECT_TRUE(log.Contains("  Hits: " + std::to_string(advancedRows.GetCount()) + "  Generated Time: "));
    // 108 and 117 log their lines too.
    trelRequestAdvFind one;
    one.AddCriterion(true, u"name", 0, doc.name);
    trelResponseGenerateAdvFindReport oneRows;
    ASSERT_TRUE(ReadMessage(Ask(108, MessageOf(one)), oneRows));
    EXPECT_EQ(oneRows.GetErrorCode(), 0);
    EXPECT_TRUE(log.Contains("ClientAdvFind: ")) << log.Text();
    EXPECT_TRUE(log.Contains("  Hits: " + std::to_string(oneRows.GetCount()) + "  Generated Time: "));
    trelRequestAdvFindNext after;
    after.AddCriterion(true, u"name", 0, doc.name);
    trelResponseFindNext nextFound;
    ASSERT_TRUE(ReadMessage(Ask(117, MessageOf(after)), nextFound));
    EXPECT_EQ(nextFound.GetErrorCode(), 0);
    EXPECT_TRUE(log.Contains("ClientAdvFindNext: "));
}

TEST_F(RequestTree, ReportIsTimedAndAnswered)
{
    trelServerLogScope log;
    trelRequestReport request;
    request.SetItem(u"prj002", u"", u"");
    trelResponseReportInfo response;
    ASSERT_TRUE(ReadMessage(Ask(63, MessageOf(request)), response));
    EXPECT_EQ(response.GetErrorCode(), 0);
    EXPECT_TRUE(log.Contains("GetReportInfo: "));
    vault.Om().RefuseServerLockForTest(true);
    trelResponseReportInfo refused;
    ASSERT_TRUE(ReadMessage(Ask(63, MessageOf(request)), refused));
    vault.Om().RefuseServerLockForTest(false);
    EXPECT_EQ(refused.GetErrorCode(), 10);
}

TEST_F(RequestTree, FindAndReportRequestsCutInsideAStringAreClosedUnanswered)
{
    // These request records catch the store's failure and read false; the
    // request then ends as any message that cannot be read does, before
    // anything is searched or answered.
    const std::u16string marker = u"a-name-long-enough-to-be-cut-in-its-middle";
    trelRequestReport report;
    report.SetItem(marker, u"", u"");
    trelRequestFindNext next;
    next.m_strSearch = marker;
    trelRequestGenerateFindReport findReport;
    findReport.m_strSearch = marker;
    trelRequestGenerateAdvFindReport advancedReport;
    advancedReport.AddCriterion(true, u"name", 0, marker);
    trelRequestAdvFind advanced;
    advanced.AddCriterion(true, u"name", 0, marker);
    trelRequestAdvFindNext advancedNext;
    advancedNext.AddCriterion(true, u"name", 0, marker);
    const std::pair<uint32_t, XMLObj*> requests[] = {{63, &report},          {68, &next},      {69, &findReport},
                                                     {107, &advancedReport}, {108, &advanced}, {117, &advancedNext}};
    for (const auto& [code, record] : requests) {
        XMLStore store(XMLStore::MODE_WRITE);
        ASSERT_TRUE(record->Write(store));
        const std::string payload = store.GetContent();
        const size_t at = payload.find(Utf16Le(marker));
        ASSERT_NE(at, std::string::npos) << code;
        // The message's length matches what is sent; the string inside it
        // announces more bytes than are left.
        const std::string answer = Ask(code, Message(payload.substr(0, at + 6)));
        EXPECT_TRUE(answer.empty()) << code << ": " << answer.size() << " bytes answered";
    }
    // The whole message is still answered.
    trelResponseFindNext found;
    EXPECT_TRUE(ReadMessage(Ask(68, MessageOf(next)), found));
}
