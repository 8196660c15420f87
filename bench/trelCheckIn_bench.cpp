// A durable check-in of a new revision of a 50 KB document over loopback
// (upload on the data port, then 61), by one client and by eight, against
// the floor measured in the same iteration (trelCheckInLoad.h), on a small
// vault of 50 documents in one project; then the syncs of one check-in
// against the floor's.
//
// BM_CheckInProjectSize does the same with one client in a vault of one
// project holding 500, 3,000 and 20,000 documents, and gives beside each
// the ratio to the project of 500 measured earlier in the same run
// (x_500, the goal: 1.3 at most) and the floor (a durable replace of every
// table one check-in writes, at its size there).
//
// BM_NewDocumentProjectSize checks in new documents (upload and 61 of a
// first revision, one client) in a project of 500, 8,000 and 20,000
// documents whose latest copies sit in its latest folder, one entry for
// each, as in a workgroup vault: first in a vault that defines no custom
// property (custom:0), then in one that defines five, each document with
// values for them (custom:1; the project's table of those values is then
// written whole by each new document, as its treeinfo.trel is). Beside
// each: the ratios of time and of processor time to the project of 500
// measured earlier in the same run (x_500 and cpu_x_500); the folders read
// to find a name in another case for each new document (folder_reads:
// names a new document brings are not in the project's folders, and
// finding that out must not cost a read of them, whatever their size); and
// the floor measured in the same iteration (a durable 50 KB write and a
// durable replace of every table a new document's check-in writes, at its
// size there: floor_p50_ms, p50_x_floor).
//
// BM_LargeCheckIn checks in a new revision of a 200 MB document (upload
// and 61, bytes/s over both), the figure to set beside a peer's put of the
// same file; the copy inside it is measured against its floor in
// trelLargeCopy_bench.
// Run by hand: build/release/bench/trelCheckIn_bench --benchmark_repetitions=3
#include "bench/trelCheckInLoad.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string g_root;
std::unique_ptr<trelTestRequestVault> g_current;
int g_currentDocuments = 0;
bool g_currentCustom = true;

// The vault of one project (prj001) with the given number of documents,
// made anew unless it is the one in use; custom: the vault defines custom
// properties and every document has values for them.
void UseVault(int documents, bool custom = true)
{
    if (g_current && g_currentDocuments == documents && g_currentCustom == custom)
        return;
    trelCheckInLoad::g_vault = nullptr;
    g_current.reset();
    trelTestVaultShape shape;
    shape.seed = 9;
    shape.documents = documents;
    shape.topProjects = 1;
    shape.subProjectDepth = 0;
    // Large projects get no revision files: what a check-in costs does not
    // depend on the other documents' files.
    shape.revisionFiles = documents <= 500;
    shape.customProperties = custom;
    g_current = std::make_unique<trelTestRequestVault>(shape, 16);
    g_currentDocuments = documents;
    g_currentCustom = custom;
    trelCheckInLoad::trel_PrepareCheckInVault(*g_current);
    // A latest copy of each document, as the project's latest folder holds
    // them (a document's folder is its name with '_' for the last '.').
    const trelString project = g_current->Ports().Vault().Sub(u"projects\\prj001\\");
    std::vector<trelFileInfo> entries;
    TREL_BENCH_CHECK(trelFileSystem::ListDirectory(project, entries) == kWinErrorSuccess);
    for (const trelFileInfo& entry : entries) {
        const size_t dot = entry.name.rfind(u'_');
        if (!entry.isDirectory || dot == trelString::npos)
            continue;
        trelString name = entry.name;
        name[dot] = u'.';
        TREL_BENCH_CHECK(trelFileSystem::WriteFile(project + u"latest\\" + name, "latest") == kWinErrorSuccess);
    }
    // The vault at rest: its writing is not left for the check-ins' syncs
    // to wait for.
    ::sync();
}

void BM_CheckIn(benchmark::State& state)
{
    UseVault(50);
    trelCheckInLoad::trel_BenchCheckIn(state);
}

void BM_CheckInSyncs(benchmark::State& state)
{
    UseVault(50);
    trelCheckInLoad::trel_BenchCheckInSyncs(state);
}

// A check-in of a new revision of a 200 MB document (incompressible
// bytes), upload then 61, by one client: MB/s over both requests.
void BM_LargeCheckIn(benchmark::State& state)
{
    UseVault(50);
    std::string content(200 * 1024 * 1024, '\0');
    uint32_t x = 11;
    for (char& c : content) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    const std::u16string document = trelCheckInLoad::NewDocument(u"large", content);
    int n = 1;
    for (auto _ : state) {
        content[static_cast<size_t>(n)] ^= 1; // every revision its own bytes
        if (!trelCheckInLoad::CheckInOnce(document, n++, content)) {
            state.SkipWithError("check-in refused");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(content.size()));
}

// The p50 of the last run at each project size.
std::map<int, double> g_p50;

void BM_CheckInProjectSize(benchmark::State& state)
{
    const int documents = static_cast<int>(state.range(0));
    UseVault(documents);
    trelCheckInLoad::trel_BenchCheckInClients(state, 1);
    g_p50[documents] = state.counters["p50_ms"];
    if (auto base = g_p50.find(500); base != g_p50.end() && base->second > 0)
        state.counters["x_500"] = state.counters["p50_ms"] / base->second;
}

// The p50 and processor time of the last run of new documents at each
// project size, with and without custom properties.
std::map<std::pair<int, bool>, std::pair<double, double>> g_newDocuments;

void BM_NewDocumentProjectSize(benchmark::State& state)
{
    const int documents = static_cast<int>(state.range(0));
    const bool custom = state.range(1) != 0;
    UseVault(documents, custom);
    trelCheckInLoad::trel_BenchNewDocuments(state);
    g_newDocuments[{documents, custom}] = {state.counters["p50_ms"], state.counters["cpu_ms"]};
    if (auto base = g_newDocuments.find({500, custom}); base != g_newDocuments.end() && base->second.first > 0) {
        state.counters["x_500"] = state.counters["p50_ms"] / base->second.first;
        state.counters["cpu_x_500"] = state.counters["cpu_ms"] / base->second.second;
    }
}

} // namespace

BENCHMARK(BM_CheckIn)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInSyncs)->Iterations(3);
BENCHMARK(BM_LargeCheckIn)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInProjectSize)
    ->Arg(500)
    ->Arg(3000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_NewDocumentProjectSize)
    ->ArgNames({"documents", "custom"})
    ->Args({500, 0})
    ->Args({8000, 0})
    ->Args({20000, 0})
    ->Args({500, 1})
    ->Args({8000, 1})
    ->Args({20000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The temporary folders of this run (the helpers of the test programs use
// it).
const std::string& trel_TestRoot()
{
    return g_root;
}

int main(int argc, char** argv)
{
    char folder[] = "/tmp/trel_checkin_bench_XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    g_root = folder;
    ::setenv("TREL_REGISTRY_FILE", (g_root + "/registry.reg").c_str(), 1);
    ::setenv("TREL_RUNTIME_DIR", g_root.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    trelCheckInLoad::g_vault = nullptr;
    g_current.reset();
    (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(g_root)); // a scratch folder
    return 0;
}
