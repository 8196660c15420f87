// Revision bumps over a small vault written by hand (the revision a bump
// gives, the refusals, and the staging copy) and over documents stored by
// the real check-in (the order of a list, the references moved, a bump
// racing uploads of its name).
#include "datamgr/trelDataManager.h"

#include "datamgr/trelStorageFile.h"
#include "datamgr/trelUserManager.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelStagingNames.h"
#include "foundation/trelStringSet.h"
#include "lifecycle/trelCheckIn2.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelCheckInInfo.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelPropertyInfo.h"
#include "records/trelResponseCheckInInfo.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFakeRevScheme.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelResultParts.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestCompound.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char16_t kGear[] = u"gear.mbfprt";

// A scheme whose next revisions and optional trailing position a test sets.
class ScriptedScheme : public trelFakeRevScheme {
public:
    trelStringArray next;
    trelString proposed;
    bool fails = false;
    bool trailingOptional = false;
    bool latestUsesOptional = false;

    bool GetNextRevisions(trelStringView, trelStringView, trelStringArray& list, trelString& text) override
    {
        if (fails)
            return false;
        list = next;
        text = proposed;
        return true;
    }
    int32_t Check(trelStringView label, bool& isWorkingCopy, bool& optionalPresent) override
    {
        const int32_t valid = trelFakeRevScheme::Check(label, isWorkingCopy, optionalPresent);
        optionalPresent = latestUsesOptional;
        return valid;
    }
    bool IsTrailingRevOptional() override { return trailingOptional; }
};

// The project Alpha with gear.mbfprt (revisions A and B, B's stored file a
// compound file) and the vault settings given.
struct BumpVault {
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;
    std::shared_ptr<ScriptedScheme> scheme = std::make_shared<ScriptedScheme>();

    explicit BumpVault(int allowBumps = 1)
    {
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"_temp\\_transactions")));
        Write("tvxrc\\globals.trel", "#D1\t2\r\nALLOW_BUMP_REV\t" + std::to_string(allowBumps) + "\r\n");
        Write("projects\\Alpha\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\nAlpha desc\r\n\r\n1\r\n\r\n");
        Write("projects\\Alpha\\tvxrc\\access_write.trel", "#D1\t3\r\nann\tU\t+\r\n");
        Write("projects\\Alpha\\tvxrc\\treeinfo.trel", "#D1\t10\r\ngear.mbfprt\t\t\tB\t\t\t0\t0\t0\t0\r\n");
        Write("projects\\Alpha\\gear_mbfprt\\revisions.trel", "#D2\t4\r\nA\t\t0\t0\r\nB\t\t0\t0\r\n");
        Write("projects\\Alpha\\gear_mbfprt\\B\\properties.trel", "#D1\t3\r\nRevision\tB\t\r\n");
        EXPECT_EQ(
            0u, trelFileSystem::WriteFile(Sub("projects\\Alpha\\gear_mbfprt\\B\\_mbfprt"), trel_MakeCompoundFile({})));
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        trel_InstallObjectManager(&om);
        om.InitGlobalSettings();
        om.InitProjects();
        // ann, who may write Alpha.
        EXPECT_EQ(om.GetUserManager()->AddUser(u"ann").GetCode(), 0);
        om.InitAccessManager();
        om.SetRevManagerForTest(scheme);
        EXPECT_TRUE(om.dpAdd(kGear, u"Alpha", u"B", u"", u"", u"", u"ann", 0, 0));
    }
    ~BumpVault()
    {
        trel_UninstallObjectManager(&om);
        trel_GetServerLog().Close();
    }
    void Write(const std::string& relative, const std::string& text)
    {
        ASSERT_TRUE(trel_WriteTestFile(Sub(relative), trel_TableFileBytes(text)));
    }
    trelString Sub(const std::string& relative) const
    {
        return vault.Sub(trelString(relative.begin(), relative.end()));
    }
    trelFolderSnapshot Projects() const { return trelFolderSnapshot::Take(vault.Sub(u"projects")); }
    trelFolderSnapshot Temp() const { return trelFolderSnapshot::Take(vault.Sub(u"_temp")); }
    trelString Staging() const { return vault.Sub(u"_temp\\gear.mbfprt"); }
};

} // namespace

TEST(RevisionBump, TheRevisionABumpGives)
{
    struct Case {
        const char* what;
        trelStringArray next;
        const char16_t* proposed;
        bool trailingOptional;
        bool latestUsesOptional;
        const char16_t* expected;
    } cases[] = {
        {"the default when it is no working copy", {u"C", u"B.1", u"", u"B+"}, u"C", false, false, u"C"},
        {"a working-copy default gives the deepest candidate", {u"C", u"B.1", u"", u"B+"}, u"B+", false, false, u"B.1"},
        {"the working copy is compared with its case", {u"C", u"B.1", u"", u"B+"}, u"b+", false, false, u"b+"},
        {"an optional position the latest does not use is passed over",
         {u"C", u"B.1", u"", u"B+"},
         u"B+",
         true,
         false,
         u"C"},
        {"one the latest uses is bumped", {u"C", u"B.1", u"", u"B+"}, u"B+", true, true, u"B.1"},
        {"no candidate: the default itself", {u"", u"", u"", u"B+"}, u"B+", false, false, u"B+"},
        {"passed over, none left: the default", {u"", u"B.1", u"", u"B+"}, u"B+", true, false, u"B+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BumpVault v;
        v.scheme->next = c.next;
        v.scheme->proposed = c.proposed;
        v.scheme->trailingOptional = c.trailingOptional;
        v.scheme->latestUsesOptional = c.latestUsesOptional;
        EXPECT_EQ(trelDataManager().GetBumpRevision(u" gear.mbfprt "), c.expected);
    }
    BumpVault v;
    // Next revisions that cannot be computed: the scheme's first label.
    v.scheme->fails = true;
    EXPECT_EQ(trelDataManager().GetBumpRevision(kGear), u"A");
    EXPECT_EQ(trelDataManager().GetBumpRevision(u"  "), u"");

    trelStringArray revisions{u"stale"};
    EXPECT_EQ(trelDataManager().ArrayGetBumpRevision({}, revisions), 13);
    EXPECT_TRUE(revisions.empty());
    EXPECT_EQ(trelDataManager().ArrayGetBumpRevision({kGear, u""}, revisions), 6);
    EXPECT_EQ(revisions, (trelStringArray{u"A", u""}));
}

TEST(RevisionBump, RefusalsTouchNothing)
{
    {
        // Bumps switched off: every form, before anything else.
        BumpVault v(0);
        const trelFolderSnapshot before = v.Projects();
        trelStringSet bumped;
        EXPECT_EQ(trelDataManager().BumpDocumentRevision(kGear, u"C", u"", u"ann", false, bumped), 109);
        EXPECT_EQ(trelDataManager().ArrayBumpDocumentRevision({kGear}, true, true, false, u"", u"", u"ann"), 109);
        EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
        EXPECT_FALSE(trelFileSystem::Exists(v.Staging()));
    }
    BumpVault v;
    const trelFolderSnapshot before = v.Projects();
    // ann's upload of the next version waits in the staging folder.
    ASSERT_TRUE(trel_WriteTestFile(v.Staging(), "uploaded"));
    const trelFolderSnapshot temp = v.Temp();
    trelStringSet bumped;
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(u"none.mbfprt", u"C", u"", u"ann", false, bumped), 22);
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(u"", u"C", u"", u"ann", false, bumped), 22);
    // Another user, then an owner who may not write the project.
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(kGear, u"C", u"", u"bob", false, bumped), 102);
    ASSERT_TRUE(v.om.dpSetOwnership(kGear, u"bob"));
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(kGear, u"C", u"", u"bob", false, bumped), 302);
    ASSERT_TRUE(v.om.dpSetOwnership(kGear, u"ann"));
    // No revision given and the scheme has none.
    v.scheme->next = {u"", u"", u"", u""};
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(kGear, u" ", u"", u"ann", false, bumped), 202);
    // The latest revision's stored file is missing.
    v.om.dpSetLatestRevision(kGear, u"A");
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(kGear, u"C", u"", u"ann", false, bumped), 50);
    v.om.dpSetLatestRevision(kGear, u"B");
    // B again is no new revision: the check-in refuses it, and its copy
    // goes again.
    EXPECT_NE(trelDataManager().BumpDocumentRevision(kGear, u"B", u"", u"ann", false, bumped), 0);
    v.om.RefuseServerLockForTest(true);
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(kGear, u"C", u"", u"ann", false, bumped), 10);
    v.om.RefuseServerLockForTest(false);
    EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
    EXPECT_TRUE(trel_SameSnapshot(temp, v.Temp()));
    EXPECT_EQ(bumped.GetCount(), 0);
}

// The copy the bump checks in carries the new revision in its property;
// the upload waiting under the document's name stays as it was.
TEST(RevisionBump, TheStagingCopyCarriesTheNewRevision)
{
    BumpVault v;
    EXPECT_EQ(0u, trelFileSystem::CreateDirectories(v.Sub("projects\\Alpha\\latest")));
    ASSERT_TRUE(trel_WriteTestFile(v.Staging(), "uploaded"));
    trelStringSet bumped;
    ASSERT_EQ(trelDataManager().BumpDocumentRevision(kGear, u"C", u"", u"ann", false, bumped), 0);
    trelStorageFile file;
    ASSERT_TRUE(file.Open(v.Sub("projects\\Alpha\\gear_mbfprt\\C\\_mbfprt")));
    trelString revision;
    EXPECT_TRUE(file.GetCustomProperty(u"Revision", revision));
    EXPECT_EQ(revision, u"C");
    (void)file.Close(); // read only
    EXPECT_EQ(bumped.GetValue(kGear), 1);
    EXPECT_EQ(trel_ReadTestFile(v.Staging()), "uploaded");
}

namespace {

// The documents a check-in references (each its unnamed configuration).
using Links = std::vector<trelString>;

// Documents checked in by the real check-in into the restricted project
// "tools" (ann may write; the scheme A-01 .. Z-99, bumps allowed):
//   p2.mbfprt, p3.mbfprt   no references;
//   p1.mbfprt              references p2 (a part made from another);
//   a.mbfasm               references p1, p2 and p3;
//   d.mbfdrw               shows a.mbfasm;
// each at A-01, owned by ann, its stored file "<name> A-01".
class CheckedInVault {
public:
    CheckedInVault()
    {
        trel_InstallObjectManager(m_om.get());
        Write(u"tvxrc\\globals.trel", trel_TableFileBytes("#D2\t2\r\nALLOW_BUMP_REV\t1\r\nALLOW_NOTIFICATIONS\t0\r\n"));
        Write(u"tvxrc\\revision_def\\options.trel",
              trel_TableFileBytes("#D5\t2\r\nPRIMARY_SEPARATOR\t-\r\nSECONDARY_SEPARATOR\t\r\n"
                                  "WORKING_COPY_IDENTIFIER\t+\r\nTRAILING_REV_OPTIONAL_FLAG\t0\r\n"
                                  "USE_SEQUENTIAL_REV\t0\r\n"));
        Write(u"tvxrc\\revision_def\\primary.trel", trel_TableFileBytes("#D1\t2\r\nA\tZ\r\n"));
        Write(u"tvxrc\\revision_def\\secondary.trel", trel_TableFileBytes("#D1\t2\r\n01\t99\r\n"));
        Write(u"projects\\tools\\tvxrc\\attributes.trel",
              trel_TableFileBytes("#2\r\n#D4\t1\r\ntools desc\r\n\r\n1\r\n\r\n"));
        Write(u"projects\\tools\\tvxrc\\access_write.trel", trel_TableFileBytes("#D1\t3\r\nann\tU\t+\r\n"));
        Write(u"projects\\tools\\tvxrc\\access_read.trel", trel_TableFileBytes("#D1\t3\r\nann\tU\t+\r\n"));
        for (const char16_t* folder :
             {u"projects\\tools\\latest", u"projects\\tools\\obsolete", u"_temp\\_transactions"})
            EXPECT_EQ(trelFileSystem::CreateDirectories(m_vault.Sub(folder)), 0u);
        EXPECT_EQ(m_om->GetUserManager()->AddUser(u"ann").GetCode(), 0);
        trel_GetServerLog().Open(m_logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        EXPECT_TRUE(m_om->Init(false));
        CheckIn(u"p2.mbfprt", {});
        CheckIn(u"p3.mbfprt", {});
        CheckIn(u"p1.mbfprt", {u"p2.mbfprt"});
        CheckIn(u"a.mbfasm", {u"p1.mbfprt", u"p2.mbfprt", u"p3.mbfprt"});
        CheckIn(u"d.mbfdrw", {u"a.mbfasm"});
    }
    ~CheckedInVault()
    {
        trelMemTreeManager::GetInstance()->Reset();
        trel_UninstallObjectManager(m_om.get());
        trel_GetServerLog().Close();
    }
    CheckedInVault(const CheckedInVault&) = delete;
    CheckedInVault& operator=(const CheckedInVault&) = delete;

    trelObjectManager& Om() { return *m_om; }
    void Write(trelStringView relative, std::string_view bytes)
    {
        ASSERT_TRUE(trel_WriteTestFile(m_vault.Sub(relative), bytes));
    }
    std::string Read(trelStringView relative) const { return trel_ReadTestFile(m_vault.Sub(relative)); }
    trelString Sub(trelStringView relative) const { return m_vault.Sub(relative); }
    static std::string Content(trelStringView document)
    {
        return std::string(document.begin(), document.end()) + " A-01";
    }
    // The stored file of a revision, relative to the vault.
    static trelString Stored(trelStringView document, trelStringView revision)
    {
        trelString folder(document);
        const size_t dot = folder.rfind(u'.');
        const trelString extension = folder.substr(dot + 1);
        folder[dot] = u'_';
        return u"projects\\tools\\" + folder + u"\\" + trelString(revision) + u"\\_" + extension;
    }

    // A new document or a new revision checked in as a client does it: the
    // file staged, then the check-in with the references given.
    void CheckIn(trelStringView document, const Links& references, trelStringView revision = u"A-01")
    {
        Write(u"_temp\\" + trelString(document), Content(document));
        trelDocRevInfo2 record;
        (void)record.GetPropertyInfo()->SetValue(u"Description", u"desc");
        trelConfigEntry* own = record.GetConfigInfo()->AddEntry();
        (void)own->SetName(u"");
        for (const trelString& referenced : references) {
            trelItemEntry* item = own->GetItemInfo(TREL_ITEM_KIND_REFERENCES, true)->AddEntry();
            (void)item->SetName(referenced);
            trelConfigEntry* used = item->GetConfigInfo()->AddEntry();
            (void)used->SetName(u"");
            (void)used->SetQuantity(1);
        }
        trelCheckInInfo request(document, revision, u"tools", u"ann", u"", 1400000000, 1300000000, &record,
                                trelCheckInInfo::kCheckIn, 0, u"", false);
        trelCheckIn2 operation;
        ASSERT_EQ(operation.Execute(&request)->GetErrorCode(), 0) << trel_Utf16ToUtf8(document);
    }
    trelString Latest(trelStringView document)
    {
        trelString latest;
        m_om->dpGetLatestRevision(document, latest);
        return latest;
    }
    // The revision of the document's latest revision's reference to another.
    trelString ReferenceOf(trelStringView document, trelStringView referenced)
    {
        trelFileData references;
        if (!trelDataManager().CopyReferencesData(document, Latest(document), u"", references))
            return u"<no references>";
        for (int row = 0; row < references.GetRowCount(); ++row)
            if (trel_EqualsNoCase(references.GetCellString(row, 0), referenced))
                return references.GetCellString(row, 1);
        return u"<none>";
    }

private:
    trelTempRegistry m_registry;
    trelTempVault m_vault;
    trelTempFolder m_logFolder;
    std::unique_ptr<trelObjectManager> m_om = std::make_unique<trelObjectManager>();
};

} // namespace

// A list bump takes the parts and assemblies from the last listed to the
// first, then the drawings: an assembly listed before its parts, and a
// drawing listed first, are bumped after what they use, and with the
// references moved each points at the new revisions of this request.
TEST(RevisionBump, AListBumpsPartsBeforeAssembliesAndDrawingsLastMovingTheirReferences)
{
    CheckedInVault v;
    std::map<trelString, trelString> next;
    for (const char16_t* document : {u"d.mbfdrw", u"a.mbfasm", u"p1.mbfprt", u"p2.mbfprt"}) {
        next[document] = trelDataManager().GetBumpRevision(document);
        ASSERT_FALSE(next[document].empty());
        ASSERT_NE(next[document], u"A-01");
    }
    EXPECT_EQ(trelDataManager().ArrayBumpDocumentRevision({u"d.mbfdrw", u"a.mbfasm", u"p1.mbfprt", u"p2.mbfprt"}, true,
                                                          true, false, u"", u"bumped", u"ann"),
              0);
    for (const auto& [document, revision] : next) {
        SCOPED_TRACE(trel_Utf16ToUtf8(document));
        EXPECT_EQ(v.Latest(document), revision);
        // The new revision's file is the latest's copy (no compound file:
        // as it was).
        EXPECT_EQ(v.Read(CheckedInVault::Stored(document, revision)), CheckedInVault::Content(document));
        EXPECT_EQ(v.Read(CheckedInVault::Stored(document, u"A-01")), CheckedInVault::Content(document));
    }
    // p2 before p1, both before a, a before d; p3 was not listed.
    EXPECT_EQ(v.ReferenceOf(u"p1.mbfprt", u"p2.mbfprt"), next[u"p2.mbfprt"]);
    EXPECT_EQ(v.ReferenceOf(u"a.mbfasm", u"p1.mbfprt"), next[u"p1.mbfprt"]);
    EXPECT_EQ(v.ReferenceOf(u"a.mbfasm", u"p2.mbfprt"), next[u"p2.mbfprt"]);
    EXPECT_EQ(v.ReferenceOf(u"a.mbfasm", u"p3.mbfprt"), u"A-01");
    EXPECT_EQ(v.ReferenceOf(u"d.mbfdrw", u"a.mbfasm"), next[u"a.mbfasm"]);
    EXPECT_EQ(v.Latest(u"p3.mbfprt"), u"A-01");
}

// With one revision given for the list and the references moved, a
// reference moves only to a document that this request bumped to it: one
// whose bump is refused keeps the reference as it was, and the list answers
// 6 with every other document bumped. Without moving, every reference stays.
TEST(RevisionBump, AGivenRevisionMovesOnlyReferencesToDocumentsBumpedToIt)
{
    {
        CheckedInVault v;
        // p2 has B-01 already: its bump to B-01 is refused.
        v.CheckIn(u"p2.mbfprt", {}, u"B-01");
        EXPECT_EQ(trelDataManager().ArrayBumpDocumentRevision({u"a.mbfasm", u"p1.mbfprt", u"p2.mbfprt"}, false, true,
                                                              false, u"B-01", u"", u"ann"),
                  6);
        EXPECT_EQ(v.Latest(u"a.mbfasm"), u"B-01");
        EXPECT_EQ(v.Latest(u"p1.mbfprt"), u"B-01");
        EXPECT_EQ(v.ReferenceOf(u"a.mbfasm", u"p1.mbfprt"), u"B-01");
        EXPECT_EQ(v.ReferenceOf(u"a.mbfasm", u"p2.mbfprt"), u"A-01");
        EXPECT_EQ(v.ReferenceOf(u"p1.mbfprt", u"p2.mbfprt"), u"A-01");
    }
    CheckedInVault v;
    EXPECT_EQ(trelDataManager().ArrayBumpDocumentRevision({u"a.mbfasm", u"p1.mbfprt"}, false, false, false, u"B-01",
                                                          u"", u"ann"),
              0);
    EXPECT_EQ(v.Latest(u"a.mbfasm"), u"B-01");
    EXPECT_EQ(v.ReferenceOf(u"a.mbfasm", u"p1.mbfprt"), u"A-01");
}

// A bump and uploads of the document's name, as the data port makes them
// (the name claimed while the file is written), run at once from two
// threads: every bump stores the latest revision's copy, no uploaded byte
// is ever stored, and the last upload stays where it was written.
TEST(RevisionBump, ABumpRacingUploadsOfItsNameStoresOnlyTheLatestsCopy)
{
    CheckedInVault v;
    constexpr int kBumps = 12;
    constexpr int kUploads = 200;
    const trelString staged = v.Sub(u"_temp\\p3.mbfprt");
    std::vector<int> codes;
    std::thread bumper([&] {
        for (int i = 0; i < kBumps; ++i) {
            trelStringSet bumped;
            codes.push_back(trelDataManager().BumpDocumentRevision(u"p3.mbfprt", u"", u"", u"ann", false, bumped));
        }
    });
    std::thread uploader([&] {
        for (int i = 0; i < kUploads; ++i) {
            trelStagingClaim claim(u"P3.MBFPRT");
            if (claim.TryClaim())
                (void)trelFileSystem::WriteFile(staged, "uploaded");
        }
    });
    bumper.join();
    uploader.join();
    int stored = 0;
    for (int code : codes) {
        EXPECT_EQ(code, 0);
        stored += code == 0;
    }
    EXPECT_EQ(v.Read(u"_temp\\p3.mbfprt"), "uploaded");
    trelStringArray revisions;
    int code = -1;
    ASSERT_TRUE(trel_ResultParts(trelDataManager().GetExistingRevisions(u"p3.mbfprt", u"", revisions), code));
    EXPECT_EQ(revisions.size(), static_cast<size_t>(stored) + 1);
    for (const trelString& revision : revisions) {
        SCOPED_TRACE(trel_Utf16ToUtf8(revision));
        EXPECT_EQ(v.Read(CheckedInVault::Stored(u"p3.mbfprt", revision)), CheckedInVault::Content(u"p3.mbfprt"));
    }
}
