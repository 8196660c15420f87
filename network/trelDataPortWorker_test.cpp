// The data port over real loopback sockets.
#include "foundation/trelFileFunctions.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelTransactionRecovery.h"
#include "foundation/trelVaultChangeHold.h"
#include "foundation/trelVersion.h"
#include "network/trelDataPortWorker.h"
#include "platform/trelDiskSpace.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace trelWire;

namespace {

// Builds an upload request the way the tests send it: code 2000, then the name through WideString,
// then the data's length as a 32-bit value, then the data bytes. Empty data gives a length of 0
// and no bytes.
std::string Upload(std::u16string_view name, std::string_view data)
{
    return U32(2000) + WideString(name) + U32(static_cast<uint32_t>(data.size())) + std::string(data);
}

// A server value set for one test.
class ServerValue {
public:
    // Sets the named DWORD under the server's key for one test, and the destructor deletes it
    // again so the next test sees the default. Only the pointer is kept, so the name has to
    // outlive the object.
    ServerValue(const char16_t* name, uint32_t value) : m_name(name)
    {
        EXPECT_TRUE(trel_SetRegDWORD(trel_GetServerRegKey(), name, value));
    }
    ~ServerValue() { trel_DeleteServerRegValue(m_name); }

private:
    const char16_t* m_name;
};

// The free space every path reports, for one test.
class FreeSpace {
public:
    // Every free-space query answers the given byte count, whatever the path, and the destructor
    // removes the hook with nullptr. Two scopes must not overlap: the second would replace the
    // first hook, and the first destructor would then clear it.
    explicit FreeSpace(uint64_t bytes)
    {
        trel_SetFreeDiskSpaceHookForTest([bytes](trelStringView) { return bytes; });
    }
    ~FreeSpace() { trel_SetFreeDiskSpaceHookForTest(nullptr); }
};

// 1,048,576 bytes. The reserve test states its free space in these units.
constexpr uint64_t kMiB = 1024 * 1024;

class DataPort : public ::testing::Test {
protected:
    // Uploads need the staging folder _temp to exist. The log and ports members are built before
    // SetUp runs.
    void SetUp() override { ASSERT_EQ(trelFileSystem::CreateDirectory(ports.Vault().Sub(u"_temp")), 0u); }
    // Reads the whole content of a staged file. A missing file fails the expectation inside.
    std::string Staged(std::u16string_view name)
    {
        std::string bytes;
        EXPECT_EQ(0u, trelFileSystem::ReadFile(ports.Vault().Sub(u"_temp\\") + std::u16string(name), bytes));
        return bytes;
    }
    // Checks existence only, so unlike Staged it does not fail the test for an absent file.
    bool IsStaged(std::u16string_view name)
    {
        return trelFileSystem::Exists(ports.Vault().Sub(u"_temp\\") + std::u16string(name));
    }
    // Sends one request to the data port and returns every byte of the answer. When closed is
    // given, it tells whether the server ended the connection.
    std::string Exchange(std::string_view request, bool* closed = nullptr)
    {
        return trel_TestExchange(ports.DataPort(), request, closed);
    }
    // The names in the staging folder.
    std::vector<std::u16string> StagingNames()
    {
        std::vector<trelFileInfo> entries;
        EXPECT_EQ(0u, trelFileSystem::ListDirectory(ports.Vault().Sub(u"_temp"), entries));
        std::vector<std::u16string> names;
        for (const trelFileInfo& e : entries)
            names.push_back(e.name);
        return names;
    }
    // Waits until an upload has its temporary file (it has then claimed its
    // name and promised its space); false after 20 s.
    bool WaitForUploadInProgress()
    {
        // 2000 rounds of 10 ms make the 20 s limit. rfind at position 0 matches .trel~up only at
        // the start of a name.
        for (int i = 0; i < 2000; ++i) {
            for (const std::u16string& name : StagingNames())
                if (name.rfind(u".trel~up", 0) == 0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Collects the server's log lines so tests can check them with Contains.
    trelServerLogScope log;
    trelTestPorts ports{2, 2};
};

} // namespace

TEST_F(DataPort, UploadStagesTheFileAndAnswers0)
{
    // closed shows the connection ends after the 0 answer.
    bool closed = false;
    EXPECT_EQ(Exchange(Upload(u"part.sldprt", "solid body"), &closed), U32(0));
    EXPECT_TRUE(closed);
    EXPECT_EQ(Staged(u"part.sldprt"), "solid body");
    // The same name again replaces the content; an empty file is a file.
    EXPECT_EQ(Exchange(Upload(u"PART.sldprt", "")), U32(0));
    // The lowercase lookup finds the file sent as PART.sldprt, so a name that differs only in case
    // lands on the earlier file.
    EXPECT_TRUE(IsStaged(u"part.sldprt"));
    EXPECT_EQ(Staged(u"part.sldprt"), "");
}

TEST_F(DataPort, UploadNameOf511BytesIsKeptAsItsFirst255Units)
{
    // 255 UTF-16 units are 510 bytes, and one more zero byte makes the declared 511. A length of
    // 511 is taken; 512 is not.
    std::u16string name(255, u'n');
    std::string request = U32(2000) + U32(511) + Utf16Le(name) + std::string(1, '\0') + U32(3) + "abc";
    EXPECT_EQ(Exchange(request), U32(0));
    EXPECT_EQ(Staged(name), "abc");

    bool closed = false;
    // 512 bytes, which is 256 units, gets no answer, a close and a log line.
    std::string refused = U32(2000) + U32(512) + Utf16Le(std::u16string(256, u'n')) + U32(3) + "abc";
    EXPECT_EQ(Exchange(refused, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(log.Contains("trelDataPortWorker::SendToServer() -- File name length exceeded 256 characters."));
}

TEST_F(DataPort, UnsafeUploadNamesAreRefusedUnansweredAndNothingIsWritten)
{
    // Each name climbs out of the staging folder, holds a path separator or a drive colon, or is
    // empty.
    const std::u16string names[] = {u"..\\tvxrc\\users.trel", u"..", u"a/b", u"c:x", u"", u"a\\b"};
    for (const std::u16string& name : names) {
        // Narrowing each unit to char is exact here because every name is plain ASCII.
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
    // The length field promises 1000 bytes but only 10 follow. ShutdownSend then ends the stream,
    // so the server meets the end of data instead of waiting for more.
    std::string request = U32(2000) + WideString(u"cut.slddrw") + U32(1000) + std::string(10, 'd');
    ASSERT_TRUE(client.Send(request));
    client.ShutdownSend();
    // 50 is the upload failure answer, and the server sends it before it closes.
    EXPECT_EQ(client.ReceiveAll(), U32(50));
    EXPECT_TRUE(client.SawClose());
    EXPECT_FALSE(IsStaged(u"cut.slddrw"));
}

TEST_F(DataPort, AFailedWriteGives50AndNoFileIsLeft)
{
    trelFaultScope faults;
    // For this scope, every write under a path matching *_temp* fails with disk full.
    faults.Fail(trelFsCall::Write, kWinErrorDiskFull, u"*_temp*");
    EXPECT_EQ(Exchange(Upload(u"full.sldasm", std::string(40000, 'z'))), U32(50));
    EXPECT_FALSE(IsStaged(u"full.sldasm"));
    // The failure is logged as well as answered.
    EXPECT_TRUE(log.Contains("trelDataPortWorker::SendToServer() CFileException Error: "));
}

TEST_F(DataPort, AFailedUploadLeavesTheFileOfAnEarlierUploadOfTheSameName)
{
    // call names the file-system step made to fail. When cut is set, the client instead stops
    // after 20000 of the 40000 bytes it promised, and call is not used.
    struct Case {
        const char* what;
        trelFsCall call; // none: the client stops mid-data
        bool cut;
    } cases[] = {
        {"client stops mid-data", trelFsCall::Any, true},
        {"write fails", trelFsCall::Write, false},
        {"fsync fails", trelFsCall::Sync, false},
        {"rename fails", trelFsCall::Move, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round first stages full content under the name, so the failing upload always has an
        // earlier file to leave alone.
        ASSERT_EQ(Exchange(Upload(u"part.sldprt", "the whole first upload")), U32(0));
        if (c.cut) {
            trelTestClient client(ports.DataPort());
            // The uppercase name targets the same file as part.sldprt.
            ASSERT_TRUE(client.Send(U32(2000) + WideString(u"PART.sldprt") + U32(40000) + std::string(20000, 'c')));
            client.ShutdownSend();
            EXPECT_EQ(client.ReceiveAll(), U32(50));
        } else {
            trelFaultScope faults;
            faults.Fail(c.call, kWinErrorDiskFull, u"*_temp*");
            EXPECT_EQ(Exchange(Upload(u"PART.sldprt", std::string(40000, 'z'))), U32(50));
        }
        // The earlier content is whole after every kind of failure. The listing holds only that
        // one name, so no temporary file is left behind.
        EXPECT_EQ(Staged(u"part.sldprt"), "the whole first upload");
        EXPECT_EQ(StagingNames(), std::vector<std::u16string>{u"part.sldprt"}) << "the temporary file is gone";
    }
}

TEST_F(DataPort, UploadsNamedLikeTemporaryFilesAreRefusedWith13)
{
    // These names start with .trel~ and end with .tmp in any mix of case, the same shape as the
    // upload temporary files the other tests look for.
    for (const std::u16string name : {u".trel~x.tmp", u".TREL~up1_2.TMP", u".trel~12345.tmp"}) {
        SCOPED_TRACE(trel_Utf16ToUtf8(name));
        bool closed = false;
        // 13 comes with a close even though 20000 bytes of data follow the name.
        EXPECT_EQ(Exchange(Upload(name, std::string(20000, 'r')), &closed), U32(13));
        EXPECT_TRUE(closed);
    }
    // Nothing was written for any of them, not even a temporary file.
    EXPECT_TRUE(StagingNames().empty());
    // Names that only look alike are files like any other.
    EXPECT_EQ(Exchange(Upload(u"trel~x.tmp", "a")), U32(0));
    // With .tmp not last, the name is an ordinary one.
    EXPECT_EQ(Exchange(Upload(u".trel~x.tmp.sldprt", "b")), U32(0));
}

// While a journal left pending holds the vault's changes until the next
// start, an upload is read and dropped and answered 10: the staging folder
// is the vault's too (a check-in's journal moves its staged file back
// there). The start's recovery releases the hold.
TEST_F(DataPort, UploadsAreRefusedWith10WhileTheVaultsChangesAreHeld)
{
    const trelString root = ports.Vault().Root();
    // The journal named by the hold lies under the staging folder's _transactions subfolder.
    trel_HoldVaultChanges(root, root + u"_temp\\_transactions\\trelJournal_1_000001");
    bool closed = false;
    EXPECT_EQ(Exchange(Upload(u"part.sldprt", std::string(20000, 'r')), &closed), U32(10));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(StagingNames().empty());
    // Recovery returns 0 here, and after it the same name is taken and answered 0.
    ASSERT_EQ(trel_RecoverTransactions(root), 0);
    EXPECT_EQ(Exchange(Upload(u"part.sldprt", "solid body")), U32(0));
    EXPECT_EQ(Staged(u"part.sldprt"), "solid body");
}

TEST_F(DataPort, TheFreeSpaceReserveRefusesUploadsWith50)
{
    {
        // The default reserve is 1024 MB: free space of exactly that takes
        // an empty file only.
        FreeSpace space(1024 * kMiB);
        EXPECT_EQ(Exchange(Upload(u"empty.bin", "")), U32(0));
        EXPECT_EQ(Exchange(Upload(u"one.bin", "1")), U32(50));
        EXPECT_TRUE(log.Contains("one.bin refused"));
    }
    // The value 2 works as 2 MiB here. 2 MiB + 1500 free leaves exactly 1500 bytes, so 1500 bytes
    // fit and 1501 get 50. The hook keeps answering the same free space after fits.bin is written.
    ServerValue reserve(trelDataPortWorker::kUploadReserveValue, 2);
    FreeSpace space(2 * kMiB + 1500);
    EXPECT_EQ(Exchange(Upload(u"fits.bin", std::string(1500, 'f'))), U32(0));
    EXPECT_EQ(Exchange(Upload(u"over.bin", std::string(1501, 'o'))), U32(50));
    EXPECT_EQ(Staged(u"fits.bin"), std::string(1500, 'f'));
    EXPECT_FALSE(IsStaged(u"over.bin"));

    // An upload in progress keeps the space it still has to fill.
    trelTestClient first(ports.DataPort());
    // first.bin promises 1000 bytes and sends 3, so it still has 997 to fill. 1500 − 997 leaves
    // 503, fewer than the 600 bytes of second.bin.
    ASSERT_TRUE(first.Send(U32(2000) + WideString(u"first.bin") + U32(1000) + "abc"));
    // Without this wait, second.bin could be checked before first.bin had claimed its space, and
    // it would be taken.
    ASSERT_TRUE(WaitForUploadInProgress());
    EXPECT_EQ(Exchange(Upload(u"second.bin", std::string(600, 's'))), U32(50));
    ASSERT_TRUE(first.Send(std::string(997, 'd')));
    // Once first.bin is complete and answered 0, it holds no space, and the same 600 bytes are
    // taken.
    EXPECT_EQ(first.ReceiveAll(), U32(0));
    EXPECT_EQ(Exchange(Upload(u"second.bin", std::string(600, 's'))), U32(0));
}

TEST_F(DataPort, TheStagingCleanUpKeepsTheFilesOfAnUploadInProgress)
{
    // Seconds since 1970. 86400 is one day.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const trelString stale = ports.Vault().Sub(u"_temp\\x.bin"), other = ports.Vault().Sub(u"_temp\\y.bin");
    ASSERT_EQ(0u, trelFileSystem::WriteFile(stale, "old"));
    ASSERT_EQ(0u, trelFileSystem::WriteFile(other, "old"));
    // Both files are two days old before any upload starts.
    ASSERT_EQ(0u, trelFileSystem::SetModifiedTime(stale, now - 2 * 86400));
    ASSERT_EQ(0u, trelFileSystem::SetModifiedTime(other, now - 2 * 86400));

    trelTestClient upload(ports.DataPort());
    // X.BIN promises 6 bytes and sends 3, so it stays in progress on x.bin's name in a different
    // case.
    ASSERT_TRUE(upload.Send(U32(2000) + WideString(u"X.BIN") + U32(6) + "new"));
    ASSERT_TRUE(WaitForUploadInProgress());
    // Three days on, every file is old: only y.bin, which no upload holds, goes.
    EXPECT_EQ(trelDataPortWorker::RemoveStaleStagingFiles(now + 3 * 86400), 1);
    EXPECT_FALSE(IsStaged(u"y.bin"));
    // The old content is still there while the upload fills its temporary file.
    EXPECT_EQ(Staged(u"x.bin"), "old");
    ASSERT_TRUE(upload.Send("abc"));
    EXPECT_EQ(upload.ReceiveAll(), U32(0));
    // Completing the upload replaces the old x.bin with the six bytes sent.
    EXPECT_EQ(Staged(u"x.bin"), "newabc");
}

TEST(trelDataPortManager, StaleStagingFilesGoWhenTheListenerStartsAndTheRestStays)
{
    trelServerLogScope log;
    trelTempVault vault;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The two subfolders hold files far older than a day that still survive the clean-up.
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"_temp\\_transactions\\trelJournal000001")));
    ASSERT_EQ(0u, trelFileSystem::CreateDirectory(vault.Sub(u"_temp\\revision_def000001")));
    // age is in seconds before now. kept says whether the file must still exist once the listener
    // is up. The cut-off lies between 86400 − 60 and 86400 + 60.
    struct File {
        const char16_t* path;
        int64_t age;
        bool kept;
    } files[] = {
        {u"_temp\\stale.sldprt", 86400 + 60, false},
        {u"_temp\\.trel~up1_1.tmp", 3 * 86400, false},
        {u"_temp\\fresh.sldprt", 0, true},
        {u"_temp\\almost.sldprt", 86400 - 60, true},
        {u"_temp\\_transactions\\trelJournal000001\\trelTransact000001", 5 * 86400, true},
        {u"_temp\\revision_def000001\\revisions.trel", 5 * 86400, true},
    };
    for (const File& f : files) {
        ASSERT_EQ(0u, trelFileSystem::WriteFile(vault.Sub(f.path), "bytes"));
        ASSERT_EQ(0u, trelFileSystem::SetModifiedTime(vault.Sub(f.path), now - f.age));
    }
    trelEvent shutdown{true, false};
    trelDataPortManager data(&shutdown);
    data.m_bAutoDelete = false;
    data.Start();
    ASSERT_NE(data.WaitUntilListening(), 0);
    // The checks come after WaitUntilListening, so the start-up clean-up has already run. The
    // top-level upload temporary file goes like any stale file.
    for (const File& f : files)
        EXPECT_EQ(trelFileSystem::Exists(vault.Sub(f.path)), f.kept) << trel_Utf16ToUtf8(f.path);
    EXPECT_TRUE(log.Contains("trelDataPortWorker::RemoveStaleStagingFiles() -- Removed "));
    // The event is set before the wake-up, so the woken listener finds it set. Join then waits for
    // the thread.
    shutdown.Set();
    data.WakePort();
    data.Join();
}

TEST(trelDataPortWorker, AnUploadKilledMidDataLeavesNoFileUnderItsName)
{
    trelServerLogScope log;
    trelTempVault vault;
    // This is the earlier upload's content, which the killed upload must leave whole.
    const trelString staged = vault.Sub(u"_temp\\part.sldprt");
    ASSERT_EQ(0u, trelFileSystem::CreateDirectory(vault.Sub(u"_temp")));
    ASSERT_EQ(0u, trelFileSystem::WriteFile(staged, "the whole first upload"));

    // The listener is made before the fork so the child inherits it. Port 0 in the zeroed address
    // lets the system pick a port, which getsockname reads back.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    // The child serves one upload (larger than its receive buffer) and dies
    // at its second write to the disk, as a server killed mid-upload would.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60); // never outlives a test that went wrong
        trelFaultRule rule;
        rule.call = trelFsCall::Write;
        // With endProcess, the child ends at its second write under *_temp*, after a first write
        // has gone through.
        rule.nth = 2;
        rule.pathPattern = u"*_temp*";
        rule.endProcess = true;
        trel_FaultArm(rule);
        // Blocks until the parent's client connects, and the worker then serves that one socket.
        const int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        trelEvent shutdown{true, false};
        trelDataPortWorker worker(&shutdown);
        worker.Assign(s);
        worker.Execute();
        ::_exit(0);
    }
    ::close(listener);
    {
        trelTestClient client(ntohs(address.sin_port));
        (void)client.Send(Upload(u"part.sldprt", std::string(3 * trelDataPortWorker::kUploadBuffer, 'k')));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The child must have ended through the armed fault, not by the alarm or by returning.
        ASSERT_EQ(WEXITSTATUS(status), kTrelFaultExitCode);
    }
    std::string bytes;
    ASSERT_EQ(0u, trelFileSystem::ReadFile(staged, bytes));
    EXPECT_EQ(bytes, "the whole first upload");
    // What the kill left is a temporary file that start-up recovery removes.
    trel_RecoverTransactions(vault.Root());
    std::vector<trelFileInfo> entries;
    ASSERT_EQ(0u, trelFileSystem::ListDirectory(vault.Sub(u"_temp"), entries));
    // Only part.sldprt remains, with no temporary file beside it.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, u"part.sldprt");
}

TEST_F(DataPort, UnknownCodeIsLoggedAndClosedUnanswered)
{
    bool closed = false;
    // 2003 is not a known code: no answer, a close and a log line naming it.
    EXPECT_EQ(Exchange(U32(2003), &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(log.Contains("trelDataPortWorker() Unknown request: 2003."));
}

TEST_F(DataPort, VersionProbeAndServicePackAnswers)
{
    // The probe answers a lone 0.
    EXPECT_EQ(Exchange(U32(3001)), U32(0));
    // Build code 0x8042801F and "SP0.0" as a UTF-16 string.
    std::string reply = Exchange(U32(3004) + U32(1) + U32(5));
    EXPECT_EQ(reply.substr(4), trel_Bytes({0x1F, 0x80, 0x42, 0x80, 0, 0,    0, 0,    0x0A, 0,    0,
                                           0,    0x53, 0,    0x50, 0, 0x30, 0, 0x2E, 0,    0x30, 0}));
}

TEST_F(DataPort, DownloadOfAnUnknownDocumentAnswers22AndTwoUnknownTimes)
{
    // The two requests differ in code and in their third string, and both give the same reply.
    std::string request = U32(2001) + WideString(u"nothere.sldprt") + AnsiString("") + AnsiString("ann");
    // 22 as a little-endian 32-bit value, then eight bytes with every bit set.
    EXPECT_EQ(Exchange(request), trel_Bytes({0x16, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    std::string request2 = U32(2002) + WideString(u"nothere.sldprt") + AnsiString("A") + AnsiString("ann");
    EXPECT_EQ(Exchange(request2), trel_Bytes({0x16, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(DataPort, DownloadNamesOverTheLimitEndTheRequestUnanswered)
{
    bool closed = false;
    // A name of 512 units, and below it a user length field of 65537, each end the request with a
    // close and no reply.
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
    // Undoes the module path override so later tests see the default.
    void TearDown() override { trel_SetClientModulePathForTests(u""); }
    void Put(std::u16string_view relative, std::string_view bytes)
    {
        // Cutting at the last backslash gives the parent folder, which is created first so nested
        // relative paths work.
        trelString path = m_folder.Sub(u"bin\\updates\\") + trelString(relative);
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(path.substr(0, path.rfind(u'\\'))));
        ASSERT_EQ(trelFileSystem::WriteFile(path, bytes), 0u);
    }

    // Declared in the derived class, so it is built after the base's members and removed before
    // them.
    trelTempFolder m_folder;
};

} // namespace

TEST_F(UpdateArea, UpdateFileIsSentWithItsSizeAndTheUpdaterRuleApplies)
{
    Put(u"latest\\client\\a.dll", "library");
    Put(u"latest\\updater\\trelUpdater.exe", "updater");
    bool closed = false;
    // 3000 answers 0, then the size as a 32-bit value, then the bytes, and closes.
    EXPECT_EQ(Exchange(U32(3000) + AnsiString("latest\\client\\a.dll"), &closed), U32(0) + U32(7) + "library");
    EXPECT_TRUE(closed);
    EXPECT_EQ(Exchange(U32(3000) + AnsiString("old\\copy of trelUpdater.exe.bak")), U32(0) + U32(7) + "updater");
}

TEST_F(UpdateArea, NamesThatLeaveTheAreaOrAreMissingAnswer50)
{
    Put(u"latest\\client\\a.dll", "library");
    // A real file outside the update area, so an escaping name would have something to send.
    ASSERT_EQ(trelFileSystem::WriteFile(m_folder.Sub(u"bin\\secret.txt"), "secret"), 0u);
    // Parent references, forward slashes, a drive, a missing file, the empty name and a folder
    // each get 50.
    const char* names[] = {"..\\secret.txt", "latest\\..\\..\\secret.txt",  "latest/client/a.dll",
                           "c:\\x",          "latest\\client\\missing.dll", "",
                           "latest\\client"};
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
    // The folder now exists but is empty, so kind 1 moves from 52 to 51.
    EXPECT_EQ(Exchange(U32(3002) + U32(1) + U32(1)), U32(51) + U32(build));
    EXPECT_EQ(Exchange(U32(3003) + U32(1) + U32(1)), U32(0) + AnsiString("latest\\client") + U32(0));
    Put(u"latest\\client\\a.dll", "x");
    Put(u"latest\\client\\sub\\b.dll", "y");
    // With two files present, kind 2 answers 0; kinds 1 and 2 both list latest\client.
    EXPECT_EQ(Exchange(U32(3002) + U32(1) + U32(2)), U32(0) + U32(build));
    // The listing counts three entries, each relative to latest\client: the file, the subfolder
    // with a trailing backslash, then the file inside it.
    EXPECT_EQ(Exchange(U32(3003) + U32(1) + U32(2)), U32(0) + AnsiString("latest\\client") + U32(3) +
                                                         AnsiString("a.dll") + AnsiString("sub\\") +
                                                         AnsiString("sub\\b.dll"));
    trelString release, number;
    // When the build has no release name, the expected text falls back to a fixed one.
    if (!trel_GetReleaseName(build, release))
        release = u"Marbleform 2007";
    trel_GetBuildNumberText(build, number);
    std::string releaseText(release.begin(), release.end());
    // 3005 answers 0, the build code, the release text with SP0.0, the build number text and a
    // final 0.
    EXPECT_EQ(Exchange(U32(3005) + U32(1) + U32(3)), U32(0) + U32(build) + AnsiString(releaseText + " SP0.0") +
                                                         AnsiString(std::string(number.begin(), number.end())) +
                                                         U32(0));
}

TEST_F(UpdateArea, AClientThatLeavesDuringATransferDoesNotStopTheServer)
{
    // 8u << 20 is 8,388,608 bytes, far more than the client reads.
    Put(u"latest\\client\\big.bin", std::string(8u << 20, 'b'));
    {
        trelTestClient client(ports.DataPort());
        ASSERT_TRUE(client.Send(U32(3000) + AnsiString("latest\\client\\big.bin")));
        // Only the 8-byte head, 0 and the size, is read before the client closes.
        EXPECT_EQ(client.Receive(8), U32(0) + U32(8u << 20));
    } // closed with most of the file unread
    // Two probes after the abandoned transfer both answer 0, so the port is still served.
    EXPECT_EQ(Exchange(U32(3001)), U32(0));
    EXPECT_EQ(Exchange(U32(3001)), U32(0));
}
