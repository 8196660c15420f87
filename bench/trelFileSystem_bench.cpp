// The cost of reaching a table file by a path spelled in other letter case
// than on disk (as the server builds paths from lower-cased project names),
// against the same path spelled as on disk.
#include "bench/trelBenchCheck.h"
#include "platform/trelFileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct Vault {
    trelString root;
    Vault()
    {
        char pattern[] = "/tmp/trel_bench_XXXXXX";
        root = trelFileSystem::FromNative(::mkdtemp(pattern)) + u"\\";
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(root + u"Projects\\Bracket Project\\TvxRC"));
        for (int i = 0; i < 500; ++i)
            TREL_BENCH_CHECK(trelFileSystem::CreateDirectory(root + u"Projects\\Project " +
                                                             trelFileSystem::FromNative(std::to_string(i))));
        TREL_BENCH_CHECK(trelFileSystem::WriteFile(root + u"Projects\\Bracket Project\\TvxRC\\Docs.trel", "x"));
    }
    ~Vault() { (void)trelFileSystem::DeleteTree(root); } // a scratch folder
};

Vault& TheVault()
{
    static Vault vault;
    return vault;
}

void BM_ExistsAsSpelled(benchmark::State& state)
{
    trelString path = TheVault().root + u"Projects\\Bracket Project\\TvxRC\\Docs.trel";
    for (auto _ : state)
        benchmark::DoNotOptimize(trelFileSystem::IsFile(path));
}
BENCHMARK(BM_ExistsAsSpelled);

void BM_ExistsInOtherCase(benchmark::State& state)
{
    trelString path = TheVault().root + u"projects\\bracket project\\tvxrc\\docs.trel";
    for (auto _ : state)
        benchmark::DoNotOptimize(trelFileSystem::IsFile(path));
}
BENCHMARK(BM_ExistsInOtherCase);

void BM_MissingFileInOtherCaseFolder(benchmark::State& state)
{
    trelString path = TheVault().root + u"projects\\bracket project\\tvxrc\\absent.trel";
    for (auto _ : state)
        benchmark::DoNotOptimize(trelFileSystem::IsFile(path));
}
BENCHMARK(BM_MissingFileInOtherCaseFolder);

} // namespace

BENCHMARK_MAIN();
