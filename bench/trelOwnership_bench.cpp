// Taking and releasing one's own document (requests 8 then 7, two requests
// per iteration) against the authenticated ping (10), in the same run, with
// 1, 8 and 64 clients, on a vault of 8 access-controlled projects holding
// 800 documents (about 100 each); every client works on a document of its
// own. Goal: take and release at no less than half the ping's rate, and at
// 1,000 requests a second or more.
//
// The server's threads run on one core: the vault and its ports are made
// by the main thread pinned to the first core it may use (the listeners and
// workers, and the workers they add later, inherit that), then the main
// thread is given its cores back for the clients.
//
// BM_TakeAndReleaseProjectSize takes and releases one document of a vault
// of one project (prj001, ann a writer) holding 500, 3,000 and 20,000
// documents, by one client, and gives beside each the floor measured in
// the same iteration (floor_us: one durable replace of a table of the size
// of the document's status table, write, fsync, rename, folder fsync) and
// the ratio to the project of 500 measured earlier in the run (x_500, the
// goal: 1.3 at most).
//
// Beside them, what of a pair's cost is the project's tree-info table (the
// one table of a take or release whose size grows with the project):
// table_cpu_us, the processor time of the table work a take and a release
// make, done here outside the server (read from the data cache, column 4
// set, written whole to a file beside it, twice: owner set, then emptied),
// and big_floor_us, two durable replaces of a file of the table's size (the
// least any rewrite of the table costs on this disk, with x_big_floor the
// pair's time by it).
//
// barrier_us is one sync of the whole file system that holds the vault (a
// journaled change makes one of them per request, before its commit mark,
// beside two file syncs and the sync of its journal's folder, where
// floor_us makes a file's sync and its folder's): on a disk that others
// write to at the same time it waits for their data too.
//
// BM_ListTakeAndRelease takes and releases a list of 1 and of 30
// documents (44 then 43), one journaled change a request whatever the
// list holds: per_document_us is the figure to set beside a peer's
// batched lock and unlock, floor_ms the same file changes made as plain
// calls with one sync a request (ListFloor).
//
// After the timings the run counts the syncs (of files and of folders) that
// one take and one release make, and prints them per request.
//
// Run by hand: build/release/bench/trelOwnership_bench
#include "bench/trelBenchCheck.h"
#include "datamgr/trelDataManager.h"
#include "foundation/trelVersion.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelTreeInfoData.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestRequestVault.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sched.h>
#include <string>
#include <time.h>
#include <vector>

using namespace trelWire;

namespace {

// Enough request workers that 64 clients never wait for one to be added.
constexpr int kWorkers = 80;
// The request workers of a server as it starts by default ("Request Port
// Threads"), for the vaults of one project, which one client uses.
constexpr int kDefaultWorkers = 10;

std::unique_ptr<trelTestRequestVault> g_vault;
int g_vaultDocuments = 0;

// 8 top-level projects, 800 documents, every project access-controlled
// with ann as a writer.
void MakeVault()
{
    trelTestVaultShape shape;
    shape.seed = 7;
    shape.documents = 800;
    shape.topProjects = 8;
    shape.subProjectDepth = 0;
    shape.revisionFiles = false;
    g_vault = std::make_unique<trelTestRequestVault>(shape, kWorkers);
    trelTempVault& vault = g_vault->Ports().Vault();
    for (const trelGenProject& p : g_vault->Model().projects) {
        const trelString tables = u"projects\\" + p.name + u"\\tvxrc\\";
        TREL_BENCH_CHECK(
            trelFileSystem::WriteFile(vault.Sub(tables + u"attributes.trel"),
                                      trel_TestTableBytes({{p.description}, {p.parent}, {u"1"}, {u""}}, 1, 2)));
        TREL_BENCH_CHECK(trelFileSystem::WriteFile(vault.Sub(tables + u"access_write.trel"),
                                                   trel_TestTableBytes({{u"ann", u"U", u"+"}}, 3)));
    }
    trelObjectManager& om = g_vault->Om();
    om.GetDataCacheManager()->Clear();
    om.InitProjects();
    om.InitAccessManager();
    g_vaultDocuments = 800;
}

// Runs make with the calling thread on one core (the first it may use);
// the thread's own cores are given back afterwards.
template <class Make>
void OnOneCore(Make make)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    TREL_BENCH_CHECK(::sched_getaffinity(0, sizeof(all), &all) == 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    TREL_BENCH_CHECK(::sched_setaffinity(0, sizeof(one), &one) == 0);
    make();
    TREL_BENCH_CHECK(::sched_setaffinity(0, sizeof(all), &all) == 0);
    std::fprintf(stderr, "server threads on core %d\n", first);
}

// The eight projects' vault, made anew unless it is the one in use.
void UseSharedVault()
{
    if (g_vault && g_vaultDocuments == 800)
        return;
    g_vault.reset();
    OnOneCore(MakeVault);
}

// A vault of one project, prj001, holding documents documents (ann may
// write there), made anew unless it is the one in use.
void UseProjectOf(int documents)
{
    if (g_vault && g_vaultDocuments == documents)
        return;
    g_vault.reset();
    OnOneCore([documents] {
        trelTestVaultShape shape;
        shape.seed = 7;
        shape.documents = documents;
        shape.topProjects = 1;
        shape.subProjectDepth = 0;
        shape.revisionFiles = false;
        g_vault = std::make_unique<trelTestRequestVault>(shape, kDefaultWorkers);
    });
    g_vaultDocuments = documents;
}

std::string Request(uint32_t code, std::string_view body)
{
    return RequestHeader(u"ann", u"pw-ann", u"", code, trelVersion().GetBuildCode(), 1) + std::string(body);
}

const std::string& Accepted()
{
    static const std::string ack = U32(12) + U32(0) + U32(1) + U32(0);
    return ack;
}

// The document of client i, spread over the projects (13 is prime to 800,
// so that 64 clients get 64 documents).
const trelString& DocumentOf(int client)
{
    const trelTestVaultModel& model = g_vault->Model();
    return model.documents[(static_cast<size_t>(client) * 13) % model.documents.size()].name;
}

void BM_TakeAndRelease(benchmark::State& state)
{
    const uint16_t port = g_vault->RequestPort();
    const std::string body = ArchiveString(DocumentOf(state.thread_index()));
    const std::string take = Request(8, body);
    const std::string release = Request(7, body);
    const std::string ok = Accepted() + U32(0);
    for (auto _ : state) {
        if (trel_TestExchange(port, take) != ok || trel_TestExchange(port, release) != ok) {
            state.SkipWithError("take or release refused");
            break;
        }
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_TakeAndRelease)->UseRealTime()->Threads(1)->Threads(8)->Threads(64);

void BM_AuthenticatedPing(benchmark::State& state)
{
    const uint16_t port = g_vault->RequestPort();
    const std::string ping = Request(10, "");
    for (auto _ : state) {
        if (trel_TestExchange(port, ping) != Accepted()) {
            state.SkipWithError("ping refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AuthenticatedPing)->UseRealTime()->Threads(1)->Threads(8)->Threads(64);

double CpuSeconds(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds()
{
    return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// The tree-info table's part of a take and a release, on this thread: the
// project's table read as the server reads it, the document's owner set
// (then emptied), and the whole table written to copy (and the data cache
// told, as every table written); the thread's processor seconds.
double TreeInfoTableSeconds(const trelString& project, const trelString& document, const trelString& copy)
{
    const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (const trelStringView owner : {trelStringView(u"ann"), trelStringView()}) {
        std::unique_ptr<trelTreeInfoData> table(trelDataManager().GetTreeInfoData(project));
        TREL_BENCH_CHECK(table && table->SetOwner(document, owner) && table->Flush(copy));
    }
    return CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
}

// The mean time of one take and release by the time of the project of 500.
std::map<int, double> g_perPair;

void BM_TakeAndReleaseProjectSize(benchmark::State& state)
{
    const int documents = static_cast<int>(state.range(0));
    UseProjectOf(documents);
    const uint16_t port = g_vault->RequestPort();
    const trelString& document = g_vault->Model().documents[g_vault->Model().documents.size() / 2].name;
    const std::string body = ArchiveString(document);
    const std::string take = Request(8, body);
    const std::string release = Request(7, body);
    const std::string ok = Accepted() + U32(0);
    // The floor's table: as large as the document's own status table
    // would be, a row of a few cells.
    const trelString floorTable = g_vault->Ports().Vault().Sub(u"floor_table.trel");
    const std::string tableBytes = trel_TestTableBytes({{u"ann", u"1500000000", u"host", u"C:\\work\\part.prt"}}, 4);
    // The project's tree-info table: its copy, and a file of its size.
    const trelString& project = g_vault->Model().projects.front().name;
    const trelString treeInfoCopy = g_vault->Ports().Vault().Sub(u"floor_treeinfo.trel");
    const trelString bigFloor = g_vault->Ports().Vault().Sub(u"floor_big.trel");
    std::string treeInfoBytes;
    TREL_BENCH_CHECK(trelFileSystem::ReadFile(
        g_vault->Ports().Vault().Sub(u"projects\\" + project + u"\\tvxrc\\treeinfo.trel"), treeInfoBytes));
    // The first takes and releases after the vault is made read its tables
    // into the caches, and give each worker (they take the connections in
    // turn) the memory a write of the project's tables keeps: they are not
    // timed.
    for (int i = 0; i < kDefaultWorkers; ++i)
        TREL_BENCH_CHECK(trel_TestExchange(port, take) == ok && trel_TestExchange(port, release) == ok);
    using Clock = std::chrono::steady_clock;
    // The barrier of a journaled change: one sync of the file system that
    // holds the vault, made as the changes make it.
    const trelString& root = g_vault->Ports().Vault().Root();
    trelOwedFolderSyncs barrierSet;
    TREL_BENCH_CHECK(barrierSet.CoverFileSystemOf(root));
    double pairs = 0, floor = 0, big = 0, barrier = 0;
    int64_t rounds = 0;
    double cpu = 0, tables = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        TREL_BENCH_CHECK(trelFileSystem::ReplaceFileAtomic(floorTable, tableBytes));
        const auto t1 = Clock::now();
        const double cpu0 = ProcessCpuSeconds();
        if (trel_TestExchange(port, take) != ok || trel_TestExchange(port, release) != ok) {
            state.SkipWithError("take or release refused");
            break;
        }
        cpu += ProcessCpuSeconds() - cpu0;
        const auto t2 = Clock::now();
        floor += std::chrono::duration<double>(t1 - t0).count();
        pairs += std::chrono::duration<double>(t2 - t1).count();
        ++rounds;
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        tables += TreeInfoTableSeconds(project, document, treeInfoCopy);
        const auto t3 = Clock::now();
        TREL_BENCH_CHECK(trelFileSystem::ReplaceFileAtomic(bigFloor, treeInfoBytes));
        TREL_BENCH_CHECK(trelFileSystem::ReplaceFileAtomic(bigFloor, treeInfoBytes));
        const auto t4 = Clock::now();
        barrierSet.Owe(trelFileSystem::ToNative(root));
        TREL_BENCH_CHECK(barrierSet.Flush());
        barrier += std::chrono::duration<double>(Clock::now() - t4).count();
        big += std::chrono::duration<double>(t4 - t3).count();
    }
    if (rounds == 0)
        return;
    const double perPair = pairs / static_cast<double>(rounds);
    g_perPair[documents] = perPair;
    state.counters["take_release_us"] = perPair * 1e6;
    // The process's processor time (the server's, and the client's small
    // part) for one take and release.
    state.counters["cpu_us"] = cpu / static_cast<double>(rounds) * 1e6;
    state.counters["floor_us"] = floor / static_cast<double>(rounds) * 1e6;
    state.counters["x_floor"] = perPair / (floor / static_cast<double>(rounds));
    state.counters["table_cpu_us"] = tables / static_cast<double>(rounds) * 1e6;
    state.counters["big_floor_us"] = big / static_cast<double>(rounds) * 1e6;
    state.counters["x_big_floor"] = perPair / (big / static_cast<double>(rounds));
    state.counters["barrier_us"] = barrier / static_cast<double>(rounds) * 1e6;
    if (auto base = g_perPair.find(500); base != g_perPair.end() && base->second > 0)
        state.counters["x_500"] = perPair / base->second;
}
BENCHMARK(BM_TakeAndReleaseProjectSize)
    ->Arg(500)
    ->Arg(3000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The floor of a list take and release: the same file changes through the
// file-system module with one barrier a request (a sync of the file
// system, as a journaled change makes before its commit mark) and nothing
// else (no journal, no backups): for each document, in a folder of its
// own, its history table rewritten (a new file renamed over it, of the size
// it has in the vault) and its owner table made (take) or deleted
// (release).
class ListFloor {
public:
    ListFloor(const trelString& root, const std::vector<size_t>& historySizes) : m_sizes(historySizes)
    {
        for (size_t i = 0; i < m_sizes.size(); ++i) {
            m_folders.push_back(root + u"floor_list_" + trel_Utf8ToUtf16(std::to_string(i)) + u"\\");
            TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(m_folders.back()));
            TREL_BENCH_CHECK(trelFileSystem::ReplaceFileAtomic(m_folders.back() + u"history.trel", Bytes(m_sizes[i])));
        }
        TREL_BENCH_CHECK(m_owed.CoverFileSystemOf(root));
    }

    void Request(bool take)
    {
        {
            trelFolderSyncScope scope(&m_owed, true);
            for (size_t i = 0; i < m_folders.size(); ++i) {
                TREL_BENCH_CHECK(trelFileSystem::ReplaceFileAtomic(m_folders[i] + u"history.trel", Bytes(m_sizes[i])));
                const trelString owner = m_folders[i] + u"owner.trel";
                TREL_BENCH_CHECK(take ? trelFileSystem::ReplaceFileAtomic(owner, Bytes(100))
                                      : trelFileSystem::DeleteFile(owner));
            }
        }
        TREL_BENCH_CHECK(m_owed.Flush());
    }

private:
    std::string_view Bytes(size_t size)
    {
        if (m_bytes.size() < size)
            m_bytes.resize(size, 't');
        return std::string_view(m_bytes.data(), size);
    }

    std::vector<size_t> m_sizes;
    std::vector<trelString> m_folders;
    std::string m_bytes;
    trelOwedFolderSyncs m_owed;
};

// A take of a list of documents (44) then its release (43), each one
// journaled change whatever the list's length, in the project of 500, by
// one client: 1 and 30 documents a list (the 30 as a client's batched
// lock sends them). pair_ms is one take and one release of the list,
// per_document_us that by the documents listed.
void BM_ListTakeAndRelease(benchmark::State& state)
{
    UseProjectOf(500);
    const uint16_t port = g_vault->RequestPort();
    const trelTestVaultModel& model = g_vault->Model();
    const size_t count = static_cast<size_t>(state.range(0));
    TREL_BENCH_CHECK(model.documents.size() >= count);
    std::vector<trelString> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back(model.documents[i].name);
    const std::string take = Request(44, ArchiveStringArray(names));
    const std::string release = Request(43, ArchiveStringArray(names));
    const std::string ok = Accepted() + U32(0);
    // The history tables of the listed documents (a take and a release
    // add to them), for the floor's sizes.
    TREL_BENCH_CHECK(trel_TestExchange(port, take) == ok && trel_TestExchange(port, release) == ok);
    const trelString project = g_vault->Ports().Vault().Sub(u"projects\\prj001\\");
    std::vector<trelFileInfo> entries;
    TREL_BENCH_CHECK(trelFileSystem::ListDirectory(project, entries));
    std::vector<size_t> sizes;
    for (const trelFileInfo& entry : entries) {
        trelFileInfo history;
        if (entry.isDirectory && sizes.size() < count &&
            trelFileSystem::GetInfo(project + entry.name + u"\\history.trel", history) == kWinErrorSuccess)
            sizes.push_back(static_cast<size_t>(history.size));
    }
    TREL_BENCH_CHECK(sizes.size() == count);
    ListFloor floor(g_vault->Ports().Vault().Root(), sizes);
    using Clock = std::chrono::steady_clock;
    double floorSeconds = 0;
    for (auto _ : state) {
        if (trel_TestExchange(port, take) != ok || trel_TestExchange(port, release) != ok) {
            state.SkipWithError("list take or release refused");
            break;
        }
        state.PauseTiming();
        const auto t0 = Clock::now();
        floor.Request(true);
        floor.Request(false);
        floorSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    if (iterations > 0)
        state.counters["floor_ms"] = floorSeconds / iterations * 1e3;
    state.counters["pair_ms"] =
        benchmark::Counter(iterations * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_document_us"] = benchmark::Counter(iterations * static_cast<double>(count) * 1e-6,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListTakeAndRelease)->Arg(1)->Arg(30)->UseRealTime()->Unit(benchmark::kMillisecond);

// The syncs of 100 takes and 100 releases, counted by a rule that never
// fires (every call of the run passes it untouched).
void PrintSyncsPerRequest()
{
    UseSharedVault();
    const uint16_t port = g_vault->RequestPort();
    const std::string body = ArchiveString(DocumentOf(0));
    const std::string ok = Accepted() + U32(0);
    trelFaultRule counter;
    counter.call = trelFsCall::Sync;
    counter.nth = UINT32_MAX;
    const int id = trel_FaultArm(counter);
    constexpr int kRounds = 100;
    uint32_t takes = 0, releases = 0;
    for (int i = 0; i < kRounds; ++i) {
        const uint32_t start = trel_FaultSeen(id);
        TREL_BENCH_CHECK(trel_TestExchange(port, Request(8, body)) == ok);
        const uint32_t taken = trel_FaultSeen(id);
        TREL_BENCH_CHECK(trel_TestExchange(port, Request(7, body)) == ok);
        takes += taken - start;
        releases += trel_FaultSeen(id) - taken;
    }
    trel_FaultClearAll();
    std::fprintf(stderr, "syncs (files and folders) per take: %.2f, per release: %.2f\n",
                 static_cast<double>(takes) / kRounds, static_cast<double>(releases) / kRounds);
}

std::string g_root;

} // namespace

// The temporary folders of this run (the helpers of the test programs use
// it).
const std::string& trel_TestRoot()
{
    return g_root;
}

int main(int argc, char** argv)
{
    char folder[] = "/tmp/trel_ownership_bench_XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    g_root = folder;
    ::setenv("TREL_REGISTRY_FILE", (g_root + "/registry.reg").c_str(), 1);
    ::setenv("TREL_RUNTIME_DIR", g_root.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    benchmark::Initialize(&argc, argv);
    UseSharedVault();
    benchmark::RunSpecifiedBenchmarks();
    PrintSyncsPerRequest();
    benchmark::Shutdown();
    g_vault.reset();
    (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(g_root)); // a scratch folder
    return 0;
}
