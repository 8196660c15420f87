// Project rights in a vault of 2,000 restricted projects and 1,000 users in
// 100 nested groups: one query against one fetch of the project's
// "attributes.trel" through the data cache (which every query makes) and
// against the floor of copying that file's bytes; and one full rebuild.
#include "bench/trelBenchCheck.h"
#include "datamgr/trelAccessManager.h"
#include "foundation/trelFileData.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelProjectAttributesData.h"
#include "server/trelObjectManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kProjects = 2000;
constexpr int kUsers = 1000;
constexpr int kGroups = 100;

void WriteTable(const trelString& path, const std::vector<trelStringArray>& rows)
{
    trelFileData table;
    for (const auto& row : rows)
        table.AddRowFromArray(row);
    TREL_BENCH_CHECK(table.Flush(path, true, false));
}

struct Vault {
    trelString root;
    std::unique_ptr<trelObjectManager> om;
    std::string attributesBytes;
    trelStringArray projectNames, userNames; // made up front, out of the timed loops

    Vault()
    {
        const char* tmp = std::getenv("TMPDIR");
        root = trelFileSystem::FromNative(std::string(tmp && *tmp ? tmp : "/tmp") + "/trel-access-bench-" +
                                          std::to_string(::getpid())) +
               u"\\";
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(root + u"tvxrc\\groups"));
        trel_SetVaultRoot(root);

        // Users user0000..user0999, ten in each group; group g(i+1) is a
        // member of group gi, so rights reach down a chain of 100.
        std::vector<trelStringArray> users, groups;
        for (int u = 0; u < kUsers; ++u)
            users.push_back({trel_Format(u"user%04d", u), u"pw"});
        WriteTable(root + u"tvxrc\\users.trel", users);
        for (int g = 0; g < kGroups; ++g) {
            groups.push_back({trel_Format(u"g%02d", g)});
            std::vector<trelStringArray> members;
            for (int u = g * (kUsers / kGroups); u < (g + 1) * (kUsers / kGroups); ++u)
                members.push_back({trel_Format(u"user%04d", u), u"U"});
            if (g + 1 < kGroups)
                members.push_back({trel_Format(u"g%02d", g + 1), u"G"});
            WriteTable(root + trel_Format(u"tvxrc\\groups\\g%02d.trel", g), members);
        }
        WriteTable(root + u"tvxrc\\groups.trel", groups);
        WriteTable(root + u"tvxrc\\admin.trel", {{u"user0000", u"U", u"+"}});

        // Each project: read for the top group, read-write for one group down
        // the chain, and a deny for one user.
        for (int p = 0; p < kProjects; ++p) {
            const trelString tables = root + trel_Format(u"projects\\p%04d\\tvxrc", p);
            TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(tables));
            trelProjectAttributesData attributes;
            attributes.SetFilePath(tables + u"\\attributes.trel");
            attributes.ResetRows();
            attributes.SetDescription(trel_Format(u"Project %04d", p));
            attributes.SetCellInt(2, 0, 1);
            attributes.SetIndexColumn(trelProjectAttributesData::kCurrentLayout);
            TREL_BENCH_CHECK(attributes.Flush(trelString(), true, false));
            WriteTable(tables + u"\\access_read.trel",
                       {{u"g00", u"G", u"+"}, {trel_Format(u"user%04d", (p * 7) % kUsers), u"U", u"-"}});
            WriteTable(tables + u"\\access_write.trel", {{trel_Format(u"g%02d", p % kGroups), u"G", u"+"}});
        }
        TREL_BENCH_CHECK(trelFileSystem::ReadFile(root + u"projects\\p0000\\tvxrc\\attributes.trel", attributesBytes));

        for (int p = 0; p < kProjects; ++p)
            projectNames.push_back(trel_Format(u"p%04d", p));
        for (int u = 0; u < kUsers; ++u)
            userNames.push_back(trel_Format(u"user%04d", u));
        om = std::make_unique<trelObjectManager>();
        trel_InstallObjectManager(om.get());
        om->InitProjects();
        om->GetUserManager()->Init();
        om->InitAccessManager();
    }
    ~Vault()
    {
        trel_UninstallObjectManager(om.get());
        om.reset();
        (void)trelFileSystem::DeleteTree(root); // a scratch folder: what is left harms nothing
    }
};

Vault& TheVault()
{
    static Vault vault;
    return vault;
}

// The floor: copying the bytes of one attributes file.
void BM_CopyAttributesBytes(benchmark::State& state)
{
    Vault& v = TheVault();
    std::string copy(v.attributesBytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), v.attributesBytes.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyAttributesBytes);

void BM_FetchAttributesThroughCache(benchmark::State& state)
{
    Vault& v = TheVault();
    int p = 0;
    for (auto _ : state) {
        std::unique_ptr<trelFileData> table(
            v.om->GetProjectObject(v.projectNames[p++ % kProjects], u"attributes.trel"));
        benchmark::DoNotOptimize(table.get());
    }
}
BENCHMARK(BM_FetchAttributesThroughCache);

void BM_GetProjectAccessPermissions(benchmark::State& state)
{
    Vault& v = TheVault();
    int p = 0, u = 0;
    for (auto _ : state) {
        const int access =
            v.om->GetProjectAccessPermissions(v.projectNames[p++ % kProjects], v.userNames[(u += 37) % kUsers]);
        benchmark::DoNotOptimize(access);
    }
}
BENCHMARK(BM_GetProjectAccessPermissions);

void BM_InitAccessManager(benchmark::State& state)
{
    Vault& v = TheVault();
    for (auto _ : state)
        v.om->InitAccessManager();
}
BENCHMARK(BM_InitAccessManager)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
