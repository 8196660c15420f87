// The admin port's user, group, access-list and administrator-list codes
// over real loopback sockets, on a small vault written afresh for each row.
#include "datamgr/trelUserManager.h"
#include "foundation/XMLStoreBudget.h"
#include "foundation/trelVersion.h"
#include "network/trelAdminPortWorker.h"
#include "network/trelRequestBodyLimits.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"
#include "testsupport/trelUserAdminVault.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace trelWire;

namespace {

// Build code put into every admin frame these tests send, so each request carries the build of the
// code under test.
const uint32_t kBuild = trelVersion().GetBuildCode();

// One UTF-16 string in the archive's wire form; request bodies are built by joining these pieces
// in the order the code reads its fields.
std::string S(std::u16string_view text)
{
    return ArchiveString(text);
}
// A counted array of names in wire form, used for member, access and administrator lists in both
// bodies and expected replies.
std::string A(const std::vector<std::u16string>& values)
{
    return ArchiveStringArray(values);
}

// The loopback ports over the user-administration vault; the memory tree is
// the process's own, which the workers' threads see.
class AdminUsers {
public:
    // Reset runs here too, so the vault is on disk and loaded before the first request reaches the
    // worker.
    AdminUsers() : m_ports(1, 1) { Reset(); }
    // The tree belongs to the process, so it is emptied here; otherwise later tests would start
    // with this vault's tables still loaded.
    ~AdminUsers() { Tree().Reset(); }

    // The same singleton the worker threads read, so a check here sees what the server sees.
    static trelMemTreeManager& Tree() { return *trelMemTreeManager::GetInstance(); }
    // Writes the vault files first and then loads them, so memory always matches the files just
    // written. Rows call this to undo what the previous row changed.
    void Reset()
    {
        trelUserAdminVault::Write(Root());
        trelUserAdminVault::Load(m_ports.Om(), Tree());
    }
    const trelString& Root() { return m_ports.Vault().Root(); }
    uint16_t Port() const { return m_ports.AdminPort(); }
    trelObjectManager& Om() { return m_ports.Om(); }
    // A text form of the loaded tables; the tests compare it before and after a refused request to
    // show nothing was reloaded.
    std::string Memory() { return trelUserAdminVault::Memory(Om(), Tree()); }
    // Snapshot of the vault folder, compared against the fixture snapshot to prove that nothing
    // was written.
    trelFolderSnapshot Files() { return trelUserAdminVault::Files(Root()); }

    // One request and everything the server sent before it closed.
    std::string Exchange(std::u16string_view user, std::u16string_view password, uint32_t code,
                         const std::string& body = {}, uint32_t bodyLength = 0, bool* closed = nullptr)
    {
        // The frame's body length stays 0 unless a caller passes one, so a non-raw body is sent
        // after the frame without being announced.
        return trel_TestExchange(m_ports.AdminPort(),
                                 AdminFrame(user, password, u"", code, kBuild, 1, bodyLength) + body, closed);
    }
    std::string Admin(uint32_t code, const std::string& body = {}, uint32_t bodyLength = 0)
    {
        // admin/secret is the administrator the written vault holds, so every request sent this
        // way is allowed.
        return Exchange(u"admin", u"secret", code, body, bodyLength);
    }
    // A raw body: BodyLength is the body's size.
    std::string AdminRaw(uint32_t code, const std::string& body)
    {
        // Codes 1019 and 1020 read their body by the announced length. For example, S(u"Alpha") +
        // A({u"bob"}) is 26 bytes, the length the log line in the raw-body test reports.
        return Admin(code, body, static_cast<uint32_t>(body.size()));
    }
    // A file of the vault as ASCII text; "-" when missing.
    std::string Text(const std::string& relative)
    {
        // Reads the whole file as bytes, then turns UTF-16LE into ASCII by hand.
        std::string bytes;
        // Any nonzero result counts as a missing file and gives "-", the same marker FileText
        // uses.
        if (trelFileSystem::ReadFile(Root() + trelString(relative.begin(), relative.end()), bytes) != 0)
            return "-";
        std::string text;
        // Starts at 2 to skip the byte-order mark and keeps the low byte of each unit. For
        // example, FF FE 23 00 44 00 gives "#D". The i + 1 bound drops an odd trailing byte.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(bytes[i]);
        return text;
    }

private:
    trelTestPorts m_ports;
};

// An expected vault file after a row, compared through AdminUsers::Text.
struct FileText {
    const char* path;
    const char* text; // "-": no such file
};

// One request and what it must do. Each row runs on a freshly reset vault, so the order of rows
// does not matter.
struct Row {
    const char* what;
    uint32_t code;
    std::string body;
    // Only 1019 and 1020 rows set this; all other codes send the body unannounced.
    bool raw; // the body is a raw body (BodyLength = its size)
    std::string reply;
    // Rows that change files list only the files they name; other files are not checked for those
    // rows.
    std::vector<FileText> files; // empty (and no check): the vault must be unchanged
    // For changes that show in memory rather than in a listed file, such as a new user being known
    // to the user manager.
    std::function<bool(AdminUsers&)> check = nullptr;
};

} // namespace

// Every code in the table is checked for its reply bytes, the files it rewrites or deletes, or an
// unchanged vault.
TEST(trelAdminPortWorkerUsers, EachCodeAnswersAsWrittenAndChangesTheTablesItNames)
{
    // Some refusals (1004, 1028) still send empty arrays after the status, so those expected
    // replies append this count.
    const std::string empty = ArchiveCount(0);
    const Row rows[] = {
        {"1002 every user", 1002, "", false, U32(0) + A({u"admin", u"ann", u"bob", u"carl"}), {}},
        {"1004 a group's users and child groups",
         1004,
         S(u"design"),
         false,
         U32(0) + A({u"ann", u"bob"}) + A({u"staff"}),
         {}},
        {"1004 empty name", 1004, S(u""), false, trel_HexToBytes("3D000000 0000 0000"), {}},
        {"1004 a name that leaves the folder", 1004, S(u"../users"), false, U32(61) + empty + empty, {}},
        {"1004 a group without a member file", 1004, S(u"nobody"), false, U32(0) + empty + empty, {}},
        {"1008 read list", 1008, S(u"Alpha"), false, U32(0) + A({u"ann", u"design"}), {}},
        {"1008 a project that cannot be named", 1008, S(u".."), false, U32(50), {}},
        {"1009 write list", 1009, S(u"Alpha"), false, U32(0) + A({u"ann", u"staff"}), {}},
        {"1010 empty name", 1010, S(u""), false, trel_HexToBytes("1F000000"), {}},
        {"1010 a group's name", 1010, S(u"Design"), false, U32(35), {}},
        {"1010 a user's name", 1010, S(u"Ann"), false, U32(32), {}},
        {"1010 a new user",
         1010,
         S(u"dave"),
         false,
         U32(0),
         {},
         [](AdminUsers& s) { return s.Om().GetUserManager()->Exists(u"DAVE"); }},
        {"1011 rename",
         1011,
         S(u"ann") + S(u"ann2"),
         false,
         U32(0),
         {{"projects\\Alpha\\tvxrc\\admin.trel", "#D1\t3\r\nann2\tU\t+\r\n"},
          {"projects\\Alpha\\a_sldprt\\owner.trel", "#D1\t1\r\nann2\r\n"}}},
        {"1011 onto another user", 1011, S(u"ann") + S(u"BOB"), false, U32(32), {}},
        {"1011 onto a group", 1011, S(u"ann") + S(u"staff"), false, U32(35), {}},
        {"1012 delete",
         1012,
         S(u"ann"),
         false,
         U32(0),
         {{"projects\\Alpha\\tvxrc\\admin.trel", "-"}, {"projects\\Alpha\\a_sldprt\\owner.trel", "-"}}},
        {"1014 the vault's administrators, one name unknown",
         1014,
         S(u"") + A({u"admin", u"ghost", u"carl"}),
         false,
         U32(6),
         {{"tvxrc\\admin.trel", "#D2\t3\r\nadmin\tU\t+\r\ncarl\tU\t+\r\n"}}},
        {"1014 a project's administrators",
         1014,
         S(u"Alpha") + A({u"bob", u"design"}),
         false,
         U32(0),
         {{"projects\\Alpha\\tvxrc\\admin.trel", "#D2\t3\r\nbob\tU\t+\r\ndesign\tG\t+\r\n"}}},
        {"1014 an empty list empties the table",
         1014,
         S(u"Alpha") + A({}),
         false,
         U32(0),
         {{"projects\\Alpha\\tvxrc\\admin.trel", "-"}}},
        {"1014 a project that cannot be named", 1014, S(u"..") + A({u"bob"}), false, U32(50), {}},
        {"1014 an unknown project", 1014, S(u"Nowhere") + A({u"bob"}), false, U32(50), {}},
        {"1015 members replaced, unknown ones skipped",
         1015,
         S(u"design") + A({u"carl", u"ghost"}) + A({u"staff", u"nogroup"}),
         false,
         U32(0),
         {{"tvxrc\\groups\\design.trel", "#D2\t2\r\ncarl\tU\r\nstaff\tG\r\n"}}},
        {"1015 a group name that leaves the folder", 1015, S(u"../users") + A({u"ann"}) + A({}), false, U32(61), {}},
        {"1015 not a group", 1015, S(u"ann") + A({u"bob"}) + A({}), false, U32(61), {}},
        {"1016 delete a group",
         1016,
         S(u"staff"),
         false,
         U32(0),
         {{"tvxrc\\groups.trel", "#D1\t1\r\ndesign\r\n"}, {"tvxrc\\groups\\staff.trel", "-"}}},
        {"1016 a name that leaves the folder", 1016, S(u"../users"), false, U32(61), {}},
        {"1019 read list replaced, one name unknown",
         1019,
         S(u"Alpha") + A({u"bob", u"design", u"ghost"}),
         true,
         U32(6),
         {{"projects\\Alpha\\tvxrc\\access_read.trel", "#D2\t3\r\nbob\tU\t+\r\ndesign\tG\t+\r\n"}}},
        {"1019 an empty list deletes the file",
         1019,
         S(u"Alpha") + A({}),
         true,
         U32(0),
         {{"projects\\Alpha\\tvxrc\\access_read.trel", "-"}}},
        {"1019 a project that cannot be named", 1019, S(u"..") + A({u"bob"}), true, U32(50), {}},
        {"1019 an unknown project", 1019, S(u"Nowhere") + A({u"bob"}), true, U32(50), {}},
        {"1020 write list replaced",
         1020,
         S(u"Alpha") + A({u"bob"}),
         true,
         U32(0),
         {{"projects\\Alpha\\tvxrc\\access_write.trel", "#D1\t3\r\nbob\tU\t+\r\n"}}},
        {"1028 the vault's administrators", 1028, S(u""), false, U32(0) + A({u"admin", u"staff"}), {}},
        {"1028 a project's, its name trimmed", 1028, S(u" Alpha "), false, U32(0) + A({u"ann"}), {}},
        {"1028 a project that cannot be named", 1028, S(u".."), false, U32(50) + empty, {}},
        {"1028 an unknown project", 1028, S(u"Nowhere"), false, U32(50) + empty, {}},
        {"1033 add a group, its name trimmed",
         1033,
         S(u" team "),
         false,
         U32(0),
         {{"tvxrc\\groups.trel", "#D3\t1\r\ndesign\r\nstaff\r\nteam\r\n"}}},
        {"1033 a name that leaves the folder", 1033, S(u"../users"), false, U32(61), {}},
        {"1033 the parent folder", 1033, S(u".."), false, U32(61), {}},
        {"1033 a slash", 1033, S(u"a/b"), false, U32(61), {}},
        {"1033 a device name", 1033, S(u"con"), false, U32(61), {}},
        {"1033 a user's name", 1033, S(u"bob"), false, U32(63), {}},
        {"1039 rename a group",
         1039,
         S(u"staff") + S(u"team"),
         false,
         U32(0),
         {{"tvxrc\\groups\\team.trel", "#D2\t2\r\ncarl\tU\r\nann\tG\r\n"}, {"tvxrc\\groups\\staff.trel", "-"}}},
        {"1039 an old name that leaves the folder", 1039, S(u"../users") + S(u"team"), false, U32(61), {}},
        {"1039 a new name that leaves the folder", 1039, S(u"staff") + S(u"../users"), false, U32(61), {}},
        {"1039 an empty new name", 1039, S(u"staff") + S(u""), false, U32(61), {}},
        {"1071 out of the write list, into the read list",
         1071,
         S(u"Alpha") + S(u"staff") + U32(1) + U32(0),
         false,
         U32(0),
         {{"projects\\Alpha\\tvxrc\\access_write.trel", "#D1\t3\r\nann\tU\t+\r\n"},
          {"projects\\Alpha\\tvxrc\\access_read.trel", "#D3\t3\r\nann\tU\t+\r\ndesign\tG\t+\r\nstaff\tG\t+\r\n"}}},
        {"1071 a missing list is made",
         1071,
         S(u"Beta") + S(u"carl") + U32(0) + U32(1),
         false,
         U32(0),
         {{"projects\\Beta\\tvxrc\\access_write.trel", "#D1\t3\r\ncarl\tU\t+\r\n"}}},
        {"1071 both flags: no answer", 1071, S(u"Alpha") + S(u"bob") + U32(1) + U32(1), false, "", {}},
        {"1071 neither user nor group", 1071, S(u"Alpha") + S(u"ghost") + U32(1) + U32(0), false, U32(6), {}},
        {"1071 a project that cannot be named", 1071, S(u"..") + S(u"bob") + U32(1) + U32(0), false, U32(50), {}},
        {"1071 an unknown project", 1071, S(u"Nowhere") + S(u"bob") + U32(1) + U32(0), false, U32(50), {}},
        {"1072 add a member",
         1072,
         S(u"carl") + S(u"design") + U32(1),
         false,
         U32(0),
         {{"tvxrc\\groups\\design.trel", "#D4\t2\r\nann\tU\r\nbob\tU\r\nstaff\tG\r\ncarl\tU\r\n"}}},
        {"1072 remove a member",
         1072,
         S(u"BOB") + S(u"design") + U32(0),
         false,
         U32(0),
         {{"tvxrc\\groups\\design.trel", "#D2\t2\r\nann\tU\r\nstaff\tG\r\n"}}},
        {"1072 add a member twice", 1072, S(u"ann") + S(u"design") + U32(1), false, U32(32), {}},
        {"1072 remove a non-member", 1072, S(u"carl") + S(u"design") + U32(0), false, U32(23), {}},
        {"1072 not a user", 1072, S(u"dave") + S(u"design") + U32(1), false, U32(23), {}},
        {"1072 a group as member", 1072, S(u"staff") + S(u"design") + U32(1), false, U32(23), {}},
        {"1072 a group name that leaves the folder", 1072, S(u"carl") + S(u"../users") + U32(1), false, U32(61), {}},
        {"1072 not a group", 1072, S(u"carl") + S(u"ghost") + U32(1), false, U32(61), {}},
    };
    AdminUsers server;
    // Taken once, before any request, as the reference for rows that must leave the vault as
    // written.
    const trelFolderSnapshot fixture = trelUserAdminVault::AnyTimes(server.Files());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Without this, a row that deletes ann would change what the later rename and membership
        // rows see.
        server.Reset();
        const std::string reply = row.raw ? server.AdminRaw(row.code, row.body) : server.Admin(row.code, row.body);
        // Compared as hex so that a mismatch prints readable bytes.
        EXPECT_EQ(trel_BytesToHex(reply), trel_BytesToHex(row.reply));
        // The whole-vault check applies only to rows that name no file and no memory check.
        if (row.files.empty() && !row.check) {
            EXPECT_TRUE(trel_SameSnapshot(fixture, server.Files()));
        }
        if (row.check) {
            // Checked after the reply arrives, so the change must already be in memory by then.
            EXPECT_TRUE(row.check(server));
        }
        for (const FileText& f : row.files)
            EXPECT_EQ(server.Text(f.path), f.text) << f.path;
    }
}

// Every code that takes a group name refuses one that could leave the
// groups folder or name a device, and one that takes a project refuses the
// parent folder: 61 (50 for a project), nothing written, nothing reloaded.
TEST(trelAdminPortWorkerUsers, HostileGroupAndProjectNamesAreRefusedAndNothingIsWritten)
{
    // 1004 and 1028 answer a refused name with a status followed by empty arrays.
    const std::string empty = ArchiveCount(0);
    // The body is built around the hostile name, so one table serves every name.
    struct Case {
        uint32_t code;
        std::function<std::string(std::u16string_view)> body;
        bool raw;
        std::string reply;
    };
    // 1039 appears twice so that both the old and the new group name are tested.
    const Case groupCases[] = {
        {1004, [](std::u16string_view g) { return S(g); }, false, U32(61) + empty + empty},
        {1015, [](std::u16string_view g) { return S(g) + A({u"ann"}) + A({}); }, false, U32(61)},
        {1016, [](std::u16string_view g) { return S(g); }, false, U32(61)},
        {1033, [](std::u16string_view g) { return S(g); }, false, U32(61)},
        {1039, [](std::u16string_view g) { return S(g) + S(u"team"); }, false, U32(61)},
        {1039, [](std::u16string_view g) { return S(u"staff") + S(g); }, false, U32(61)},
        {1072, [](std::u16string_view g) { return S(u"carl") + S(g) + U32(1); }, false, U32(61)},
    };
    // 1019 and 1020 are raw, so their bodies are sent with the announced length.
    const Case projectCases[] = {
        {1014, [](std::u16string_view p) { return S(p) + A({u"bob"}); }, false, U32(50)},
        {1019, [](std::u16string_view p) { return S(p) + A({u"bob"}); }, true, U32(50)},
        {1020, [](std::u16string_view p) { return S(p) + A({u"bob"}); }, true, U32(50)},
        {1028, [](std::u16string_view p) { return S(p); }, false, U32(50) + empty},
        {1071, [](std::u16string_view p) { return S(p) + S(u"bob") + U32(1) + U32(0); }, false, U32(50)},
    };
    // There is no Reset between cases, so the snapshot and memory comparisons also show that no
    // earlier refusal left anything behind.
    AdminUsers server;
    const trelFolderSnapshot fixture = trelUserAdminVault::AnyTimes(server.Files());
    const std::string memory = server.Memory();
    // Checks the reply, the files and memory for each case, so one refusal that writes or reloads
    // fails here.
    auto check = [&](const Case& c, std::u16string_view name) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::string(name.begin(), name.end()));
        const std::string body = c.body(name);
        const std::string reply = c.raw ? server.AdminRaw(c.code, body) : server.Admin(c.code, body);
        EXPECT_EQ(trel_BytesToHex(reply), trel_BytesToHex(c.reply));
        EXPECT_TRUE(trel_SameSnapshot(fixture, server.Files()));
        EXPECT_EQ(server.Memory(), memory);
    };
    // A path climb, the parent folder, a separator and a device name, each tried with every code
    // that takes a group.
    for (const char16_t* group : {u"../users", u"..", u"a/b", u"con"})
        for (const Case& c : groupCases)
            check(c, group);
    // "Alpha/../.." begins with a project that exists, so it can be refused only for what follows.
    for (const char16_t* project : {u"..", u"../Alpha", u"Alpha/../.."})
        for (const Case& c : projectCases)
            check(c, project);
}

// Names that no client could show or read back as one name: a NUL, a line
// end, a tab, "..", 300 units. A new user (1010) and a user's new name
// (1011) are refused with 32, a group (1033, 1039) with 61; nothing is
// written and nothing changes in memory.
TEST(trelAdminPortWorkerUsers, NamesWithControlCharactersOrBeyondTheLengthAreRefused)
{
    struct Case {
        uint32_t code;
        std::function<std::string(std::u16string_view)> body;
        uint32_t reply;
    };
    const Case cases[] = {
        {1010, [](std::u16string_view n) { return S(n); }, 32},
        {1011, [](std::u16string_view n) { return S(u"ann") + S(n); }, 32},
        {1033, [](std::u16string_view n) { return S(n); }, 61},
        {1039, [](std::u16string_view n) { return S(u"staff") + S(n); }, 61},
    };
    // The NUL name is built with an explicit length, because the literal alone would stop at the
    // NUL. 300 units is past the limit; 255 is accepted at the end of the test.
    const std::u16string names[] = {std::u16string(u"a\0b", 3), u"a\r\nb", u"a\tb", u"..", std::u16string(300, u'n')};
    AdminUsers server;
    const trelFolderSnapshot fixture = trelUserAdminVault::AnyTimes(server.Files());
    const std::string memory = server.Memory();
    for (const Case& c : cases)
        for (const std::u16string& name : names) {
            // Only the first 8 units are traced, as hex, because the names hold control characters
            // and can be 300 units long.
            SCOPED_TRACE(testing::Message() << c.code << " " << trel_BytesToHex(trel_Utf16ToUtf8(name.substr(0, 8))));
            EXPECT_EQ(trel_BytesToHex(server.Admin(c.code, c.body(name))), trel_BytesToHex(U32(c.reply)));
            EXPECT_TRUE(trel_SameSnapshot(fixture, server.Files()));
            EXPECT_EQ(server.Memory(), memory);
        }
    // The longest name allowed is a name.
    EXPECT_EQ(server.Admin(1010, S(std::u16string(255, u'n'))), U32(0));
}

// Each step is checked right after its answer with no Reset, so every changed table must be loaded
// before the reply reaches the client.
TEST(trelAdminPortWorkerUsers, ChangedListsAreLoadedBeforeTheNextRequest)
{
    AdminUsers server;
    // carl may write to Alpha through staff; bob only read through design.
    EXPECT_EQ(server.Om().GetProjectAccessPermissions(u"Alpha", u"carl"), 1);
    EXPECT_EQ(server.Om().GetProjectAccessPermissions(u"Alpha", u"bob"), 2);
    // Status 6 reports the unknown name ghost, yet the list is still written with bob, as the next
    // two checks show.
    EXPECT_EQ(server.AdminRaw(1020, S(u"Alpha") + A({u"bob", u"ghost"})), U32(6));
    // carl keeps reading through staff, a child group of design.
    EXPECT_EQ(server.Om().GetProjectAccessPermissions(u"Alpha", u"carl"), 2) << "a list with an unknown name is loaded";
    EXPECT_EQ(server.Om().GetProjectAccessPermissions(u"Alpha", u"bob"), 1);
    // Beta lets staff read.
    EXPECT_EQ(server.Om().GetProjectAccessPermissions(u"Beta", u"bob"), 3);
    // Adding bob to staff changes Beta, where staff has read access, without any request about
    // Beta itself.
    EXPECT_EQ(server.Admin(1072, S(u"bob") + S(u"staff") + U32(1)), U32(0));
    EXPECT_EQ(server.Om().GetProjectAccessPermissions(u"Beta", u"bob"), 2);
    // An empty project name means the vault's administrator list. The list is replaced, so carl,
    // an administrator only through staff, is dropped.
    EXPECT_EQ(server.Admin(1014, S(u"") + A({u"admin", u"bob"})), U32(0));
    EXPECT_TRUE(server.Om().IsAdmin(u"bob"));
    EXPECT_FALSE(server.Om().IsAdmin(u"carl"));
}

// Renaming an administrator keeps the password and the rights; deleting one takes them away.
TEST(trelAdminPortWorkerUsers, RenamedAdministratorIsAdmittedAndDeletedOneIsRefused)
{
    AdminUsers server;
    EXPECT_EQ(server.Admin(1011, S(u"admin") + S(u"boss")), U32(0));
    // The new name logs in with the old password and is answered as an administrator.
    EXPECT_EQ(server.Exchange(u"boss", u"secret", 1003), U32(0) + A({u"design", u"staff"}));
    // The old name is no longer known, so the request is refused with 1005.
    EXPECT_EQ(server.Exchange(u"admin", u"secret", 1003), U32(1005));
    // carl is an administrator through the group staff.
    EXPECT_EQ(server.Exchange(u"carl", u"pw", 1003), U32(0) + A({u"design", u"staff"}));
    // boss is an administrator by rename alone, so this also shows the renamed rights are in
    // force.
    EXPECT_EQ(server.Exchange(u"boss", u"secret", 1012, S(u"carl")), U32(0));
    EXPECT_EQ(server.Exchange(u"carl", u"pw", 1003), U32(1005));
}

// A vault without the fixture: only the tvxrc folder and one administrator added through the user
// manager.
TEST(trelAdminPortWorkerUsers, TheAdministratorListAfterTheFirstAdministratorIsMade)
{
    trelTestPorts ports(1, 1);
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(ports.Vault().Sub(u"tvxrc")));
    ASSERT_EQ(0, ports.Om().GetUserManager()->AddAdministrator(u"admin", u"pw").GetCode());
    // Runs after the administrator is added, so the access tables are built with that
    // administrator already present.
    ports.Om().InitAccessManager();
    const std::string reply =
        trel_TestExchange(ports.AdminPort(), AdminFrame(u"admin", u"pw", u"", 1028, kBuild, 1) + ArchiveString(u""));
    EXPECT_EQ(trel_BytesToHex(reply),
              trel_BytesToHex(trel_HexToBytes("00000000 0100 FFFEFF05 6100 6400 6D00 6900 6E00")));
}

TEST(trelAdminPortWorkerUsers, RawBodiesAreReadAsTheyArriveAndBoundedInLength)
{
    // Collects the server's log, so the messages for unreadable and cut bodies can be checked at
    // the end.
    trelServerLogScope log;
    AdminUsers server;
    const trelFolderSnapshot fixture = trelUserAdminVault::AnyTimes(server.Files());
    const std::string body = S(u"Alpha") + A({u"bob"});
    bool closed = false;
    // Longer than any raw body: dropped before a byte of it is read.
    for (uint32_t length : {0x20000001u, static_cast<uint32_t>(trelRequestBodyLimits::kAdminRawBody) + 1}) {
        closed = false;
        EXPECT_EQ(server.Exchange(u"admin", u"secret", 1019, body, length, &closed), "");
        EXPECT_TRUE(closed);
    }
    // Announced longer than it is: the client's end of data ends it.
    closed = false;
    // The body is 100 bytes shorter than announced, so the worker is still waiting when the client
    // ends its data, and it answers nothing.
    EXPECT_EQ(
        trel_TestExchange(
            server.Port(),
            AdminFrame(u"admin", u"secret", u"", 1019, kBuild, 1, static_cast<uint32_t>(body.size() + 100)) + body,
            &closed, true),
        "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(trel_SameSnapshot(fixture, server.Files()));
    // More than the budget of bodies being received can hold: not read.
    XMLStoreBudget& budget = XMLStoreBudget::ForReceivedBodies();
    const size_t capacity = budget.GetCapacity();
    budget.SetCapacity(body.size() - 1);
    closed = false;
    EXPECT_EQ(server.Exchange(u"admin", u"secret", 1019, body, static_cast<uint32_t>(body.size()), &closed), "");
    // Restored right after the exchange, so later requests and tests get the full budget again.
    budget.SetCapacity(capacity);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(trel_SameSnapshot(fixture, server.Files()));
    // 26 is body.size(), the length announced in the exchange just above.
    EXPECT_TRUE(log.Contains("announced a body of 26 bytes that cannot be read"));
    // Bytes after the names are ignored; a body cut inside the names is not
    // answered.
    EXPECT_EQ(server.Admin(1019, body + "tail", static_cast<uint32_t>(body.size() + 4)), U32(0));
    // The previous request replaced Alpha's read list, so the vault is rewritten before the
    // snapshot check below.
    server.Reset();
    // Two bytes are cut from the last name, so reading fails inside the names, no answer is sent
    // and the exception is logged.
    EXPECT_EQ(server.Admin(1019, body.substr(0, body.size() - 2), static_cast<uint32_t>(body.size() - 2)), "");
    EXPECT_TRUE(trel_SameSnapshot(fixture, server.Files()));
    EXPECT_TRUE(log.Contains("trelAdminPortWorker::InitInstance() - CArchiveException()"));
}

// Runs 1014 and 1071 through the vault helper, with a fresh status callable for each code.
TEST(trelAdminPortWorkerUsers, EachFailingFileCallOf1014And1071LeavesVaultAndMemoryAsBeforeOrAfter)
{
    AdminUsers server;
    // Builds a callable that sends one request and returns its status, or -1 when the reply is too
    // short to hold one, such as an empty reply.
    auto status = [&](uint32_t code, const std::string& body) {
        // code and body are captured by value because the outer lambda returns before the callable
        // runs; server is captured by reference.
        return [&server, code, body] {
            const std::string reply = server.Admin(code, body);
            Reader reader(reply);
            const uint32_t value = reader.U32();
            return reader.Failed() ? -1 : static_cast<int>(value);
        };
    };
    {
        SCOPED_TRACE("1014");
        // Makes ann an administrator beside admin, so the vault's administrator list is rewritten.
        trelUserAdminVault::EachVaultCallFailsInTurn(server.Root(), server.Om(), AdminUsers::Tree(),
                                                     status(1014, S(u"") + A({u"admin", u"ann"})), 0);
    }
    {
        SCOPED_TRACE("1071");
        // Moves staff out of Alpha's write list and into its read list, so two list files are
        // rewritten.
        trelUserAdminVault::EachVaultCallFailsInTurn(server.Root(), server.Om(), AdminUsers::Tree(),
                                                     status(1071, S(u"Alpha") + S(u"staff") + U32(1) + U32(0)), 0);
    }
}
