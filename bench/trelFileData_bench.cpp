// Loading and writing a table file of 100,000 rows by 8 columns, against the
// floor of reading the same bytes and scanning them for separators.
#include "foundation/trelFileData.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 8;

struct Fixture {
    trelString folder;
    trelString path;
    trelString writePath;
    uint64_t fileSize = 0;
    trelFileData table;

    Fixture()
    {
        const char* tmp = std::getenv("TMPDIR");
        folder = trelFileSystem::FromNative(std::string(tmp && *tmp ? tmp : "/tmp") + "/trel-bench-" +
                                            std::to_string(::getpid()));
        trelFileSystem::CreateDirectories(folder);
        path = folder + u"\\table.trel";
        writePath = folder + u"\\written.trel";
        // Cells of the kinds the vault holds: names, revisions, numbers,
        // dates, descriptions; a few need escapes.
        const char16_t* kinds[] = {u"part-%06d.part", u"%d", u"A.%d", u"2007-03-%02d 10:15:00",
                                   u"user%d", u"Description of item %d with some words", u"", u"x#%d"};
        for (int r = 0; r < kRows; ++r) {
            trelStringArray row;
            for (int c = 0; c < kCols; ++c) row.push_back(trel_Format(kinds[c], r % (c == 3 ? 28 : 1000000)));
            table.AddRowFromArray(row);
        }
        table.SetIndexColumn(0);
        table.Flush(path, true, false);
        trelFileInfo info;
        trelFileSystem::GetInfo(path, info);
        fileSize = info.size;
    }
    ~Fixture() { trelFileSystem::DeleteTree(folder); }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_ReadAndScan(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state) {
        std::string bytes;
        trelFileSystem::ReadFile(f.path, bytes);
        const char16_t* p = reinterpret_cast<const char16_t*>(bytes.data());
        const char16_t* end = p + bytes.size() / 2;
        size_t separators = 0;
        for (; p < end; ++p) separators += (*p == u'\t') | (*p == u'\n');
        benchmark::DoNotOptimize(separators);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.fileSize));
}

void BM_UseCompact(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state) {
        trelFileData table;
        table.Use(f.path, false, true, true);
        benchmark::DoNotOptimize(table.GetRowCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.fileSize));
}

void BM_UseRows(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state) {
        trelFileData table;
        table.Use(f.path, false, true, false);
        benchmark::DoNotOptimize(table.GetRowCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.fileSize));
}

void BM_Flush(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state)
        f.table.Flush(f.writePath, true, false);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.fileSize));
}

void BM_ReadCompactCells(benchmark::State& state)
{
    Fixture& f = TheFixture();
    trelFileData table;
    table.Use(f.path, false, true, true);
    trelString cell;
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) table.GetCell(r, c, cell);
        benchmark::DoNotOptimize(cell.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows * kCols);
}

} // namespace

BENCHMARK(BM_ReadAndScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UseCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UseRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCompactCells)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
