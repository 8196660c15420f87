// What the server keeps after large answers: a generated vault of 100,000
// documents (TREL_BENCH_DOCUMENTS sets another count; TMPDIR where it is
// written, /dev/shm makes the set-up quick) served by the three ports with
// 16 request workers; its resident memory is read once the start-up is
// done, then 16 clients ask for the whole vault's client tree (request 51,
// time 0, nothing left out, no properties) 40 times in all, and the
// resident memory is read again once every answer has been received. The
// clients read each answer into one small buffer of their own and keep
// nothing of it, so that what grows is what the server keeps.
//
// Counters (MB = 2^20 bytes):
// - rss_start_MB, rss_after_MB: VmRSS of the process after start and after
//   the requests (after each run: repetitions keep asking); rss_ratio the
//   second over the first. Its floor is 1 (nothing need be kept once the
//   answers are sent); the goal 1.5 at most;
// - heap_start_MB, heap_after_MB: the allocator's blocks in use (mallinfo2,
//   every arena), which tell memory the code holds from memory the
//   allocator keeps free;
// - answer_MB: one answer's content before compression, the least a worker
//   holds while it answers; floor_MB the start plus that for each of the 16
//   clients, the least the process needs while 16 answers are in flight;
// - process_cpu_s and page_faults (those that found the page in memory):
//   what the run cost the whole process, clients included; giving memory
//   back shows here as the faults of touching it again.
// Run by hand: build/rel/bench/trelTreeMemory_bench --benchmark_repetitions=3
#include "bench/trelBenchCheck.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestRequestVault.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace trelWire;

namespace {

constexpr int kWorkers = 16;
constexpr int kClients = 16;
constexpr int kRequests = 40;
constexpr double kMB = 1024.0 * 1024.0;

std::unique_ptr<trelTestRequestVault> g_vault;
double g_rssStart = 0;
double g_heapStart = 0;

// VmRSS of /proc/self/status, in bytes.
double ResidentBytes()
{
    std::string status;
    TREL_BENCH_CHECK(trelFileSystem::ReadFile(trelFileSystem::FromNative("/proc/self/status"), status));
    const size_t at = status.find("VmRSS:");
    TREL_BENCH_CHECK(at != std::string::npos);
    return std::strtod(status.c_str() + at + 6, nullptr) * 1024.0;
}

// The process's CPU time, user and system, in seconds, and its page faults
// that found the page in memory.
double CpuSeconds()
{
    rusage usage{};
    (void)::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double MinorFaults()
{
    rusage usage{};
    (void)::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

double HeapInUse()
{
    return static_cast<double>(mallinfo2().uordblks);
}

int Documents()
{
    const char* text = std::getenv("TREL_BENCH_DOCUMENTS");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 100000;
}

// One whole-vault client tree: status 0, then the container (u32 content
// length, u32 compressed length, the compressed bytes), read into a small
// buffer and counted. The content length, or 0 when the answer was not a
// whole one.
uint32_t AskWholeTree(uint16_t port)
{
    trelTestClient client(port, 600000);
    const std::string request = RequestHeader(u"ann", u"pw-ann", u"", 51, trelVersion().GetBuildCode(), 1) + U32(0) +
                                ArchiveCount(0) + ArchiveCount(0);
    if (!client.Send(request))
        return 0;
    const std::string head = client.Receive(16 + 4 + 8);
    Reader reader(std::string_view(head).substr(std::min<size_t>(head.size(), 16)));
    const uint32_t status = reader.U32();
    const uint32_t content = reader.U32();
    const uint32_t compressed = reader.U32();
    if (reader.Failed() || status != 0)
        return 0;
    char buffer[65536];
    uint64_t got = 0;
    for (;;) {
        const ssize_t n = ::recv(client.Descriptor(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    return got == compressed ? content : 0;
}

void BM_WholeTreeRequestsMemory(benchmark::State& state)
{
    const uint16_t port = g_vault->RequestPort();
    uint32_t answer = 0;
    const double cpuStart = CpuSeconds();
    const double faultsStart = MinorFaults();
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<int> failed{0};
        std::atomic<uint32_t> size{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                while (next.fetch_add(1) < kRequests) {
                    const uint32_t content = AskWholeTree(port);
                    if (content == 0)
                        failed.fetch_add(1);
                    else
                        size.store(content);
                }
            });
        for (std::thread& client : clients)
            client.join();
        if (failed.load() != 0) {
            state.SkipWithError("a whole-vault tree request failed");
            return;
        }
        answer = size.load();
    }
    const double rss = ResidentBytes();
    state.counters["process_cpu_s"] = CpuSeconds() - cpuStart;
    state.counters["page_faults"] = MinorFaults() - faultsStart;
    state.counters["rss_start_MB"] = g_rssStart / kMB;
    state.counters["rss_after_MB"] = rss / kMB;
    state.counters["rss_ratio"] = rss / g_rssStart;
    state.counters["heap_start_MB"] = g_heapStart / kMB;
    state.counters["heap_after_MB"] = HeapInUse() / kMB;
    state.counters["answer_MB"] = answer / kMB;
    state.counters["floor_MB"] = (g_rssStart + static_cast<double>(answer) * kClients) / kMB;
}
BENCHMARK(BM_WholeTreeRequestsMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

std::string g_root;

} // namespace

// The temporary folders of this run (the helpers of the test programs use
// it).
const std::string& trel_TestRoot()
{
    return g_root;
}

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/trel_tree_memory_bench_XXXXXX";
    if (!::mkdtemp(folder.data()))
        return 1;
    g_root = folder;
    ::setenv("TREL_REGISTRY_FILE", (g_root + "/registry.reg").c_str(), 1);
    ::setenv("TREL_RUNTIME_DIR", g_root.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    benchmark::Initialize(&argc, argv);
    {
        trelTestVaultShape shape;
        shape.seed = 51;
        shape.documents = Documents();
        shape.topProjects = std::max(4, shape.documents / 1000);
        shape.subProjects = 2;
        shape.subProjectDepth = 1;
        shape.revisionFiles = false;
        g_vault = std::make_unique<trelTestRequestVault>(shape, kWorkers);
    }
    g_rssStart = ResidentBytes();
    g_heapStart = HeapInUse();
    std::printf("documents: %d, resident after start: %.1f MB, heap in use: %.1f MB\n", Documents(), g_rssStart / kMB,
                g_heapStart / kMB);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_vault.reset();
    (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(g_root)); // a scratch folder
    return 0;
}
