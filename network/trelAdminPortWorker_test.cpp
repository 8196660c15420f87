// The admin port over real loopback sockets: framing and admission.
#include "foundation/trelTransactionRecovery.h"
#include "foundation/trelVaultChangeHold.h"
#include "foundation/trelVersion.h"
#include "network/trelAdminPortWorker.h"
#include "network/trelNetContainer.h"
#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "records/trelGlobalSettings.h"
#include "server/trelServer.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <gtest/gtest.h>

#include <thread>

using namespace trelWire;

namespace {

// Read once, so every frame below carries the running server's own build code unless a case passes
// another.
const uint32_t kBuild = trelVersion().GetBuildCode();

// Builds an admin-port frame with an empty project. The defaults give the current build, client
// type 1, user "a" and an empty password, so each case names only what it changes.
std::string Frame(uint32_t code, uint32_t build = kBuild, uint32_t clientType = 1, std::u16string_view user = u"a",
                  std::u16string_view password = u"")
{
    return AdminFrame(user, password, u"", code, build, clientType);
}

} // namespace

TEST(trelAdminPortWorker, FrameBytesAsTheAdministrationClientSendsThem)
{
    // After L: user "a", empty password and project, code 1006.
    std::string frame = Frame(1006);
    // Compares the eighteen bytes that follow the four-byte length prefix with the bytes the
    // administration client sends. Any change to how AdminFrame encodes its strings or its code
    // shows up here first.
    EXPECT_EQ(frame.substr(4, 18), trel_Bytes({0xFF, 0xFE, 0xFF, 0x01, 0x61, 0x00, 0xFF, 0xFE, 0xFF, 0x00, 0xFF, 0xFE,
                                               0xFF, 0x00, 0xEE, 0x03, 0x00, 0x00}));
    // The whole length fixes how many fields follow the strings, so adding or dropping one in
    // AdminFrame breaks this check.
    EXPECT_EQ(frame.size(), 4u + 14u + 4u * 5u);
}

TEST(trelAdminPortWorker, AdmissionRefusalsAnswerABareStatus)
{
    trelTestPorts ports(1, 1);
    // Each case pairs a frame that admission must refuse with the exact status bytes answered. The
    // build codes in the cases put the major version below and above the current one.
    struct Case {
        const char* what;
        std::string frame;
        std::string reply;
    } cases[] = {
        {"older major version", Frame(1006, 0), U32(42)},
        {"newer major version", Frame(1006, kBuild + 10000000u), U32(43)},
        {"client type 0", Frame(1006, kBuild, 0), U32(14)},
        {"not an administrator", Frame(1006), trel_Bytes({0xED, 0x03, 0x00, 0x00})},
    };
    // Every refusal must also close the connection. Each case therefore starts with closed set to
    // false and checks it after the exchange.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool closed = false;
        EXPECT_EQ(trel_TestExchange(ports.AdminPort(), c.frame, &closed), c.reply);
        EXPECT_TRUE(closed);
    }
}

TEST(trelAdminPortWorker, TheAdministrationMutexNotHadInTimeIs1006)
{
    trelTestPorts ports(1, 1);
    // Shortens the worker's wait for the admin lock to 50 ms, so the refusal comes quickly while
    // the test holds the lock.
    trelAdminPortWorker::SetAdminLockWaitForTests(50);
    // Lock(0) takes the admin port's lock without waiting, so the worker cannot get it within its
    // shortened wait.
    ASSERT_TRUE(ports.Om().m_adminPortLock.Lock(0));
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), Frame(1006)), U32(1006));
    // The lock is released and the wait restored before the next exchange. The wait is set on the
    // worker class, not on these ports, so it would otherwise carry into later tests.
    ports.Om().m_adminPortLock.Unlock();
    trelAdminPortWorker::SetAdminLockWaitForTests(TREL_ADMIN_PORT_LOCK_WAIT_MS);
    // Released again after a refusal: the next request gets past it.
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), Frame(1006)), U32(1005));
}

TEST(trelAdminPortWorker, AFrameOf65536BytesIsReadAndOneByteMoreIsDropped)
{
    trelServerLogScope log;
    trelTestPorts ports(1, 1);
    std::string frame = Frame(1006);
    // Strips the frame's length prefix and pads the rest with zero bytes to exactly 65536. For
    // example, the 38-byte frame leaves 34 bytes and gets 65502 zeros, so the announced U32(65536)
    // matches what is sent.
    std::string padded = frame.substr(4) + std::string(65536 - (frame.size() - 4), '\0');
    // At the limit the frame is read and gets the same answer as the unpadded frame in the lock
    // test, so the trailing zeros do not change how the frame is handled.
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), U32(65536) + padded), U32(1005));
    bool closed = false;
    // One byte over the limit: the connection is dropped with no answer.
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), U32(65537) + padded + "x", &closed), "");
    EXPECT_TRUE(closed);
    // A frame shorter than its header: an archive error, no answer.
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(),
                                U32(6) + std::string("\xFF\xFE\xFF\x05"
                                                     "ab",
                                                     6),
                                &closed, true),
              "");
    EXPECT_TRUE(closed);
    // With nothing answered, the logged archive exception from InitInstance is what shows the
    // short frame was rejected.
    EXPECT_TRUE(log.Contains("trelAdminPortWorker::InitInstance() - CArchiveException()"));
}

TEST(trelAdminPortWorker, AdmittedAdministratorsRequests)
{
    trelServerLogScope log;
    trelTestPorts ports(1, 1);
    // boss is added as an administrator and ann as an ordinary user; the admission checks below
    // rely on that difference.
    ports.AddUser(u"boss", u"secret", true);
    ports.AddUser(u"ann", u"pw");
    // Sends one request as boss. The body is appended raw after the frame, and closed, when given,
    // reports whether the server closed the connection.
    auto admin = [&](uint32_t code, const std::string& body = {}, bool* closed = nullptr) {
        return trel_TestExchange(ports.AdminPort(), Frame(code, kBuild, 1, u"boss", u"secret") + body, closed);
    };
    // Admission: a wrong password, and the right password of a non-administrator.
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), Frame(1006, kBuild, 1, u"boss", u"nope")), U32(30));
    // ann's correct password gets the same refusal as user "a" did, so this refusal comes from her
    // rights, not from her password.
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), Frame(1006, kBuild, 1, u"ann", u"pw")), U32(1005));
    // 1006 and 1003: status and an empty array.
    EXPECT_EQ(admin(1006), U32(0) + ArchiveCount(0));
    EXPECT_EQ(admin(1003), U32(0) + ArchiveCount(0));
    // An unknown code: logged, closed unanswered.
    bool closed = false;
    // An unknown code gets no bytes back; only the closed connection and the log line show that it
    // was refused.
    EXPECT_EQ(admin(1999, {}, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(log.Contains("trelAdminPortWorker() Unknown request: 1999."));
    // The vault lock, answered 0 whatever it was.
    EXPECT_EQ(admin(1021), U32(0));
    EXPECT_EQ(admin(1021), U32(0));
    EXPECT_EQ(admin(1031), U32(0) + U32(1));
    EXPECT_EQ(admin(1022), U32(0));
    EXPECT_EQ(admin(1022), U32(0));
    EXPECT_EQ(admin(1031), U32(0) + U32(0));
    EXPECT_EQ(admin(1023), U32(0));
    EXPECT_EQ(admin(1027), U32(0));
    EXPECT_EQ(admin(1026, ArchiveString(u"a.sldprt") + ArchiveString(u"x")), U32(2));
    // The exclusive user, trimmed.
    EXPECT_EQ(admin(1069), U32(0) + U32(0));
    // The name is sent with spaces around it; 1070 returns it trimmed, and after 1068 it returns
    // an empty string.
    EXPECT_EQ(admin(1067, ArchiveString(u"  ann ")), U32(0));
    EXPECT_EQ(admin(1069), U32(0) + U32(1));
    EXPECT_EQ(admin(1070), U32(0) + ArchiveString(u"ann"));
    EXPECT_EQ(admin(1068), U32(0));
    EXPECT_EQ(admin(1070), U32(0) + ArchiveString(u""));
    // Start-up settings written and read back.
    EXPECT_EQ(admin(1041, U32(1) + U32(0) + U32(1)), U32(0));
    EXPECT_EQ(admin(1040), U32(0) + U32(1) + U32(0) + U32(1));
    // A new password for a user.
    EXPECT_EQ(admin(1013, ArchiveString(u"ann") + ArchiveString(u"new")), U32(0));
    // A name that is no user gets 23, and no password is changed.
    EXPECT_EQ(admin(1013, ArchiveString(u"ghost") + ArchiveString(u"new")), U32(23));
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), Frame(1006, kBuild, 1, u"ann", u"pw")), U32(1005));
    // E-mail switch.
    EXPECT_EQ(admin(1057), U32(0));
    EXPECT_EQ(admin(1055), U32(0) + U32(0));
}

// While a journal left pending holds the vault's changes until the next
// start, an administrator's request that changes the vault is refused at
// admission with a bare 10; the others are served. The start's recovery
// releases the hold.
TEST(trelAdminPortWorker, RequestsThatChangeTheVaultAre10WhileItsChangesAreHeld)
{
    trelTestPorts ports(1, 1);
    ports.AddUser(u"boss", u"secret", true);
    ports.AddUser(u"ann", u"pw");
    auto admin = [&](uint32_t code, const std::string& body = {}) {
        return trel_TestExchange(ports.AdminPort(), Frame(code, kBuild, 1, u"boss", u"secret") + body);
    };
    const trelString root = ports.Vault().Root();
    // Holds the vault's changes, naming a journal file in the vault's transactions folder as the
    // one left pending.
    trel_HoldVaultChanges(root, root + u"_temp\\_transactions\\trelJournal_1_000001");
    int changing = 0;
    // Walks the worker's own code table, so every code marked as changing the vault is checked
    // without keeping a second list here.
    for (const trelAdminPortWorker::Code& row : trelAdminPortWorker::Codes()) {
        if (row.effect != trelAdminPortWorker::Effect::kChangesVault)
            continue;
        ++changing;
        EXPECT_EQ(admin(static_cast<uint32_t>(row.code)), U32(10)) << "code " << row.code;
    }
    // Guards against the table losing its marks: more than twenty changing codes must be found.
    EXPECT_GT(changing, 20);
    // Reading codes are still served while the hold lasts.
    EXPECT_EQ(admin(1002), U32(0) + ArchiveStringArray({u"ann", u"boss"}));
    EXPECT_EQ(admin(1021), U32(0)) << "the vault lock is no file of the vault";
    EXPECT_EQ(admin(1022), U32(0));

    // Recovery returns 0 and releases the hold, after which a changing request such as 1013 is
    // served again.
    ASSERT_EQ(trel_RecoverTransactions(root), 0);
    EXPECT_EQ(admin(1013, ArchiveString(u"ann") + ArchiveString(u"new")), U32(0));
}

TEST(trelAdminPortWorker, EmailSwitchesAnswer1WhenTheRegistryCannotBeWrittenAndChangeNothing)
{
    trelServerLogScope log;
    trelTestPorts ports(1, 1);
    ports.AddUser(u"boss", u"secret", true);
    auto admin = [&](uint32_t code) {
        return trel_TestExchange(ports.AdminPort(), Frame(code, kBuild, 1, u"boss", u"secret"));
    };
    // Starts with e-mail off, so the first failed write is an attempt to switch it on.
    ASSERT_EQ(admin(1057), U32(0));
    {
        trelFaultScope faults;
        // While faults lives, every replace of a .reg file fails with disk full; the end of the
        // scope removes the fault.
        faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*.reg");
        EXPECT_EQ(admin(1056), U32(1));
    }
    EXPECT_EQ(admin(1055), U32(0) + U32(0)) << "still off, in memory and in the registry";
    EXPECT_EQ(admin(1056), U32(0));
    EXPECT_EQ(admin(1055), U32(0) + U32(1));
    {
        trelFaultScope faults;
        faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*.reg");
        // The same failure in the other direction leaves e-mail on.
        EXPECT_EQ(admin(1057), U32(1));
    }
    EXPECT_EQ(admin(1055), U32(0) + U32(1));
    EXPECT_EQ(admin(1057), U32(0));
}

// 1067 takes a user name: what no user could be called is refused with 32
// and no exclusive user is set.
TEST(trelAdminPortWorker, ExclusiveUserRefusesNamesNoUserCouldHave)
{
    trelServerLogScope log;
    trelTestPorts ports(1, 1);
    ports.AddUser(u"boss", u"secret", true);
    auto admin = [&](uint32_t code, const std::string& body = {}) {
        return trel_TestExchange(ports.AdminPort(), Frame(code, kBuild, 1, u"boss", u"secret") + body);
    };
    // Names that no user could have: an embedded NUL (built with its length so the string is not
    // cut there), dot names, a line break, empty or blank names, path separators, a reserved
    // device name, a trailing dot, a right-to-left override and a noncharacter.
    const trelString bad[] = {
        trelString(u"a\0b", 3), u"..",     u".", u"ann\r\nbob", u"", u"   ", u"a/b", u"a\\b", u"con", u"ann.",
        u"x\u202Eyy",           u"a\uFFFF"};
    for (const trelString& name : bad) {
        SCOPED_TRACE(name.size());
        EXPECT_EQ(admin(1067, ArchiveString(name)), U32(32));
        EXPECT_EQ(admin(1069), U32(0) + U32(0));
    }
    EXPECT_TRUE(log.Contains("trelAdminPortWorker::SetExclusiveUser() -- user name not allowed"));
    // The refused name itself is not logged: the part after its line break never appears.
    EXPECT_FALSE(log.Contains("bob"));
    EXPECT_EQ(admin(1067, ArchiveString(u" ann ")), U32(0));
    EXPECT_EQ(admin(1070), U32(0) + ArchiveString(u"ann"));
}

TEST(trelAdminPortWorker, UsageReportIsFetchedAndClearedByTheEmailLogsName)
{
    trelTestPorts ports(1, 1);
    ports.AddUser(u"boss", u"secret", true);
    auto admin = [&](uint32_t code, const std::string& body = {}) {
        return trel_TestExchange(ports.AdminPort(), Frame(code, kBuild, 1, u"boss", u"secret") + body);
    };
    trelLog* email = trel_GetPerformanceEmailLog();
    // Opens the performance e-mail log in a file of the vault, so that 1042 and 1043 find it by
    // name.
    ASSERT_TRUE(email->Open(ports.Vault().Sub(u"TrelwiseServerPerformanceEmail.log"), TREL_LOG_PERFORMANCE_EMAIL));
    const std::string report = "<!!-BEGIN_V3-!!><tag>abc;<!!-END_V3-!!>";
    ASSERT_TRUE(email->WriteText(trelString(report.begin(), report.end())));
    // 1042: the status, then the container holding the log's bytes.
    EXPECT_EQ(admin(1042, ArchiveString(u"EMAIL")), U32(0) + trelNetContainer::Encode(report, 1));
    EXPECT_EQ(admin(1042, ArchiveString(u"mail")), U32(1));
    // 1043 empties it; the next fetch finds nothing to write.
    EXPECT_EQ(admin(1043, ArchiveString(u"email")), U32(0));
    EXPECT_EQ(admin(1042, ArchiveString(u"email")), U32(0) + trelNetContainer::Encode("", 1));
    EXPECT_EQ(admin(1043, ArchiveString(u"bogus")), U32(1));
    // The log object comes from a process-wide getter, not from this test's scope, so it is closed
    // here.
    email->Close();
}

TEST(trelAdminPortWorker, SettingsWriteAnswersTheOperationsOwnCode)
{
    trelTestPorts ports(1, 1);
    ports.AddUser(u"boss", u"secret", true);
    // Creates the tvxrc folder so that a storable record can be written, leaving the record itself
    // as the only cause of the 13 below.
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(ports.Vault().Sub(u"tvxrc")));
    // A library folder holding the list separator cannot be stored: 13,
    // not the 50 of a file that could not be written.
    trelGlobalSettings settings;
    settings.GearcrateFolders = {u"a;b"};
    trelMemoryByteSink sink;
    {
        // The archive lives in its own block, so it has ended before sink.Bytes() is taken.
        trelMfcArchive ar(sink);
        settings.Serialize(ar);
    }
    // The serialized record is sent as 1036's body, directly after the frame.
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), Frame(1036, kBuild, 1, u"boss", u"secret") + sink.Bytes()), U32(13));
    // A storable record: 0.
    settings.GearcrateFolders = {u"a"};
    trelMemoryByteSink good;
    {
        trelMfcArchive ar(good);
        settings.Serialize(ar);
    }
    EXPECT_EQ(trel_TestExchange(ports.AdminPort(), Frame(1036, kBuild, 1, u"boss", u"secret") + good.Bytes()), U32(0));
}
