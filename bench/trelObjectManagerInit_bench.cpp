// The object manager's start-up sequence (Init, not validating) on a
// generated vault of 100,000 documents in 300 projects, against the floor
// measured in the same run: reading every file of the vault once, whole,
// with read(2) into one reused buffer through the file-system module.
//   BM_InitFirstStart: no snapshot of the table cache (a start after a
//     validating one, or after a server that did not shut down cleanly).
//   BM_InitWithSnapshot: a restart, with the snapshot the previous run's
//     shutdown left (each start writes the next one after its time is
//     taken, as a shutdown does).
// Each start runs in a process of its own, forked for it, as a server start
// does: no start inherits the memory another one left behind. The time is
// the child's own, from before its object manager is made to the end of
// Init: real time in the time column, the child's CPU time in cpu_ms (the
// CPU column is the parent's, waiting).
// The vault comes from the test vault generator (projects with
// sub-projects, documents with revisions, properties and references, tree
// files, revision files: the pool reads the latest revision's file times).
// TREL_BENCH_DOCUMENTS sets another size (for profiling runs);
// TREL_BENCH_VAULT names a folder that keeps the generated vault between
// runs (made on the first run, reused by the next ones of the same size).
// Run by hand: build/rel/bench/trelObjectManagerInit_bench
#include "bench/trelBenchCheck.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTestVaultGenerator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int Documents()
{
    const char* given = std::getenv("TREL_BENCH_DOCUMENTS");
    return given && std::atoi(given) > 0 ? std::atoi(given) : 100000;
}

void ListFiles(const trelString& folder, std::vector<trelString>& files)
{
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(folder, entries) != kWinErrorSuccess)
        return;
    for (const trelFileInfo& entry : entries) {
        if (entry.isSymlink)
            continue;
        if (entry.isDirectory)
            ListFiles(folder + entry.name + u"\\", files);
        else
            files.push_back(folder + entry.name);
    }
}

// One start of the object manager; shutDown writes the snapshot as the
// server's shutdown does.
void Start(bool validate, bool shutDown)
{
    auto om = std::make_unique<trelObjectManager>();
    trel_InstallObjectManager(om.get());
    om->Init(validate);
    if (shutDown)
        om->GetDataCacheManager()->DumpCache();
    trel_UninstallObjectManager(om.get());
}

struct Vault {
    trelString root;
    bool keep = false;
    std::vector<trelString> files; // without the snapshot
    uint64_t bytes = 0;

    Vault()
    {
        const char* kept = std::getenv("TREL_BENCH_VAULT");
        std::string native;
        if (kept && *kept) {
            keep = true;
            native = std::string(kept) + "/docs-" + std::to_string(Documents());
        } else {
            const char* tmp = std::getenv("TMPDIR");
            native = std::string(tmp && *tmp ? tmp : "/tmp") + "/trel-init-bench-" + std::to_string(::getpid());
        }
        root = trelFileSystem::FromNative(native) + u"\\";
        trel_SetVaultRoot(root);
        const trelString made = root + u"generated.done";
        if (!keep || !trelFileSystem::Exists(made)) {
            (void)trelFileSystem::DeleteTree(root); // a scratch folder
            TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(root + u"tvxrc"));
            trelTestVaultShape shape;
            shape.seed = 20070301;
            shape.topProjects = 100;
            shape.subProjects = 2;
            shape.subProjectDepth = 1;
            shape.documents = Documents();
            trel_WriteTestVault(trel_MakeTestVaultModel(shape), root);
            // A validating first start makes the tables Init writes.
            Start(true, false);
            TREL_BENCH_CHECK(trelFileSystem::WriteFile(made, "done"));
        }
        ListFiles(root, files);
        const trelString snapshot = root + u"data\\cache.store";
        std::erase_if(files, [&](const trelString& file) { return file == snapshot; });
        for (const trelString& file : files) {
            trelFileInfo info;
            if (trelFileSystem::GetInfo(file, info) == kWinErrorSuccess)
                bytes += info.size;
        }
    }
    ~Vault()
    {
        if (!keep)
            (void)trelFileSystem::DeleteTree(root); // a scratch folder
    }
};

std::unique_ptr<Vault> g_vault;

Vault& TheVault()
{
    if (!g_vault)
        g_vault = std::make_unique<Vault>();
    return *g_vault;
}

void BM_ReadVaultFilesOnce(benchmark::State& state)
{
    Vault& vault = TheVault();
    std::string buffer(1 << 20, '\0');
    for (auto _ : state) {
        uint64_t total = 0;
        for (const trelString& path : vault.files) {
            trelFile file;
            if (file.Open(path, trelFile::ModeRead) != kWinErrorSuccess)
                continue;
            size_t got = 0;
            while (file.Read(buffer.data(), buffer.size(), &got) == kWinErrorSuccess && got > 0)
                total += got;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vault.bytes));
    state.counters["files"] = static_cast<double>(vault.files.size());
}
BENCHMARK(BM_ReadVaultFilesOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

double Seconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What a start in its child process tells its parent.
struct ChildStart {
    double wall = 0; // seconds
    double cpu = 0;
    int documents = 0;
    uint64_t cached = 0;
};

// One start (Init, not validating) in a forked child; shutDown then writes
// the snapshot, after the times are taken, as the server's shutdown does.
// False when the child failed.
bool StartInChild(bool shutDown, ChildStart& told)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return false;
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return false;
    }
    if (child == 0) {
        ::close(pipe[0]);
        ChildStart times;
        const double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        auto om = std::make_unique<trelObjectManager>();
        trel_InstallObjectManager(om.get());
        om->Init(false);
        times.wall = Seconds(CLOCK_MONOTONIC) - wall;
        times.cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
        times.documents = om->dpGetDocumentCount(u"");
        times.cached = om->GetDataCacheManager()->GetCount();
        if (shutDown)
            om->GetDataCacheManager()->DumpCache();
        const bool sent = ::write(pipe[1], &times, sizeof times) == static_cast<ssize_t>(sizeof times);
        ::_exit(sent ? 0 : 1); // the process ends as a server's does: nothing torn down
    }
    ::close(pipe[1]);
    const bool read = ::read(pipe[0], &told, sizeof told) == static_cast<ssize_t>(sizeof told);
    ::close(pipe[0]);
    int status = 0;
    const bool ended = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return read && ended;
}

// Init with the snapshot in place or not, each in a process of its own,
// then the count the pool holds.
void RunInit(benchmark::State& state, bool withSnapshot)
{
    Vault& vault = TheVault();
    const trelString snapshot = vault.root + u"data\\cache.store";
    ChildStart told;
    if (withSnapshot) {
        // The run before: its shutdown leaves the snapshot.
        TREL_BENCH_CHECK(StartInChild(true, told));
    } else {
        (void)trelFileSystem::DeleteFile(snapshot);
    }
    double cpu = 0;
    for (auto _ : state) {
        TREL_BENCH_CHECK(StartInChild(withSnapshot, told));
        state.SetIterationTime(told.wall);
        cpu += told.cpu;
        if (!withSnapshot)
            (void)trelFileSystem::DeleteFile(snapshot);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vault.bytes));
    state.counters["documents"] = told.documents;
    state.counters["cached"] = static_cast<double>(told.cached);
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

void BM_InitFirstStart(benchmark::State& state)
{
    RunInit(state, false);
}
BENCHMARK(BM_InitFirstStart)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_InitWithSnapshot(benchmark::State& state)
{
    RunInit(state, true);
}
BENCHMARK(BM_InitWithSnapshot)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    char folder[] = "/tmp/trel_init_bench_XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string scratch = folder;
    // The registry and runtime files of the run go to the scratch folder.
    ::setenv("TREL_REGISTRY_FILE", (scratch + "/registry.reg").c_str(), 1);
    ::setenv("TREL_RUNTIME_DIR", scratch.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_vault.reset();
    (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(scratch)); // a scratch folder
    return 0;
}
