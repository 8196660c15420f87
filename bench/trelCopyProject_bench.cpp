// Copy project (admin 1064's operation) over a generated project of 1,000
// documents (parts, assemblies, drawings and others; every latest revision
// file 50 KB; references only within the project), each latest revision
// copied to a new project, the copies referencing each other's copies;
// against the floor: the same 1,000 files copied with the file-system
// module's durable copy (temporary file, fsync, rename), in the same
// iteration.
//
// Counters: docs_per_s of the copy and of the floor, copy_x_floor the ratio
// of their times (the goal: at most 20), fsyncs_per_doc of both (fsync and
// fdatasync calls of the process, counted here), and last100_x_first100 the
// time of the order's last 100 entries over its first 100 (the goal: at
// most 2: a copy does not slow down as the new project fills).
// TREL_BENCH_DOCUMENTS sets another size.
// Run by hand: build/release/bench/trelCopyProject_bench
#include "bench/trelBenchCheck.h"
#include "foundation/trelLog.h"
#include "foundation/trelVaultRoot.h"
#include "lifecycle/trelCopyProject.h"
#include "lifecycle/trelCopyProjectInfo.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelVaultStatusInfo.h"
#include "datamgr/trelUserManager.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeManager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<uint64_t> g_syncs{0};

} // namespace

// Every fsync of the process, the core library's included (it is linked
// statically into this program), passes through here.
extern "C" int fsync(int fd)
{
    g_syncs.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd)
{
    g_syncs.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace {

using Clock = std::chrono::steady_clock;

int Documents()
{
    const char* n = std::getenv("TREL_BENCH_DOCUMENTS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1000;
}

void WriteText(const trelString& path, std::string_view text)
{
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    TREL_BENCH_CHECK(trelFileSystem::WriteFile(path, bytes));
}

struct Vault {
    trelString root;
    std::unique_ptr<trelObjectManager> om;
    std::vector<trelString> names;
    std::vector<trelString> files; // the latest revision files
    trelString project;

    Vault()
    {
        const char* tmp = std::getenv("TMPDIR");
        root = trelFileSystem::FromNative(std::string(tmp && *tmp ? tmp : "/tmp") + "/trel-copy-bench-" +
                                          std::to_string(::getpid())) +
               u"\\";
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(root + u"tvxrc"));
        // The upload folder, where each copy is staged for its check-in.
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(root + u"_temp"));
        trel_SetVaultRoot(root);
        trelTestVaultShape shape;
        shape.seed = 20070306;
        shape.topProjects = 1;
        shape.subProjectDepth = 0;
        shape.sameProjectPercent = 100;
        shape.documents = Documents();
        const trelTestVaultModel model = trel_MakeTestVaultModel(shape);
        TREL_BENCH_CHECK(trel_WriteTestVault(model, root));
        project = model.projects[0].name;
        const std::string body(50 * 1024, 'x');
        for (const trelGenDocument& d : model.documents) {
            names.push_back(d.name);
            files.push_back(trelFileSystem::FromNative(
                trelFileSystem::ToNative(root + u"projects\\" + project + u"\\" + FolderOf(d.name) + u"\\" +
                                         d.LatestRevision() + u"\\_" + Extension(d.name))));
            TREL_BENCH_CHECK(trelFileSystem::WriteFile(files.back(), body));
        }
        // The scheme A..Z "-" 01..99.
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(root + u"tvxrc\\revision_def"));
        WriteTable(u"tvxrc\\revision_def\\options.trel",
                   "#D5\t2\r\nPRIMARY_SEPARATOR\t-\r\nSECONDARY_SEPARATOR\t\r\nWORKING_COPY_IDENTIFIER\t+\r\n"
                   "TRAILING_REV_OPTIONAL_FLAG\t0\r\nUSE_SEQUENTIAL_REV\t0\r\n");
        WriteTable(u"tvxrc\\revision_def\\primary.trel", "#D1\t2\r\nA\tZ\r\n");
        WriteTable(u"tvxrc\\revision_def\\secondary.trel", "#D1\t2\r\n01\t99\r\n");
        // Entries the copy skips are logged at ErrorA.
        trel_GetServerLog().Open(root + u"server.log", 0x20);
        om = std::make_unique<trelObjectManager>();
        trel_InstallObjectManager(om.get());
        TREL_BENCH_CHECK(om->Init(true));
        TREL_BENCH_CHECK(om->GetUserManager()->AddUser(u"admin").GetCode() == 0);
    }
    ~Vault() { (void)trelFileSystem::DeleteTree(root); } // a scratch folder

    static trelString FolderOf(const trelString& name)
    {
        trelString folder = name;
        folder[folder.rfind(u'.')] = u'_';
        return folder;
    }
    static trelString Extension(const trelString& name) { return name.substr(name.rfind(u'.') + 1); }
    void WriteTable(trelStringView relative, std::string_view text) { WriteText(root + trelString(relative), text); }
    // An unrestricted project of its own for each copy.
    void MakeProject(const trelString& name)
    {
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(root + u"projects\\" + name + u"\\tvxrc"));
        // Its folder of latest copies, as the project's creation makes it.
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(root + u"projects\\" + name + u"\\latest"));
        WriteTable(u"projects\\" + name + u"\\tvxrc\\attributes.trel", "#2\r\n#D4\t1\r\ncopy\r\n\r\n0\r\n\r\n");
        TREL_BENCH_CHECK(om->InitProjects());
    }
};

Vault& TheVault()
{
    static Vault vault;
    return vault;
}

std::vector<Clock::time_point> g_entryTimes;
void OnProgress(const trelVaultStatusInfo& status)
{
    if (!status.GetValue().empty())
        g_entryTimes.push_back(Clock::now());
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_CopyProject(benchmark::State& state)
{
    Vault& v = TheVault();
    const size_t n = v.names.size();
    // Every repetition copies to a project of its own.
    static int round = 0;
    double copySeconds = 0, floorSeconds = 0, copySyncs = 0, floorSyncs = 0, lastOverFirst = 0;
    for (auto _ : state) {
        ++round;
        const trelString target = trel_Format(u"copy%d", round);
        v.MakeProject(target);
        trelCopyProjectInfo order;
        order.SetUser(u"admin");
        for (const trelString& name : v.names) {
            trelCopyDocInfo* entry = order.AddEntry();
            entry->m_strOldDoc = name;
            entry->m_strNewDoc = target + u"_" + name;
            entry->m_strNewRev = u"A-01";
            entry->m_strNewProject = target;
            entry->m_strNewDesc = u"copied";
            entry->m_strNewNumber = u"C";
        }
        g_entryTimes.clear();
        g_entryTimes.reserve(n + 1);
        trelCopyProject::SetProgressHookForTests(&OnProgress);
        uint64_t syncs = g_syncs.load();
        auto start = Clock::now();
        g_entryTimes.push_back(start);
        const bool copied = trelCopyProject().Execute(&order);
        auto end = Clock::now();
        copySyncs = static_cast<double>(g_syncs.load() - syncs);
        trelCopyProject::SetProgressHookForTests(nullptr);
        TREL_BENCH_CHECK(copied);
        if (g_entryTimes.size() != n + 1)
            std::fprintf(stderr, "%zu of %zu entries copied; the skipped ones are in %s\n", g_entryTimes.size() - 1, n,
                         trelFileSystem::ToNative(v.root + u"server.log").c_str());
        TREL_BENCH_CHECK(g_entryTimes.size() == n + 1);
        copySeconds = Seconds(end - start);
        const size_t k = std::min<size_t>(100, n / 2);
        lastOverFirst = Seconds(g_entryTimes[n] - g_entryTimes[n - k]) / Seconds(g_entryTimes[k] - g_entryTimes[0]);

        // The floor: the same files, each copied durably into a folder.
        const trelString folder = v.root + u"floor" + trel_Format(u"%d", round);
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(folder));
        syncs = g_syncs.load();
        start = Clock::now();
        for (size_t i = 0; i < n; ++i)
            TREL_BENCH_CHECK(trelFileSystem::CopyFile(v.files[i], folder + u"\\" + v.names[i], false));
        end = Clock::now();
        floorSyncs = static_cast<double>(g_syncs.load() - syncs);
        floorSeconds = Seconds(end - start);
    }
    state.counters["docs_per_s"] = static_cast<double>(n) / copySeconds;
    state.counters["floor_docs_per_s"] = static_cast<double>(n) / floorSeconds;
    state.counters["copy_x_floor"] = copySeconds / floorSeconds;
    state.counters["fsyncs_per_doc"] = copySyncs / static_cast<double>(n);
    state.counters["floor_fsyncs_per_doc"] = floorSyncs / static_cast<double>(n);
    state.counters["last100_x_first100"] = lastOverFirst;
}
BENCHMARK(BM_CopyProject)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // The registry of the run is a scratch file beside the vault, never the
    // machine's.
    const char* tmp = std::getenv("TMPDIR");
    const std::string registry =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/trel-copy-bench-" + std::to_string(::getpid()) + ".reg";
    ::setenv("TREL_REGISTRY_FILE", registry.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    (void)trelFileSystem::DeleteFile(trelFileSystem::FromNative(registry)); // a scratch file
    return 0;
}
