// The ports against the physical floor, measured in the same run:
// - request round trips per second (the start-up query 118, which every
//   client sends first) against a bare TCP connect-send-receive-close loop
//   to a plain accept loop on the same machine, and the same for an
//   authenticated ping (10);
// - a 200 MB file sent by the data port (update-area download, the same
//   sendfile path as a document download) against a plain sendfile copy of
//   the same file to a socket, once with the system's self-sizing socket
//   buffers and once with the fixed 64 KB ones the data port's listener
//   hands its connections (the only setting in which the two paths differ;
//   which is faster depends on the machine and its load, so a run gives
//   both). Loopback figures on a busy machine vary by 2x from run to run:
//   compare the medians of repetitions.
// Run by hand: build/release/bench/trelNetPorts_bench --benchmark_filter='Sendfile|DataPort'
//   --benchmark_repetitions=6 --benchmark_report_aggregates_only=true
#include "bench/trelBenchCheck.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelVersion.h"
#include "platform/trelFileSystem.h"
#include "network/trelListenSocket.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTestEnvironment.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestPorts.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace trelWire;

namespace {

constexpr size_t kBigFile = 200u * 1024u * 1024u;

// A plain server: accept, read the request, answer a fixed reply, close.
class PlainServer {
public:
    explicit PlainServer(size_t requestSize, std::string reply) : m_requestSize(requestSize), m_reply(std::move(reply))
    {
        uint16_t bound = 0;
        trel_OpenListenSocket(0, m_listener, bound);
        m_port = bound;
        m_thread = std::thread([this] { Loop(); });
    }
    ~PlainServer()
    {
        m_stop = true;
        trel_WakePort(m_port);
        m_thread.join();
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
    std::thread m_thread;
};

std::string StartupQuery()
{
    return RequestHeader(u"ann", u"pw", u"", 118, trelVersion().GetBuildCode(), 1);
}

void BM_BareTcpRoundTrip(benchmark::State& state)
{
    std::string request = StartupQuery();
    PlainServer server(request.size(), std::string(40, 'r'));
    for (auto _ : state) {
        std::string reply = trel_TestExchange(server.Port(), request);
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTcpRoundTrip)->UseRealTime();

void BM_RequestPortStartupQuery(benchmark::State& state)
{
    trelTestPorts ports(10, 1, true);
    std::string request = StartupQuery();
    for (auto _ : state) {
        std::string reply = trel_TestExchange(ports.RequestPort(), request);
        if (reply.size() != 40)
            state.SkipWithError("unexpected reply");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestPortStartupQuery)->UseRealTime();

// An authenticated ping (10): the user table is looked up and the password
// checked on every request; the answer is the acknowledgement alone.
void BM_RequestPortAuthenticatedPing(benchmark::State& state)
{
    trelTestPorts ports(10, 1, true);
    ports.AddUser(u"ann", u"pw");
    std::string request = RequestHeader(u"ann", u"pw", u"", 10, trelVersion().GetBuildCode(), 1);
    for (auto _ : state) {
        std::string reply = trel_TestExchange(ports.RequestPort(), request);
        // Acknowledgement: length 12, code 0, one error string flag, empty.
        if (reply.size() != 16 || reply.compare(4, 4, std::string(4, '\0')) != 0)
            state.SkipWithError("ping refused");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestPortAuthenticatedPing)->UseRealTime();

// The 200 MB file, made once in the update area beside a fake module path.
struct BigFile {
    BigFile()
    {
        folder = std::make_unique<trelTempFolder>();
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(folder->Sub(u"updates\\latest\\client")));
        path = folder->Sub(u"updates\\latest\\client\\big.bin");
        std::string chunk(1 << 20, 'b');
        trelFile f;
        TREL_BENCH_CHECK(f.Open(path, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeTruncate));
        for (size_t i = 0; i < kBigFile / chunk.size(); ++i)
            TREL_BENCH_CHECK(f.Write(chunk));
        // Written back before the first measurement, so that neither side
        // pays for the write-back of the other.
        TREL_BENCH_CHECK(f.Sync());
        trel_SetClientModulePathForTests(folder->Sub(u"trelserverd"));
    }
    std::unique_ptr<trelTempFolder> folder;
    trelString path;
};

BigFile& TheBigFile()
{
    static BigFile file;
    return file;
}

size_t Drain(int fd)
{
    static thread_local std::string buffer(1 << 20, '\0');
    size_t total = 0;
    ssize_t got;
    while ((got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0)
        total += static_cast<size_t>(got);
    return total;
}

// A plain file server on one thread: accept, sendfile the whole file, close.
// With the data port's socket sizes, its sockets keep the 64 KB buffers the
// data port gives its listener (instead of the system's self-sizing ones).
class PlainFileServer {
public:
    PlainFileServer(const trelString& path, bool dataPortBuffers) : m_path(path)
    {
        uint16_t bound = 0;
        trel_OpenListenSocket(0, m_listener, bound);
        if (dataPortBuffers) {
            int size = 65536;
            ::setsockopt(m_listener.Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            ::setsockopt(m_listener.Get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        m_port = bound;
        m_thread = std::thread([this] { Loop(); });
    }
    ~PlainFileServer()
    {
        m_stop = true;
        trel_WakePort(m_port);
        m_thread.join();
    }
    uint16_t Port() const { return m_port; }

private:
    void Loop()
    {
        for (;;) {
            int s = ::accept(m_listener.Get(), nullptr, nullptr);
            if (m_stop) {
                if (s >= 0)
                    ::close(s);
                return;
            }
            if (s < 0)
                continue;
            trelFile f;
            if (f.Open(m_path, trelFile::ModeRead) == kWinErrorSuccess) {
                uint64_t sent = 0;
                (void)f.SendToSocket(s, kBigFile, &sent);
            }
            ::shutdown(s, SHUT_WR);
            ::close(s);
        }
    }
    trelString m_path;
    trelSocket m_listener;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_PlainSendfileCopy(benchmark::State& state)
{
    BigFile& big = TheBigFile();
    PlainFileServer server(big.path, state.range(0) != 0);
    for (auto _ : state) {
        trelTestClient client(server.Port());
        size_t got = Drain(client.Descriptor());
        if (got != kBigFile)
            state.SkipWithError("short copy");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBigFile));
}
// 0: the system's socket buffers; 1: the data port's.
BENCHMARK(BM_PlainSendfileCopy)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DataPortDownload(benchmark::State& state)
{
    TheBigFile();
    trelTestPorts ports(2, 2, true);
    std::string request = U32(3000) + AnsiString("latest\\client\\big.bin");
    for (auto _ : state) {
        trelTestClient client(ports.DataPort());
        client.Send(request);
        size_t got = Drain(client.Descriptor());
        if (got != kBigFile + 8)
            state.SkipWithError("short download");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBigFile));
}
BENCHMARK(BM_DataPortDownload)->UseRealTime()->Unit(benchmark::kMillisecond);

// A stored revision of 200 MB in an access-controlled project, fetched with
// the document download (2001) by a user with read rights: the access check,
// the pool and the revision path on top of the same transfer.
struct DocumentVault {
    DocumentVault() : ports(2, 2, true)
    {
        trelTempVault& vault = ports.Vault();
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(vault.Sub(u"projects\\Gears\\tvxrc")));
        trel_WriteTestFile(vault.Sub(u"projects\\Gears\\tvxrc\\attributes.trel"),
                           trel_TableFileBytes("#D3\t1\r\nGears\r\n\r\n1\r\n"));
        trel_WriteTestFile(vault.Sub(u"projects\\Gears\\tvxrc\\access_read.trel"),
                           trel_TableFileBytes("#D1\t3\r\nann\tU\t+\r\n"));
        ports.Om().InitProjects();
        ports.AddUser(u"ann", u"pw");
        const trelString path = trelObjectManager::GetRevisionFilePath(u"big.sldprt", u"Gears", u"A");
        const trelString revisionFolder = path.substr(0, path.rfind(u'\\'));
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(revisionFolder));
        std::string chunk(1 << 20, 'd');
        trelFile f;
        (void)f.Open(path, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeTruncate);
        for (size_t i = 0; i < kBigFile / chunk.size(); ++i)
            (void)f.Write(chunk);
        (void)f.Sync();
        f.Close();
        trel_WriteTestFile(revisionFolder.substr(0, revisionFolder.rfind(u'\\')) + u"\\revisions.trel",
                           trel_TableFileBytes("#D1\t4\r\nA\t\t\t\r\n"));
        ports.Om().dpAdd(u"big.sldprt", u"Gears", u"A", u"", u"", u"", u"ann", 1, 1);
    }
    trelTestPorts ports;
};

std::unique_ptr<DocumentVault> g_documentVault;

void BM_DataPortDocumentDownload(benchmark::State& state)
{
    if (!g_documentVault)
        g_documentVault = std::make_unique<DocumentVault>();
    std::string request = U32(2001) + WideString(u"big.sldprt") + AnsiString("A") + AnsiString("ann");
    for (auto _ : state) {
        trelTestClient client(g_documentVault->ports.DataPort());
        client.Send(request);
        size_t got = Drain(client.Descriptor());
        if (got != kBigFile + 16)
            state.SkipWithError("short download");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBigFile));
}
// Last: its object manager stays installed until the end of the run.
BENCHMARK(BM_DataPortDocumentDownload)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

namespace {
std::string g_root;
}

// The temporary folders of this run (the helpers of the test programs use
// it).
const std::string& trel_TestRoot()
{
    return g_root;
}

int main(int argc, char** argv)
{
    char folder[] = "/tmp/trel_net_bench_XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    g_root = folder;
    // The registry and runtime files of the run go to the temporary folder.
    ::setenv("TREL_REGISTRY_FILE", (g_root + "/registry.reg").c_str(), 1);
    ::setenv("TREL_RUNTIME_DIR", g_root.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_documentVault.reset();
    TheBigFile().folder.reset();
    (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(g_root)); // a scratch folder
    return 0;
}
