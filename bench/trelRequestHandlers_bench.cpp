// Request-port handlers against the physical floor, measured in the same run:
// - 51 from a client that is up to date (acknowledgement and the bare 300),
//   51 with the full client tree of a 1,000-document project, 54 (the
//   project hierarchy) and 126 (the project's documents with the user's
//   access), each with 1 and 16 clients;
// - beside each, a bare TCP loop (connect, send the same request bytes,
//   receive a reply of the same size, close) against a plain accept loop
//   with 16 accepting threads on the same machine.
// Each client sends its header and body at once and reads until the server
// closes.
// Run by hand: build/release/bench/trelRequestHandlers_bench
#include "bench/trelBenchCheck.h"
#include "foundation/trelVersion.h"
#include "network/trelListenSocket.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelTestEnvironment.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestRequestVault.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace trelWire;

namespace {

// A plain server: accept, read the request, answer a fixed reply, close.
class PlainServer {
public:
    PlainServer(size_t requestSize, size_t replySize, int threads) : m_requestSize(requestSize), m_reply(replySize, 'r')
    {
        uint16_t bound = 0;
        trel_OpenListenSocket(0, m_listener, bound);
        m_port = bound;
        for (int i = 0; i < threads; ++i)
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
            ::recv(s, buffer.data(), buffer.size(), MSG_WAITALL);
            ::send(s, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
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

// One vault for the whole run: a single project of 1,000 documents with
// the users of the request fixture; 20 request workers.
std::unique_ptr<trelTestRequestVault> g_vault;
std::once_flag g_vaultMade;

trelTestRequestVault& Vault()
{
    std::call_once(g_vaultMade, [] {
        trelTestVaultShape shape;
        shape.seed = 5;
        shape.documents = 1000;
        shape.topProjects = 1;
        shape.subProjectDepth = 0;
        shape.revisionFiles = false;
        g_vault = std::make_unique<trelTestRequestVault>(shape, 20);
    });
    return *g_vault;
}

std::string Request(uint32_t code, std::string_view body)
{
    return RequestHeader(u"ann", u"pw-ann", u"", code, trelVersion().GetBuildCode(), 1) + std::string(body);
}

struct Case {
    std::string request;
    size_t replySize = 0;
};

// The request bytes and the size of the server's whole answer (measured
// once, outside the timing).
Case MakeCase(uint32_t code, std::string_view body)
{
    Case c;
    c.request = Request(code, body);
    c.replySize = trel_TestExchange(Vault().RequestPort(), c.request).size();
    TREL_BENCH_CHECK(c.replySize > 16);
    return c;
}

const Case& UpToDate()
{
    static const Case c = MakeCase(51, U32(trelTestRequestVault::kChangeTime) + ArchiveCount(0) + ArchiveCount(0));
    return c;
}
const Case& FullTree()
{
    static const Case c = MakeCase(51, U32(0) + ArchiveCount(0) + ArchiveCount(0));
    return c;
}
const Case& Hierarchy()
{
    static const Case c = MakeCase(54, "");
    return c;
}
const Case& ProjectDocuments()
{
    static const Case c = MakeCase(126, ArchiveString(u"prj001"));
    return c;
}

void RunServer(benchmark::State& state, const Case& c)
{
    for (auto _ : state) {
        std::string reply = trel_TestExchange(Vault().RequestPort(), c.request);
        if (reply.size() != c.replySize) {
            state.SkipWithError("unexpected reply size");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.replySize));
}

void RunBare(benchmark::State& state, const Case& c)
{
    static std::mutex lock;
    static std::unique_ptr<PlainServer> server;
    static const Case* serving = nullptr;
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> guard(lock);
        if (serving != &c) {
            server.reset();
            server = std::make_unique<PlainServer>(c.request.size(), c.replySize, 16);
            serving = &c;
        }
    }
    // Every thread starts after thread 0's set-up (the library's barrier
    // before the timed loop).
    for (auto _ : state) {
        std::string reply = trel_TestExchange(server->Port(), c.request);
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.replySize));
}

#define TREL_REQUEST_BENCH(name, make)                                                                                 \
    void BM_Bare##name(benchmark::State& state)                                                                        \
    {                                                                                                                  \
        RunBare(state, make());                                                                                        \
    }                                                                                                                  \
    void BM_Server##name(benchmark::State& state)                                                                      \
    {                                                                                                                  \
        RunServer(state, make());                                                                                      \
    }                                                                                                                  \
    BENCHMARK(BM_Bare##name)->UseRealTime()->Threads(1)->Threads(16);                                                  \
    BENCHMARK(BM_Server##name)->UseRealTime()->Threads(1)->Threads(16)

TREL_REQUEST_BENCH(ClientTreeUpToDate, UpToDate);
TREL_REQUEST_BENCH(ClientTreeFull, FullTree);
TREL_REQUEST_BENCH(ProjectHierarchy, Hierarchy);
TREL_REQUEST_BENCH(ProjectDocumentsForUser, ProjectDocuments);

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
    char folder[] = "/tmp/trel_request_bench_XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    g_root = folder;
    // The registry and runtime files of the run go to the temporary folder.
    ::setenv("TREL_REGISTRY_FILE", (g_root + "/registry.reg").c_str(), 1);
    ::setenv("TREL_RUNTIME_DIR", g_root.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_vault.reset();
    (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(g_root)); // a scratch folder
    return 0;
}
