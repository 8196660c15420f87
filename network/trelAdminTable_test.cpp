// The admin port's whole code table over loopback sockets, on the fixture
// vault of the request table (testsupport/trelTestRequestVault.h): one row
// per admin code, and the codes outside the table, which are logged and
// closed unanswered. The administrator is adm.
//
// Reading rows come first, then the rows that change the vault, in an order
// that leaves it usable (1500, every project deleted, last). A row gives the
// whole answer where the fixture fixes it, otherwise its form: a bare status
// (4 bytes), a status and payload, or one response record with its error
// (kAnyError where the error depends on what the fixture cannot hold).
#include "datamgr/trelNotificationInfo.h"
#include "foundation/XMLStore.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelVersion.h"
#include "lifecycle/trelRequestDeleteRev.h"
#include "lifecycle/trelRequestRestoreRev.h"
#include "lifecycle/trelRequestRevData.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "records/trelRequestGetNotificationInfo.h"
#include "records/trelRequestTestMSMQConnection.h"
#include "server/EventLog.h"
#include "testsupport/trelDoneOrMissing.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

using namespace trelWire;

namespace {

constexpr uint32_t kAnyError = 0xFFFFFFFFu;

std::string MessageOf(XMLObj&& record)
{
    XMLStore store(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(store));
    return Message(store.GetContent());
}

std::string Response(uint32_t error)
{
    return Message(U32(error) + StoreString(u""));
}

// The archive form of a project record with the given description: access,
// description, parent, two further texts, the row-2 flag, the row-3 text and
// a number.
std::string ProjectInfo(std::u16string_view description, uint32_t access = 0, uint32_t managed = 0,
                        std::u16string_view parent = u"")
{
    return U32(access) + ArchiveString(description) + ArchiveString(parent) + ArchiveString(u"") + ArchiveString(u"") +
           U32(managed) + ArchiveString(u"") + U32(0);
}

// An empty table in its object form: the row-array marker, no rows, no
// columns.
std::string EmptyTable()
{
    return std::string("\x02", 1) + U16(0) + U32(0) + U32(0);
}

// A revision-scheme definition, in the message form of the admin request
// that sets it and in the archive form of the answer that reads it (whose
// value lists use a 4-byte count).
struct Scheme {
    std::vector<std::u16string> primary, secondary, tertiary;
    std::u16string primarySeparator, secondarySeparator, workingCopy;
    uint32_t primaryKind = 0, secondaryKind = 0, tertiaryKind = 0, trailingOptional = 0, sequential = 0;

    std::string Request() const
    {
        auto list = [](const std::vector<std::u16string>& values) {
            std::string out = U32(static_cast<uint32_t>(values.size()));
            for (const auto& v : values)
                out += StoreString(v);
            return out;
        };
        return Message(U32(1017) + U32(1) + list(primary) + list(secondary) + list(tertiary) +
                       StoreString(primarySeparator) + StoreString(secondarySeparator) + StoreString(workingCopy) +
                       U32(primaryKind) + U32(secondaryKind) + U32(tertiaryKind) + U32(trailingOptional) +
                       U32(sequential));
    }
    std::string Archive() const
    {
        auto list = [](const std::vector<std::u16string>& values) {
            std::string out = U32(static_cast<uint32_t>(values.size()));
            for (const auto& v : values)
                out += ArchiveString(v);
            return out;
        };
        return list(primary) + list(secondary) + list(tertiary) + ArchiveString(primarySeparator) +
               ArchiveString(secondarySeparator) + ArchiveString(workingCopy) + U32(primaryKind) + U32(secondaryKind) +
               U32(tertiaryKind) + U32(trailingOptional) + U32(sequential);
    }
};

enum class Form {
    kUnknown, // no handler: nothing answered, "Unknown request" logged
    kNothing, // nothing answered
    kBytes,   // the whole answer
    kBare,    // one u32 status alone (any value when status is kAnyError)
    kPayload, // u32 status 0, then a payload (of payloadSize bytes unless 0)
    kRecord,  // one response record, its error first
};

struct Row {
    uint32_t code;
    const char* what;
    std::string body;
    Form form;
    uint32_t status = 0;
    std::string bytes = {};
    bool rawBody = false; // BodyLength is the body's size
    size_t payloadSize = 0;
};

class AdminTable : public ::testing::Test {
protected:
    std::string Admin(uint32_t code, const std::string& body, bool rawBody = false, bool* closed = nullptr)
    {
        const uint32_t length = rawBody ? static_cast<uint32_t>(body.size()) : 0;
        return trel_TestExchange(
            vault.Ports().AdminPort(),
            AdminFrame(u"adm", u"pw-adm", u"", code, trelVersion().GetBuildCode(), 1, length) + body, closed, true);
    }

    void Check(const Row& row)
    {
        SCOPED_TRACE(testing::Message() << "code " << row.code << ": " << row.what);
        const std::string unknown =
            "trelAdminPortWorker() Unknown request: " + std::to_string(static_cast<int32_t>(row.code)) + ".";
        const size_t unknownBefore = log.Count(unknown);
        bool closed = false;
        const std::string answer = Admin(row.code, row.body, row.rawBody, &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(log.Count(unknown), unknownBefore + (row.form == Form::kUnknown ? 1 : 0));
        Reader r(answer);
        switch (row.form) {
        case Form::kUnknown:
        case Form::kNothing:
            EXPECT_EQ(answer, "");
            break;
        case Form::kBytes:
            EXPECT_EQ(answer, row.bytes);
            break;
        case Form::kBare: {
            const uint32_t status = r.U32();
            EXPECT_EQ(r.Left(), 0u);
            EXPECT_FALSE(r.Failed());
            if (row.status != kAnyError) {
                EXPECT_EQ(status, row.status);
            }
            break;
        }
        case Form::kPayload:
            EXPECT_EQ(r.U32(), 0u);
            if (row.payloadSize != 0) {
                EXPECT_EQ(r.Left(), row.payloadSize);
            } else {
                EXPECT_GT(r.Left(), 0u);
            }
            break;
        case Form::kRecord: {
            const uint32_t length = r.U32();
            EXPECT_EQ(length, r.Left()) << "one whole message";
            const uint32_t error = r.U32();
            EXPECT_FALSE(r.Failed());
            if (row.status != kAnyError) {
                EXPECT_EQ(error, row.status);
            }
            if (!row.bytes.empty()) {
                EXPECT_EQ(answer, row.bytes);
            }
            break;
        }
        }
    }

    trelServerLogScope log;
    trelTestRequestVault vault;
};

std::u16string ComputerName()
{
    char name[256] = {};
    EXPECT_EQ(gethostname(name, sizeof name - 1), 0);
    std::u16string upper = trel_Utf8ToUtf16(name);
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return upper;
}

// The start-up validation settings are registry values of the process:
// none are stored while this lives, whatever an earlier test stored, and
// none are left behind.
struct NoValidationSettings {
    NoValidationSettings() { Clear(); }
    ~NoValidationSettings() { Clear(); }
    NoValidationSettings(const NoValidationSettings&) = delete;
    NoValidationSettings& operator=(const NoValidationSettings&) = delete;
    static void Clear()
    {
        for (const char16_t* name :
             {u"Validate Vault", u"Validate Vault Next Startup", u"Validate Vault Every Startup"})
            EXPECT_TRUE(trel_DoneOrMissing(trelRegistry::DeleteValue(HKEY_LOCAL_MACHINE, trel_GetServerRegKey(), name)))
                << trel_Utf16ToUtf8(name);
    }
};

} // namespace

TEST_F(AdminTable, ARequestEndedByAnExceptionLeavesNoOpenRequestInTheUsageLog)
{
    EventLog& usage = trel_GetEventLog();
    // On, whatever an earlier test of the process (the table's own rows
    // among them) did to its switch.
    usage.SwitchOnForTests();
    ASSERT_TRUE(usage.IsEnabled());
    const size_t before = usage.GetOpenRequestCount();
    bool closed = false;
    // A file exception: the test text's file is not there.
    EXPECT_EQ(Admin(1000, "", false, &closed), "");
    EXPECT_TRUE(closed);
    // An archive exception: a raw body shorter than its announced length.
    const std::string frame = AdminFrame(u"adm", u"pw-adm", u"", 1018, trelVersion().GetBuildCode(), 1, 100);
    EXPECT_EQ(trel_TestExchange(vault.Ports().AdminPort(), frame + ArchiveString(u"prj001"), &closed, true), "");
    EXPECT_TRUE(closed);
    // A request that ends well, after them.
    EXPECT_EQ(Admin(1023, ""), U32(0));
    // One that switches the usage log off between its start and its end.
    EXPECT_EQ(Admin(1057, ""), U32(0));
    EXPECT_FALSE(usage.IsEnabled());
    // Every worker has ended once the ports are shut down.
    vault.Ports().Shutdown();
    EXPECT_EQ(usage.GetOpenRequestCount(), before);
}

// Kept whole: one table of cases, a row per admin code, read as the port's own table.
TEST_F(AdminTable, EveryAdminCodeIsAnsweredAsItsRowSays)
{
    const NoValidationSettings validation;
    // Queue messages of the test go to a folder of the vault.
    ASSERT_TRUE(trel_SetServerRegString(TREL_REG_MESSAGE_QUEUE_FOLDER, vault.Ports().Vault().Sub(u"queues")));
    const std::u16string build = trel_Utf8ToUtf16(std::to_string(trelVersion().GetBuildCode()));
    const std::vector<Row> reads = {
        {1000, "the test text, whose file is not there", "", Form::kNothing},
        {1001, "server information", "", Form::kBytes, 0,
         U32(0) + ArchiveString(build) + ArchiveString(u"") + ArchiveString(u"") +
             ArchiveString(vault.Ports().Vault().Root()) + ArchiveString(ComputerName())},
        {1002, "users, in the order of the user map: by lower-cased name", "", Form::kBytes, 0,
         U32(0) + ArchiveStringArray({u"adm", u"ann", u"bob", u"carol"})},
        {1003, "groups", "", Form::kBytes, 0, U32(0) + ArchiveStringArray({u"readers", u"staff"})},
        {1004, "members of staff", ArchiveString(u"staff"), Form::kBytes, 0,
         U32(0) + ArchiveStringArray({u"ann"}) + ArchiveStringArray({u"readers"})},
        {1004, "an empty group name", ArchiveString(u""), Form::kBytes, 0,
         U32(61) + ArchiveStringArray({}) + ArchiveStringArray({})},
        {1006, "projects", "", Form::kPayload},
        {1007, "project information, no user's access asked", ArchiveString(u"prj001"), Form::kBytes, 0,
         U32(0) + ProjectInfo(u"Project prj001", 0, 1)},
        {1008, "read access of prj001", ArchiveString(u"prj001"), Form::kBytes, 0,
         U32(0) + ArchiveStringArray({u"readers"})},
        {1009, "write access of prj001", ArchiveString(u"prj001"), Form::kBytes, 0,
         U32(0) + ArchiveStringArray({u"ann"})},
        {1023, "no operation", "", Form::kBytes, 0, U32(0)},
        {1026, "move detail", ArchiveString(u"a.mbfprt") + ArchiveString(u"x"), Form::kBytes, 0, U32(2)},
        {1027, "no operation", "", Form::kBytes, 0, U32(0)},
        {1028, "the vault's administrators", ArchiveString(u""), Form::kBytes, 0,
         U32(0) + ArchiveStringArray({u"adm"})},
        {1031, "is the vault locked", "", Form::kBytes, 0, U32(0) + U32(0)},
        {1034, "project table", "", Form::kPayload},
        {1035, "vault settings", "", Form::kPayload},
        {1037, "custom-property names", U32(0), Form::kPayload},
        {1038, "property names, not stored", ArchiveStringArray({u"x"}), Form::kBytes, 0, U32(0)},
        {1040, "start-up validation settings, none in the registry", "", Form::kBytes, 0,
         U32(0) + U32(0) + U32(0) + U32(0)},
        {1042, "a log of no such name", ArchiveString(u"nope"), Form::kBytes, 0, U32(1)},
        {1044, "custom-property definitions", Message(U32(1044)), Form::kRecord, 0},
        {1047, "status definition", Message(U32(1047)), Form::kRecord, 0},
        {1048, "notification settings", MessageOf(trelRequestGetNotificationInfo()), Form::kRecord, 0},
        {1051, "drawing settings", Message(U32(1051)), Form::kRecord, 0},
        {1053, "ann's record", Message(StoreString(u"ann")), Form::kRecord, 0},
        {1055, "is e-mail enabled", "", Form::kPayload, 0, {}, false, 4},
        {1059, "OLE mapping", Message(U32(1059)), Form::kRecord, 0},
        {1061, "CAD mapping", Message(U32(1061)), Form::kRecord, 0},
        {1062, "archive data of nothing", MessageOf(trelRequestRevData()), Form::kRecord, kAnyError},
        {1063, "send state", "", Form::kPayload, 0, {}, false, 4},
        {1065, "configuration-property definitions", Message(U32(1065)), Form::kRecord, 0},
        {1069, "has an exclusive user", "", Form::kBytes, 0, U32(0) + U32(0)},
        {1070, "the exclusive user", "", Form::kBytes, 0, U32(0) + ArchiveString(u"")},
        {1073, "catalog status: six numbers and two strings", "", Form::kPayload},
    };
    for (const Row& row : reads)
        Check(row);

    // The folder of the scheme's tables, as the start-up's structure check
    // leaves it in every vault.
    const trelString schemeFolder = vault.Ports().Vault().Sub(u"tvxrc\\revision_def");
    if (!trelFileSystem::IsDirectory(schemeFolder)) {
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(schemeFolder));
    }
    // The settings as read, to be stored again.
    const std::string settings = Admin(1035, "").substr(4);
    Scheme stock;
    stock.primary = {u"A", u"Z"};
    stock.secondary = {u"01", u"99"};
    stock.primarySeparator = u"-";
    stock.workingCopy = u"+";
    stock.primaryKind = 2;
    stock.secondaryKind = 2;
    Scheme descending = stock;
    descending.primary = {u"Z", u"A"};
    // A numeric span from 05 starts at 00.
    Scheme numeric = stock;
    numeric.primary = {u"05", u"30"};
    numeric.secondary = {};
    numeric.secondaryKind = 0;
    Scheme numericAsStored = numeric;
    numericAsStored.primary = {u"00", u"30"};
    const std::vector<Row> writes = {
        {1010, "add a user", ArchiveString(u"dave"), Form::kBytes, 0, U32(0)},
        {1010, "add a user of a group's name", ArchiveString(u"STAFF"), Form::kBytes, 0, U32(35)},
        {1010, "add a user without a name", ArchiveString(u""), Form::kBytes, 0, U32(31)},
        {1013, "dave's password", ArchiveString(u"dave") + ArchiveString(u"pw-dave"), Form::kBytes, 0, U32(0)},
        {1011, "rename dave", ArchiveString(u"dave") + ArchiveString(u"erin"), Form::kBytes, 0, U32(0)},
        {1012, "delete erin", ArchiveString(u"erin"), Form::kBytes, 0, U32(0)},
        {1033, "add a group", ArchiveString(u" team "), Form::kBytes, 0, U32(0)},
        {1072, "ann into team", ArchiveString(u"ann") + ArchiveString(u"team") + U32(1), Form::kBytes, 0, U32(0)},
        {1072, "ann into team again", ArchiveString(u"ann") + ArchiveString(u"team") + U32(1), Form::kBytes, 0,
         U32(32)},
        {1072, "a member that is no user", ArchiveString(u"nobody") + ArchiveString(u"team") + U32(1), Form::kBytes, 0,
         U32(23)},
        {1015, "team's members replaced",
         ArchiveString(u"team") + ArchiveStringArray({u"bob"}) + ArchiveStringArray({}), Form::kBytes, 0, U32(0)},
        {1004, "team's members as replaced", ArchiveString(u"team"), Form::kBytes, 0,
         U32(0) + ArchiveStringArray({u"bob"}) + ArchiveStringArray({})},
        {1015, "members of a name that is no group",
         ArchiveString(u"bob") + ArchiveStringArray({}) + ArchiveStringArray({}), Form::kBytes, 0, U32(61)},
        {1039, "team renamed", ArchiveString(u"team") + ArchiveString(u"crew"), Form::kBytes, 0, U32(0)},
        {1016, "crew deleted", ArchiveString(u"crew"), Form::kBytes, 0, U32(0)},
        {1014, "the vault's administrators, one name unknown",
         ArchiveString(u"") + ArchiveStringArray({u"adm", u"nobody", u"staff"}), Form::kBytes, 0, U32(6)},
        {1028, "the vault's administrators as written", ArchiveString(u""), Form::kBytes, 0,
         U32(0) + ArchiveStringArray({u"adm", u"staff"})},
        // A table file not there yet reads as an empty table, to be filled.
        {1028, "prj001, which has no administrator list", ArchiveString(u"prj001"), Form::kBytes, 0,
         U32(0) + ArchiveStringArray({})},
        {1014, "prj001's first administrator", ArchiveString(u"prj001") + ArchiveStringArray({u"ann"}), Form::kBytes, 0,
         U32(0)},
        {1028, "prj001's list, its name trimmed", ArchiveString(u" prj001 "), Form::kBytes, 0,
         U32(0) + ArchiveStringArray({u"ann"})},
        {1019, "prj001's readers", ArchiveString(u"prj001") + ArchiveStringArray({u"readers"}), Form::kBytes, 0, U32(0),
         true},
        {1020, "prj001's writers", ArchiveString(u"prj001") + ArchiveStringArray({u"ann"}), Form::kBytes, 0, U32(0),
         true},
        {1071, "bob may read prj001", ArchiveString(u"prj001") + ArchiveString(u"bob") + U32(1) + U32(0), Form::kBytes,
         0, U32(0)},
        {1008, "bob added to the readers", ArchiveString(u"prj001"), Form::kBytes, 0,
         U32(0) + ArchiveStringArray({u"readers", u"bob"})},
        {1071, "both lists asked: nothing", ArchiveString(u"prj001") + ArchiveString(u"bob") + U32(1) + U32(1),
         Form::kNothing},
        {1071, "a name that is neither user nor group",
         ArchiveString(u"prj001") + ArchiveString(u"nobody") + U32(1) + U32(0), Form::kBytes, 0, U32(6)},
        {1017, "a scheme record that carries none", Message(U32(1017) + U32(0)), Form::kRecord, 1000, Response(1000)},
        {1017, "the stock scheme", stock.Request(), Form::kRecord, 0, Response(0)},
        {1005, "the stock scheme as stored", "", Form::kBytes, 0, U32(0) + stock.Archive()},
        {1017, "a span that descends", descending.Request(), Form::kRecord, 1000, Response(1000)},
        {1017, "a numeric span from 05", numeric.Request(), Form::kRecord, 0, Response(0)},
        {1005, "the numeric span from 00, no secondary", "", Form::kBytes, 0, U32(0) + numericAsStored.Archive()},
        {1018, "prj001's description", ArchiveString(u"prj001") + ProjectInfo(u"changed", 0, 1), Form::kBytes, 0,
         U32(0), true},
        {1007, "prj001 as changed", ArchiveString(u"prj001"), Form::kBytes, 0, U32(0) + ProjectInfo(u"changed", 0, 1)},
        {1021, "lock the vault", "", Form::kBytes, 0, U32(0)},
        {1031, "locked", "", Form::kBytes, 0, U32(0) + U32(1)},
        {1021, "lock it again", "", Form::kBytes, 0, U32(0)},
        {1022, "unlock", "", Form::kBytes, 0, U32(0)},
        {1022, "unlock again", "", Form::kBytes, 0, U32(0)},
        {1031, "unlocked", "", Form::kBytes, 0, U32(0) + U32(0)},
        {1024, "a new project, its name trimmed", ArchiveString(u" newprj ") + ProjectInfo(u"new", 0, 1), Form::kBytes,
         0, U32(0)},
        {1007, "the new project", ArchiveString(u"newprj"), Form::kBytes, 0, U32(0) + ProjectInfo(u"new", 0, 1)},
        {1032, "rebuild the trees", "", Form::kBytes, 0, U32(0)},
        {1036, "the settings stored again", settings, Form::kBytes, 0, U32(0)},
        {1041, "start-up validation settings", U32(1) + U32(0) + U32(1), Form::kBytes, 0, U32(0)},
        {1040, "as stored", "", Form::kBytes, 0, U32(0) + U32(1) + U32(0) + U32(1)},
        {1043, "clear a log of no such name", ArchiveString(u"nope"), Form::kBytes, 0, U32(1)},
        {1045, "custom-property definitions, an empty list", Message(U32(1045) + U32(0)), Form::kRecord, 0,
         Response(0)},
        {1046, "a status definition request that carries none", Message(U32(1046) + U32(0)), Form::kRecord, 1},
        {1049, "notification settings that carry none", Message(U32(1049) + U32(0)), Form::kRecord, 13, Response(13)},
        {1050, "a test message", MessageOf(trelRequestTestMSMQConnection()), Form::kRecord, kAnyError},
        {1052, "drawing settings that carry none", Message(U32(1052) + U32(0)), Form::kRecord, kAnyError},
        {1054, "a user record that carries none", Message(U32(1054) + U32(0)), Form::kRecord, 13, Response(13)},
        {1056, "e-mail enabled", "", Form::kBytes, 0, U32(0)},
        {1055, "enabled", "", Form::kBytes, 0, U32(0) + U32(1)},
        {1057, "e-mail disabled", "", Form::kBytes, 0, U32(0)},
        {1055, "disabled", "", Form::kBytes, 0, U32(0) + U32(0)},
        {1058, "OLE mapping that carries none", Message(U32(1058) + U32(0)), Form::kRecord, 13, Response(13)},
        {1060, "CAD mapping that carries none", Message(U32(1060) + U32(0)), Form::kRecord, 13, Response(13)},
        {1066, "configuration definitions, an empty list", Message(U32(1066) + U32(0)), Form::kRecord, 0, Response(0)},
        {1067, "exclusive user", ArchiveString(u" adm "), Form::kBytes, 0, U32(0)},
        {1069, "has one now", "", Form::kBytes, 0, U32(0) + U32(1)},
        {1070, "named as trimmed", "", Form::kBytes, 0, U32(0) + ArchiveString(u"adm")},
        {1068, "cleared", "", Form::kBytes, 0, U32(0)},
        {1069, "none again", "", Form::kBytes, 0, U32(0) + U32(0)},
        {1074, "catalog made", "", Form::kBytes, 0, U32(0)},
        {1075, "catalog removed", "", Form::kBytes, 0, U32(0)},
        {64, "archive of nothing", MessageOf(trelRequestDeleteRev()), Form::kRecord, kAnyError},
        {73, "restore of nothing", MessageOf(trelRequestRestoreRev()), Form::kRecord, kAnyError},
        {1064, "a copy whose record carries none: success first", Message(U32(1064) + U32(0)), Form::kBytes, 0,
         Response(0)},
        {1025, "delete the new project", ArchiveString(u"newprj"), Form::kBytes, 0, U32(0)},
        {1025, "delete it again: no such project, and the table", ArchiveString(u"newprj"), Form::kBytes, 0,
         U32(21) + EmptyTable()},
        {1500, "every project deleted", "", Form::kBytes, 0, U32(0)},
        {1006, "no project left", "", Form::kBytes, 0, U32(0) + ArchiveCount(0)},
    };
    for (const Row& row : writes)
        Check(row);
}

TEST_F(AdminTable, CodesOutsideTheTableAreLoggedAndClosedUnanswered)
{
    // The request port's codes but the two the admin port shares, the gaps
    // between and after the admin codes, and codes far out.
    for (uint32_t code : {0u, 1u, 10u, 63u, 65u, 72u, 74u, 127u, 128u, 999u, 1029u, 1030u, 1076u, 1499u, 1501u, 1999u,
                          0x7FFFFFFFu, 0xFFFFFFFFu})
        Check({code, "no handler", "", Form::kUnknown});
}
