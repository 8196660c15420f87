/*
 * Tests the property-definitions manager of each kind through a real object manager on a temporary
 * vault. Each test writes the kind's file or leaves it out, calls Load, and compares the rewritten
 * bytes, the names and the definitions with what normalisation gives. Later tests replace
 * definitions with SetCustPropInfo, add and remove single properties, and make every file replace
 * fail to show that a failed write changes nothing. Others count the project checks made per Load,
 * and save repeatedly while reader threads use the read operations. DefsVault provides the vault,
 * the file paths and both managers; Names turns GetNames into UTF-8 strings for comparison.
 */
#include "datamgr/trelCustPropDefsManager.h"

#include "foundation/trelFileData.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelPropertyInfo.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// An installed object manager on a fresh vault with its server table folder.
struct DefsVault {
    trelTempRegistry registry;
    trelTempVault vault;
    trelObjectManager om;

    DefsVault()
    {
        // Creates the tvxrc folder that both definitions files live in, then installs the object
        // manager through which the managers reach those files; the destructor uninstalls it
        // again.
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(vault.Sub(u"tvxrc")));
        trel_InstallObjectManager(&om);
    }
    ~DefsVault() { trel_UninstallObjectManager(&om); }

    trelString PathOf(uint8_t kind) const
    {
        return vault.Sub(trelString(u"tvxrc\\") + trelCustPropDefsManager::FileNameOf(kind));
    }
    // Writes the file from ASCII text ("\v" stands for U+000B).
    void Write(uint8_t kind, const std::string& text) const
    {
        // A fatal assertion here returns only from this helper, so a failed write shows as a
        // failure but the calling test goes on running.
        ASSERT_TRUE(trel_WriteTestFile(PathOf(kind), trel_TableFileBytes(text)));
    }
    std::string Bytes(uint8_t kind) const { return trel_ReadTestFile(PathOf(kind)); }
    // Both managers are owned by the object manager: Custom is kind 0 and Config is kind 1.
    trelCustPropDefsManager& Custom() { return *om.GetCustPropDefsManager(); }
    trelCustPropDefsManager& Config() { return *om.GetConfigPropDefsManager(); }
};

std::vector<std::string> Names(trelCustPropDefsManager& manager)
{
    trelStringArray names;
    // The count returned is ignored, so a refused read lock shows as an empty list.
    manager.GetNames(names);
    std::vector<std::string> out;
    for (const trelString& n : names)
        out.push_back(trel_Utf16ToUtf8(n));
    return out;
}

// The reserved rows that normalisation appends to a custom-property file
// that has none of them.
const std::string kReservedRows = "description\t\t0\t2\t\t0\t\r\n"
                                  "number\t\t0\t2\t\t0\t\r\n"
                                  "revision\t\t0\t1\t\t0\t\r\n"
                                  "author\t\t0\t1\t\t0\t\r\n"
                                  "project\t\t0\t1\t\t0\t\r\n"
                                  "status\t\t0\t1\t\t0\t\r\n";

TEST(trelCustPropDefsManager, OneColumnFileIsRewrittenWithSevenColumnsAndTheReservedNames)
{
    DefsVault dv;
    dv.Write(0, "#D2\t1\r\nMaterial\r\nFinish\r\n");
    dv.Custom().Load(0);
    // The header "#D2\t1" declares two rows of one column. After Load the header counts 8 rows of
    // 7 columns: the two own names plus the six reserved rows that were appended.
    EXPECT_EQ(trel_TableFileBytes("#D8\t7\r\n"
                                  "Material\t\t0\t0\t\t0\t\r\n"
                                  "Finish\t\t0\t0\t\t0\t\r\n" +
                                  kReservedRows),
              dv.Bytes(0));
    EXPECT_EQ((std::vector<std::string>{"Material", "Finish"}), Names(dv.Custom()));
    // Lookup ignores case ("FINISH" is position 1). The reserved "Status" is among the 8
    // definitions but not in the index, so it answers -1.
    EXPECT_EQ(1, dv.Custom().GetIndex(u"FINISH"));
    EXPECT_EQ(-1, dv.Custom().GetIndex(u"Status"));
    trelCustPropDefsInfo info;
    ASSERT_EQ(0, dv.Custom().GetCustPropInfo(&info));
    EXPECT_EQ(8, info.GetCount());
    // A null record is refused with 13.
    EXPECT_EQ(13, dv.Custom().GetCustPropInfo(nullptr));
}

TEST(trelCustPropDefsManager, LoadDropsEmptyNamesRewritesReservedValuesAndKeepsUnknownLayouts)
{
    struct Case {
        const char* what;
        uint8_t kind;
        std::string file;
        std::string expected; // "" = the file does not exist afterwards
        std::vector<std::string> names;
    };
    // In the third case the reserved Status keeps its row but its fourth column becomes its
    // reserved value 1, while Cost's 2 becomes 0. The row with an empty name is dropped. Status is
    // already present, so only five reserved rows are appended: 2 kept plus 5 gives 7 rows. The
    // configuration kind writes no file when none exists and lists reserved names as its own. A
    // three-column file keeps its bytes, and its first column gives the name "A".
    const std::vector<Case> cases = {
        {"empty custom file gets the reserved names", 0, "", "#D6\t7\r\n" + kReservedRows, {}},
        {"empty configuration file stays absent", 1, "", "", {}},
        {"wrong reserved values and an empty name",
         0,
         "#D3\t7\r\nStatus\t\t1\t0\t\t2\tA\vB\r\n\t\t0\t0\t\t0\t\r\nCost\t\t1\t2\t\t0\t\r\n",
         "#D7\t7\r\nStatus\t\t1\t1\t\t2\tA\vB\r\nCost\t\t1\t0\t\t0\t\r\n"
         "description\t\t0\t2\t\t0\t\r\nnumber\t\t0\t2\t\t0\t\r\nrevision\t\t0\t1\t\t0\t\r\n"
         "author\t\t0\t1\t\t0\t\r\nproject\t\t0\t1\t\t0\t\r\n",
         {"Cost"}},
        {"configuration names include reserved ones",
         1,
         "#D2\t7\r\nStatus\t\t0\t1\t\t0\t\r\nLength\t\t0\t0\t\t0\t\r\n",
         "#D2\t7\r\nStatus\t\t0\t1\t\t0\t\r\nLength\t\t0\t0\t\t0\t\r\n",
         {"Status", "Length"}},
        {"three-column file left alone", 0, "#D1\t3\r\nA\tB\tC\r\n", "#D1\t3\r\nA\tB\tC\r\n", {"A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DefsVault dv;
        if (!c.file.empty())
            dv.Write(c.kind, c.file);
        trelCustPropDefsManager& m = c.kind == 0 ? dv.Custom() : dv.Config();
        m.Load(c.kind);
        // An absent file is compared as an empty byte string.
        EXPECT_EQ(c.expected.empty() ? std::string() : trel_TableFileBytes(c.expected), dv.Bytes(c.kind));
        EXPECT_EQ(c.names, Names(m));
    }
}

TEST(trelCustPropDefsManager, DuplicateNamesAreRefusedAndTheFileIsUnchanged)
{
    DefsVault dv;
    dv.Custom().Load(0);
    const std::string before = dv.Bytes(0);
    trelCustPropDefsInfo defs;
    ASSERT_TRUE(defs.AddEntry()->SetName(u"Cost"));
    // " cost " differs from "Cost" only by its spaces and case, and the manager refuses the pair
    // as duplicates with 66.
    ASSERT_TRUE(defs.AddEntry()->SetName(u" cost "));
    std::unique_ptr<trelResponseSetCustPropInfo> r(dv.Custom().SetCustPropInfo(&defs));
    EXPECT_EQ(66, r->GetErrorCode());
    EXPECT_EQ(before, dv.Bytes(0));

    r.reset(dv.Custom().SetCustPropInfo(nullptr));
    EXPECT_EQ(13, r->GetErrorCode());
    trelCustPropDefsInfo empty;
    // An entry whose name was never set is refused with 65, and the file is still the same.
    empty.AddEntry();
    r.reset(dv.Custom().SetCustPropInfo(&empty));
    EXPECT_EQ(65, r->GetErrorCode());
    EXPECT_EQ(before, dv.Bytes(0));
}

TEST(trelCustPropDefsManager, SavedDefinitionsAreWrittenReloadedAndValidateCheckIns)
{
    DefsVault dv;
    dv.Custom().Load(0);
    trelCustPropDefsInfo defs;
    trelCustPropDefEntry* cost = defs.AddEntry();
    ASSERT_TRUE(cost->SetNameAndRequired(u"Cost", true));
    trelCustPropDefEntry* colour = defs.AddEntry();
    ASSERT_TRUE(colour->SetName(u"Colour"));
    colour->SetType(2);
    colour->AddAllowedValue(u"Red");
    colour->AddAllowedValue(u"Blue");
    ASSERT_TRUE(defs.AddEntry()->SetName(u"Description"));
    std::unique_ptr<trelResponseSetCustPropInfo> r(dv.Custom().SetCustPropInfo(&defs));
    ASSERT_EQ(0, r->GetErrorCode());
    // Description keeps the given spelling but takes the reserved 2 in its fourth column. The five
    // reserved names that were not given are appended in lower case, so 3 rows become 8.
    EXPECT_EQ(trel_TableFileBytes("#D8\t7\r\n"
                                  "Cost\t\t1\t0\t\t0\t\r\n"
                                  "Colour\t\t0\t0\t\t2\tRed\vBlue\r\n"
                                  "Description\t\t0\t2\t\t0\t\r\n"
                                  "number\t\t0\t2\t\t0\t\r\n"
                                  "revision\t\t0\t1\t\t0\t\r\n"
                                  "author\t\t0\t1\t\t0\t\r\n"
                                  "project\t\t0\t1\t\t0\t\r\n"
                                  "status\t\t0\t1\t\t0\t\r\n"),
              dv.Bytes(0));
    // Description is a definition but, being reserved, not a name.
    EXPECT_EQ((std::vector<std::string>{"Cost", "Colour"}), Names(dv.Custom()));

    struct Case {
        const char* cost;
        const char* colour;
        int code;
        const char* message;
    };
    // The first case fails on the required Cost before Colour is looked at. In the second, "red"
    // is refused even though "Blue" and "Red" are allowed, so allowed values are matched with
    // regard to case, while the name "colour" below still finds the Colour definition.
    const Case cases[] = {
        {"", "Red", 70, "Property: Cost is required."},
        {"5", "red", 71, "The value red is invalid for property name: Colour\r\n"},
        {"5", "Blue", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        trelPropertyInfo values;
        values.SetValue(u"Cost", trel_Utf8ToUtf16(c.cost));
        values.SetValue(u"Colour", trel_Utf8ToUtf16(c.colour));
        const trelError e = dv.Custom().ValidateProperties(&values);
        EXPECT_EQ(c.code, e.GetCode());
        EXPECT_EQ(c.message, trel_Utf16ToUtf8(e.GetMessage()));
    }
    EXPECT_EQ(13, dv.Custom().ValidateProperties(nullptr).GetCode());
    try {
        dv.Custom().ValidatePropertyValue(u"colour", u"Green");
        ADD_FAILURE() << "no error";
    } catch (const trelError& e) {
        EXPECT_EQ(71, e.GetCode());
    }
    // A name with no definition passes, even with an empty value.
    EXPECT_NO_THROW(dv.Custom().ValidatePropertyValue(u"Weight", u""));
}

TEST(trelCustPropDefsManager, AddedAndRemovedPropertiesReachTheFile)
{
    DefsVault dv;
    dv.Write(0, "#D1\t7\r\nCost\t\t0\t0\t\t0\t\r\n");
    dv.Custom().Load(0);
    dv.Custom().AddProperty(u"Approved");
    // "COST" matches the existing Cost without regard to case, so nothing is added: 1 own +
    // Approved + 6 reserved = 8 definitions.
    dv.Custom().AddProperty(u"COST");
    // The names stay as loaded until the next load.
    EXPECT_EQ((std::vector<std::string>{"Cost"}), Names(dv.Custom()));
    trelCustPropDefsInfo info;
    ASSERT_EQ(dv.Custom().GetCustPropInfo(&info), 0);
    ASSERT_NE(nullptr, info.FindEntry(u"approved"));
    EXPECT_EQ(2, info.FindEntry(u"approved")->GetSystem());
    EXPECT_EQ(8, info.GetCount());
    EXPECT_THROW(dv.Custom().AddProperty(u""), trelError);
    // A blank name is refused as an empty one, and nothing is written.
    const std::string before = dv.Bytes(0);
    try {
        dv.Custom().AddProperty(u"  ");
        ADD_FAILURE() << "a blank name was taken";
    } catch (const trelError& e) {
        EXPECT_EQ(e.GetCode(), 13);
    }
    EXPECT_EQ(dv.Bytes(0), before);

    // RemoveProperty reloads, so Approved now appears among the names, unlike after AddProperty.
    EXPECT_EQ(0, dv.Custom().RemoveProperty(u"cost").GetCode());
    EXPECT_EQ((std::vector<std::string>{"Approved"}), Names(dv.Custom()));
    EXPECT_EQ(13, dv.Custom().RemoveProperty(u"").GetCode());
    // After the reload the file holds Approved with 0 in the fourth column, the value
    // normalisation gives a name that is not reserved, although AddProperty had stored 2.
    EXPECT_NE(std::string::npos, dv.Bytes(0).find(trel_TableFileBytes("Approved\t\t0\t0\t\t0\t\r\n").substr(2)));
}

TEST(trelCustPropDefsManager, FailedWriteAnswersOneAndKeepsFileAndDefinitions)
{
    DefsVault dv;
    dv.Write(0, "#D1\t7\r\nCost\t\t0\t0\t\t0\t\r\n");
    dv.Custom().Load(0);
    const std::string before = dv.Bytes(0);
    trelCustPropDefsInfo defs;
    ASSERT_TRUE(defs.AddEntry()->SetName(u"Weight"));
    {
        trelFaultScope faults;
        // While the scope lasts, every replace of a path ending in cust_prop_defs.trel fails with
        // disk full. Each of the three writes below therefore fails: 1 from SetCustPropInfo, a
        // throw from AddProperty, and 1 from RemoveProperty.
        faults.FailAlways(trelFsCall::Replace, kWinErrorDiskFull, u"*cust_prop_defs.trel");
        std::unique_ptr<trelResponseSetCustPropInfo> r(dv.Custom().SetCustPropInfo(&defs));
        EXPECT_EQ(1, r->GetErrorCode());
        EXPECT_THROW(dv.Custom().AddProperty(u"Approved"), trelError);
        EXPECT_EQ(1, dv.Custom().RemoveProperty(u"Cost").GetCode());
    }
    EXPECT_EQ(before, dv.Bytes(0));
    EXPECT_EQ((std::vector<std::string>{"Cost"}), Names(dv.Custom()));
    trelCustPropDefsInfo info;
    ASSERT_EQ(dv.Custom().GetCustPropInfo(&info), 0);
    // Cost plus the six reserved rows, as loaded before the failed writes.
    EXPECT_EQ(7, info.GetCount());
}

TEST(trelCustPropDefsManager, EveryLoadChecksEveryProject)
{
    DefsVault dv;
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(dv.vault.Sub(u"projects\\Alpha")));
    ASSERT_EQ(0u, trelFileSystem::CreateDirectories(dv.vault.Sub(u"projects\\Beta")));
    // Registers the two project folders with the pool so that every Load has two projects to
    // check.
    dv.om.InitProjects();
    std::vector<std::string> checked;
    trelCustPropDefsManager::SetProjectCheck([&](const trelString& p) {
        // The check reads the names it compares with under the held lock.
        trelStringArray names;
        dv.Custom().GetNames(names);
        checked.push_back(trel_Utf16ToUtf8(p));
    });
    dv.Custom().Load(0);
    dv.Config().Load(1);
    // Restores the default check before asserting, so that a failure leaves no test function
    // installed for later tests.
    trelCustPropDefsManager::SetProjectCheck(nullptr);
    // Two Loads, one of each kind, times two projects gives 4 checks.
    EXPECT_EQ(4u, checked.size());
}

TEST(trelCustPropDefsManager, DefinitionsSavedWhileOthersReadAndListTheDocuments)
{
    DefsVault dv;
    dv.Custom().Load(0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        // Each reader lists the documents through the pool and uses three read operations until
        // told to stop, so saves take the write lock while readers hold or want the read lock.
        readers.emplace_back([&] {
            while (!stop.load()) {
                trelStringArray names, revisions;
                std::vector<uint16_t> access;
                dv.om.dpGetDocumentsForUser(u"", u"admin", names, revisions, access);
                trelStringSet set;
                dv.Custom().GetNameSet(set);
                dv.Custom().GetIndex(u"Cost");
                trelPropertyInfo values;
                (void)dv.Custom().ValidateProperties(&values);
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        trelCustPropDefsInfo defs;
        // Even rounds save Weight and odd rounds save Cost; the last round, 19, is odd, so Cost is
        // the name expected after the join.
        ASSERT_TRUE(defs.AddEntry()->SetName(i % 2 ? u"Cost" : u"Weight"));
        std::unique_ptr<trelResponseSetCustPropInfo> r(dv.Custom().SetCustPropInfo(&defs));
        EXPECT_EQ(0, r->GetErrorCode());
    }
    stop.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ((std::vector<std::string>{"Cost"}), Names(dv.Custom()));
}

} // namespace
