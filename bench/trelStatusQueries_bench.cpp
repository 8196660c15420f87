// The status queries every access check makes, on a generated vault of
// 100,000 documents in 300 projects whose latest revisions carry a status,
// under an active definition with security on and an access-control rule on
// each status (groups and named users, 1,000 users in 10 groups):
//   - GetDocStatus of a document's latest revision, named by its label;
//   - GetStatusAccess of the document's status for a user;
// against one fetch of the same revision's "properties.trel" through the
// data cache (the table GetDocStatus reads), and against the floor: a plain
// read(2) of that file through the file-system module (open, read whole,
// close). All four are measured in the same iteration, one pass each over
// every document, by 1 and by 8 threads (each thread passes over every
// document from its own starting point), so that a busy machine weighs on
// them alike.
//
// GetDocStatus keeps each status it reads on the document's pool record
// until the table's cache entry changes, so the timed passes read kept
// statuses; the first pass over every document, which reads each table in
// the cache and keeps its status, is timed once before (by one thread,
// against a fetch pass right before it): status_first_us and
// status_first_x_fetch in every run's counters.
//
// Counters, per thread count: *_us the wall time of one call as each thread
// sees it (the pass's wall time over the calls of one thread); status_x_fetch
// and access_x_fetch the ratio of a query to the fetch (the goals: at most
// 1.5 and 0.5), also by the process's CPU time (*_cpu, the steadier figure
// on a busy machine); *_x_floor each figure over the floor; and for more
// than one thread *_x_1t the rate of calls over the rate of one thread's run
// (the median of the one-thread repetitions so far; the goal for 8 threads:
// at least 4).
// TREL_BENCH_DOCUMENTS sets another size (for profiling runs).
// Run by hand: build/release/bench/trelStatusQueries_bench
#include "bench/trelBenchCheck.h"
#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "foundation/trelStatusChangeInstance.h"
#include "foundation/trelVaultRoot.h"
#include "lifecycle/trelStatusInfo.h"
#include "lifecycle/trelStatusItem.h"
#include "lifecycle/trelStatusManager.h"
#include "lifecycle/trelStatusRule.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelPropertyData2.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTestVaultGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kUsers = 1000;
constexpr int kGroups = 10;
constexpr char16_t kInWork[] = u"In Work";
constexpr char16_t kReleased[] = u"Released";

using Clock = std::chrono::steady_clock;

int Documents()
{
    const char* given = std::getenv("TREL_BENCH_DOCUMENTS");
    return given && std::atoi(given) > 0 ? std::atoi(given) : 100000;
}

double ProcessCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

trelString User(int u)
{
    return trel_Format(u"user%04d", u);
}
trelString Group(int g)
{
    return trel_Format(u"g%d", g);
}

bool WriteTable(const trelString& path, const std::vector<std::vector<trelString>>& rows, int columns)
{
    return trelFileSystem::WriteFile(path, trel_TestTableBytes(rows, columns)) == kWinErrorSuccess;
}

// One document as the timed loops use it, made up front.
struct Doc {
    trelString name;
    trelString revision;   // the latest
    trelString properties; // its "properties.trel"
    trelString status;
    trelStatusChangeInstance change; // its status and the user asking
};

struct Vault {
    trelString root;
    std::unique_ptr<trelObjectManager> om;
    std::vector<Doc> docs;
    double firstFetch = 0;  // seconds of the fetch pass before the first status pass
    double firstStatus = 0; // seconds of the first status pass

    Vault()
    {
        const char* tmp = std::getenv("TMPDIR");
        root = trelFileSystem::FromNative(std::string(tmp && *tmp ? tmp : "/tmp") + "/trel-status-bench-" +
                                          std::to_string(::getpid())) +
               u"\\";
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(root + u"tvxrc\\groups"));
        trel_SetVaultRoot(root);
        trelTestVaultShape shape;
        shape.seed = 20070301;
        shape.topProjects = 100;
        shape.subProjects = 2;
        shape.subProjectDepth = 1;
        shape.documents = Documents();
        const trelTestVaultModel model = trel_MakeTestVaultModel(shape);
        TREL_BENCH_CHECK(trel_WriteTestVault(model, root));
        WriteUsers();
        // Each latest revision gets a status, the two in turn.
        docs.resize(model.documents.size());
        for (size_t i = 0; i < model.documents.size(); ++i) {
            const trelGenDocument& d = model.documents[i];
            Doc& doc = docs[i];
            doc.name = d.name;
            doc.revision = d.LatestRevision();
            doc.status = i % 2 ? kReleased : kInWork;
            doc.properties = trelDataManager::GetDocumentFolder(d.name, model.projects[d.project].name) + doc.revision +
                             u"\\properties.trel";
            AddStatus(doc.properties, doc.status);
            doc.change.m_strDocument = doc.name;
            doc.change.m_strStatus = doc.status;
            doc.change.m_strUser = User(static_cast<int>((i * 37) % kUsers));
        }

        om = std::make_unique<trelObjectManager>();
        trel_InstallObjectManager(om.get());
        TREL_BENCH_CHECK(om->Init(true));
        Define();
        TREL_BENCH_CHECK(trelDataCacheManager::WithInstalled([](trelDataCacheManager&) {}));
        Check();
        // Every properties table in the cache and every file in the page
        // cache before anything is timed.
        for (const Doc& doc : docs) {
            TREL_BENCH_CHECK(Fetch(doc));
            TREL_BENCH_CHECK(ReadPlain(doc));
        }
        // The first status pass, nothing kept yet, against a fetch pass.
        auto pass = [&](auto call) {
            const auto start = Clock::now();
            for (const Doc& doc : docs)
                TREL_BENCH_CHECK(call(doc));
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        firstFetch = pass([](const Doc& doc) { return Fetch(doc); });
        firstStatus = pass([](const Doc& doc) { return StatusRead(doc); });
    }
    ~Vault()
    {
        trel_UninstallObjectManager(om.get());
        om.reset();
        (void)trelFileSystem::DeleteTree(root); // a scratch folder: what is left harms nothing
    }

    // Users user0000..user0999, a hundred in each group g0..g9.
    void WriteUsers()
    {
        std::vector<std::vector<trelString>> users, groups;
        for (int u = 0; u < kUsers; ++u)
            users.push_back({User(u), u"pw"});
        TREL_BENCH_CHECK(WriteTable(root + u"tvxrc\\users.trel", users, 2));
        for (int g = 0; g < kGroups; ++g) {
            groups.push_back({Group(g)});
            std::vector<std::vector<trelString>> members;
            for (int u = g * (kUsers / kGroups); u < (g + 1) * (kUsers / kGroups); ++u)
                members.push_back({User(u), u"U"});
            TREL_BENCH_CHECK(WriteTable(root + u"tvxrc\\groups\\" + Group(g) + u".trel", members, 2));
        }
        TREL_BENCH_CHECK(WriteTable(root + u"tvxrc\\groups.trel", groups, 1));
        TREL_BENCH_CHECK(WriteTable(root + u"tvxrc\\admin.trel", {{User(0), u"U", u"+"}}, 3));
    }

    // The revision's property table with a "Status" row added.
    static void AddStatus(const trelString& path, const trelString& status)
    {
        trelFileData table;
        TREL_BENCH_CHECK(table.Use(path, trelUse::Rows));
        std::vector<std::vector<trelString>> rows;
        for (int r = 0; r < table.GetRowCount(); ++r) {
            rows.emplace_back();
            for (int c = 0; c < 3; ++c)
                rows.back().push_back(table.GetCellString(r, c));
        }
        rows.push_back({u"Status", status, u""});
        TREL_BENCH_CHECK(WriteTable(path, rows, 3));
    }

    // Active, security on. "In Work": only g1 and user0005 write.
    // "Released": only g2, g3 and user0001 read, only g9 writes.
    void Define()
    {
        const trelString vt(1, u'\x0B');
        trelStatusInfo info;
        info.m_bActive = true;
        info.m_bSecurityEnabled = true;
        info.m_bOwnerChange = true;
        info.m_bAdminChange = true;
        const std::pair<const char16_t*, trelString> statuses[] = {
            {kInWork, u"01000" + vt + u"2" + vt + u"g1" + vt + u"user0005" + vt},
            {kReleased, u"11003" + vt + u"1" + vt + u"g2" + vt + u"g3" + vt + u"user0001" + vt + u"g9" + vt},
        };
        for (const auto& [name, access] : statuses) {
            trelStatusItem* item = info.AddItem();
            item->SetValue(name);
            trelStatusRule* rule = item->AddRule(trelStatusRule::kAccessControl);
            TREL_BENCH_CHECK(rule && rule->FromString(access).IsOK());
        }
        TREL_BENCH_CHECK(om->GetStatusManager()->SetStatusInfo(&info).IsOK());
    }

    // The queries answer from the statuses and the rules, not a shortcut.
    void Check()
    {
        trelStatusManager& statuses = *om->GetStatusManager();
        for (size_t i = 0; i < std::min<size_t>(docs.size(), 2); ++i) {
            trelString status;
            bool isNew = true;
            TREL_BENCH_CHECK(trelStatusManager::GetDocStatus(docs[i].name, docs[i].revision, status, isNew).IsOK());
            TREL_BENCH_CHECK(status == docs[i].status && !isNew);
        }
        trelStatusChangeInstance change;
        change.m_strStatus = kReleased;
        const std::pair<int, int> expected[] = {{950, 1}, {250, 2}, {1, 2}, {500, 3}};
        for (const auto& [user, access] : expected) {
            change.m_strUser = User(user);
            TREL_BENCH_CHECK(statuses.GetStatusAccess(change) == access);
        }
        change.m_strStatus = kInWork;
        change.m_strUser = User(500);
        TREL_BENCH_CHECK(statuses.GetStatusAccess(change) == 2);
    }

    static bool StatusRead(const Doc& doc)
    {
        trelString value;
        bool isNew = false;
        return trelStatusManager::GetDocStatus(doc.name, doc.revision, value, isNew).IsOK() &&
               value.size() == doc.status.size();
    }
    static bool Fetch(const Doc& doc)
    {
        trelPropertyData2 table;
        return trelDataManager::LoadTable(table, doc.properties) && table.GetRowCount() > 0;
    }
    static bool ReadPlain(const Doc& doc)
    {
        char buffer[16 * 1024];
        trelFile file;
        if (file.Open(doc.properties, trelFile::ModeRead) != kWinErrorSuccess)
            return false;
        size_t got = 0, total = 0;
        while (file.Read(buffer, sizeof buffer, &got) == kWinErrorSuccess && got > 0)
            total += got;
        benchmark::DoNotOptimize(buffer);
        return total > 0;
    }
};

std::unique_ptr<Vault> g_vault;

Vault& TheVault()
{
    if (!g_vault)
        g_vault = std::make_unique<Vault>();
    return *g_vault;
}

struct Cost {
    double wall = 0; // seconds for the pass
    double cpu = 0;  // the process's CPU seconds for it
};

// One pass: each of threads threads calls call once for every document,
// starting at its own place in the list.
template <typename Call>
Cost Pass(const std::vector<Doc>& docs, int threads, Call call)
{
    std::latch ready(threads + 1);
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const size_t n = docs.size();
            const size_t start = n * static_cast<size_t>(t) / static_cast<size_t>(threads);
            ready.arrive_and_wait();
            int bad = 0;
            for (size_t i = 0; i < n; ++i)
                bad += call(docs[(start + i) % n]) ? 0 : 1;
            failed += bad;
        });
    }
    ready.arrive_and_wait();
    const auto wall = Clock::now();
    const double cpu = ProcessCpu();
    for (std::thread& worker : workers)
        worker.join();
    Cost cost{std::chrono::duration<double>(Clock::now() - wall).count(), ProcessCpu() - cpu};
    TREL_BENCH_CHECK(failed.load() == 0);
    return cost;
}

// Calls per second of one thread's runs, per query.
std::map<std::string, std::vector<double>> g_oneThreadRates;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_StatusQueries(benchmark::State& state)
{
    Vault& vault = TheVault();
    trelStatusManager& statuses = *vault.om->GetStatusManager();
    const int threads = static_cast<int>(state.range(0));
    Cost floor, fetch, status, access;
    for (auto _ : state) {
        floor = Pass(vault.docs, threads, [](const Doc& doc) { return Vault::ReadPlain(doc); });
        fetch = Pass(vault.docs, threads, [](const Doc& doc) { return Vault::Fetch(doc); });
        status = Pass(vault.docs, threads, [](const Doc& doc) { return Vault::StatusRead(doc); });
        access = Pass(vault.docs, threads, [&](const Doc& doc) { return statuses.GetStatusAccess(doc.change) != 0; });
    }
    const double calls = static_cast<double>(vault.docs.size());
    const std::pair<const char*, const Cost*> figures[] = {
        {"floor", &floor}, {"fetch", &fetch}, {"status", &status}, {"access", &access}};
    for (const auto& [name, cost] : figures) {
        const std::string n(name);
        state.counters[n + "_us"] = cost->wall / calls * 1e6;
        if (cost != &floor)
            state.counters[n + "_x_floor"] = cost->wall / floor.wall;
        const double rate = calls * threads / cost->wall;
        if (threads == 1) {
            g_oneThreadRates[n].push_back(rate);
        } else if (!g_oneThreadRates[n].empty()) {
            state.counters[n + "_x_1t"] = rate / Median(g_oneThreadRates[n]);
        }
    }
    state.counters["status_x_fetch"] = status.wall / fetch.wall;
    state.counters["access_x_fetch"] = access.wall / fetch.wall;
    state.counters["status_x_fetch_cpu"] = status.cpu / fetch.cpu;
    state.counters["access_x_fetch_cpu"] = access.cpu / fetch.cpu;
    state.counters["status_first_us"] = vault.firstStatus / calls * 1e6;
    state.counters["status_first_x_fetch"] = vault.firstStatus / vault.firstFetch;
    state.counters["documents"] = calls;
}
BENCHMARK(BM_StatusQueries)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    char folder[] = "/tmp/trel_status_bench_XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string scratch = folder;
    // The registry and runtime files of the run go to the scratch folder.
    ::setenv("TREL_REGISTRY_FILE", (scratch + "/registry.reg").c_str(), 1);
    ::setenv("TREL_RUNTIME_DIR", scratch.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_vault.reset();
    (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(scratch)); // a scratch folder
    return 0;
}
