// The request port's project handlers over loopback sockets, on a small
// generated vault with users, a group and one access-controlled project.
#include "datamgr/trelDataManager.h"
#include "records/trelGlobalSettings.h"
#include "records/trelProjectInfo.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace trelWire;
using namespace std::string_literals;

namespace {

// trelProjectInfo's archive form: access, description, parent, the two
// further texts, the flag, the attribute text, the number.
std::string ProjectInfoBytes(uint32_t access, std::u16string_view description, std::u16string_view parent,
                             uint32_t flag)
{
    // The fields are appended in archive order, so a wrong field or a wrong order fails the byte
    // comparison. The two further texts and the attribute text are always empty here, and the
    // trailing number is always 0.
    return U32(access) + ArchiveString(description) + ArchiveString(parent) + ArchiveString(u"") + ArchiveString(u"") +
           U32(flag) + ArchiveString(u"") + U32(0);
}

// A name list's pairs (documents and their latest revisions), sorted.
std::map<std::u16string, std::u16string> Pairs(const std::vector<std::u16string>& names,
                                               const std::vector<std::u16string>& revisions)
{
    std::map<std::u16string, std::u16string> pairs;
    // Pairs only up to the shorter list, so a surplus name or revision is dropped silently; the
    // callers check the sizes separately. Keying by name makes the comparison ignore the order the
    // server sends, and a duplicate name keeps its last revision.
    for (size_t i = 0; i < names.size() && i < revisions.size(); ++i)
        pairs[names[i]] = revisions[i];
    return pairs;
}

// gtest builds a new fixture for each test, so every test starts from a freshly generated vault.
class RequestProjects : public ::testing::Test {
protected:
    std::string Ask(uint32_t code, std::string_view body, std::u16string_view user = u"ann")
    {
        // The password is derived from the user name, so "ann" logs in with "pw-ann". The result
        // is the raw answer bytes, status first.
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), code, body);
    }
    const trelGenProject& Project(std::u16string_view name)
    {
        int index = vault.Model().FindProject(name);
        EXPECT_GE(index, 0);
        // An unknown name records a failure but still indexes entry 0 (max clamps -1 to 0), so the
        // test goes on without reading out of range.
        return vault.Model().projects[static_cast<size_t>(std::max(index, 0))];
    }
    std::map<std::u16string, std::u16string> ModelDocuments(std::u16string_view project)
    {
        // The expected name-to-latest-revision map is built from the generated model, to be
        // compared with Pairs of what the server sent.
        std::map<std::u16string, std::u16string> pairs;
        for (size_t doc : Project(project).documents)
            pairs[vault.Model().documents[doc].name] = vault.Model().documents[doc].LatestRevision();
        return pairs;
    }

    trelTestRequestVault vault;
};

} // namespace

// Each case compares the whole answer to request 32, the leading U32(0) being the status. The
// access codes seen here are 4 for an unrestricted project, 1 for ann as writer of prj001, 2 for
// bob reading through a group and 3 for carol, who is not named. The flag is 1 only on the
// controlled project.
TEST_F(RequestProjects, ProjectAttributesCarryTheUsersAccess)
{
    struct Case {
        const char* what;
        std::u16string user;
        std::u16string project;
        std::string answer;
    } cases[] = {
        {"unrestricted project", u"carol", u"prj002", U32(0) + ProjectInfoBytes(4, u"Project prj002", u"", 0)},
        {"sub-project names its parent", u"ann", u"prj002_s01",
         U32(0) + ProjectInfoBytes(4, u"Project prj002_s01", u"prj002", 0)},
        {"writer of a controlled project", u"ann", u"prj001", U32(0) + ProjectInfoBytes(1, u"Project prj001", u"", 1)},
        {"reader through a group", u"bob", u"prj001", U32(0) + ProjectInfoBytes(2, u"Project prj001", u"", 1)},
        {"not named", u"carol", u"prj001", U32(0) + ProjectInfoBytes(3, u"Project prj001", u"", 1)},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags any failure inside the loop with the case's label.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ask(32, ArchiveString(c.project), c.user), c.answer);
    }
}

TEST_F(RequestProjects, DocumentListsCountsAndSubProjects)
{
    // 124: the count of a project's documents.
    const uint32_t count = static_cast<uint32_t>(Project(u"prj002_s01").documents.size());
    // The expected count comes from the model, so the test holds whatever number of documents the
    // generator made.
    EXPECT_EQ(Ask(124, ArchiveString(u"prj002_s01")), U32(0) + U32(count));

    // 123: documents and their latest revisions (pool order).
    {
        const std::string answer = Ask(123, ArchiveString(u"prj001"));
        Reader r(answer);
        EXPECT_EQ(r.U32(), 0u);
        auto names = r.ArchiveStringArray();
        auto revisions = r.ArchiveStringArray();
        // Left() == 0 proves that nothing trails the two arrays.
        EXPECT_EQ(r.Left(), 0u);
        EXPECT_EQ(names.size(), revisions.size());
        EXPECT_EQ(Pairs(names, revisions), ModelDocuments(u"prj001"));
    }
    // 123 with an empty project: every document; an unknown project: 21 alone.
    {
        const std::string answer = Ask(123, ArchiveString(u""));
        Reader r(answer);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.ArchiveStringArray().size(), vault.Model().documents.size());
        // An unknown project answers status 21 alone, with no arrays after it.
        EXPECT_EQ(Ask(123, ArchiveString(u"nosuch")), U32(21));
    }
    // 126: the same with the user's access code to each document.
    {
        const std::string answer = Ask(126, ArchiveString(u"prj001"), u"bob");
        Reader r(answer);
        EXPECT_EQ(r.U32(), 0u);
        auto names = r.ArchiveStringArray();
        auto revisions = r.ArchiveStringArray();
        // 126 adds a count and then one U16 per document. Bob's 2 matches his reader access to
        // prj001 in the attributes test.
        const uint64_t codes = r.ArchiveCount();
        ASSERT_EQ(codes, names.size());
        for (uint64_t i = 0; i < codes; ++i)
            EXPECT_EQ(r.U16(), 2u) << "bob reads prj001";
        EXPECT_EQ(r.Left(), 0u);
        EXPECT_EQ(Pairs(names, revisions), ModelDocuments(u"prj001"));
    }
    // 125: names and descriptions of the direct sub-projects, nothing else.
    EXPECT_EQ(Ask(125, ArchiveString(u"prj002")),
              U32(0) + ArchiveCount(2) + ArchiveString(u"prj002_s01") + ArchiveString(u"prj002_s02") + ArchiveCount(2) +
                  ArchiveString(u"Project prj002_s01") + ArchiveString(u"Project prj002_s02"));
    // The expected bytes hold only prj002's two direct children, as a count and names, then a
    // count and descriptions. An unknown project answers 21 alone.
    EXPECT_EQ(Ask(125, ArchiveString(u"nosuch")), U32(21));
}

TEST_F(RequestProjects, HierarchyIsTheChainOfEveryProject)
{
    // 54 reads no body. The chain nests: each node's successor lies inside
    // it, before its previous and parent names.
    auto node = [](std::u16string_view name, uint32_t access, uint32_t depth) {
        // Each node is the name, its description, the user's access code (2 for bob on prj001, 4
        // elsewhere) and the depth (0 for top-level, 1 for sub-projects).
        return ArchiveString(name) + ArchiveString(u"Project " + std::u16string(name)) + U32(access) + U32(depth);
    };
    // These byte sequences are compared literally. classTag appears once, after the first node;
    // next comes before each later node; last closes the innermost one.
    const std::string classTag = "\xFF\xFF\x01\x00\x0C\x00trelProjects"s;
    const std::string next = "\x01\x80"s;
    const std::string last = "\x00\x00"s;
    // Tails close the nesting from the innermost node outward. So prj002_s02's tail (previous
    // prj002_s01, parent prj002) comes first, and prj001's empty tail comes last.
    auto tail = [](std::u16string_view previous, std::u16string_view parent) {
        return ArchiveString(previous) + ArchiveString(parent);
    };
    const std::string expected =
        U32(0) + node(u"prj001", 2, 0) + classTag + node(u"prj001_s01", 4, 1) + next + node(u"prj001_s02", 4, 1) +
        next + node(u"prj002", 4, 0) + next + node(u"prj002_s01", 4, 1) + next + node(u"prj002_s02", 4, 1) + last +
        tail(u"prj002_s01", u"prj002") + tail(u"prj002", u"prj002") + tail(u"prj001_s02", u"") +
        tail(u"prj001_s01", u"prj001") + tail(u"prj001", u"prj001") + tail(u"", u"");
    EXPECT_EQ(Ask(54, "", u"bob"), expected);
}

TEST_F(RequestProjects, CreatingAProjectNeedsTheSettingAndWriteAccessToTheParent)
{
    trelProjectInfo info;
    info.SetDescription(u"Fixtures");
    info.SetParentProject(u"prj001");
    trelMemoryByteSink sink;
    {
        trelMfcArchive ar(sink);
        info.Serialize(ar);
    }
    // The braces end the archive's lifetime before the sink's bytes are taken. The body is the new
    // project's name followed by the serialized info.
    const std::string body = ArchiveString(u"prj001_fix") + sink.Bytes();
    // Sub-projects made by users are off by default: 305 for everyone.
    EXPECT_EQ(Ask(31, body, u"ann"), U32(305));
    // Even adm gets 305 while the setting is off.
    EXPECT_EQ(Ask(31, body, u"adm"), U32(305));

    trelGlobalSettings settings;
    ASSERT_TRUE(vault.Om().GetGlobalSettings(settings));
    settings.UserCreatedSubProjects = 1;
    trelDataManager dataManager;
    // The setting is written through a separate data manager. The asks that follow show the port
    // sees the change.
    ASSERT_TRUE(dataManager.SetGlobalSettings(settings).ok());
    // Read access to the parent is not enough; write access makes it.
    EXPECT_EQ(Ask(31, body, u"bob"), U32(34));
    EXPECT_EQ(Ask(31, body, u"ann"), U32(0));
    EXPECT_TRUE(vault.Om().ProjectExists(u"prj001_fix"));
    // Only the first 8 bytes are checked: status 0 and access 1, the writer code, for the creator
    // ann on the new project.
    EXPECT_EQ(Ask(32, ArchiveString(u"prj001_fix")).substr(0, 4 + 4), U32(0) + U32(1));
    // The same name again: the data manager's own code.
    EXPECT_EQ(Ask(31, body, u"ann"), U32(1004));
}

TEST_F(RequestProjects, SettingAttributesIsForProjectAdministratorsUnderTheWriteLock)
{
    trelProjectInfo info;
    info.SetDescription(u"Renamed");
    info.SetAttributeFlag(0); // stays unrestricted
    trelMemoryByteSink sink;
    {
        trelMfcArchive ar(sink);
        info.Serialize(ar);
    }
    const std::string body = ArchiveString(u"prj002") + sink.Bytes();
    // Ann has access 4 to prj002 but is still refused with 34.
    EXPECT_EQ(Ask(33, body, u"ann"), U32(34));
    vault.Om().RefuseServerLockForTest(true);
    // With the server lock refused, even adm gets 10, before any change is made.
    EXPECT_EQ(Ask(33, body, u"adm"), U32(10));
    vault.Om().RefuseServerLockForTest(false);
    EXPECT_EQ(Ask(33, body, u"adm"), U32(0));
    // Reading back shows the new description and flag 0, while the parent and the other fields
    // stay empty.
    EXPECT_EQ(Ask(32, ArchiveString(u"prj002")), U32(0) + ProjectInfoBytes(4, u"Renamed", u"", 0));
}
