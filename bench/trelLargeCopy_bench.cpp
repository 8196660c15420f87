// The copy a check-in makes ahead of its lock for the `latest` folder, of a
// 200 MB staged file, made durable (the copy's fsync; its name is synced by
// the check-in's link under the lock), beside the floor measured in the
// same run: copy_file_range of the same file and fsync, and, for the
// record, the copy by read and write it replaced (the fault hook's error 17
// forces that path).
// Run by hand: build/release/bench/trelLargeCopy_bench --benchmark_repetitions=3
#include "bench/trelBenchCheck.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kSize = 200 * 1024 * 1024;

struct Staged {
    std::string folder;
    trelString source, copy;
    Staged()
    {
        char pattern[] = "/tmp/trel_bench_XXXXXX";
        folder = ::mkdtemp(pattern);
        source = trelFileSystem::FromNative(folder + "/staged");
        copy = trelFileSystem::FromNative(folder + "/latest");
        std::string piece(1024 * 1024, '\0');
        uint32_t x = 7;
        for (char& c : piece) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        trelFile file;
        TREL_BENCH_CHECK(file.Open(source, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeTruncate));
        for (size_t i = 0; i < kSize / piece.size(); ++i) {
            piece[0] = static_cast<char>(i);
            TREL_BENCH_CHECK(file.Write(piece));
        }
        TREL_BENCH_CHECK(file.Sync());
    }
    ~Staged() { (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(folder)); } // a scratch folder
    std::string Native(const trelString& path) const { return trelFileSystem::ToNative(path); }
};

Staged& TheFile()
{
    static Staged staged;
    return staged;
}

void CopyAsTheCheckInDoes(benchmark::State& state, bool byReadAndWrite)
{
    Staged& s = TheFile();
    for (auto _ : state) {
        int forced = -1;
        if (byReadAndWrite) {
            trelFaultRule rule;
            rule.call = trelFsCall::Copy;
            rule.times = 0;
            rule.error = 17;
            forced = trel_FaultArm(rule);
        }
        {
            trelFolderSyncScope unsynced(nullptr);
            TREL_BENCH_CHECK(trelFileSystem::CopyFile(s.source, s.copy, true));
        }
        if (forced >= 0)
            trel_FaultClearAll();
        state.PauseTiming();
        TREL_BENCH_CHECK(trelFileSystem::DeleteFile(s.copy));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_CheckInLatestCopy(benchmark::State& state)
{
    CopyAsTheCheckInDoes(state, false);
}
BENCHMARK(BM_CheckInLatestCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_CheckInLatestCopyByReadAndWrite(benchmark::State& state)
{
    CopyAsTheCheckInDoes(state, true);
}
BENCHMARK(BM_CheckInLatestCopyByReadAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The floor: copy_file_range of the whole file into a new one, and fsync
// (the system's calls themselves, as the module's are what is measured).
void BM_CopyFileRangeAndFsyncFloor(benchmark::State& state)
{
    Staged& s = TheFile();
    const std::string source = s.Native(s.source), copy = s.Native(s.copy);
    for (auto _ : state) {
        const int in = ::openat(AT_FDCWD, source.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::openat(AT_FDCWD, copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        trel_BenchCheck(in >= 0 && out >= 0, "open");
        ssize_t n;
        while ((n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0)) > 0) {
        }
        trel_BenchCheck(n == 0, "copy_file_range");
        trel_BenchCheck(::fsync(out) == 0, "fsync");
        ::close(in);
        ::close(out);
        state.PauseTiming();
        TREL_BENCH_CHECK(trelFileSystem::DeleteFile(s.copy));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_CopyFileRangeAndFsyncFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

BENCHMARK_MAIN();
