// Attach (109) and remove an attachment (110) over loopback sockets, on the
// small generated vault with users (trelTestRequestVault): the answer is
// the operation's code with an empty message, and the history names the
// user who logged in.
#include "datamgr/trelDataManager.h"
#include "datamgr/trelItemData.h"
#include "foundation/trelFS.h"
#include "records/trelHistoryData.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <memory>

using namespace trelWire;

namespace {

std::string Answer(uint32_t code)
{
    return Message(U32(code) + StoreString(u""));
}

std::string AttachBody(std::u16string_view document, const std::vector<std::u16string>& targets)
{
    std::string list = U32(static_cast<uint32_t>(targets.size()));
    for (const std::u16string& t : targets)
        list += StoreString(t);
    return Message(U32(109) + StoreString(document) + list);
}

std::string RemoveBody(std::u16string_view document, std::u16string_view target)
{
    return Message(U32(110) + StoreString(document) + StoreString(target));
}

class RequestAttach : public ::testing::Test {
protected:
    std::string Ask(uint32_t code, const std::string& body, std::u16string_view user)
    {
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), code, body);
    }
    // A document of the kind in an unrestricted project.
    const trelGenDocument& Find(trelGenKind kind)
    {
        for (const trelGenDocument& d : vault.Model().documents)
            if (d.kind == kind && ProjectOf(d) != u"prj001")
                return d;
        ADD_FAILURE() << "the vault holds no such document";
        return vault.Model().documents.front();
    }
    const trelString& ProjectOf(const trelGenDocument& d) { return vault.Model().projects[d.project].name; }
    // The link type of the where-used row of the target's latest revision
    // naming the document; -1 for none.
    int WhereUsedLink(const trelGenDocument& target, trelStringView document)
    {
        trelDataManager dm;
        std::unique_ptr<trelItemData> table(
            dm.GetItemData(target.name, target.LatestRevision(), 2, ProjectOf(target), false));
        if (!table)
            return -1;
        for (int row = 0; row < table->GetRowCount(); ++row)
            if (table->GetCellString(row, 0) == document)
                return table->GetCellInt(row, 7);
        return -1;
    }

    trelTestRequestVault vault;
};

TEST_F(RequestAttach, ADrawingIsAttachedForTheUserWhoLoggedInAndRemovedAgain)
{
    const trelGenDocument& drawing = Find(trelGenKind::Drawing);
    // A part the drawing does not show yet.
    const trelGenDocument* found = nullptr;
    for (const trelGenDocument& d : vault.Model().documents)
        if (!found && d.kind == trelGenKind::Part && ProjectOf(d) != u"prj001" && WhereUsedLink(d, drawing.name) == -1)
            found = &d;
    ASSERT_NE(found, nullptr);
    const trelGenDocument& part = *found;

    EXPECT_EQ(Ask(109, AttachBody(drawing.name, {part.name}), u"bob"), Answer(0));
    EXPECT_EQ(WhereUsedLink(part, drawing.name), 1);
    trelHistoryData history;
    ASSERT_TRUE(history.Use(trelFS::GetDocFolder(part.name, ProjectOf(part)) + u"\\history.trel", trelUse::Compact));
    ASSERT_GE(history.GetRowCount(), 1);
    EXPECT_EQ(history.GetUser(history.GetRowCount() - 1), u"bob");
    EXPECT_EQ(history.GetAction(history.GetRowCount() - 1), u"Adding Attachment: " + drawing.name);

    EXPECT_EQ(Ask(110, RemoveBody(drawing.name, part.name), u"bob"), Answer(0));
    EXPECT_EQ(WhereUsedLink(part, drawing.name), -1);
}

TEST_F(RequestAttach, UnknownDocumentsAreAnsweredWithTheOperationsCodeAndNothingChanges)
{
    const trelGenDocument& part = Find(trelGenKind::Part);
    const trelFolderSnapshot before = trelFolderSnapshot::Take(vault.Ports().Vault().Root());
    EXPECT_EQ(Ask(109, AttachBody(u"nothing.dwg", {part.name}), u"ann"), Answer(116));
    // The message is not sent, only the code.
    EXPECT_EQ(Ask(110, RemoveBody(u"nothing.dwg", part.name), u"ann"), Answer(22));
    EXPECT_EQ(Ask(110, RemoveBody(part.name, u"..\\x"), u"ann"), Answer(22));
    EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(vault.Ports().Vault().Root())));
}

// Attaching and removing change both documents: the attached document
// must be readable (else 101) and both projects writable (else 302) for
// the user who asks. prj001 is written by ann, read by bob and closed to
// carol; the other documents here lie in unrestricted projects. Every
// refusal leaves the vault as it was; the writer's request still goes
// through.
TEST_F(RequestAttach, OnlyAUserWhoMayWriteBothDocumentsProjectsAttachesOrRemoves)
{
    const trelGenDocument* restricted = nullptr;
    const trelGenDocument* open = nullptr;
    const trelGenDocument* other = nullptr;
    for (const trelGenDocument& d : vault.Model().documents) {
        const trelString& project = ProjectOf(d);
        if (project == u"prj001") {
            if (!restricted)
                restricted = &d;
        } else if (project != vault.OpenProject()) {
            if (!open)
                open = &d;
            else if (!other)
                other = &d;
        }
    }
    ASSERT_TRUE(restricted && open && other);
    const struct {
        uint32_t code;
        const trelGenDocument* document;
        const trelGenDocument* target;
        const char16_t* user;
        uint32_t answer;
    } cases[] = {
        // The attached document in prj001.
        {109, restricted, open, u"carol", 101},
        {109, restricted, open, u"bob", 302},
        {109, restricted, open, u"ann", 0},
        // The target in prj001: the attached document is readable.
        {109, open, restricted, u"carol", 302},
        {109, open, restricted, u"bob", 302},
        {109, open, restricted, u"ann", 0},
        {110, restricted, open, u"carol", 101},
        {110, restricted, open, u"bob", 302},
        {110, open, restricted, u"carol", 302},
        {110, open, restricted, u"bob", 302},
        {110, restricted, open, u"ann", 0},
        {110, open, restricted, u"ann", 0},
        // Nobody's rights matter between two unrestricted projects.
        {109, open, other, u"carol", 0},
        {110, open, other, u"carol", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << trel_Utf16ToUtf8(c.document->name) << " to "
                                        << trel_Utf16ToUtf8(c.target->name) << " by " << trel_Utf16ToUtf8(c.user));
        const trelFolderSnapshot before = trelFolderSnapshot::Take(vault.Ports().Vault().Root());
        const std::string body = c.code == 109 ? AttachBody(c.document->name, {c.target->name})
                                               : RemoveBody(c.document->name, c.target->name);
        EXPECT_EQ(Ask(c.code, body, c.user), Answer(c.answer));
        if (c.answer != 0)
            EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(vault.Ports().Vault().Root())));
        else if (c.code == 109)
            EXPECT_EQ(WhereUsedLink(*c.target, c.document->name), 1);
        else
            EXPECT_EQ(WhereUsedLink(*c.target, c.document->name), -1);
    }
}

} // namespace
