// The whole server under a mixed load: 64 clients over loopback against one
// server in this process, on the small generated vault of the request
// tests, for a minute (TREL_LOAD_SECONDS shortens it). The driver
// (trelMixedLoad) checks every answer's form as it comes; afterwards every
// check-in answered 0 must be in its revisions table and download as sent,
// and the ownership tables must agree. A watchdog ends the run with every
// thread's stack when nothing has been answered for 30 s.
#include "foundation/trelVersion.h"
#include "datamgr/trelDataManager.h"
#include "platform/trelFileSystem.h"
#include "records/trelGlobalSettings.h"
#include "testsupport/trelFakeRevScheme.h"
#include "testsupport/trelMixedLoad.h"
#include "testsupport/trelTestRequestVault.h"
#include "testsupport/trelWatchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// The run's length: TREL_LOAD_SECONDS, else a minute.
std::chrono::milliseconds LoadDuration()
{
    const char* text = std::getenv("TREL_LOAD_SECONDS");
    const int seconds = text && std::atoi(text) > 0 ? std::atoi(text) : 60;
    return std::chrono::milliseconds(seconds * 1000);
}

// Labels of the test scheme in its order: A, A.1 .. A.9, B, B.1, ...
trelString FakeSchemeLabel(int n)
{
    trelString label(1, static_cast<char16_t>(u'A' + n / 10));
    if (n % 10 != 0)
        label += u"." + trel_Utf8ToUtf16(std::to_string(n % 10));
    return label;
}

} // namespace

TEST(trelServerUnderLoad, SixtyFourClientsMixedLoseNoCheckInAndAnswerEachConnectionOnce)
{
    trelTestRequestVault vault(16);
    vault.Om().SetRevManagerForTest(std::make_shared<trelFakeRevScheme>());
    // The staging folder, which the start-up's structure check makes in a
    // vault of its own.
    ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Ports().Vault().Sub(u"_temp")), 0u);
    const trelTestVaultModel& model = vault.Model();

    trelMixedLoadOptions options;
    options.requestPort = vault.RequestPort();
    options.dataPort = vault.Ports().DataPort();
    options.adminPort = vault.Ports().AdminPort();
    options.clientBuild = trelVersion().GetBuildCode();
    options.vaultRoot = vault.Ports().Vault().Root();
    options.duration = LoadDuration();
    options.seed = 38;
    options.revisionLabel = FakeSchemeLabel;
    options.sharedDocuments = 16;
    for (int i = 0; i < 8; ++i) {
        const trelString name = u"load" + trel_Utf8ToUtf16(std::to_string(i));
        vault.Ports().AddUser(name, u"pw-" + name);
        options.users.push_back({name, u"pw-" + name});
    }
    options.adminUser = u"adm";
    options.adminPassword = u"pw-adm";
    // The unrestricted projects that keep their documents in the vault.
    for (const trelGenProject& p : model.projects)
        if (p.name != u"prj001" && p.name != vault.OpenProject())
            options.projects.push_back(p.name);
    ASSERT_GE(options.projects.size(), 2u);
    // Each made access-controlled with the load's users as writers (a
    // project without access control keeps its documents outside revision
    // management), and given its folder of latest copies.
    std::vector<std::vector<trelString>> writers;
    for (const auto& user : options.users)
        writers.push_back({user.first, u"U", u"+"});
    for (const trelGenProject& p : model.projects) {
        if (std::find(options.projects.begin(), options.projects.end(), p.name) == options.projects.end())
            continue;
        const trelString folder = u"projects\\" + p.name + u"\\";
        ASSERT_EQ(0u,
                  trelFileSystem::WriteFile(vault.Ports().Vault().Sub(folder + u"tvxrc\\attributes.trel"),
                                            trel_TestTableBytes({{p.description}, {p.parent}, {u"1"}, {u""}}, 1, 2)));
        ASSERT_EQ(0u, trelFileSystem::WriteFile(vault.Ports().Vault().Sub(folder + u"tvxrc\\access_write.trel"),
                                                trel_TestTableBytes(writers, 3)));
        ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Ports().Vault().Sub(folder + u"latest")), 0u);
    }
    vault.Om().GetDataCacheManager()->Clear();
    vault.Om().InitAccessManager();
    options.sharedProject = options.projects.front();
    options.readListProject = u"prj001";
    options.readList = {u"readers"};
    // The rename and the archive touch fixture documents that nothing else
    // of the load uses: one that nothing references and that references
    // nothing, and one with two revisions.
    const trelGenDocument* lonely = nullptr;
    const trelGenDocument* twoRevisions = nullptr;
    for (const trelGenDocument& d : model.documents) {
        const trelString& project = model.projects[d.project].name;
        if (project == u"prj001" || project == vault.OpenProject())
            continue;
        if (!lonely && d.references.empty() && d.whereUsed.empty())
            lonely = &d;
        else if (!twoRevisions && d.revisions.size() >= 2 && &d != lonely)
            twoRevisions = &d;
    }
    ASSERT_TRUE(lonely && twoRevisions);
    const trelString lonelyProject = model.projects[lonely->project].name;
    trelString renamed = lonely->name;
    renamed.insert(renamed.rfind(u'.'), u"-renamed");
    options.rename = trelMixedLoadOptions::Rename{lonelyProject, lonely->name, renamed};
    options.archive = trelMixedLoadOptions::Archive{model.projects[twoRevisions->project].name, twoRevisions->name,
                                                    twoRevisions->revisions.front()};
    {
        trelGlobalSettings settings;
        ASSERT_TRUE(vault.Om().GetGlobalSettings(settings));
        settings.RenameEnabled = 1;
        trelDataManager dm;
        ASSERT_TRUE(dm.SetGlobalSettings(settings).ok());
    }

    trelMixedLoad load(options);
    std::vector<std::string> breaches;
    {
        trelWatchdog watchdog([&load] { return load.Progress(); }, std::chrono::seconds(30));
        ASSERT_TRUE(load.Prepare()) << load.Faults().front();
        load.Run();
        breaches = load.Verify();
    }

    for (const auto& [kind, t] : load.Tallies()) {
        std::cout << kind << ": " << t.sent << " sent, " << t.unanswered << " unanswered; answers:";
        for (const auto& [code, n] : t.codes)
            std::cout << " " << code << " x" << n;
        std::cout << "\n";
    }
    for (const std::string& fault : load.Faults())
        ADD_FAILURE() << fault;
    for (const std::string& breach : breaches)
        ADD_FAILURE() << breach;
    // Check-ins did get through.
    const auto tallies = load.Tallies();
    ASSERT_TRUE(tallies.count("61 check-in"));
    EXPECT_GT(tallies.at("61 check-in").zero, 0u);
    EXPECT_TRUE(load.Renamed());
    EXPECT_TRUE(vault.Om().dpExists(renamed, u""));
    EXPECT_FALSE(vault.Om().dpExists(lonely->name, u""));
    EXPECT_TRUE(load.Archived());
    // Every take was released again: no owner in the pool nor in a table.
    for (int i = 0; i < options.sharedDocuments; ++i) {
        const trelString name = u"shared-" + trel_Utf8ToUtf16(std::to_string(i)) + u".prt";
        EXPECT_EQ(vault.Om().dpGetOwner(name), u"") << i;
        EXPECT_FALSE(trelFileSystem::Exists(options.vaultRoot + u"projects\\" + options.sharedProject + u"\\shared-" +
                                            trel_Utf8ToUtf16(std::to_string(i)) + u"_prt\\owner.trel"))
            << i;
    }
}
