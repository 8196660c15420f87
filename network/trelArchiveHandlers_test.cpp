// The archive and restore handlers of both ports over loopback sockets, on
// the small archive vault (trelArchiveVault): requests 64 and 73 of a
// document's owner, the admin port's project-wide 64 and 73 and its
// listing 1062.
#include "datamgr/trelDataManager.h"
#include "platform/trelFileSystem.h"
#include "records/trelRevisionsData.h"
#include "testsupport/trelArchiveVault.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <memory>

using namespace trelWire;

namespace {

const uint32_t kBuild = trelVersion().GetBuildCode();

std::string Strings(const std::vector<std::u16string>& values)
{
    // Lays a list out as its count in 4 bytes, then each string in store form; Strings({}) is just
    // U32(0), four zero bytes.
    std::string out = U32(static_cast<uint32_t>(values.size()));
    for (const std::u16string& v : values)
        out += StoreString(v);
    return out;
}

// Request records 64 and 73.
std::string ArchiveBody(std::u16string_view project, std::u16string_view doc, const std::vector<std::u16string>& revs,
                        const std::vector<std::u16string>& list)
{
    // Project, document, revision labels and the project-wide list, in the order the handlers read
    // them.
    return Message(U32(64) + StoreString(project) + StoreString(doc) + Strings(revs) + Strings(list));
}
std::string RestoreBody(std::u16string_view project, std::u16string_view doc, const std::vector<std::u16string>& revs,
                        const std::vector<std::u16string>& list)
{
    // Unlike an archive body, a restore body ends with one more list, sent here always empty.
    return Message(U32(73) + StoreString(project) + StoreString(doc) + Strings(revs) + Strings(list) + Strings({}));
}
std::string Answer(uint32_t code, const std::string& after = {})
{
    // Every expected reply is the code, an empty string, then any extra payload the handler adds.
    return Message(U32(code) + StoreString(u"") + after);
}

class ArchivePorts : public ::testing::Test {
protected:
    ArchivePorts()
    {
        // Writes the vault files with no extra entries, then loads them into the object manager
        // before any request is sent.
        trelArchiveVault::Write(m_ports.Vault().Root(), {});
        trelArchiveVault::Load(m_ports.Om());
        m_ports.Om().SetStartupStatus(true, 0, 100, 100, 19);
    }
    ~ArchivePorts() override
    {
        m_ports.Shutdown();
        // The memory tree manager is a process-wide instance, so it is reset here to keep one
        // test's trees out of the next.
        trelMemTreeManager::GetInstance()->Reset();
    }
    std::string Ask(std::u16string_view user, uint32_t code, const std::string& body)
    {
        // Each test user's password is "pw-" followed by its name.
        return trel_AskRequestPort(m_ports.RequestPort(), user, u"pw-" + std::u16string(user), code, body);
    }
    std::string Admin(uint32_t code, const std::string& body)
    {
        return trel_TestExchange(m_ports.AdminPort(), AdminFrame(u"adm", u"pw-adm", u"", code, kBuild, 1) + body,
                                 nullptr, true);
    }
    trelString ArchiveData(trelStringView doc, trelStringView label)
    {
        trelDataManager dm;
        std::unique_ptr<trelRevisionsData> table(dm.GetRevisionsData(doc, u""));
        // A missing revisions table returns "<no table>", so a test can tell it apart from a label
        // whose archive data is empty.
        return table ? table->GetArchiveData(label) : u"<no table>";
    }
    trelString Archive() { return trelArchiveVault::ArchiveDirectory(m_ports.Vault().Root()); }

    // Declared before m_ports, so it is constructed before the ports and destroyed after them.
    trelArchiveVault::Clocks m_clocks;
    trelTestPorts m_ports{1, 1};
};

// The archive data, and folder name under the archive directory, expected for Plate.dwg's revision
// B; it ends with the revision label.
const std::u16string kPlateB = u"plate_dwg_Date_070306_Time_140509\\B";

TEST_F(ArchivePorts, TheOwnerArchivesAndRestoresThroughTheRequestPort)
{
    // Bob's request gets code 104 and leaves the label's archive data empty.
    EXPECT_EQ(Ask(u"bob", 64, ArchiveBody(u"", u"Plate.dwg", {u"B"}, {})), Answer(104));
    EXPECT_EQ(ArchiveData(u"Plate.dwg", u"B"), u"");
    EXPECT_EQ(Ask(u"ann", 64, ArchiveBody(u"", u"Plate.dwg", {u"B"}, {})), Answer(0));
    EXPECT_EQ(ArchiveData(u"Plate.dwg", u"B"), kPlateB);
    // The archived folder holds the revision's _dwg file with the content the vault wrote.
    EXPECT_EQ(trel_ReadTestFile(Archive() + u"\\" + kPlateB + u"\\_dwg"), "Plate.dwg B");
    EXPECT_EQ(Ask(u"ann", 73, RestoreBody(u"", u"Plate.dwg", {u"B"}, {})), Answer(0, U32(0)));
    EXPECT_EQ(ArchiveData(u"Plate.dwg", u"B"), u"");
    // After the restore the file is back under the project's document folder.
    EXPECT_EQ(trel_ReadTestFile(m_ports.Vault().Sub(u"projects\\Tools\\Plate_dwg\\B\\_dwg")), "Plate.dwg B");
}

TEST_F(ArchivePorts, ARestoreWhoseFolderIsMissingAnswersItsArchiveData)
{
    trelDataManager dm;
    std::unique_ptr<trelRevisionsData> table(dm.GetRevisionsData(u"Plate.dwg", u""));
    ASSERT_TRUE(table);
    // Gives B archive data whose folder does not exist in the archive, then flushes it and clears
    // the cache so the handler reads it from disk.
    ASSERT_TRUE(table->SetArchiveData(u"B", u"x\\B"));
    ASSERT_TRUE(table->Flush());
    m_ports.Om().GetDataCacheManager()->Clear();
    // Compared as hex so that a mismatch shows byte by byte.
    EXPECT_EQ(trel_BytesToHex(Ask(u"ann", 73, RestoreBody(u"", u"Plate.dwg", {u"B"}, {}))),
              trel_BytesToHex(trel_HexToBytes("1E 00 00 00"
                                              "00 00 00 00"
                                              "01 00 00 00 00 00 00 00"
                                              "01 00 00 00"
                                              "01 00 00 00 06 00 00 00 78 00 5C 00 42 00")));
    // The failed restore leaves the archive data as it was.
    EXPECT_EQ(ArchiveData(u"Plate.dwg", u"B"), u"x\\B");
}

TEST_F(ArchivePorts, TheRequestPortPassesNoProjectWideList)
{
    // The checks run and the list the client sent is not used.
    EXPECT_EQ(Ask(u"ann", 64, ArchiveBody(u"Tools", u"", {}, {u"Plate.dwg", u"1", u"A"})), Answer(1005));
    // The admin user passes the checks and gets 0, yet the check below shows Plate.dwg A was not
    // archived.
    EXPECT_EQ(Ask(u"adm", 64, ArchiveBody(u"Tools", u"", {}, {u"Plate.dwg", u"1", u"A"})), Answer(0));
    // An unknown project answers 21 with an empty count.
    EXPECT_EQ(Ask(u"adm", 73, RestoreBody(u"Nope", u"", {}, {})), Answer(21, U32(0)));
    EXPECT_EQ(ArchiveData(u"Plate.dwg", u"A"), u"");
}

TEST_F(ArchivePorts, TheAdminPortArchivesListsAndRestoresProjectWide)
{
    // The list runs in triples of document, "1" and revision label.
    EXPECT_EQ(Admin(64, ArchiveBody(u"Tools", u"", {}, {u"Plate.dwg", u"1", u"B", u"Base.dwg", u"1", u"01"})),
              Answer(0));
    EXPECT_EQ(ArchiveData(u"Plate.dwg", u"B"), kPlateB);
    // Revision B, archived above, is listed RESTORABLE with its archive folder after it, while A
    // and D are ACTIVE.
    EXPECT_EQ(
        Admin(1062, Message(U32(1062) + StoreString(u"") + StoreString(u"Plate.dwg") + Strings({}) + Strings({}))),
        Answer(0, Strings({u"Plate.dwg",
                           u"13333:15:06:10",
                           u"Plate.dwg",
                           u"P-100",
                           u"Plate",
                           u"ann",
                           u"3",
                           u"A",
                           u"1",
                           u"13332:14:05:09",
                           u"ACTIVE",
                           u"B",
                           u"1",
                           u"0:00:00:00",
                           u"RESTORABLE",
                           kPlateB,
                           u"D",
                           u"1",
                           u"13332:14:05:09",
                           u"ACTIVE"}) +
                      Strings({})));
    // An unknown document answers 21 with only its name and a time stamp.
    EXPECT_EQ(Admin(1062, Message(U32(1062) + StoreString(u"") + StoreString(u"Nope.dwg") + Strings({}) + Strings({}))),
              Answer(21, Strings({u"Nope.dwg", u"13333:15:06:10"}) + Strings({})));
    // A malformed list is refused whole.
    EXPECT_EQ(Admin(73, RestoreBody(u"Tools", u"", {}, {u"Plate.dwg", u"1", u"B", u"Base.dwg", u"-1"})),
              Answer(50, U32(0)));
    // Because the malformed list was refused whole, Plate.dwg B stays archived even though its own
    // entry was valid.
    EXPECT_EQ(ArchiveData(u"Plate.dwg", u"B"), kPlateB);
    EXPECT_EQ(Admin(73, RestoreBody(u"Tools", u"", {}, {u"Plate.dwg", u"1", u"B", u"Base.dwg", u"1", u"01"})),
              Answer(0, U32(0)));
    EXPECT_EQ(ArchiveData(u"Plate.dwg", u"B"), u"");
    // The valid list restores both documents' revisions.
    EXPECT_EQ(ArchiveData(u"Base.dwg", u"01"), u"");
}

} // namespace
