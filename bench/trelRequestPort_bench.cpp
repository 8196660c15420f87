// The request port as the clients use it, against the physical floor, in
// one run over one vault of 1,000 documents in one project (prj001, where
// ann may write):
// - round trips of the start-up query (118) and of an authenticated ping
//   (10) with 1, 8 and 64 clients, against a bare TCP connect, send,
//   receive and close loop to a plain server (one accepting thread per
//   client) at the same counts, with the same request and reply sizes as
//   118. The goal: at least 0.7 of the bare loop's rate at every count;
//   the ratios are printed at the end;
// - the project's documents with the user's access (126) on the project of
//   1,000 documents, 1 and 8 clients;
// - a durable check-in of a 50 KB document (upload, then 61) with 1 and 8
//   clients against its floor in the same iteration, and its syncs against
//   the floor's (trelCheckInLoad.h).
// Run by hand: build/release/bench/trelRequestPort_bench --benchmark_repetitions=3
#include "bench/trelCheckInLoad.h"
#include "foundation/trelVersion.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace trelWire;

namespace {

constexpr int kDocuments = 1000;
// Enough request workers that 64 clients never wait for one to be added.
constexpr int kWorkers = 80;
constexpr int kMaxClients = 64;
// The start-up query's reply: the acknowledgement, then the progress.
constexpr size_t kStartupReplySize = 40;

std::unique_ptr<trelTestRequestVault> g_vault;

std::string StartupQuery()
{
    return RequestHeader(u"ann", u"pw-ann", u"", 118, trelVersion().GetBuildCode(), 1);
}

const std::string& Accepted()
{
    static const std::string ack = U32(12) + U32(0) + U32(1) + U32(0);
    return ack;
}

// A plain server: kMaxClients threads, each accepting a connection,
// reading the request, answering a fixed reply and closing.
class PlainServer {
public:
    PlainServer(size_t requestSize, std::string reply) : m_requestSize(requestSize), m_reply(std::move(reply))
    {
        uint16_t bound = 0;
        (void)trel_OpenListenSocket(0, m_listener, bound);
        m_port = bound;
        TREL_BENCH_CHECK(m_port != 0);
        for (int i = 0; i < kMaxClients; ++i)
            m_threads.emplace_back([this] { Loop(); });
    }
    ~PlainServer()
    {
        m_stop = true;
        for (size_t i = 0; i < m_threads.size(); ++i)
            trel_WakePort(m_port);
        for (std::thread& t : m_threads)
            t.join();
    }
    PlainServer(const PlainServer&) = delete;
    PlainServer& operator=(const PlainServer&) = delete;
    uint16_t Port() const { return m_port; }

private:
    void Loop()
    {
        std::string buffer(m_requestSize, '\0');
        for (;;) {
            int s = ::accept(m_listener.Get(), nullptr, nullptr);
            if (m_stop) {
                if (s >= 0)
                    ::close(s);
                return;
            }
            if (s < 0)
                continue;
            int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            (void)::recv(s, buffer.data(), buffer.size(), MSG_WAITALL);
            (void)::send(s, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            ::shutdown(s, SHUT_WR);
            ::close(s);
        }
    }
    trelSocket m_listener;
    uint16_t m_port = 0;
    size_t m_requestSize;
    std::string m_reply;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

std::unique_ptr<PlainServer> g_plain;

void BM_BareRoundTrip(benchmark::State& state)
{
    const std::string request = StartupQuery();
    const uint16_t port = g_plain->Port();
    for (auto _ : state) {
        if (trel_TestExchange(port, request).size() != kStartupReplySize) {
            state.SkipWithError("short reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StartupQuery(benchmark::State& state)
{
    const std::string request = StartupQuery();
    const uint16_t port = g_vault->RequestPort();
    for (auto _ : state) {
        const std::string reply = trel_TestExchange(port, request);
        if (reply.size() != kStartupReplySize || reply.compare(0, 16, Accepted()) != 0) {
            state.SkipWithError("start-up query refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The user table is looked up and the password checked on every request;
// the answer is the acknowledgement alone.
void BM_AuthenticatedPing(benchmark::State& state)
{
    const std::string request = RequestHeader(u"ann", u"pw-ann", u"", 10, trelVersion().GetBuildCode(), 1);
    const uint16_t port = g_vault->RequestPort();
    for (auto _ : state) {
        if (trel_TestExchange(port, request) != Accepted()) {
            state.SkipWithError("ping refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Each count's bare loop runs right beside the server's two loops at that
// count: every loop leaves its closed connections in TIME_WAIT for a while,
// and a loop timed after thousands of them pays more per connect than one
// timed on a clean slate, so all counts of one loop first and then the next
// loop's would tilt the ratios against whichever ran later.
BENCHMARK(BM_BareRoundTrip)->UseRealTime()->Threads(1);
BENCHMARK(BM_StartupQuery)->UseRealTime()->Threads(1);
BENCHMARK(BM_AuthenticatedPing)->UseRealTime()->Threads(1);
BENCHMARK(BM_BareRoundTrip)->UseRealTime()->Threads(8);
BENCHMARK(BM_StartupQuery)->UseRealTime()->Threads(8);
BENCHMARK(BM_AuthenticatedPing)->UseRealTime()->Threads(8);
BENCHMARK(BM_BareRoundTrip)->UseRealTime()->Threads(64);
BENCHMARK(BM_StartupQuery)->UseRealTime()->Threads(64);
BENCHMARK(BM_AuthenticatedPing)->UseRealTime()->Threads(64);

// 126 on prj001: status 0, then every document of the project.
void BM_ProjectDocuments(benchmark::State& state)
{
    const std::string request =
        RequestHeader(u"ann", u"pw-ann", u"", 126, trelVersion().GetBuildCode(), 1) + ArchiveString(u"prj001");
    const uint16_t port = g_vault->RequestPort();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string reply = trel_TestExchange(port, request);
        Reader reader(std::string_view(reply).substr(std::min<size_t>(reply.size(), 16)));
        const uint32_t code = reader.U32();
        const std::vector<std::u16string> documents = reader.ArchiveStringArray();
        if (reply.compare(0, 16, Accepted()) != 0 || code != 0 || reader.Failed() || documents.size() < kDocuments) {
            state.SkipWithError("project documents refused or short");
            break;
        }
        bytes += reply.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ProjectDocuments)->UseRealTime()->Threads(1)->Threads(8)->Unit(benchmark::kMillisecond);

BENCHMARK(trelCheckInLoad::trel_BenchCheckIn)
    ->Name("BM_CheckIn")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(trelCheckInLoad::trel_BenchCheckInSyncs)->Name("BM_CheckInSyncs")->Iterations(3);

// The console report, keeping each round trip's rate (the median of the
// repetitions when there are several) for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            auto rate = run.counters.find("items_per_second");
            if ((single || median) && !run.error_occurred && rate != run.counters.end())
                m_rates[run.run_name.function_name][static_cast<int>(run.threads)] = rate->second.value;
        }
    }
    void PrintRatios() const
    {
        auto bare = m_rates.find("BM_BareRoundTrip");
        if (bare == m_rates.end())
            return;
        for (const char* name : {"BM_StartupQuery", "BM_AuthenticatedPing"}) {
            auto found = m_rates.find(name);
            if (found == m_rates.end())
                continue;
            for (const auto& [threads, rate] : found->second) {
                auto floor = bare->second.find(threads);
                if (floor != bare->second.end() && floor->second > 0)
                    std::printf("%s / BM_BareRoundTrip, %d clients: %.2f (%.0f / %.0f requests/s)\n", name, threads,
                                rate / floor->second, rate, floor->second);
            }
        }
    }

private:
    std::map<std::string, std::map<int, double>> m_rates;
};

std::string g_root;

void MakeVault()
{
    trelTestVaultShape shape;
    shape.seed = 38;
    shape.documents = kDocuments;
    shape.topProjects = 1;
    shape.subProjectDepth = 0;
    g_vault = std::make_unique<trelTestRequestVault>(shape, kWorkers);
    trelCheckInLoad::trel_PrepareCheckInVault(*g_vault);
}

} // namespace

// The temporary folders of this run (the helpers of the test programs use
// it).
const std::string& trel_TestRoot()
{
    return g_root;
}

int main(int argc, char** argv)
{
    char folder[] = "/tmp/trel_request_bench_XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    g_root = folder;
    ::setenv("TREL_REGISTRY_FILE", (g_root + "/registry.reg").c_str(), 1);
    ::setenv("TREL_RUNTIME_DIR", g_root.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    benchmark::Initialize(&argc, argv);
    MakeVault();
    g_plain = std::make_unique<PlainServer>(StartupQuery().size(), std::string(kStartupReplySize, 'r'));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    g_plain.reset();
    trelCheckInLoad::g_vault = nullptr;
    g_vault.reset();
    (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(g_root)); // a scratch folder
    return 0;
}
