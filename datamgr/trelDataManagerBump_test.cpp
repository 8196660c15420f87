// Revision bumps over a small vault written by hand: the revision a bump
// gives, the refusals, and the staging copy.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelStorageFile.h"
#include "foundation/trelLog.h"
#include "foundation/trelStagingNames.h"
#include "foundation/trelStringSet.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFakeRevScheme.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestCompound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
        Write("projects\\Alpha\\tvxrc\\treeinfo.trel", "#D1\t10\r\ngear.mbfprt\t\t\tB\t\t\t0\t0\t0\t0\r\n");
        Write("projects\\Alpha\\gear_mbfprt\\revisions.trel", "#D2\t4\r\nA\t\t0\t0\r\nB\t\t0\t0\r\n");
        Write("projects\\Alpha\\gear_mbfprt\\B\\properties.trel", "#D1\t3\r\nRevision\tB\t\r\n");
        EXPECT_EQ(0u, trelFileSystem::WriteFile(Sub("projects\\Alpha\\gear_mbfprt\\B\\_mbfprt"),
                                                trel_MakeCompoundFile({})));
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        trel_InstallObjectManager(&om);
        om.InitGlobalSettings();
        om.InitProjects();
        om.SetRevManagerForTest(scheme);
        EXPECT_TRUE(om.dpAdd(kGear, u"Alpha", u"B", u"", u"", u"", u"", 0, 0));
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
    trelString Sub(const std::string& relative) const { return vault.Sub(trelString(relative.begin(), relative.end())); }
    trelFolderSnapshot Projects() const { return trelFolderSnapshot::Take(vault.Sub(u"projects")); }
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
        {"a working-copy default gives the deepest candidate", {u"C", u"B.1", u"", u"B+"}, u"B+", false, false,
         u"B.1"},
        {"the working copy is compared with its case", {u"C", u"B.1", u"", u"B+"}, u"b+", false, false, u"b+"},
        {"an optional position the latest does not use is passed over", {u"C", u"B.1", u"", u"B+"}, u"B+", true,
         false, u"C"},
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
    trelStringSet bumped;
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(u"none.mbfprt", u"C", u"", u"ann", false, bumped), 22);
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(u"", u"C", u"", u"ann", false, bumped), 22);
    // No revision given and the scheme has none.
    v.scheme->next = {u"", u"", u"", u""};
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(kGear, u" ", u"", u"ann", false, bumped), 202);
    // An upload of the name in progress: the copy is refused.
    ASSERT_TRUE(trel_ClaimStagingName(u"GEAR.mbfprt"));
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(kGear, u"C", u"", u"ann", false, bumped), 50);
    trel_ReleaseStagingName(u"GEAR.mbfprt");
    // The latest revision's stored file is missing.
    v.om.dpSetLatestRevision(kGear, u"A");
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(kGear, u"C", u"", u"ann", false, bumped), 50);
    v.om.dpSetLatestRevision(kGear, u"B");
    v.om.RefuseServerLockForTest(true);
    EXPECT_EQ(trelDataManager().BumpDocumentRevision(kGear, u"C", u"", u"ann", false, bumped), 10);
    v.om.RefuseServerLockForTest(false);
    EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
    EXPECT_FALSE(trelFileSystem::Exists(v.Staging()));
    EXPECT_EQ(bumped.GetCount(), 0);
    // The claim is given back whatever the outcome.
    EXPECT_TRUE(trel_ClaimStagingName(kGear));
    trel_ReleaseStagingName(kGear);
}

TEST(RevisionBump, TheStagingCopyCarriesTheNewRevision)
{
    BumpVault v;
    const trelFolderSnapshot before = v.Projects();
    trelStringSet bumped;
    // B again is no new revision: the check-in refuses it, and the stored
    // files stay as they were. The copy waits in the staging folder.
    EXPECT_NE(trelDataManager().BumpDocumentRevision(kGear, u"B", u"", u"ann", false, bumped), 0);
    EXPECT_TRUE(trel_SameSnapshot(before, v.Projects()));
    trelStorageFile file;
    ASSERT_TRUE(file.Open(v.Staging()));
    trelString revision;
    EXPECT_TRUE(file.GetCustomProperty(u"Revision", revision));
    EXPECT_EQ(revision, u"B");
    (void)file.Close(); // read only
    EXPECT_EQ(bumped.GetValue(kGear), 0);
}
