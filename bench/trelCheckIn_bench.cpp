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

namespace {

std::string g_root;
std::unique_ptr<trelTestRequestVault> g_current;
int g_currentDocuments = 0;

// The vault of one project (prj001) with the given number of documents,
// made anew unless it is the one in use.
void UseVault(int documents)
{
    if (g_current && g_currentDocuments == documents)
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
    g_current = std::make_unique<trelTestRequestVault>(shape, 16);
    g_currentDocuments = documents;
    trelCheckInLoad::trel_PrepareCheckInVault(*g_current);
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
