// Loading and writing a table file of 100,000 rows by 8 columns. Every
// figure is also given as a ratio to its floor, measured in the same run:
// for reads, read(2) of the same bytes through the file-system module's
// lowest read into a buffer kept across iterations, plus the separator
// scan; for a cache hit's private copy, a memcpy of the compact bytes; for
// Flush, a plain write, fsync and rename of the same bytes. A floor is
// measured once when the fixture is made and again by its own benchmark,
// which runs before the benchmarks measured against it; the later figure is
// the one used.
#include "bench/trelBenchCheck.h"
#include "foundation/trelFileData.h"
#include "foundation/trelFileDataArchive.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 8;

using Clock = std::chrono::steady_clock;

void AdviseHugePages(void* data, size_t bytes)
{
    constexpr uintptr_t kHuge = 2 * 1024 * 1024;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Seconds of CPU time used by this thread so far.
double ThreadCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A time per iteration: wall clock and this thread's CPU time, in seconds.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

struct Fixture {
    trelString folder;
    trelString path;
    trelString writePath;
    trelString plainPath;
    uint64_t fileSize = 0;
    trelFileData table;
    std::string fileBytes;
    trelArchiveBuffer archive;
    std::vector<char> readBuffer;
    Cost readFloor; // per iteration
    Cost copyFloor;
    Cost writeFloor;

    Fixture()
    {
        const char* tmp = std::getenv("TMPDIR");
        folder = trelFileSystem::FromNative(std::string(tmp && *tmp ? tmp : "/tmp") + "/trel-bench-" +
                                            std::to_string(::getpid()));
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(folder));
        path = folder + u"\\table.trel";
        writePath = folder + u"\\written.trel";
        plainPath = folder + u"\\plain.trel";
        // Cells of the kinds the vault holds: names, revisions, numbers,
        // dates, descriptions; a few need escapes.
        const char16_t* kinds[] = {u"part-%06d.part",
                                   u"%d",
                                   u"A.%d",
                                   u"2007-03-%02d 10:15:00",
                                   u"user%d",
                                   u"Description of item %d with some words",
                                   u"",
                                   u"x#%d"};
        for (int r = 0; r < kRows; ++r) {
            trelStringArray row;
            for (int c = 0; c < kCols; ++c)
                row.push_back(trel_Format(kinds[c], r % (c == 3 ? 28 : 1000000)));
            table.AddRowFromArray(row);
        }
        table.SetIndexColumn(0);
        TREL_BENCH_CHECK(table.Flush(path, true, false));
        trelFileInfo info;
        TREL_BENCH_CHECK(trelFileSystem::GetInfo(path, info));
        fileSize = info.size;
        TREL_BENCH_CHECK(trelFileSystem::ReadFile(path, fileBytes));
        // The floor's buffer has huge pages too where the system gives them,
        // as the readers' large blocks ask for: the floor is not slowed by
        // page-table walks the readers do not pay.
        readBuffer.reserve(fileSize);
        AdviseHugePages(readBuffer.data(), readBuffer.capacity());
        readBuffer.resize(fileSize);
        trelFileData compact;
        TREL_BENCH_CHECK(compact.Use(path, trelUse::Compact));
        archive = compact.GetArchive()->GetBufferCopy();
        readFloor = Measure([this] { ReadFloorOnce(); });
        copyFloor = Measure([this] { CopyFloorOnce(); });
        writeFloor = Measure([this] { WriteFloorOnce(); });
    }
    ~Fixture() { (void)trelFileSystem::DeleteTree(folder); } // a scratch folder

    template <typename F>
    static Cost Measure(F f)
    {
        f(); // warm
        Cost best{1e9, 1e9};
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            const double cpu = ThreadCpu();
            constexpr int kTimes = 5;
            for (int i = 0; i < kTimes; ++i)
                f();
            best.wall = std::min(best.wall, std::chrono::duration<double>(Clock::now() - start).count() / kTimes);
            best.cpu = std::min(best.cpu, (ThreadCpu() - cpu) / kTimes);
        }
        return best;
    }

    // Counts TABs and LFs, eight units at a time where SSE2 is there.
    static size_t Scan(const char* data, size_t size)
    {
        const char16_t* p = reinterpret_cast<const char16_t*>(data);
        const char16_t* end = p + size / 2;
        size_t separators = 0;
#if defined(__SSE2__)
        // Each lane counts its matches (a match compares as -1); the lanes
        // are summed before they can overflow.
        const __m128i tab = _mm_set1_epi16('\t'), lf = _mm_set1_epi16('\n'), ones = _mm_set1_epi16(1);
        while (end - p >= 8) {
            __m128i counts = _mm_setzero_si128();
            for (int i = 0; i < 32767 && end - p >= 8; ++i, p += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                counts = _mm_sub_epi16(counts, _mm_or_si128(_mm_cmpeq_epi16(v, tab), _mm_cmpeq_epi16(v, lf)));
            }
            alignas(16) int32_t sums[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(counts, ones));
            separators += static_cast<size_t>(sums[0]) + sums[1] + sums[2] + sums[3];
        }
#endif
        for (; p < end; ++p)
            separators += (*p == u'\t') | (*p == u'\n');
        return separators;
    }
    void ReadFloorOnce()
    {
        trelFile file;
        TREL_BENCH_CHECK(file.Open(path, trelFile::ModeRead));
        size_t done = 0, got = 0;
        while (done < readBuffer.size() && file.Read(readBuffer.data() + done, readBuffer.size() - done, &got) == 0 &&
               got > 0)
            done += got;
        benchmark::DoNotOptimize(Scan(readBuffer.data(), done));
    }
    void CopyFloorOnce()
    {
        std::memcpy(readBuffer.data(), archive.data(), std::min(readBuffer.size(), archive.size()));
        benchmark::ClobberMemory();
    }
    void WriteFloorOnce()
    {
        const trelString temp = plainPath + u".tmp";
        trelFile file;
        TREL_BENCH_CHECK(file.Open(temp, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeTruncate));
        TREL_BENCH_CHECK(file.Write(fileBytes));
        TREL_BENCH_CHECK(file.Sync());
        file.Close();
        TREL_BENCH_CHECK(trelFileSystem::Move(temp, plainPath, true));
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

// Runs body per iteration and reports bytes per second and the ratios to
// the given floor: x_floor by wall-clock time, x_floor_cpu by this thread's
// CPU time (the steadier figure on a busy machine; for writes it leaves out
// the wait for the disk).
template <typename Body>
Cost Run(benchmark::State& state, const Cost& floor, uint64_t bytes, Body body)
{
    const auto start = Clock::now();
    const double cpu = ThreadCpu();
    for (auto _ : state)
        body();
    const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    const Cost each{std::chrono::duration<double>(Clock::now() - start).count() / n, (ThreadCpu() - cpu) / n};
    state.counters["x_floor"] = each.wall / floor.wall;
    state.counters["x_floor_cpu"] = each.cpu / floor.cpu;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    return each;
}

// A floor's own benchmark: its time becomes the floor of what follows.
template <typename Body>
void RunFloor(benchmark::State& state, Cost& floor, uint64_t bytes, Body body)
{
    const Cost each = Run(state, floor, bytes, body);
    if (state.iterations() > 0)
        floor = each;
}

void BM_Floor_Read(benchmark::State& state)
{
    Fixture& f = TheFixture();
    RunFloor(state, f.readFloor, f.fileSize, [&] { f.ReadFloorOnce(); });
}

void BM_ReadFile(benchmark::State& state)
{
    Fixture& f = TheFixture();
    Run(state, f.readFloor, f.fileSize, [&] {
        std::string bytes;
        TREL_BENCH_CHECK(trelFileSystem::ReadFile(f.path, bytes));
        benchmark::DoNotOptimize(Fixture::Scan(bytes.data(), bytes.size()));
    });
}

void BM_UseCompact(benchmark::State& state)
{
    Fixture& f = TheFixture();
    Run(state, f.readFloor, f.fileSize, [&] {
        trelFileData table;
        TREL_BENCH_CHECK(table.Use(f.path, trelUse::Compact));
        benchmark::DoNotOptimize(table.GetRowCount());
    });
}

void BM_UseRows(benchmark::State& state)
{
    Fixture& f = TheFixture();
    Run(state, f.readFloor, f.fileSize, [&] {
        trelFileData table;
        TREL_BENCH_CHECK(table.Use(f.path, trelUse::Rows));
        benchmark::DoNotOptimize(table.GetRowCount());
    });
}

void BM_Floor_Memcpy(benchmark::State& state)
{
    Fixture& f = TheFixture();
    RunFloor(state, f.copyFloor, f.archive.size(), [&] { f.CopyFloorOnce(); });
}

// The data cache's hit: a reader's private copy of the cached archive.
void BM_CacheHitCopy(benchmark::State& state)
{
    Fixture& f = TheFixture();
    Run(state, f.copyFloor, f.archive.size(), [&] {
        trelFileData table;
        table.AttachArchive(f.archive);
        benchmark::DoNotOptimize(table.GetRowCount());
    });
}

void BM_Floor_WriteSyncRename(benchmark::State& state)
{
    Fixture& f = TheFixture();
    RunFloor(state, f.writeFloor, f.fileSize, [&] { f.WriteFloorOnce(); });
}

void BM_Flush(benchmark::State& state)
{
    Fixture& f = TheFixture();
    Run(state, f.writeFloor, f.fileSize, [&] { TREL_BENCH_CHECK(f.table.Flush(f.writePath, true, false)); });
}

void BM_ReadCompactCells(benchmark::State& state)
{
    Fixture& f = TheFixture();
    trelFileData table;
    TREL_BENCH_CHECK(table.Use(f.path, trelUse::Compact));
    trelString cell;
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                table.GetCell(r, c, cell);
        benchmark::DoNotOptimize(cell.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows * kCols);
}

} // namespace

BENCHMARK(BM_Floor_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UseCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UseRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheHitCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_WriteSyncRename)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCompactCells)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
