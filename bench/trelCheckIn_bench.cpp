// A durable check-in of a new revision of a 50 KB document over loopback
// (upload on the data port, then 61), by one client and by eight, against
// the floor measured in the same iteration (trelCheckInLoad.h), on a small
// vault of 50 documents in one project; then the syncs of one check-in
// against the floor's.
// Run by hand: build/release/bench/trelCheckIn_bench --benchmark_repetitions=3
#include "bench/trelCheckInLoad.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string g_root;

void MakeVault(std::unique_ptr<trelTestRequestVault>& vault)
{
    trelTestVaultShape shape;
    shape.seed = 9;
    shape.documents = 50;
    shape.topProjects = 1;
    shape.subProjectDepth = 0;
    vault = std::make_unique<trelTestRequestVault>(shape, 16);
    trelCheckInLoad::trel_PrepareCheckInVault(*vault);
}

} // namespace

BENCHMARK(trelCheckInLoad::trel_BenchCheckIn)
    ->Name("BM_CheckIn")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(trelCheckInLoad::trel_BenchCheckInSyncs)->Name("BM_CheckInSyncs")->Iterations(3);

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
    std::unique_ptr<trelTestRequestVault> vault;
    MakeVault(vault);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    trelCheckInLoad::g_vault = nullptr;
    vault.reset();
    (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(g_root)); // a scratch folder
    return 0;
}
