// The data port over real loopback sockets.
#include "foundation/trelFileFunctions.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <gtest/gtest.h>

using namespace trelWire;

namespace {

std::string Upload(std::u16string_view name, std::string_view data)
{
    return U32(2000) + WideString(name) + U32(static_cast<uint32_t>(data.size())) + std::string(data);
}

class DataPort : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(trelFileSystem::CreateDirectory(ports.Vault().Sub(u"_temp")), 0u); }
    std::string Staged(std::u16string_view name)
    {
        std::string bytes;
        EXPECT_EQ(0u, trelFileSystem::ReadFile(ports.Vault().Sub(u"_temp\\") + std::u16string(name), bytes));
        return bytes;
    }
    bool IsStaged(std::u16string_view name) { return trelFileSystem::Exists(ports.Vault().Sub(u"_temp\\") + std::u16string(name)); }
    std::string Exchange(std::string_view request, bool* closed = nullptr)
    {
        return trel_TestExchange(ports.DataPort(), request, closed);
    }

    trelServerLogScope log;
    trelTestPorts ports{2, 2};
};

} // namespace

TEST_F(DataPort, UploadStagesTheFileAndAnswers0)
{
    bool closed = false;
    EXPECT_EQ(Exchange(Upload(u"part.sldprt", "solid body"), &closed), U32(0));
    EXPECT_TRUE(closed);
    EXPECT_EQ(Staged(u"part.sldprt"), "solid body");
    // The same name again replaces the content; an empty file is a file.
    EXPECT_EQ(Exchange(Upload(u"PART.sldprt", "")), U32(0));
    EXPECT_TRUE(IsStaged(u"part.sldprt"));
    EXPECT_EQ(Staged(u"part.sldprt"), "");
}

TEST_F(DataPort, UploadNameOf511BytesIsKeptAsItsFirst255Units)
{
    std::u16string name(255, u'n');
    std::string request = U32(2000) + U32(511) + Utf16Le(name) + std::string(1, '\0') + U32(3) + "abc";
    EXPECT_EQ(Exchange(request), U32(0));
    EXPECT_EQ(Staged(name), "abc");

    bool closed = false;
    std::string refused = U32(2000) + U32(512) + Utf16Le(std::u16string(256, u'n')) + U32(3) + "abc";
    EXPECT_EQ(Exchange(refused, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(log.Contains("trelDataPortWorker::SendToServer() -- File name length exceeded 256 characters."));
}

TEST_F(DataPort, UnsafeUploadNamesAreRefusedUnansweredAndNothingIsWritten)
{
    const std::u16string names[] = {u"..\\tvxrc\\users.trel", u"..", u"a/b", u"c:x", u"", u"a\\b"};
    for (const std::u16string& name : names) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        bool closed = false;
        EXPECT_EQ(Exchange(Upload(name, "evil"), &closed), "");
        EXPECT_TRUE(closed);
    }
    EXPECT_FALSE(trelFileSystem::Exists(ports.Vault().Sub(u"tvxrc\\users.trel")));
    std::vector<trelFileInfo> staged;
    ASSERT_EQ(0u, trelFileSystem::ListDirectory(ports.Vault().Sub(u"_temp"), staged));
    EXPECT_TRUE(staged.empty());
}

TEST_F(DataPort, AClientThatStopsMidDataGets50AndNoFileIsLeft)
{
    trelTestClient client(ports.DataPort());
    std::string request = U32(2000) + WideString(u"cut.slddrw") + U32(1000) + std::string(10, 'd');
    ASSERT_TRUE(client.Send(request));
    client.ShutdownSend();
    EXPECT_EQ(client.ReceiveAll(), U32(50));
    EXPECT_TRUE(client.SawClose());
    EXPECT_FALSE(IsStaged(u"cut.slddrw"));
}

TEST_F(DataPort, AFailedWriteGives50AndNoFileIsLeft)
{
    trelFaultScope faults;
    faults.Fail(trelFsCall::Write, kWinErrorDiskFull, u"*_temp*");
    EXPECT_EQ(Exchange(Upload(u"full.sldasm", std::string(40000, 'z'))), U32(50));
    EXPECT_FALSE(IsStaged(u"full.sldasm"));
    EXPECT_TRUE(log.Contains("trelDataPortWorker::SendToServer() CFileException Error: "));
}

TEST_F(DataPort, UnknownCodeIsLoggedAndClosedUnanswered)
{
    bool closed = false;
    EXPECT_EQ(Exchange(U32(2003), &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(log.Contains("trelDataPortWorker() Unknown request: 2003."));
}

TEST_F(DataPort, VersionProbeAndServicePackAnswers)
{
    EXPECT_EQ(Exchange(U32(3001)), U32(0));
    // Build code 0x8042801F and "SP0.0" as a UTF-16 string.
    std::string reply = Exchange(U32(3004) + U32(1) + U32(5));
    EXPECT_EQ(reply.substr(4), trel_Bytes({0x1F, 0x80, 0x42, 0x80, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0x53, 0, 0x50, 0, 0x30, 0,
                                           0x2E, 0, 0x30, 0}));
}

TEST_F(DataPort, DownloadOfAnUnknownDocumentAnswers22AndTwoUnknownTimes)
{
    std::string request = U32(2001) + WideString(u"nothere.sldprt") + AnsiString("") + AnsiString("ann");
    EXPECT_EQ(Exchange(request), trel_Bytes({0x16, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    std::string request2 = U32(2002) + WideString(u"nothere.sldprt") + AnsiString("A") + AnsiString("ann");
    EXPECT_EQ(Exchange(request2), trel_Bytes({0x16, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(DataPort, DownloadNamesOverTheLimitEndTheRequestUnanswered)
{
    bool closed = false;
    std::string longName = U32(2001) + WideString(std::u16string(512, u'x')) + AnsiString("") + AnsiString("ann");
    EXPECT_EQ(Exchange(longName, &closed), "");
    EXPECT_TRUE(closed);
    std::string longUser = U32(2001) + WideString(u"a.sldprt") + AnsiString("") + U32(65537);
    EXPECT_EQ(Exchange(longUser, &closed), "");
    EXPECT_TRUE(closed);
}

namespace {

// An update area beside a module path that the tests choose.
class UpdateArea : public DataPort {
protected:
    void SetUp() override
    {
        DataPort::SetUp();
        trel_SetClientModulePathForTests(m_folder.Sub(u"bin\\trelserverd"));
        ASSERT_EQ(trelFileSystem::CreateDirectories(m_folder.Sub(u"bin\\updates\\latest")), 0u);
    }
    void TearDown() override { trel_SetClientModulePathForTests(u""); }
    void Put(std::u16string_view relative, std::string_view bytes)
    {
        trelString path = m_folder.Sub(u"bin\\updates\\") + trelString(relative);
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(path.substr(0, path.rfind(u'\\'))));
        ASSERT_EQ(trelFileSystem::WriteFile(path, bytes), 0u);
    }

    trelTempFolder m_folder;
};

} // namespace

TEST_F(UpdateArea, UpdateFileIsSentWithItsSizeAndTheUpdaterRuleApplies)
{
    Put(u"latest\\client\\a.dll", "library");
    Put(u"latest\\updater\\trelUpdater.exe", "updater");
    bool closed = false;
    EXPECT_EQ(Exchange(U32(3000) + AnsiString("latest\\client\\a.dll"), &closed), U32(0) + U32(7) + "library");
    EXPECT_TRUE(closed);
    EXPECT_EQ(Exchange(U32(3000) + AnsiString("old\\copy of trelUpdater.exe.bak")), U32(0) + U32(7) + "updater");
}

TEST_F(UpdateArea, NamesThatLeaveTheAreaOrAreMissingAnswer50)
{
    Put(u"latest\\client\\a.dll", "library");
    ASSERT_EQ(trelFileSystem::WriteFile(m_folder.Sub(u"bin\\secret.txt"), "secret"), 0u);
    const char* names[] = {"..\\secret.txt", "latest\\..\\..\\secret.txt", "latest/client/a.dll", "c:\\x",
                           "latest\\client\\missing.dll", "", "latest\\client"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Exchange(U32(3000) + AnsiString(name)), U32(50));
    }
}

TEST_F(UpdateArea, UpdateStatusAndListing)
{
    const uint32_t build = trelVersion().GetBuildCode();
    // No folder for the kind: 52; a kind without names: 51.
    EXPECT_EQ(Exchange(U32(3002) + U32(1) + U32(1)), U32(52) + U32(build));
    EXPECT_EQ(Exchange(U32(3002) + U32(1) + U32(5)), U32(51) + U32(build));
    // An empty folder: 3002 says 51, 3003 lists it with no entries.
    ASSERT_EQ(trelFileSystem::CreateDirectories(m_folder.Sub(u"bin\\updates\\latest\\client")), 0u);
    EXPECT_EQ(Exchange(U32(3002) + U32(1) + U32(1)), U32(51) + U32(build));
    EXPECT_EQ(Exchange(U32(3003) + U32(1) + U32(1)), U32(0) + AnsiString("latest\\client") + U32(0));
    Put(u"latest\\client\\a.dll", "x");
    Put(u"latest\\client\\sub\\b.dll", "y");
    EXPECT_EQ(Exchange(U32(3002) + U32(1) + U32(2)), U32(0) + U32(build));
    EXPECT_EQ(Exchange(U32(3003) + U32(1) + U32(2)),
              U32(0) + AnsiString("latest\\client") + U32(3) + AnsiString("a.dll") + AnsiString("sub\\") +
                  AnsiString("sub\\b.dll"));
    trelString release, number;
    if (!trel_GetReleaseName(build, release))
        release = u"Marbleform 2007";
    trel_GetBuildNumberText(build, number);
    std::string releaseText(release.begin(), release.end());
    EXPECT_EQ(Exchange(U32(3005) + U32(1) + U32(3)),
              U32(0) + U32(build) + AnsiString(releaseText + " SP0.0") + AnsiString(std::string(number.begin(), number.end())) +
                  U32(0));
}

TEST_F(UpdateArea, AClientThatLeavesDuringATransferDoesNotStopTheServer)
{
    Put(u"latest\\client\\big.bin", std::string(8u << 20, 'b'));
    {
        trelTestClient client(ports.DataPort());
        ASSERT_TRUE(client.Send(U32(3000) + AnsiString("latest\\client\\big.bin")));
        EXPECT_EQ(client.Receive(8), U32(0) + U32(8u << 20));
    } // closed with most of the file unread
    EXPECT_EQ(Exchange(U32(3001)), U32(0));
    EXPECT_EQ(Exchange(U32(3001)), U32(0));
}
