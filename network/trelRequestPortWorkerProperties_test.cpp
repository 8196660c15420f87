// The request port's property and bump requests over loopback sockets, on
// a small generated vault.
#include "datamgr/trelDataManager.h"
#include "foundation/XMLStore.h"
#include "platform/trelFileSystem.h"
#include "records/trelCheckInInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelGlobalSettings.h"
#include "records/trelPropertyInfo.h"
#include "testsupport/trelFakeRevScheme.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <memory>

using namespace trelWire;
using namespace std::string_literals;

namespace {

class RequestProperties : public ::testing::Test {
protected:
    std::string Ask(uint32_t code, std::string_view body, std::u16string_view user = u"ann")
    {
        return trel_AskRequestPort(vault.RequestPort(), user, u"pw-" + std::u16string(user), code, body);
    }
    // The first document of an unrestricted project.
    const trelGenDocument& Document()
    {
        for (const trelGenDocument& d : vault.Model().documents)
            if (vault.Model().projects[d.project].name != u"prj001")
                return d;
        ADD_FAILURE() << "the vault holds no such document";
        return vault.Model().documents.front();
    }
    void AllowPropertyChanges()
    {
        ASSERT_TRUE(trel_WriteTestFile(vault.Ports().Vault().Sub(u"tvxrc\\globals.trel"),
                                       trel_TableFileBytes("#D1\t2\r\nSET_DOCUMENT_PROPERTIES\t1\r\n")));
        vault.Om().GetDataCacheManager()->Clear();
        vault.Om().InitGlobalSettings();
    }
    static std::string SetBody(std::u16string_view document, const std::vector<std::u16string>& names,
                               const std::vector<std::u16string>& values)
    {
        return ArchiveString(document) + ArchiveString(u"") + ArchiveString(u"") + ArchiveString(u"a note") +
               ArchiveStringArray(names) + ArchiveStringArray(values);
    }

    trelTestRequestVault vault;
};

// An empty table's object form: the byte 2, no rows (count 0), 0 columns
// and 0 rows.
const std::string kEmptyTable = "\x02\x00\x00"s + U32(0) + U32(0);

} // namespace

TEST_F(RequestProperties, OwnersSetPropertiesThatTheValueGridThenReads)
{
    const trelGenDocument& d = Document();
    // 42: one text array per document, the unknown document's empty.
    const std::string grid = ArchiveStringArray({d.name, u"nosuch.pdf"}) + ArchiveStringArray({}) +
                             ArchiveStringArray({u"Description", u"Colour"});
    EXPECT_EQ(Ask(42, grid), U32(0) + ArchiveStringArray({d.description, u""}) + ArchiveStringArray({u"", u""}));
    EXPECT_EQ(Ask(42, ArchiveStringArray({d.name}) + ArchiveStringArray({}) + ArchiveStringArray({})), U32(1));

    // 55: refused while the setting is off and for anyone but the owner.
    const std::string body = SetBody(d.name, {u"Colour", u"Status"}, {u"red", u"x"});
    EXPECT_EQ(Ask(55, body), U32(102));
    AllowPropertyChanges();
    vault.Om().dpSetOwnership(d.name, u"ann");
    EXPECT_EQ(Ask(55, body, u"bob"), U32(102));
    EXPECT_EQ(Ask(55, SetBody(u"nosuch.pdf", {u"Colour"}, {u"red"})), U32(22));
    EXPECT_EQ(Ask(55, SetBody(d.name, {u"Colour", u"Size"}, {u"red"})), U32(13));
    EXPECT_EQ(Ask(42, grid), U32(0) + ArchiveStringArray({d.description, u""}) + ArchiveStringArray({u"", u""}));
    // The owner, named by the header: Colour is set, Status refused (6).
    EXPECT_EQ(Ask(55, body), U32(6));
    EXPECT_EQ(Ask(42, grid), U32(0) + ArchiveStringArray({d.description, u"red"}) + ArchiveStringArray({u"", u""}));
}

TEST_F(RequestProperties, ListsRecordsAndStoredFileProperties)
{
    const trelGenDocument& d = Document();
    // 40: one list per document; none for an unknown one gives an empty
    // table.
    const std::string lists = Ask(40, ArchiveStringArray({d.name, u"nosuch.pdf"}) + ArchiveStringArray({}));
    ASSERT_GT(lists.size(), 4u + kEmptyTable.size());
    EXPECT_EQ(lists.substr(0, 4), U32(0));
    EXPECT_EQ(lists.substr(lists.size() - kEmptyTable.size()), kEmptyTable);
    // 19 with a document gives its list; without one, the server table (not
    // written in this vault: empty).
    const std::string one = Ask(19, ArchiveString(d.name) + ArchiveString(u""));
    EXPECT_EQ(one, lists.substr(0, lists.size() - kEmptyTable.size()));
    EXPECT_EQ(Ask(19, ArchiveString(u"") + ArchiveString(u"")), U32(0) + kEmptyTable);
    EXPECT_EQ(Ask(19, ArchiveString(u"nosuch.pdf") + ArchiveString(u"")), U32(50));

    // 79: the error record, then the property list (presence 1, count,
    // label and value of each entry); Description and Number come first.
    const std::string record = Ask(79, Message(StoreString(d.name) + StoreString(u"") + StoreString(u"")));
    Reader reader(record);
    reader.U32(); // message length
    EXPECT_EQ(reader.U32(), 0u);
    EXPECT_EQ(reader.StoreString(), u"");
    EXPECT_EQ(reader.U32(), 1u);
    EXPECT_GE(reader.U32(), 2u);
    EXPECT_EQ(reader.StoreString(), u"Description");
    EXPECT_EQ(reader.StoreString(), d.description);
    EXPECT_EQ(reader.StoreString(), u"Number");
    EXPECT_EQ(reader.StoreString(), d.number);
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(Ask(79, Message(StoreString(u"nosuch.pdf") + StoreString(u"") + StoreString(u""))),
              Message(U32(13) + StoreString(u"") + U32(1) + U32(0)));

    // 25 and 27: a stored file that is no compound file answers 50 alone.
    EXPECT_EQ(Ask(25, ArchiveString(d.name) + ArchiveString(u"") + ArchiveString(u"Colour")), U32(50));
    EXPECT_EQ(Ask(27, ArchiveString(d.name) + ArchiveString(u"")), U32(50));
    // 35: the summary of an unknown document.
    EXPECT_EQ(Ask(35, ArchiveString(u"nosuch.pdf") + ArchiveString(u"")), U32(22));
}

TEST_F(RequestProperties, BumpsAreRefusedWhileSwitchedOff)
{
    const trelGenDocument& d = Document();
    const trelFolderSnapshot before = trelFolderSnapshot::Take(vault.Ports().Vault().Sub(u"projects"));
    EXPECT_EQ(Ask(56, ArchiveString(d.name) + ArchiveString(u"") + ArchiveString(u"note")), U32(109));
    EXPECT_EQ(
        Ask(57, ArchiveStringArray({d.name}) + U32(1) + U32(1) + U32(0) + ArchiveString(u"") + ArchiveString(u"note")),
        U32(109));
    EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(vault.Ports().Vault().Sub(u"projects"))));
    // 58: one revision per document, sent also when one is missing (6).
    EXPECT_EQ(Ask(58, ArchiveStringArray({u""})), U32(6) + ArchiveStringArray({u""}));
    EXPECT_EQ(Ask(58, ArchiveStringArray({})), U32(13));
}

// The owner of a prj001 document has uploaded its next version. A bump
// that is refused (another user, a user who may not write the project, one
// for a list) leaves the upload byte for byte and the vault as it was; the
// owner's own bump leaves the upload too, and her check-in then stores her
// bytes.
TEST_F(RequestProperties, ABumpNeverReplacesTheOwnersStagedUpload)
{
    vault.Om().SetRevManagerForTest(std::make_shared<trelFakeRevScheme>());
    {
        trelGlobalSettings settings;
        ASSERT_TRUE(vault.Om().GetGlobalSettings(settings));
        settings.AllowBumpRev = 1;
        ASSERT_TRUE(trelDataManager().SetGlobalSettings(settings).ok());
    }
    const trelTestVaultModel& model = vault.Model();
    const trelGenDocument* found = nullptr;
    for (const trelGenDocument& d : model.documents)
        if (model.projects[d.project].name == u"prj001" && found == nullptr)
            found = &d;
    ASSERT_NE(found, nullptr);
    const trelGenDocument& d = *found;
    const trelString latest = d.LatestRevision();
    const trelString bumpedTo(1, static_cast<char16_t>(latest.front() + 1));
    const trelString checkedIn(1, static_cast<char16_t>(latest.front() + 2));
    const std::string stored = trel_ReadTestFile(trelDataManager::GetRevisionFilePath(u"prj001", d.name, latest));
    ASSERT_FALSE(stored.empty());
    ASSERT_TRUE(vault.Om().dpSetOwnership(d.name, u"ann"));
    const trelString root = vault.Ports().Vault().Root();
    const trelString staged = vault.Ports().Vault().Sub(u"_temp\\" + d.name);

    // ann's upload, as a client sends it.
    ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Ports().Vault().Sub(u"_temp")), 0u);
    const std::string upload = "the next version of " + std::string(d.name.begin(), d.name.end());
    ASSERT_EQ(trel_TestExchange(vault.Ports().DataPort(),
                                U32(2000) + WideString(d.name) + U32(static_cast<uint32_t>(upload.size())) + upload),
              U32(0));
    ASSERT_EQ(trel_ReadTestFile(staged), upload);

    auto snapshot = [&root] {
        trelFolderSnapshot s = trelFolderSnapshot::Take(root);
        s.Remove(u"server.log");
        return s;
    };
    const std::string one = ArchiveString(d.name) + ArchiveString(u"") + ArchiveString(u"note");
    const std::string list =
        ArchiveStringArray({d.name}) + U32(1) + U32(0) + U32(0) + ArchiveString(u"") + ArchiveString(u"note");
    struct Case {
        const char* what;
        std::u16string user;
        const char16_t* owner;
        uint32_t request;
        uint32_t code;
    } cases[] = {
        {"a reader", u"bob", u"ann", 56, 102},
        {"a user without access", u"carol", u"ann", 56, 102},
        {"a list of a user without access", u"carol", u"ann", 57, 6},
        {"an owner who may not write the project", u"carol", u"carol", 56, 302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(vault.Om().dpSetOwnership(d.name, c.owner));
        const trelFolderSnapshot before = snapshot();
        EXPECT_EQ(Ask(c.request, c.request == 56 ? one : list, c.user), U32(c.code));
        EXPECT_TRUE(trel_SameSnapshot(before, snapshot()));
        EXPECT_EQ(trel_ReadTestFile(staged), upload);
    }
    ASSERT_TRUE(vault.Om().dpSetOwnership(d.name, u"ann"));

    // The owner's bump stores the latest revision's file again and leaves
    // her upload where it is.
    ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Ports().Vault().Sub(u"projects\\prj001\\latest")), 0u);
    EXPECT_EQ(Ask(56, one), U32(0));
    trelString now;
    vault.Om().dpGetLatestRevision(d.name, now);
    EXPECT_EQ(now, bumpedTo);
    EXPECT_EQ(trel_ReadTestFile(trelDataManager::GetRevisionFilePath(u"prj001", d.name, bumpedTo)), stored);
    EXPECT_EQ(trel_ReadTestFile(staged), upload);
    std::vector<trelFileInfo> temp;
    ASSERT_EQ(trelFileSystem::ListDirectory(vault.Ports().Vault().Sub(u"_temp"), temp), 0u);
    for (const trelFileInfo& entry : temp)
        EXPECT_TRUE(entry.isDirectory || entry.name == d.name) << std::string(entry.name.begin(), entry.name.end());

    // Her check-in stores her upload.
    trelDocRevInfo2 revision;
    (void)revision.GetPropertyInfo()->SetValue(u"Description", d.description);
    trelCheckInInfo record(d.name, checkedIn, u"prj001", u"ann", u"", 1400000000, 1300000000, &revision,
                           trelCheckInInfo::kCheckIn, 0, u"", false);
    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(record.Write(out));
    EXPECT_EQ(Ask(61, Message(out.GetContent())), Message(U32(0) + StoreString(u"")));
    EXPECT_EQ(trel_ReadTestFile(trelDataManager::GetRevisionFilePath(u"prj001", d.name, checkedIn)), upload);
    EXPECT_FALSE(trelFileSystem::Exists(staged));
}
