// Downloads of stored revisions over the data port, end to end: a vault with
// an access-controlled project, its rights tables, a document in the pool
// with two revisions, and their stored files; the client asks for them over
// a loopback socket and must get the exact bytes.
#include "lifecycle/trelStatusInfo.h"
#include "lifecycle/trelStatusManager.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <gtest/gtest.h>

using namespace trelWire;

namespace {

constexpr int kModifiedA = 1200000000;
constexpr int kCreatedA = 1100000000;
constexpr int kModifiedB = 1300000000;
constexpr int kCreatedB = 1250000000;

// Content with every byte value, zeros included, longer than one socket
// buffer so that the transfer takes several sends.
std::string Content(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    uint32_t x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

std::string Download(uint16_t port, uint32_t code, std::u16string_view document, std::string_view revision,
                     std::string_view user)
{
    return trel_TestExchange(port, U32(code) + WideString(document) + AnsiString(revision) + AnsiString(user));
}

class DataPortDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        trelTempVault& vault = ports.Vault();
        ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Sub(u"projects\\Gears\\tvxrc")), 0u);
        // The project list is written there: a list that cannot be written fails.
        ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")), 0u);
        // Access-controlled project: ann may write, bob may read, carol is
        // not named.
        ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"projects\\Gears\\tvxrc\\attributes.trel"),
                                       trel_TableFileBytes("#D3\t1\r\nGears\r\n\r\n1\r\n")));
        ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"projects\\Gears\\tvxrc\\access_write.trel"),
                                       trel_TableFileBytes("#D1\t3\r\nann\tU\t+\r\n")));
        ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"projects\\Gears\\tvxrc\\access_read.trel"),
                                       trel_TableFileBytes("#D1\t3\r\nbob\tU\t+\r\n")));
        ASSERT_TRUE(ports.Om().InitProjects());
        ports.AddUser(u"ann", u"pw-ann");
        ports.AddUser(u"bob", u"pw-bob");
        ports.AddUser(u"carol", u"pw-carol");

        // Revisions A and B of gear.sldprt, B the latest.
        const trelString pathA = trelObjectManager::GetRevisionFilePath(u"gear.sldprt", u"Gears", u"A");
        const trelString pathB = trelObjectManager::GetRevisionFilePath(u"gear.sldprt", u"Gears", u"B");
        ASSERT_TRUE(trel_WriteTestFile(pathA, contentA));
        ASSERT_TRUE(trel_WriteTestFile(pathB, contentB));
        ASSERT_EQ(trelFileSystem::SetModifiedTime(pathA, kModifiedA), 0u);
        ASSERT_EQ(trelFileSystem::SetCreatedTime(pathA, kCreatedA), 0u);
        const trelString revisionFolder = pathA.substr(0, pathA.rfind(u'\\'));
        const trelString documentFolder = revisionFolder.substr(0, revisionFolder.rfind(u'\\'));
        ASSERT_TRUE(trel_WriteTestFile(documentFolder + u"\\revisions.trel",
                                       trel_TableFileBytes("#D2\t4\r\nA\t\t\t\r\nB\t\t\t\r\n")));
        ASSERT_TRUE(
            ports.Om().dpAdd(u"gear.sldprt", u"Gears", u"B", u"Released", u"", u"", u"ann", kModifiedB, kCreatedB));
    }

    trelServerLogScope log;
    trelTestPorts ports{2, 2};
    const std::string contentA = Content(300000, 1);
    const std::string contentB = Content(70001, 2);
};

// The answer: status 0, modified and created times, size, then the bytes.
std::string Answer(int modified, int created, const std::string& content)
{
    return U32(0) + U32(static_cast<uint32_t>(modified)) + U32(static_cast<uint32_t>(created)) +
           U32(static_cast<uint32_t>(content.size())) + content;
}

} // namespace

TEST_F(DataPortDownload, ANamedRevisionAndTheLatestArriveByteForByte)
{
    const uint16_t port = ports.DataPort();
    struct Case {
        uint32_t code;
        const char* revision;
        const char* user;
        int modified, created;
        const std::string* content;
    };
    const Case cases[] = {
        {2001, "A", "ann", kModifiedA, kCreatedA, &contentA},
        {2002, "A", "bob", kModifiedA, kCreatedA, &contentA},
        // No revision: the latest.
        {2001, "", "ann", kModifiedB, kCreatedB, &contentB},
        {2002, "B", "BOB", kModifiedB, kCreatedB, &contentB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.revision);
        std::string reply = Download(port, c.code, u"GEAR.sldprt", c.revision, c.user);
        ASSERT_EQ(reply.size(), 16 + c.content->size());
        EXPECT_TRUE(reply == Answer(c.modified, c.created, *c.content));
    }
}

TEST_F(DataPortDownload, RefusalsCarryTheirCodeAndNoBytes)
{
    const uint16_t port = ports.DataPort();
    const std::string unknownTimes = U32(0xFFFFFFFFu) + U32(0xFFFFFFFFu);
    // A user without rights on the project: 101.
    EXPECT_EQ(Download(port, 2001, u"gear.sldprt", "A", "carol"), U32(101) + unknownTimes);
    // A revision the document does not have: 22.
    EXPECT_EQ(Download(port, 2001, u"gear.sldprt", "C", "ann"), U32(22) + unknownTimes);
    // A listed revision whose file is gone: 50.
    ASSERT_EQ(trelFileSystem::DeleteFile(trelObjectManager::GetRevisionFilePath(u"gear.sldprt", u"Gears", u"A")), 0u);
    std::string reply = Download(port, 2001, u"gear.sldprt", "A", "ann");
    ASSERT_GE(reply.size(), 4u);
    EXPECT_EQ(reply.substr(0, 4), U32(50));
    EXPECT_EQ(reply.size(), 12u);
}

// A status whose access rule names only ann: bob, a reader of the project,
// may not fetch a revision that holds it.
TEST_F(DataPortDownload, AReaderWhoseStatusDeniesHimGets101)
{
    const uint16_t port = ports.DataPort();
    const std::string unknownTimes = U32(0xFFFFFFFFu) + U32(0xFFFFFFFFu);
    // Both revisions hold the status.
    for (const char16_t* label : {u"A", u"B"}) {
        const trelString file = trelObjectManager::GetRevisionFilePath(u"gear.sldprt", u"Gears", label);
        ASSERT_TRUE(trel_WriteTestFile(file.substr(0, file.rfind(u'\\')) + u"\\properties.trel",
                                       trel_TableFileBytes("#D1\t3\r\nStatus\tReleased\t\r\n")));
    }
    trelStatusInfo info;
    info.m_bActive = true;
    info.m_bSecurityEnabled = true;
    info.AddItem()->SetValue(u"In Work");
    trelStatusItem* released = info.AddItem();
    released->SetValue(u"Released");
    const trelString vt(1, u'\x0B');
    ASSERT_TRUE(released->AddRule(5)->FromString(u"11001" + vt + u"1" + vt + u"ann" + vt + u"ann" + vt).IsOK());
    ASSERT_EQ(ports.Om().GetStatusManager()->SetStatusInfo(&info).GetCode(), 0);

    for (const char* revision : {"A", ""}) {
        SCOPED_TRACE(revision);
        const std::string denied = Download(port, 2001, u"gear.sldprt", revision, "bob");
        EXPECT_EQ(trel_BytesToHex(denied.substr(0, 16)), trel_BytesToHex(U32(101) + unknownTimes));
        const std::string reply = Download(port, 2001, u"gear.sldprt", revision, "ann");
        ASSERT_GE(reply.size(), 4u);
        EXPECT_EQ(reply.substr(0, 4), U32(0));
    }
    // With the rules' security off, bob reads again.
    info.m_bSecurityEnabled = false;
    ASSERT_EQ(ports.Om().GetStatusManager()->SetStatusInfo(&info).GetCode(), 0);
    EXPECT_TRUE(Download(port, 2002, u"gear.sldprt", "A", "bob") == Answer(kModifiedA, kCreatedA, contentA));
}
