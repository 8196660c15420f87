// A custom-property write on a 50 MB compound file (read whole, one property
// set changed, a new file written beside the old one, fsync, rename) against
// the physical floor of the same work: the file read with read(2), written
// to a new file in the same folder, fsync, rename (the read buffer kept
// across iterations). The floor runs first; the property write reports its
// time as a ratio to it, by wall-clock time (x_floor) and by this thread's
// CPU time (x_floor_cpu, the steadier figure on a busy machine), and its
// bytes per second.
#include "bench/trelBenchCheck.h"
#include "datamgr/trelStorageFile.h"
#include "platform/trelCompoundFile.h"
#include "platform/trelFileSystem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds of CPU time used by this thread so far (user and system).
double ThreadCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Fixture {
    std::string folder;
    trelString path;
    uint64_t size = 0;
    double floor = 0;    // seconds per plain copy, set by the floor's benchmark
    double floorCpu = 0; // the same in this thread's CPU time
    Fixture()
    {
        char pattern[] = "/tmp/trel_bench_XXXXXX";
        folder = ::mkdtemp(pattern);
        path = trelFileSystem::FromNative(folder) + u"\\big.mbfprt";
        trelCompoundFile file;
        file.Root().MakeStream(u"Contents")->data = std::string(50 * 1024 * 1024, 'c');
        const std::string bytes = file.Serialize();
        size = bytes.size();
        TREL_BENCH_CHECK(trelFileSystem::WriteFile(path, bytes));
    }
    ~Fixture() { (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(folder)); } // a scratch folder
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_PlainCopyFloor(benchmark::State& state)
{
    const std::string source = TheFixture().folder + "/big.mbfprt";
    const std::string temp = TheFixture().folder + "/copy.tmp";
    const std::string target = TheFixture().folder + "/copy.bin";
    std::string buffer;
    const auto start = Clock::now();
    const double cpu = ThreadCpu();
    for (auto _ : state) {
        int in = ::openat(AT_FDCWD, source.c_str(), O_RDONLY);
        off_t size = ::lseek(in, 0, SEEK_END);
        ::lseek(in, 0, SEEK_SET);
        buffer.resize(static_cast<size_t>(size));
        for (size_t got = 0; got < buffer.size();) {
            ssize_t r = ::read(in, buffer.data() + got, buffer.size() - got);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        ::close(in);
        int out = ::openat(AT_FDCWD, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (size_t put = 0; put < buffer.size();) {
            ssize_t w = ::write(out, buffer.data() + put, buffer.size() - put);
            if (w <= 0)
                break;
            put += static_cast<size_t>(w);
        }
        ::fsync(out);
        ::close(out);
        ::syscall(SYS_rename, temp.c_str(), target.c_str());
    }
    const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    TheFixture().floor = std::chrono::duration<double>(Clock::now() - start).count() / n;
    TheFixture().floorCpu = (ThreadCpu() - cpu) / n;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TheFixture().size));
}
BENCHMARK(BM_PlainCopyFloor)->Unit(benchmark::kMillisecond);

void BM_PropertyWrite(benchmark::State& state)
{
    const auto start = Clock::now();
    const double cpu = ThreadCpu();
    for (auto _ : state) {
        trelStorageFile file;
        if (!file.Open(TheFixture().path) || !file.SetCustomProperty(u"Revision", u"B") || !file.Close())
            state.SkipWithError("write failed");
    }
    const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    const double each = std::chrono::duration<double>(Clock::now() - start).count() / n;
    const double eachCpu = (ThreadCpu() - cpu) / n;
    if (TheFixture().floor > 0)
        state.counters["x_floor"] = each / TheFixture().floor;
    if (TheFixture().floorCpu > 0)
        state.counters["x_floor_cpu"] = eachCpu / TheFixture().floorCpu;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TheFixture().size));
}
BENCHMARK(BM_PropertyWrite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
