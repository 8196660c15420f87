// Admin request 1064 over loopback sockets, on the small archive vault
// (trelArchiveVault.h, its project Other access-controlled): the success record comes whatever the copy's fate,
// the copy has finished when the connection closes, and a copy that failed
// somewhere is logged.
#include "server/trelObjectManager.h"
#include "testsupport/trelArchiveVault.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace trelWire;

namespace {

const uint32_t kBuild = trelVersion().GetBuildCode();

// One entry's nine strings.
std::string CopyEntry(std::u16string_view oldDoc, std::u16string_view oldRev, std::u16string_view newDoc,
                      std::u16string_view newRev, std::u16string_view project)
{
    return StoreString(oldDoc) + StoreString(oldRev) + StoreString(newDoc) + StoreString(newRev) +
           StoreString(project) + StoreString(u"desc") + StoreString(u"num") + StoreString(u"") + StoreString(u"");
}

class CopyPorts : public ::testing::Test {
protected:
    CopyPorts()
    {
        trelArchiveVault::Write(m_ports.Vault().Root(), {});
        // The copies go into Other, which keeps revisions and adm may write.
        const trelString other = m_ports.Vault().Sub(u"projects\\Other\\tvxrc\\");
        trelArchiveVault::WriteTable(other + u"attributes.trel", {{u"Other desc"}, {u""}, {u"1"}, {u""}}, 1, 2);
        trelArchiveVault::WriteTable(other + u"access_write.trel", {{u"adm", u"U", u"+"}}, 3);
        trelArchiveVault::Load(m_ports.Om());
        m_ports.Om().SetStartupStatus(true, 0, 100, 100, 19);
    }
    ~CopyPorts() override
    {
        m_ports.Shutdown();
        trelMemTreeManager::GetInstance()->Reset();
    }
    std::string Admin(uint32_t code, const std::string& body)
    {
        return trel_TestExchange(m_ports.AdminPort(), AdminFrame(u"adm", u"pw-adm", u"", code, kBuild, 1) + body,
                                 nullptr, true);
    }

    trelArchiveVault::Clocks m_clocks;
    trelTestPorts m_ports{1, 1};
};

TEST_F(CopyPorts, TheCopyAnswersSuccessFirstAndHasFinishedWhenTheConnectionCloses)
{
    trelServerLogScope log;
    // Plate B is copied; a document not in the vault is skipped; revision
    // "7" is outside the scheme, so that check-in fails.
    const std::string order = U32(1064) + U32(1) + StoreString(u"adm") + U32(3) +
                              CopyEntry(u"Plate.dwg", u"B", u"Plate2.dwg", u"A", u"Other") +
                              CopyEntry(u"Nope.dwg", u"", u"Nope2.dwg", u"A", u"Other") +
                              CopyEntry(u"Base.dwg", u"01", u"Base2.dwg", u"7", u"Other");
    EXPECT_EQ(trel_BytesToHex(Admin(1064, Message(order))),
              trel_BytesToHex(trel_HexToBytes("0C 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00")));
    trelObjectManager& om = m_ports.Om();
    EXPECT_TRUE(om.dpExists(u"Plate2.dwg", u""));
    trelString project;
    om.dpGetProject(u"Plate2.dwg", project);
    EXPECT_EQ(project, u"Other");
    EXPECT_EQ(trel_ReadTestFile(m_ports.Vault().Sub(u"projects\\Other\\Plate2_dwg\\A\\_dwg")), "Plate.dwg B");
    EXPECT_FALSE(om.dpExists(u"Nope2.dwg", u""));
    EXPECT_FALSE(om.dpExists(u"Base2.dwg", u""));
    EXPECT_EQ(log.Count("trelAdminPortWorker::CopyProject() -- The copy of user adm left at least one document"), 1u)
        << log.Text();
}

TEST_F(CopyPorts, AnOrderWhoseCountTheBytesCannotHoldIsNotAnswered)
{
    const std::string order = U32(1064) + U32(1) + StoreString(u"adm") + U32(0x7FFFFFFF) +
                              CopyEntry(u"Plate.dwg", u"B", u"Plate2.dwg", u"A", u"Other");
    EXPECT_EQ(Admin(1064, Message(order)), "");
    EXPECT_FALSE(m_ports.Om().dpExists(u"Plate2.dwg", u""));
}

} // namespace
