#include "foundation/trelLog.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

namespace {

struct AccessVault {
    trelTempVault vault;
    trelTempFolder logFolder;
    trelObjectManager om;
    explicit AccessVault(int hide)
    {
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
        trel_WriteTestFile(vault.Sub(u"tvxrc\\globals.trel"),
                           trel_TableFileBytes("#D1\t2\r\nHIDE_NO_ACCESS_FILES\t" + std::to_string(hide) + "\r\n"));
        trel_InstallObjectManager(&om);
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        om.InitGlobalSettings();
        om.InitAccessManager();
    }
    ~AccessVault()
    {
        trel_GetServerLog().Close();
        trel_UninstallObjectManager(&om);
    }
};

// A project without any rights entry gives a named user no access, whatever
// the document's status says; the listing hides its documents only when the
// vault setting asks for it.
TEST(trelObjectManagerAccessQueries, NoProjectAccessWinsAndHidingFollowsTheSetting)
{
    for (int hide : {0, 1}) {
        AccessVault v(hide);
        // Access-controlled (row 2 of its attributes is 1), no rights entries.
        ASSERT_TRUE(trel_WriteTestFile(v.vault.Sub(u"projects\\closed\\tvxrc\\attributes.trel"),
                                       trel_TableFileBytes("#D3\t1\r\nclosed\r\n\r\n1\r\n")));
        ASSERT_TRUE(v.om.dpAdd(u"part.txt", u"closed", u"A", u"Released", u"", u"", u"", 1, 1));
        EXPECT_EQ(v.om.GetDocAccessPermissions(u"part.txt", u"", u"alice", false), 3);
        EXPECT_EQ(v.om.GetDocAccessAnyRevision(u"part.txt", u"alice", false), 3);
        trelStringArray names, revisions;
        std::vector<uint16_t> access;
        EXPECT_EQ(v.om.dpGetDocumentsForUser(u"", u"alice", names, revisions, access), hide ? 0 : 1) << hide;
        if (!hide) {
            EXPECT_EQ(access, std::vector<uint16_t>{3});
        }
        EXPECT_EQ(v.om.dpGetDocumentsForUser(u" closed ", u"alice", names, revisions, access), hide ? 0 : 1) << hide;
        // Without a user every document is listed, read-write.
        EXPECT_EQ(v.om.dpGetDocumentsForUser(u"", u"", names, revisions, access), 1);
        EXPECT_EQ(access, std::vector<uint16_t>{1});
    }
}

} // namespace
