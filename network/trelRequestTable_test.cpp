// The request port's whole code table over loopback sockets, on one fixture
// vault (projects and sub-projects, users, groups, an access-controlled
// project, documents with revisions, configurations and references): one
// row per code 0 to 128 with the request, the acknowledgement and the
// answer as the table gives it, every gap logged "Unknown request" and
// closed, and the locks a handler takes refused by the test hook.
//
// The fixture adds a status definition with rules, a revision scheme and a
// preview in the assembly's latest file. The read-only rows come first, so
// that their answers are those of the fixture as written; the rows that change the vault follow. A row states
// the whole answer where the fixture fixes it, otherwise its form: a raw
// status (and that the payload follows), or one response record whose error
// is given (kAnyError where the error depends on content the fixture cannot
// hold, such as CAD files: the row then shows that the code reached its
// handler and answered one whole record).
//
// Each request's usage-log record is read back too: a row gives the detail
// its record carries (empty: none), which is to be given exactly where the
// port's row for the code names a detail, and every row of the port's
// table is asked. A handler that sets no detail where its row names one,
// or one its row does not name, fails there.
#include "foundation/XMLStore.h"
#include "foundation/trelCrypt.h"
#include "lifecycle/trelReplaceFileInfo.h"
#include "lifecycle/trelRequestAddAttachment.h"
#include "lifecycle/trelRequestDeleteRev.h"
#include "lifecycle/trelRequestRemoveAttachment.h"
#include "lifecycle/trelRequestRestoreRev.h"
#include "lifecycle/trelRequestRollbackToRev.h"
#include "lifecycle/trelRequestSetStatusSet.h"
#include "network/trelNetContainer.h"
#include "network/trelRequestPortWorker.h"
#include "records/trelCheckInInfo.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelRequestFind.h"
#include "records/trelRequestReport.h"
#include "records/trelRequestSetForwardDocsCreatedTime.h"
#include "datamgr/trelDataManager.h"
#include "platform/trelTextConvert.h"
#include "server/EventLog.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestCompound.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

using namespace trelWire;

namespace {

const std::string kAccepted = U32(12) + U32(0) + U32(1) + U32(0);
// A table in its object form when none came back: the form mark 2, a row
// count of 0 (16 bits), then 0 columns and 0 rows (32 bits each).
const std::string kEmptyTable = std::string("\x02\x00\x00", 3) + U32(0) + U32(0);
constexpr uint32_t kAnyError = 0xFFFFFFFFu;

// A request record's message as a client writes it.
std::string MessageOf(XMLObj&& record)
{
    XMLStore store(XMLStore::MODE_WRITE);
    EXPECT_TRUE(record.Write(store));
    return Message(store.GetContent());
}

// A string array in the message form: a count, then message strings.
std::string StoreArray(const std::vector<std::u16string>& values)
{
    std::string out = U32(static_cast<uint32_t>(values.size()));
    for (const std::u16string& v : values)
        out += StoreString(v);
    return out;
}

// A response record with only its error part.
std::string Response(uint32_t error)
{
    return Message(U32(error) + StoreString(u""));
}

// A status definition: active, owner and administrator changes allowed,
// only administrators change earlier revisions; "In Work" without rules,
// "Released" with a type-1 rule (Allow 1 0 0 1) and a type-6 rule
// (Allowed 0).
const std::string kDefinition = U32(1) + U32(0) + U32(1) + U32(1) + U32(1) + U32(0) + StoreString(u"") + U32(2) +
                                StoreString(u"In Work") + U32(0) + StoreString(u"Released") + U32(2) + U32(1) + U32(1) +
                                U32(0) + U32(0) + U32(1) + U32(6) + U32(0);

enum class Form {
    kUnknown, // a gap: nothing after the acknowledgement, "Unknown request" logged
    kNothing, // a handler that answers nothing
    kBytes,   // the whole answer
    kRaw,     // a raw status first (4 bytes alone when it is not 0), the payload after 0
    kRecord,  // one response record, its error first
};

struct Row {
    uint32_t code;
    const char* what;
    std::string body;
    Form form;
    uint32_t status = 0;
    std::string bytes = {};
    // The detail of the request's usage-log record, between its brackets.
    std::u16string detail = {};
};

class RequestTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The records are queued from the process's usage log, whatever an
        // earlier test of the process did to its switch.
        trel_GetEventLog().SwitchOnForTests();
        const trelTestVaultModel& model = vault.Model();
        // A part with configurations, an assembly with references, outside
        // the access-controlled project.
        for (const trelGenDocument& d : model.documents) {
            const trelString& project = model.projects[d.project].name;
            if (project == u"prj001" && owned.empty())
                owned = d.name;
            if (project == u"prj001" || project == vault.OpenProject())
                continue;
            if (part.empty() && d.kind == trelGenKind::Part && !d.configurations.empty()) {
                part = d.name;
                partRev = d.LatestRevision();
                partDoc = &d;
            }
            if (assembly.empty() && d.kind == trelGenKind::Assembly && !d.references.empty()) {
                assembly = d.name;
                assemblyRev = d.LatestRevision();
                assemblyProject = project;
            }
        }
        ASSERT_FALSE(part.empty());
        ASSERT_FALSE(assembly.empty());
        ASSERT_FALSE(owned.empty());
        partProject = model.projects[partDoc->project].name;
        // Statuses with rules, stored by the administrator's request.
        ASSERT_EQ(trel_TestExchange(vault.Ports().AdminPort(),
                                    AdminFrame(u"adm", u"pw-adm", u"", 1046, trelVersion().GetBuildCode(), 1) +
                                        Message(U32(1046) + U32(1) + kDefinition),
                                    nullptr, true),
                  Response(0));
        // The assembly's latest file a compound file with a preview: a
        // counted picture of five bytes.
        ASSERT_TRUE(trel_WriteTestFile(trelDataManager::GetRevisionFilePath(assemblyProject, assembly, assemblyRev),
                                       trel_MakeCompoundFile({{u"Preview", U32(5) + "ABCDE"}})));
        // The scheme after the statuses: it takes their revision rules.
        ASSERT_TRUE(vault.UseRevisionScheme());
        // Storing the statuses is a change of the vault; the rows see the
        // fixture's time again.
        vault.Om().SetLastChangeTimeForTest(trelTestRequestVault::kChangeTime);
    }

    // One connection: the header of ann, the acknowledgement, the body; the
    // answer is what came after the acknowledgement until the close.
    std::string Ask(uint32_t code, std::string_view body, std::u16string_view user = u"ann")
    {
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), code, body);
    }

    // The usage-log records queued so far are dropped.
    static void DropUsageRecords()
    {
        trelString record;
        while (trel_GetEventLog().PopRecord(record)) {
        }
    }

    // The detail of the one request record of ann's request of the code
    // queued since the last drop (the worker queues it before it closes the
    // connection); the test fails unless there is exactly one.
    std::u16string UsageDetail(uint32_t code)
    {
        const trelCrypt crypt;
        const trelString prefix =
            trel_Format(u"<REQ> \"%s\" \"%s\" 1 %d %d ", crypt.Encrypt(u"ann", 1), crypt.Encrypt(u"", 1),
                        static_cast<int>(trelVersion().GetBuildCode()), static_cast<int>(code));
        std::vector<trelString> details;
        trelString record;
        while (trel_GetEventLog().PopRecord(record)) {
            if (record.rfind(u"<REQ>", 0) != 0)
                continue; // a transfer's record
            const size_t open = record.find(u" [", prefix.size());
            EXPECT_TRUE(record.rfind(prefix, 0) == 0 && open != trelString::npos && record.ends_with(u"]\n"))
                << trel_Utf16ToUtf8(record);
            if (open != trelString::npos && record.size() >= open + 4)
                details.push_back(record.substr(open + 2, record.size() - open - 4));
        }
        EXPECT_EQ(details.size(), 1u) << "one request record";
        return details.empty() ? std::u16string() : std::u16string(details.front());
    }

    // The usage-log record's detail against the row and against the port's
    // row for the code.
    void CheckUsageDetail(uint32_t code, const std::u16string& detail)
    {
        using Kind = trelRequestPortWorker::UsageDetail;
        EXPECT_EQ(trel_Utf16ToUtf8(UsageDetail(code)), trel_Utf16ToUtf8(detail)) << "the usage-log detail";
        const trelRequestPortWorker::Code* port = trelRequestPortWorker::FindCode(static_cast<int32_t>(code));
        EXPECT_EQ(!detail.empty(), port != nullptr && port->usageDetail != Kind::kNone)
            << "the port's row names a usage-log detail exactly where its request's record carries one";
        asked.insert(static_cast<int32_t>(code));
    }

    void Check(const Row& row)
    {
        SCOPED_TRACE(testing::Message() << "code " << row.code << ": " << row.what);
        const std::string unknown = "trelRequestPortWorker() Unknown request: " + std::to_string(row.code) + ".";
        const size_t unknownBefore = log.Count(unknown);
        DropUsageRecords();
        const std::string answer = Ask(row.code, row.body);
        CheckUsageDetail(row.code, row.detail);
        switch (row.form) {
        case Form::kUnknown:
            EXPECT_EQ(answer, "");
            EXPECT_EQ(log.Count(unknown), unknownBefore + 1);
            return;
        case Form::kNothing:
            EXPECT_EQ(answer, "");
            break;
        case Form::kBytes:
            EXPECT_EQ(answer, row.bytes);
            break;
        case Form::kRaw: {
            Reader r(answer);
            EXPECT_EQ(r.U32(), row.status);
            EXPECT_FALSE(r.Failed());
            if (row.status != 0) {
                EXPECT_EQ(r.Left(), 0u);
            } else {
                EXPECT_GT(r.Left(), 0u) << "the payload follows the status";
            }
            break;
        }
        case Form::kRecord: {
            Reader r(answer);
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
        EXPECT_EQ(log.Count(unknown), unknownBefore);
    }

    trelServerLogScope log;
    trelTestRequestVault vault;
    trelString part, partRev, partProject, assembly, assemblyRev, assemblyProject;
    trelString owned; // a document of prj001, where ann may write
    const trelGenDocument* partDoc = nullptr;
    std::set<int32_t> asked; // the codes whose usage-log record was read
};

} // namespace

// Kept whole: one table of cases, a row per request code, read as the port's own table.
TEST_F(RequestTable, EveryCodeFrom0To128IsAnsweredAsItsRowSays)
{
    const trelTestVaultModel& model = vault.Model();
    const trelGenProject& project = model.projects[static_cast<size_t>(model.FindProject(partProject))];
    std::vector<std::u16string> children, childDescriptions;
    for (size_t c : project.children) {
        children.push_back(model.projects[c].name);
        childDescriptions.push_back(model.projects[c].description);
    }
    const std::string docRev = ArchiveString(part) + ArchiveString(partRev);
    const std::string branchTail = U32(0) + U32(0) + ArchiveString(u"") + ArchiveString(u"") + U32(0) +
                                   U32(static_cast<uint32_t>(-1)) + U32(static_cast<uint32_t>(-1)) + U32(0);
    const uint32_t before = static_cast<uint32_t>(::time(nullptr));

    std::vector<Row> reads = {
        {0, "below the table", "", Form::kUnknown},
        {2, "gap", "", Form::kUnknown},
        {4, "gap", "", Form::kUnknown},
        {5, "document information", ArchiveString(part), Form::kRaw, 0, {}, u"\"mbfprt\""},
        {6, "gap", "", Form::kUnknown},
        {9, "no operation", "", Form::kNothing},
        {10, "ping", "", Form::kNothing},
        // 11 and 119 take the revision a check-in would give: one the
        // document has is refused (201); none asks from the latest.
        {11, "next revisions after a revision the document has", docRev, Form::kBytes, 0, U32(201)},
        {11, "next revisions after the latest", ArchiveString(part) + ArchiveString(u""), Form::kRaw, 0},
        {12, "document summary", Message(U32(12) + StoreString(part)), Form::kRecord, 0},
        {12, "summary of a name not in the vault: the scheme's first revisions",
         Message(U32(12) + StoreString(u"nosuch.mbfprt")), Form::kRecord, 0},
        // 13 and 127: a generated revision file holds no picture (107);
        // the record then has no picture kind and no data, the raw answer a
        // single 0 after the status.
        {13, "preview record", Message(U32(13) + StoreString(part) + StoreString(partRev) + StoreString(u"")),
         Form::kRecord, 107, Message(U32(107) + StoreString(u"") + U32(0) + U32(0))},
        // The assembly's file holds a counted picture: kind 1, the size, the
        // bytes (a byte block in the record).
        {13, "preview record of a file with a picture",
         Message(U32(13) + StoreString(assembly) + StoreString(u"") + StoreString(u"")), Form::kRecord, 0,
         Message(U32(0) + StoreString(u"") + U32(1) + U32(5) + U32(5) + "ABCDE")},
        {14, "existing revisions", ArchiveString(part), Form::kRaw, 0},
        {15, "no operation", "", Form::kNothing},
        {16, "existing revisions, second form", ArchiveString(part), Form::kRaw, 0},
        {19, "properties of a revision", docRev, Form::kRaw, 0},
        {20, "gap", "", Form::kUnknown},
        {22, "gap", "", Form::kUnknown},
        {23, "gap", "", Form::kUnknown},
        {24, "revision list with times", ArchiveString(part) + U32(1), Form::kRaw, 0},
        // 25 and 27 read the stored file's own property set; a generated
        // revision file is no compound file.
        {25, "custom property of a stored file", docRev + ArchiveString(u"Material"), Form::kBytes, 0, U32(50)},
        {26, "gap", "", Form::kUnknown},
        {27, "custom property names of a stored file", docRev, Form::kBytes, 0, U32(50)},
        {28, "gap", "", Form::kUnknown},
        {29, "vault settings", Message(U32(29)), Form::kRecord, 0},
        {30, "circular reference check", ArchiveString(assembly) + ArchiveString(part), Form::kRaw, 0},
        {32, "project information", ArchiveString(partProject), Form::kRaw, 0},
        {34, "gap", "", Form::kUnknown},
        {35, "summary with properties", docRev, Form::kRaw, 0},
        {36, "user names", U32(0), Form::kBytes, 0, U32(0) + ArchiveStringArray({u"adm", u"ann", u"bob", u"carol"})},
        {37, "custom-property names", U32(0), Form::kRaw, 0},
        {38, "projects of documents", ArchiveStringArray({part}), Form::kBytes, 0,
         U32(0) + ArchiveStringArray({partProject}) + ArchiveStringArray({project.description})},
        {39, "summaries", ArchiveStringArray({part}) + ArchiveStringArray({partRev}), Form::kRaw, 0},
        {40, "property tables", ArchiveStringArray({part}) + ArchiveStringArray({partRev}), Form::kRaw, 0},
        {41, "configuration tables", ArchiveStringArray({part}) + ArchiveStringArray({partRev}), Form::kRaw, 0},
        {42, "property values",
         ArchiveStringArray({part}) + ArchiveStringArray({partRev}) + ArchiveStringArray({u"Description"}), Form::kRaw,
         0},
        {46, "is ann an administrator", "", Form::kBytes, 0, U32(0) + U32(0)},
        {47, "ann's record", Message(StoreString(u"ann")), Form::kRecord, 0},
        {49, "no operation", "", Form::kNothing},
        {50, "size of a stored revision", docRev, Form::kRaw, 0},
        {51, "the client tree, changed since 0", U32(0) + ArchiveCount(0) + ArchiveCount(0), Form::kRaw, 0},
        {51, "the client tree, nothing changed since",
         U32(static_cast<uint32_t>(trelTestRequestVault::kChangeTime)) + ArchiveCount(0) + ArchiveCount(0),
         Form::kBytes, 0, U32(300)},
        {52, "gap", "", Form::kUnknown},
        {53, "created times", U32(0) + ArchiveStringArray({part}), Form::kRaw, 0},
        {54, "project hierarchy", "", Form::kRaw, 0},
        {58, "revisions a bump would give", ArchiveStringArray({part}), Form::kRaw, 0},
        {58, "revisions a bump would give, for no document", ArchiveStringArray({}), Form::kBytes, 0, U32(13)},
        {60, "document information record", Message(StoreString(part) + U32(1)), Form::kRecord, 0, {}, u"\"mbfprt\""},
        {62, "viewer data", Message(StoreString(part) + StoreString(partRev)), Form::kRecord, kAnyError},
        // A report of no item asks nothing: its root stays the empty item,
        // type 0, and nothing below it is counted.
        {63, "report", MessageOf(trelRequestReport()), Form::kRecord, kAnyError, {}, u"0 0 0 0 0 0 0"},
        {65, "custom-property definitions", Message(U32(65)), Form::kRecord, 0},
        {66, "status definition", Message(U32(66)), Form::kRecord, 0,
         Message(U32(0) + StoreString(u"") + U32(1) + kDefinition)},
        {68, "find next", MessageOf(trelRequestFindNext()), Form::kRecord, kAnyError},
        {69, "find report", MessageOf(trelRequestGenerateFindReport()), Form::kRecord, kAnyError},
        {71, "drawing settings", Message(U32(71)), Form::kRecord, 0},
        {74, "groups", Message(U32(74)), Form::kRecord, 0,
         Message(U32(0) + StoreString(u"") + StoreArray({u"readers", u"staff"}))},
        {75, "members of staff", Message(StoreString(u"staff")), Form::kRecord, 0,
         Message(U32(0) + StoreString(u"") + StoreArray({u"ann"}) + StoreArray({u"readers"}))},
        {76, "is an assembly top level", Message(U32(76) + StoreString(assembly)), Form::kRecord, 0},
        {77, "CAD property mapping", Message(U32(77)), Form::kRecord, 0},
        {78, "OLE property mapping", Message(U32(78)), Form::kRecord, 0},
        {79, "properties of a revision", Message(StoreString(part) + StoreString(partRev) + StoreString(u"")),
         Form::kRecord, 0},
        {80, "tree update mode set", Message(U32(80) + U32(2)), Form::kRecord, 0, Response(0)},
        {81, "tree update mode", Message(U32(81)), Form::kRecord, 0, Message(U32(0) + StoreString(u"") + U32(1))},
        // 82's answer has no error part: the status (none stored) and the
        // is-new flag, set for a name the vault does not hold.
        {82, "status of a revision", Message(StoreString(part) + StoreString(partRev)), Form::kBytes, 0,
         Message(StoreString(u"") + U32(0))},
        {82, "status of a name not in the vault", Message(StoreString(u"nosuch.mbfprt") + StoreString(u"")),
         Form::kBytes, 0, Message(StoreString(u"") + U32(1))},
        {83, "update stamp of a stored file", Message(U32(83) + StoreString(part) + StoreString(partRev)),
         Form::kRecord, kAnyError},
        // 84: the deepest position the label uses, plus one (0 when the
        // scheme refuses it), then the working-copy flag.
        {84, "level of a primary label", Message(U32(84) + StoreString(u"A")), Form::kBytes, 0,
         Message(U32(0) + StoreString(u"") + U32(1) + U32(0))},
        {84, "level of a secondary label", Message(U32(84) + StoreString(u"B-07")), Form::kBytes, 0,
         Message(U32(0) + StoreString(u"") + U32(2) + U32(0))},
        {84, "level of a label the scheme refuses", Message(U32(84) + StoreString(u"7")), Form::kBytes, 0,
         Message(U32(0) + StoreString(u"") + U32(0) + U32(0))},
        {85, "vault status", Message(U32(85)), Form::kRecord, 0},
        {86, "a folder, asked by a user who is no administrator", Message(U32(86) + StoreString(u"/")), Form::kRecord,
         0, Message(U32(0) + StoreString(u"") + U32(0))},
        {87, "path of a managed document", ArchiveString(part), Form::kBytes, 0, U32(112)},
        {87, "path of a document outside revision management", ArchiveString(vault.OpenDocument()), Form::kBytes, 0,
         U32(0) + ArchiveString(vault.OpenDocumentPath())},
        {88, "where-used by tiers", docRev + U32(0) + U32(0), Form::kRaw, 0},
        {89, "references by tiers", ArchiveString(assembly) + ArchiveString(assemblyRev) + U32(0) + U32(0), Form::kRaw,
         0},
        {90, "custom-property names again", U32(0), Form::kRaw, 0},
        {91, "gap", "", Form::kUnknown},
        {92, "revision information", Message(StoreString(part) + StoreString(partRev)), Form::kRecord, 0},
        {93, "gap", "", Form::kUnknown},
        {94, "gap", "", Form::kUnknown},
        {95, "gap", "", Form::kUnknown},
        {96, "gap", "", Form::kUnknown},
        {97, "gap", "", Form::kUnknown},
        {98, "gap", "", Form::kUnknown},
        {99, "gap", "", Form::kUnknown},
        {103, "CAD version of a stored file", Message(U32(103) + StoreString(part) + StoreString(partRev)),
         Form::kRecord, kAnyError},
        {104, "validate a status", Message(StoreArray({part}) + StoreArray({u""})), Form::kRecord, kAnyError},
        {105, "statuses a document may take", Message(StoreArray({part})), Form::kRecord, 0},
        {106, "revision scheme information", Message(U32(106)), Form::kRecord, 0},
        {107, "advanced find report", MessageOf(trelRequestGenerateAdvFindReport()), Form::kRecord, kAnyError},
        {108, "advanced find", MessageOf(trelRequestAdvFind()), Form::kRecord, kAnyError},
        {111, "viewer data, second form", Message(StoreString(part) + StoreString(partRev)), Form::kRecord, kAnyError},
        {112, "where-used of a revision",
         Message(U32(112) + StoreString(part) + StoreString(partRev) + StoreString(u"")), Form::kRecord, kAnyError},
        {113, "document access information", Message(StoreString(part)), Form::kRecord, 0, {}, u"\"mbfprt\""},
        {114, "created times and owners", ArchiveStringArray({part}), Form::kRaw, 0},
        {115, "last change", "", Form::kBytes, 0,
         U32(0) + U32(static_cast<uint32_t>(trelTestRequestVault::kChangeTime))},
        {116, "owners", ArchiveStringArray({part}), Form::kBytes, 0, U32(0) + ArchiveStringArray({u""})},
        {117, "advanced find next", MessageOf(trelRequestAdvFindNext()), Form::kRecord, kAnyError},
        {118, "start-up progress", "", Form::kBytes, 0, U32(0) + U32(1) + U32(0) + U32(100) + U32(100) + U32(19)},
        {119, "next revisions for a status, after a revision the document has", docRev + ArchiveString(u""),
         Form::kBytes, 0, U32(201)},
        {119, "next revisions for a status, after the latest",
         ArchiveString(part) + ArchiveString(u"") + ArchiveString(u"Released"), Form::kRaw, 0},
        {120, "the stored user name", "", Form::kBytes, 0, U32(0) + ArchiveString(u"ann")},
        {121, "stored-file times of revisions", U32(1) + ArchiveStringArray({part}) + ArchiveStringArray({partRev}),
         Form::kRaw, 0},
        {122, "gap", "", Form::kUnknown},
        {123, "documents of a project", ArchiveString(partProject), Form::kRaw, 0},
        {124, "document count", ArchiveString(partProject), Form::kBytes, 0,
         U32(0) + U32(static_cast<uint32_t>(project.documents.size()))},
        {125, "sub-projects", ArchiveString(partProject), Form::kBytes, 0,
         U32(0) + ArchiveStringArray(children) + ArchiveStringArray(childDescriptions)},
        {126, "documents with access", ArchiveString(partProject), Form::kRaw, 0},
        {127, "preview picture", docRev + ArchiveString(u""), Form::kBytes, 0, U32(107) + U32(0)},
        {127, "preview picture of a file with a picture",
         ArchiveString(assembly) + ArchiveString(u"") + ArchiveString(u""), Form::kBytes, 0,
         U32(0) + U32(1) + U32(5) + "ABCDE"},
        {128, "above the table", "", Form::kUnknown},
    };
    for (const Row& row : reads)
        Check(row);
    EXPECT_TRUE(log.Contains("Ping received."));
    {
        // 59 with no item named: the top's branch, its status 0 inside the
        // container and the branch after it.
        DropUsageRecords();
        trelTestClient client(vault.RequestPort());
        ASSERT_TRUE(client.Send(RequestHeader(u"ann", u"pw-ann", u"", 59, trelVersion().GetBuildCode(), 1)));
        ASSERT_EQ(client.Receive(16), kAccepted);
        ASSERT_TRUE(
            client.Send(ArchiveCount(0) + ArchiveCount(0) + ArchiveString(u"") + ArchiveString(u"") + branchTail));
        trelNetContainer container(client.Descriptor(), trelNetContainer::MODE_LOAD);
        ASSERT_EQ(container.Receive(), 0);
        trelMfcArchive& ar = container.GetArchive();
        EXPECT_EQ(ar.ReadUInt32(), 0u);
        EXPECT_GT(ar.BytesLeft(), 0u);
        EXPECT_EQ(client.ReceiveAll(), "");
        EXPECT_TRUE(client.SawClose());
        CheckUsageDetail(59, u"");
    }
    {
        // 1 answers the time alone, no status.
        DropUsageRecords();
        const std::string answer = Ask(1, "");
        CheckUsageDetail(1, u"");
        Reader r(answer);
        const uint32_t now = r.U32();
        EXPECT_EQ(r.Left(), 0u);
        EXPECT_GE(now, before);
        EXPECT_LE(now, static_cast<uint32_t>(::time(nullptr)));
    }

    // The rows that change the vault, in an order that leaves it usable.
    std::vector<Row> writes = {
        // Ownership where ann may write (prj001: owned is a drawing); a
        // project without access lists has no owners: 8 changes nothing, 44
        // refuses (6).
        {8, "take ownership", ArchiveString(owned), Form::kBytes, 0, U32(0), u"\"mbfdrw\""},
        {7, "release ownership", ArchiveString(owned), Form::kBytes, 0, U32(0)},
        {44, "take ownership of documents", ArchiveStringArray({owned}), Form::kBytes, 0, U32(0), u"1"},
        {43, "release ownership of documents", ArchiveStringArray({owned}), Form::kBytes, 0, U32(0)},
        {8, "take ownership in a project without access lists", ArchiveString(part), Form::kBytes, 0, U32(0),
         u"\"mbfprt\""},
        {44, "take ownership of documents in a project without access lists", ArchiveStringArray({part}), Form::kBytes,
         0, U32(6), u"1"},
        {17, "the same password again", ArchiveString(u"pw-ann") + ArchiveString(u"pw-ann"), Form::kBytes, 0, U32(0)},
        {18, "a note", ArchiveString(part) + ArchiveString(u"") + ArchiveString(u"looked at"), Form::kBytes, 0, U32(0)},
        {31, "a sub-project, while users may not make them",
         ArchiveString(u"prj001") + U32(0) + ArchiveString(u"made by ann") + ArchiveString(u"prj001") +
             ArchiveString(u"") + ArchiveString(u"") + U32(0) + ArchiveString(u"") + U32(0),
         Form::kBytes, 0, U32(305)},
        {33, "project information by a user who is no project administrator",
         ArchiveString(partProject) + U32(0) + ArchiveString(u"x") + ArchiveString(u"") + ArchiveString(u"") +
             ArchiveString(u"") + U32(0) + ArchiveString(u"") + U32(0),
         Form::kBytes, 0, U32(34)},
        {48, "a user record that carries none", Message(U32(48) + U32(0)), Form::kRecord, 13, Response(13)},
        {55, "properties of a document ann does not own",
         docRev + ArchiveString(u"") + ArchiveString(u"") + ArchiveStringArray({u"Description"}) +
             ArchiveStringArray({u"changed"}),
         Form::kBytes, 0, U32(102)},
        {56, "bump of an unknown document", ArchiveString(u"nosuch.mbfprt") + ArchiveString(u"") + ArchiveString(u""),
         Form::kBytes, 0, U32(22), u"\"mbfprt\""},
        {57, "bumps, while the vault's settings do not allow them",
         ArchiveStringArray({part}) + U32(1) + U32(0) + U32(0) + ArchiveString(u"") + ArchiveString(u""), Form::kBytes,
         0, U32(109)},
        // No document named: no extension and no file size (-1).
        {61, "check-in of nothing staged", MessageOf(trelCheckInInfo()), Form::kRecord, kAnyError, {}, u"\"\" -1"},
        {64, "archive of nothing", MessageOf(trelRequestDeleteRev()), Form::kRecord, kAnyError, {}, u"\"\""},
        {67, "statuses of nothing", MessageOf(trelRequestSetStatusSet()), Form::kRecord, kAnyError},
        {72, "created times of no document", MessageOf(trelRequestSetForwardDocsCreatedTime()), Form::kRecord,
         kAnyError},
        {73, "restore of nothing", MessageOf(trelRequestRestoreRev()), Form::kRecord, kAnyError},
        {100, "an owner set by a user who is no administrator", Message(StoreString(part) + StoreString(u"ann")),
         Form::kRecord, 1005, Response(1005)},
        {101, "replace with nothing staged", MessageOf(trelReplaceFileInfo()), Form::kRecord, kAnyError},
        {102,
         "rollback of an unknown document",
         MessageOf(trelRequestRollbackToRev(u"", u"nosuch.mbfprt", u"A")),
         Form::kRecord,
         kAnyError,
         {},
         u"\"mbfprt\""},
        {109, "attach nothing", MessageOf(trelRequestAddAttachment()), Form::kRecord, kAnyError},
        {110, "remove no attachment", MessageOf(trelRequestRemoveAttachment()), Form::kRecord, kAnyError},
        {3, "delete of a document the vault does not hold", ArchiveString(u"nosuch.mbfprt"), Form::kBytes, 0,
         U32(22) + kEmptyTable, u"\"mbfprt\""},
        {70, "rename of a document the vault does not hold",
         Message(U32(70) + StoreString(u"") + StoreString(u"nosuch.mbfprt") + StoreString(u"other.mbfprt")),
         Form::kRecord, 22, Response(22)},
        {21, "move to an unknown project", ArchiveString(part) + ArchiveString(u"nosuch"), Form::kBytes, 0, U32(21),
         u"\"mbfprt\""},
        {45, "move of documents to an unknown project", ArchiveStringArray({part}) + ArchiveString(u"nosuch"),
         Form::kBytes, 0, U32(6), u"1"},
    };
    for (const Row& row : writes)
        Check(row);
    EXPECT_FALSE(log.Contains("Unhandled Exception"));
    // What the port's rows say of the vault is what these rows do to it:
    // refused while its changes are held (trelVaultChangeHold.h) are the
    // writes, and only those.
    for (const auto& [rows, effect] : {std::pair{&reads, trelRequestPortWorker::Effect::kKeepsVault},
                                       std::pair{&writes, trelRequestPortWorker::Effect::kChangesVault}})
        for (const Row& row : *rows) {
            const trelRequestPortWorker::Code* port = trelRequestPortWorker::FindCode(static_cast<int32_t>(row.code));
            if (port) {
                EXPECT_EQ(port->effect, effect) << "code " << row.code;
            }
        }
    // Every row of the port's table met its handler.
    for (const trelRequestPortWorker::Code& row : trelRequestPortWorker::Codes())
        EXPECT_EQ(asked.count(row.code), 1u) << "code " << row.code << " was not asked";
    EXPECT_FALSE(log.Contains("sets a usage-log detail its row in the code table does not give"));
}

TEST_F(RequestTable, ALockRefusedGives10AndTheLabelLevel16)
{
    const std::string docs = ArchiveStringArray({part}) + ArchiveStringArray({partRev});
    vault.Om().RefuseServerLockForTest(true);
    EXPECT_EQ(Ask(33,
                  ArchiveString(partProject) + U32(0) + ArchiveString(u"x") + ArchiveString(u"") + ArchiveString(u"") +
                      ArchiveString(u"") + U32(0) + ArchiveString(u"") + U32(0),
                  u"adm"),
              U32(10));
    EXPECT_EQ(Ask(40, docs), U32(10));
    EXPECT_EQ(Ask(41, docs), U32(10));
    EXPECT_EQ(Ask(51, U32(0) + ArchiveCount(0) + ArchiveCount(0)), U32(10));
    EXPECT_EQ(Ask(87, ArchiveString(part)), U32(10));
    EXPECT_EQ(Ask(84, Message(U32(84) + StoreString(u"A"))), Message(U32(16) + StoreString(u"") + U32(0) + U32(0)));
    {
        // 59: the status inside the container.
        trelTestClient client(vault.RequestPort());
        ASSERT_TRUE(client.Send(RequestHeader(u"ann", u"pw-ann", u"", 59, trelVersion().GetBuildCode(), 1)));
        ASSERT_EQ(client.Receive(16), kAccepted);
        const std::string tail = U32(0) + U32(0) + ArchiveString(u"") + ArchiveString(u"") + U32(0) +
                                 U32(static_cast<uint32_t>(-1)) + U32(static_cast<uint32_t>(-1)) + U32(0);
        ASSERT_TRUE(client.Send(ArchiveCount(0) + ArchiveCount(0) + ArchiveString(u"") + ArchiveString(u"") + tail));
        trelNetContainer container(client.Descriptor(), trelNetContainer::MODE_LOAD);
        ASSERT_EQ(container.Receive(), 0);
        trelMfcArchive& ar = container.GetArchive();
        EXPECT_EQ(ar.ReadUInt32(), 10u);
        EXPECT_EQ(ar.BytesLeft(), 0u);
    }
    vault.Om().RefuseServerLockForTest(false);
}
