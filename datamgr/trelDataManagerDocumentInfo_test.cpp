// The document information records clients are shown (requests 60, 92 and
// 113), on a small vault written by hand: the assembly top.mbfasm of the
// restricted project Alpha, with an archived revision A, a bare revision B
// and a latest revision C that has configurations, properties, references
// and where-used rows; the part bolt.mbfprt it uses, kept in the vault.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelUserManager.h"

#include "foundation/trelLog.h"
#include "platform/trelFormat.h"
#include "platform/trelFileSystem.h"
#include "records/trelConfigInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelHistoryEntry.h"
#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelPropertyEntry.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRequestDocumentInfo.h"
#include "records/trelRequestDocumentRevInfo.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A throwaway vault per test. The registry, vault and log folder are declared before the object
// manager, so they are built before it and are destroyed after it.
struct InfoVault {
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;

    // The tables are written first because the Init calls below read them. The calls then run in a
    // fixed order: log, install, settings, document types, projects, users, access. Last, the two
    // documents are added to the pool, which is where an empty project or revision is resolved
    // from.
    InfoVault()
    {
        // Of the three users, only root appears in admin.trel and only ann in Alpha's
        // access_write.trel; carl is in neither.
        Write("tvxrc\\users.trel", "#D3\t2\r\nann\tpw\r\ncarl\tpw\r\nroot\tpw\r\n");
        Write("tvxrc\\admin.trel", "#D1\t3\r\nroot\tU\t+\r\n");
        Write("projects\\Alpha\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\nAlpha desc\r\n\r\n1\r\n\r\n");
        Write("projects\\Alpha\\tvxrc\\access_write.trel", "#D1\t3\r\nann\tU\t+\r\n");
        const std::string top = "projects\\Alpha\\top_mbfasm\\";
        // A is the only row with archived in its second cell, and the only revision the tests see
        // as obsolete; B and C leave those cells empty.
        Write(top + "revisions.trel", "#D3\t4\r\nA\tarchived\t\t\r\nB\t\t\t\r\nC\t\t\t\r\n");
        Write(top + "history.trel", "#D2\t4\r\n01/02/2020 10:00:00\tann\tCheck In\tfirst\r\n"
                                    "02/03/2020 11:00:00\tann\tAdd Note\t\r\n");
        // Rows with an empty third cell are the document's own properties (Description, Number,
        // Cost=5); Cost=7 and Mass=2 carry the configuration names Big and Small and land on those
        // entries, so the revision shows Cost=5 and Big shows Cost=7.
        Write(top + "C\\properties.trel", "#D5\t3\r\nDescription\tTop\t\r\nNumber\tN-1\t\r\nCost\t5\t\r\n"
                                          "Cost\t7\tBig\r\nMass\t2\tSmall\r\n");
        // Big has alternate B1 and description large, while Small has neither; with the document's
        // own unnamed configuration this gives C the three configurations the tests count.
        Write(top + "C\\zqconfig.trel", "#D2\t3\r\nBig\tB1\tlarge\r\nSmall\t\t\r\n");
        // Out of order on purpose; the repeated bolt row adds up; the
        // manual is an attachment link.
        Write(top + "C\\references.trel", "#4\r\n#D4\t8\r\n"
                                          "manual.pdf\tA\t\t1\tBig\t1\t0\t1\r\n"
                                          "nut.mbfprt\tA\t\t1\tBig\t1\t0\t0\r\n"
                                          "bolt.mbfprt\tA\tM6\t2\tBig\t1\t0\t0\r\n"
                                          "bolt.mbfprt\tA\tM6\t3\tBig\t1\t0\t0\r\n");
        // The sheet is an attachment; frame's attachment row comes after a
        // plain row of frame, which listed it already.
        Write(top + "C\\whereused.trel", "#4\r\n#D5\t8\r\n"
                                         "sheet.doc\tA\t\t1\tBig\t1\t0\t1\r\n"
                                         "frame.mbfasm\tC\tMain\t1\tBig\t1\t0\t0\r\n"
                                         "frame.mbfasm\tC\tAlt\t2\tBig\t1\t0\t0\r\n"
                                         "frame.mbfasm\tC\tAlt\t3\tBig\t1\t0\t0\r\n"
                                         "frame.mbfasm\tC\tOld\t1\tBig\t1\t0\t1\r\n");
        // B's folder exists but is empty, so nothing beyond the unnamed configuration is read for
        // it.
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"projects\\Alpha\\top_mbfasm\\B")));
        const std::string bolt = "projects\\Alpha\\bolt_mbfprt\\";
        // bolt.mbfprt has the single revision A, so the reference rows at revision A point at a
        // revision the vault holds.
        Write(bolt + "revisions.trel", "#D1\t4\r\nA\t\t\t\r\n");
        // The M6 row gives that configuration its own Description but no Number, which is why its
        // properties later show Number=B-1 taken from the document.
        Write(bolt + "A\\properties.trel", "#D3\t3\r\nDescription\tBolt\t\r\nNumber\tB-1\t\r\n"
                                           "Description\tM6 bolt\tM6\r\n");
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        trel_InstallObjectManager(&om);
        om.InitGlobalSettings();
        EXPECT_TRUE(om.InitDocTypes());
        om.InitProjects();
        om.GetUserManager()->Init();
        om.InitAccessManager();
        // top.mbfasm is added with latest C and owner ann, bolt.mbfprt with latest A and no owner;
        // the other names in the item tables are never added.
        EXPECT_TRUE(om.dpAdd(u"top.mbfasm", u"Alpha", u"C", u"", u"N-1", u"Top", u"ann", 0, 0));
        EXPECT_TRUE(om.dpAdd(u"bolt.mbfprt", u"Alpha", u"A", u"", u"B-1", u"Bolt", u"", 0, 0));
    }
    ~InfoVault()
    {
        // Uninstalled before the members are destroyed, so no installed pointer to om is left once
        // om is gone.
        trel_UninstallObjectManager(&om);
        trel_GetServerLog().Close();
    }
    void Write(const std::string& relative, const std::string& text)
    {
        // A failed ASSERT in this void helper returns only from Write; the constructor carries on
        // with the test already marked failed.
        ASSERT_TRUE(
            trel_WriteTestFile(vault.Sub(trelString(relative.begin(), relative.end())), trel_TableFileBytes(text)));
    }
};

// Builds a request for one document and hands the returned record to the caller as owner; the
// defaults ask as ann with client type 1 and the access check not skipped.
std::unique_ptr<trelDocumentInfo2> Info(trelStringView document, bool latestOnly, trelStringView user = u"ann",
                                        int32_t clientType = 1, bool skip = false)
{
    trelRequestDocumentInfo request;
    request.m_strDoc = trelString(document);
    request.m_bLatestOnly = latestOnly;
    return std::unique_ptr<trelDocumentInfo2>(trelDataManager().GetDocumentInfo2(request, user, clientType, skip));
}

// "label=value;" for every entry.
trelString Properties(trelPropertyInfo* list)
{
    trelString text;
    // A null list prints "-", which keeps a missing list apart from an empty one, which prints "".
    if (!list)
        return u"-";
    list->ResetCursor();
    while (trelPropertyEntry* entry = list->GetNext())
        text += entry->GetLabel() + u"=" + entry->GetValue() + u";";
    return text;
}

// "name:configuration=quantity/state,... " for every item.
trelString Items(trelItemInfo* list)
{
    if (!list)
        return u"-";
    trelString text;
    list->ResetCursor();
    // Each item prints "name:" then each configuration as "name=quantity/state," and a trailing
    // space, so the bolt's two summed rows read "bolt.mbfprt:M6=5/1, ".
    while (trelItemEntry* item = list->GetNext()) {
        text += item->GetName() + u":";
        trelConfigInfo* configurations = item->GetConfigInfo();
        configurations->ResetCursor();
        while (trelConfigEntry* c = configurations->GetNext())
            text += c->GetName() + trel_Format(u"=%d/%d,", c->GetQuantity(), c->GetState());
        text += u" ";
    }
    return text;
}

} // namespace

TEST(DocumentInfo2, TheRecordHoldsTheHistoryAndEveryRevisionFilledFromItsTables)
{
    InfoVault v;
    // Spaces and case in the request are dropped: "  TOP.mbfasm " comes back as the pool's name
    // top.mbfasm.
    std::unique_ptr<trelDocumentInfo2> info = Info(u"  TOP.mbfasm ", false);
    ASSERT_EQ(info->GetErrorCode(), 0);
    EXPECT_EQ(info->GetDoc(), u"top.mbfasm");
    EXPECT_EQ(info->GetProject(), u"Alpha");
    EXPECT_EQ(info->GetOwner(), u"ann");
    trelHistoryInfo* history = info->GetHistoryInfo();
    // One entry per row of history.trel; the first is checked field by field in file order.
    ASSERT_EQ(history->GetCount(), 2);
    history->ResetCursor();
    trelHistoryEntry* first = history->GetNext();
    EXPECT_EQ(first->GetDate() + u"|" + first->GetUser() + u"|" + first->GetAction() + u"|" + first->GetNote(),
              u"01/02/2020 10:00:00|ann|Check In|first");

    // An archived revision carries its label, the flag and the access only.
    trelDocRevInfo2* a = info->GetRevInfo(u"A");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsObsolete());
    // Loaded here because the whole record was asked for; in the latest-only test A is not loaded.
    EXPECT_TRUE(a->IsLoaded());
    EXPECT_EQ(a->GetAccess(), 1);
    EXPECT_EQ(a->GetConfigInfo()->GetCount(), 0);
    EXPECT_EQ(a->GetPropertyInfo()->GetCount(), 0);

    // A revision without tables still has the document's own configuration.
    trelDocRevInfo2* b = info->GetRevInfo(u"B");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->IsObsolete());
    ASSERT_EQ(b->GetConfigInfo()->GetCount(), 1);
    b->GetConfigInfo()->ResetCursor();
    EXPECT_EQ(b->GetConfigInfo()->GetNext()->GetName(), u"");

    trelDocRevInfo2* c = info->GetRevInfo(u"C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetRev(), u"C");
    // Only the three rows without a configuration name reach the revision's properties; Cost=7 and
    // Mass=2 do not.
    EXPECT_EQ(Properties(c->GetPropertyInfo()), u"Description=Top;Number=N-1;Cost=5;");
    trelConfigInfo* configurations = c->GetConfigInfo();
    // The unnamed configuration, then Big and Small from zqconfig.trel.
    ASSERT_EQ(configurations->GetCount(), 3);
    configurations->ResetCursor();
    trelConfigEntry* level = configurations->GetNext();
    EXPECT_EQ(level->GetName(), u"");
    EXPECT_EQ(Properties(level->GetProperties(false)), u"Description=Top;Number=N-1;Cost=5;");
    trelConfigEntry* big = configurations->GetNext();
    EXPECT_EQ(big->GetName() + u"|" + big->GetAlt() + u"|" + big->GetDesc(), u"Big|B1|large");
    // Quantity and state are zero because Big comes from the configuration table, not from an item
    // row.
    EXPECT_EQ(big->GetQuantity(), 0);
    EXPECT_EQ(big->GetState(), 0);
    EXPECT_EQ(Properties(big->GetProperties(false)), u"Cost=7;");
    EXPECT_EQ(Properties(configurations->GetNext()->GetProperties(false)), u"Mass=2;");

    // References sorted by type and name, repeated rows added up; the
    // attachment link is a reference and an attachment where-used entry.
    EXPECT_EQ(Items(big->GetRef(false)), u"bolt.mbfprt:M6=5/1, nut.mbfprt:=1/1, manual.pdf:=1/1, ");
    EXPECT_EQ(Items(big->GetAttachmentWhereUsed(false)), u"manual.pdf:=1/1, ");
    // A configuration of a revision the vault holds describes itself.
    trelItemEntry* bolt = big->GetRef(false)->Find(u"bolt.mbfprt");
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->GetDesc(), u"Bolt");
    // Description comes from M6's own row, "M6 bolt"; Number falls back to the document's B-1
    // because M6 has none.
    EXPECT_EQ(Properties(bolt->GetConfigInfo()->Find(u"M6")->GetProperties(false)), u"Description=M6 bolt;Number=B-1;");
    // One item per parent with its configurations sorted; the attachment
    // row of a parent already listed stays with it, the sheet does not.
    EXPECT_EQ(Items(big->GetWhereUsed(false)), u"frame.mbfasm:Alt=5/1,Main=1/1,Old=1/1, ");
    // Here only link-type-1 rows may start an item: sheet.doc does, and frame appears with just
    // Old because its plain rows are skipped in this list.
    EXPECT_EQ(Items(big->GetAttachments(false)), u"sheet.doc:=1/1, frame.mbfasm:Old=1/1, ");
}

TEST(DocumentInfo2, LatestOnlyFillsTheLatestRevisionAndListsTheOthersUnloaded)
{
    InfoVault v;
    std::unique_ptr<trelDocumentInfo2> info = Info(u"top.mbfasm", true);
    ASSERT_EQ(info->GetErrorCode(), 0);
    struct Case {
        const char16_t* label;
        bool loaded;
        bool obsolete;
        int configurations;
    } cases[] = {{u"A", false, true, 0}, {u"B", false, false, 0}, {u"C", true, false, 3}};
    // Revisions come back in the order of revisions.trel. Only C, the latest, is loaded, so A and
    // B report no configurations, where B had one in the full record.
    info->ResetCursor();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.label[0]));
        trelDocRevInfo2* revision = info->GetNext();
        ASSERT_NE(revision, nullptr);
        EXPECT_EQ(revision->GetRev(), c.label);
        EXPECT_EQ(revision->IsLoaded(), c.loaded);
        EXPECT_EQ(revision->IsObsolete(), c.obsolete);
        EXPECT_EQ(revision->GetConfigInfo()->GetCount(), c.configurations);
    }
    // Exactly three revisions; after them the cursor yields null.
    EXPECT_EQ(info->GetNext(), nullptr);
}

TEST(DocumentInfo2, RefusalsOfTheWholeRecordAndOfOneRevision)
{
    InfoVault v;
    // carl may read nothing of Alpha; root administers the vault.
    struct Case {
        // The tests expect these codes: 22 when the name is not a pooled document or is a path,
        // and 101 when carl asks with client type 5 or 6. Client type 1, a skipped check, the
        // administrator, the writer and an empty user all get 0.
        const char* what;
        const char16_t* document;
        const char16_t* user;
        int32_t clientType;
        bool skip;
        int code;
    } cases[] = {
        {"not in the pool", u"other.mbfasm", u"ann", 1, false, 22},
        {"a path for a name", u"..\\top.mbfasm", u"ann", 1, false, 22},
        {"no access, a client of type 5", u"top.mbfasm", u"carl", 5, false, 101},
        {"no access, a client of type 6", u"top.mbfasm", u"carl", 6, false, 101},
        {"no access, another client", u"top.mbfasm", u"carl", 1, false, 0},
        {"no access, the check skipped", u"top.mbfasm", u"carl", 5, true, 0},
        {"an administrator", u"top.mbfasm", u"root", 5, false, 0},
        {"a writer", u"top.mbfasm", u"ann", 6, false, 0},
        {"no user", u"top.mbfasm", u"", 5, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<trelDocumentInfo2> info = Info(c.document, true, c.user, c.clientType, c.skip);
        EXPECT_EQ(info->GetErrorCode(), c.code);
        // Whenever the code is not 0, the record's document name is left empty.
        EXPECT_EQ(info->GetDoc(), c.code == 0 ? u"top.mbfasm" : u"");
        // GetDocRevInfo2 takes no skip flag, so the skipped case has nothing to compare there.
        if (c.skip)
            continue;
        trelRequestDocumentRevInfo request;
        request.SetDoc(c.document);
        trelDocRevInfo2 record;
        // For each case, the single-revision call returns the same code as the whole record.
        EXPECT_EQ(trelDataManager().GetDocRevInfo2(request, c.user, c.clientType, record), c.code);
        EXPECT_EQ(record.GetRev(), c.code == 0 ? u"C" : u""); // no revision: the latest
    }

    // With the server lock refused, the whole record and the single revision both return 10; the
    // switch is turned back off before the vault is torn down.
    v.om.RefuseServerLockForTest(true);
    EXPECT_EQ(Info(u"top.mbfasm", false)->GetErrorCode(), 10);
    trelRequestDocumentRevInfo request;
    request.SetDoc(u"top.mbfasm");
    trelDocRevInfo2 record;
    EXPECT_EQ(trelDataManager().GetDocRevInfo2(request, u"ann", 1, record), 10);
    v.om.RefuseServerLockForTest(false);
}

TEST(DocumentInfo2, OneRevisionIsFilledAsInTheWholeRecord)
{
    InfoVault v;
    trelRequestDocumentRevInfo request;
    request.SetDoc(u"top.mbfasm");
    // Spaces around the label are trimmed, so " A " finds revision A.
    request.SetRev(u" A ");
    trelDocRevInfo2 archived;
    ASSERT_EQ(trelDataManager().GetDocRevInfo2(request, u"ann", 1, archived), 0);
    EXPECT_EQ(archived.GetRev(), u"A");
    EXPECT_TRUE(archived.IsObsolete());
    // Alone, the archived revision has no configurations either, just as in the whole record.
    EXPECT_EQ(archived.GetConfigInfo()->GetCount(), 0);

    request.SetRev(u"C");
    trelDocRevInfo2 latest;
    ASSERT_EQ(trelDataManager().GetDocRevInfo2(request, u"ann", 1, latest), 0);
    std::unique_ptr<trelDocumentInfo2> info = Info(u"top.mbfasm", true);
    // The single revision C must match, field for field, the loaded C of a latest-only record.
    EXPECT_TRUE(trel_FieldsEqual(latest, *info->GetRevInfo(u"C")));
}
