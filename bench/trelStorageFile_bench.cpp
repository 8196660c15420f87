// A custom-property write on a 50 MB compound file (read whole, one property
// set changed, a new file written beside the old one, fsync, rename) against
// the physical floor of the same work: the file read with read(2), written
// to a new file in the same folder, fsync, rename. Report the ratio of the
// two times; the goal is at most 1.5.
#include "datamgr/trelStorageFile.h"
#include "platform/trelCompoundFile.h"
#include "platform/trelFileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Fixture {
    std::string folder;
    trelString path;
    Fixture()
    {
        char pattern[] = "/tmp/trel_bench_XXXXXX";
        folder = ::mkdtemp(pattern);
        path = trelFileSystem::FromNative(folder) + u"\\big.mbfprt";
        trelCompoundFile file;
        file.Root().MakeStream(u"Contents")->data = std::string(50 * 1024 * 1024, 'c');
        trelFileSystem::WriteFile(path, file.Serialize());
    }
    ~Fixture() { trelFileSystem::DeleteTree(trelFileSystem::FromNative(folder)); }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_PropertyWrite(benchmark::State& state)
{
    for (auto _ : state) {
        trelStorageFile file;
        if (!file.Open(TheFixture().path) || !file.SetCustomProperty(u"Revision", u"B") || !file.Close())
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_PropertyWrite)->Unit(benchmark::kMillisecond);

void BM_PlainCopyFloor(benchmark::State& state)
{
    const std::string source = TheFixture().folder + "/big.mbfprt";
    const std::string temp = TheFixture().folder + "/copy.tmp";
    const std::string target = TheFixture().folder + "/copy.bin";
    std::string buffer;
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
}
BENCHMARK(BM_PlainCopyFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
