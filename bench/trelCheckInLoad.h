#pragma once
// A durable check-in of a new revision of a 50 KB document over loopback:
// the upload on the data port (2000), then request 61, by a number of
// clients at once (each client its own document, whose first revision is
// checked in before the clock runs), against the physical floor measured in
// the same iteration just before: a 50 KB loopback send to a plain server
// that writes the file, fsyncs it, renames it into place and fsyncs the
// folder, then does the same with every table one check-in writes, at the
// sizes they have in the vault.
//
// Counters of trel_BenchCheckIn: p50_ms, p99_ms and per_s of the check-ins,
// the same of the floor (floor_p50_ms, ...) and p50_x_floor (the goal: 3 at
// most). trel_BenchCheckInSyncs counts, in a pass of its own through the
// file-system hook (so that counting costs nothing in the timings), the
// syncs of files and folders of one upload and check-in and those of one
// floor exchange.
//
// The program hands its vault to trel_PrepareCheckInVault before the first
// run: the vault gets the stock revision scheme (A..Z "-" 01..99), its
// upload folder and, in project prj001, a folder of latest copies, as a
// workgroup vault has; ann must be allowed to write in prj001
// (trelTestRequestVault's prj001 is so).
#include "bench/trelBenchCheck.h"
#include "foundation/XMLStore.h"
#include "network/trelListenSocket.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"
#include "records/trelCheckInInfo.h"
#include "records/trelDocRevInfo2.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestClient.h"
#include "testsupport/trelTestRequestVault.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace trelCheckInLoad {

inline constexpr size_t kFileSize = 50 * 1024;
// Timed check-ins per client and iteration (the stock scheme has 99
// labels under each letter; a document's first revision is A-01).
inline constexpr int kPerClient = 60;
using Clock = std::chrono::steady_clock;

inline trelTestRequestVault* g_vault = nullptr;
inline std::atomic<int> g_nextDocument{0};
// Counts the vaults handed to trel_PrepareCheckInVault.
inline int g_vaultGeneration = 0;

inline void trel_PrepareCheckInVault(trelTestRequestVault& vault)
{
    trelTempVault& files = vault.Ports().Vault();
    TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(files.Sub(u"projects\\prj001\\latest")));
    TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(files.Sub(u"_temp")));
    TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(files.Sub(u"tvxrc\\revision_def")));
    auto write = [&](const char16_t* name, const char* text) {
        TREL_BENCH_CHECK(trelFileSystem::WriteFile(files.Sub(trelString(u"tvxrc\\revision_def\\") + name),
                                                   trel_TableFileBytes(text)));
    };
    write(u"options.trel", "#D5\t2\r\nPRIMARY_SEPARATOR\t-\r\nSECONDARY_SEPARATOR\t\r\nWORKING_COPY_IDENTIFIER\t+\r\n"
                           "TRAILING_REV_OPTIONAL_FLAG\t0\r\nUSE_SEQUENTIAL_REV\t0\r\n");
    write(u"primary.trel", "#D1\t2\r\nA\tZ\r\n");
    write(u"secondary.trel", "#D1\t2\r\n01\t99\r\n");
    vault.Om().GetDataCacheManager()->Clear();
    TREL_BENCH_CHECK(vault.Om().InitRevisionManager());
    g_vault = &vault;
    ++g_vaultGeneration;
}

inline trelTestRequestVault& Vault()
{
    TREL_BENCH_CHECK(g_vault != nullptr);
    return *g_vault;
}

// The stock scheme's labels in order: A-01 .. A-99, B-01, ...
inline trelString Label(int n)
{
    return trel_Format(u"%c-%02d", static_cast<int>(u'A' + n / 99), n % 99 + 1);
}

inline std::string CheckInBody(trelStringView document, trelStringView revision)
{
    trelDocRevInfo2 record;
    (void)record.GetPropertyInfo()->SetValue(u"Description", u"benchmark part");
    trelCheckInInfo request(document, revision, u"prj001", u"ann", u"", 1400000000, 1300000000, &record,
                            trelCheckInInfo::kCheckIn, 0, u"", false);
    XMLStore out(XMLStore::MODE_WRITE);
    TREL_BENCH_CHECK(request.Write(out));
    return trelWire::Message(out.GetContent());
}

inline std::string Hex(std::string_view bytes)
{
    std::string out;
    char hex[4];
    for (unsigned char c : bytes.substr(0, 64)) {
        std::snprintf(hex, sizeof hex, "%02X ", c);
        out += hex;
    }
    return out;
}

// One durable check-in of revision n: upload, then 61; true when both
// answered 0.
inline bool CheckInOnce(const std::u16string& document, int n, const std::string& content)
{
    using namespace trelWire;
    trelTestRequestVault& v = Vault();
    const std::string upload = U32(2000) + WideString(document) + U32(static_cast<uint32_t>(content.size())) + content;
    const std::string uploaded = trel_TestExchange(v.Ports().DataPort(), upload);
    if (uploaded != U32(0)) {
        std::fprintf(stderr, "upload of %s answered %s\n", trel_Utf16ToUtf8(document).c_str(), Hex(uploaded).c_str());
        return false;
    }
    const std::string answer =
        trel_AskRequestPort(v.RequestPort(), u"ann", u"pw-ann", 61, CheckInBody(document, Label(n)));
    if (answer != Message(U32(0) + U32(1) + U32(0))) {
        std::fprintf(stderr, "check-in of %s %s answered %s\n", trel_Utf16ToUtf8(document).c_str(),
                     trel_Utf16ToUtf8(Label(n)).c_str(), Hex(answer).c_str());
        return false;
    }
    return true;
}

// A document of its own with its first revision in the vault.
inline std::u16string NewDocument(const char16_t* stem, const std::string& content)
{
    const std::u16string document = trel_Format(u"%s%04d.prt", stem, g_nextDocument.fetch_add(1));
    TREL_BENCH_CHECK(CheckInOnce(document, 0, content));
    return document;
}

inline double ProcessCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timings {
    double p50 = 0;
    double p99 = 0;
    double perSecond = 0;
    double wall = 0;
};

// Runs clients threads of kPerClient calls each; call(client, n) for n from
// 1. A failed call stops the program.
template <typename Call>
Timings TimeClients(int clients, Call call)
{
    std::vector<std::vector<double>> times(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (int n = 1; n <= kPerClient; ++n) {
                const auto t0 = Clock::now();
                if (!call(c, n))
                    failed = true;
                times[static_cast<size_t>(c)].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    Timings out;
    out.wall = std::chrono::duration<double>(Clock::now() - start).count();
    TREL_BENCH_CHECK(!failed.load());
    std::vector<double> all;
    for (const auto& list : times)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    out.p50 = all[all.size() / 2];
    out.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    out.perSecond = static_cast<double>(all.size()) / out.wall;
    return out;
}

// The tables a change of the vault writes, with their sizes: the ".trel"
// files of the vault that it made or changed (a document's own files and
// the server's log are not tables).
inline std::vector<size_t> TablesWrittenBy(const std::function<void()>& change)
{
    const trelString root = Vault().Ports().Vault().Root();
    const trelFolderSnapshot before = trelFolderSnapshot::Take(root);
    change();
    const trelFolderSnapshot after = trelFolderSnapshot::Take(root);
    std::vector<size_t> found;
    for (const auto& [path, entry] : after.Entries()) {
        if (entry.isDirectory || path.size() < 5 || path.compare(path.size() - 5, 5, u".trel") != 0)
            continue;
        auto old = before.Entries().find(path);
        if (old != before.Entries().end() && old->second.bytes == entry.bytes &&
            old->second.modifiedTime == entry.modifiedTime)
            continue;
        std::fprintf(stderr, "table written: %s (%zu bytes)\n", trel_Utf16ToUtf8(path).c_str(), entry.bytes.size());
        found.push_back(entry.bytes.size());
    }
    return found;
}

// The tables one check-in writes: of a new revision, or of a new document.
// Found once for each vault.
inline const std::vector<size_t>& TablesOfOneCheckIn(bool newDocument = false)
{
    static int of[2] = {-1, -1};
    static std::vector<size_t> sizes[2];
    const int kind = newDocument ? 1 : 0;
    if (of[kind] != g_vaultGeneration) {
        of[kind] = g_vaultGeneration;
        const std::string content(kFileSize, 'c');
        if (newDocument) {
            sizes[kind] = TablesWrittenBy([&] { (void)NewDocument(u"probe", content); });
        } else {
            const std::u16string document = NewDocument(u"probe", content);
            sizes[kind] = TablesWrittenBy([&] { TREL_BENCH_CHECK(CheckInOnce(document, 1, content)); });
        }
    }
    return sizes[kind];
}

// The floor: a plain server receives 50 KB and makes it durable (write,
// fsync, rename, folder fsync), then each table of a check-in the same way
// at its size; one thread per client, each with files of its own.
class FloorServer {
public:
    FloorServer(int threads, trelString folder, std::vector<size_t> tables)
        : m_folder(std::move(folder)), m_tables(std::move(tables))
    {
        uint16_t bound = 0;
        (void)trel_OpenListenSocket(0, m_listener, bound);
        m_port = bound;
        TREL_BENCH_CHECK(m_port != 0);
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this, i] { Loop(i); });
    }
    ~FloorServer()
    {
        m_stop = true;
        for (size_t i = 0; i < m_threads.size(); ++i)
            trel_WakePort(m_port);
        for (std::thread& t : m_threads)
            t.join();
    }
    FloorServer(const FloorServer&) = delete;
    FloorServer& operator=(const FloorServer&) = delete;
    uint16_t Port() const { return m_port; }

private:
    void Loop(int index)
    {
        std::string buffer(kFileSize, '\0');
        const trelString prefix = trel_Format(u"%sfloor%d_", m_folder, index);
        std::vector<std::string> tables;
        for (size_t size : m_tables)
            tables.emplace_back(size, 't');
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
            size_t got = 0;
            while (got < buffer.size()) {
                const ssize_t n = ::recv(s, buffer.data() + got, buffer.size() - got, 0);
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
            TREL_BENCH_CHECK(trelFileSystem::ReplaceFileAtomic(prefix + u"file", buffer));
            for (size_t t = 0; t < tables.size(); ++t)
                TREL_BENCH_CHECK(trelFileSystem::ReplaceFileAtomic(
                    prefix + trel_Format(u"table%d", static_cast<int>(t)), tables[t]));
            ::send(s, "\0\0\0\0", 4, MSG_NOSIGNAL);
            ::shutdown(s, SHUT_WR);
            ::close(s);
        }
    }
    trelSocket m_listener;
    uint16_t m_port = 0;
    trelString m_folder;
    std::vector<size_t> m_tables;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

inline trelString FloorFolder()
{
    return Vault().Ports().Vault().Sub(u"_temp\\");
}

// One iteration: the floor, then the check-ins, with clients clients.
// The iteration's time is the check-ins' wall time.
inline void trel_BenchCheckInClients(benchmark::State& state, int clients)
{
    const std::string content(kFileSize, 'c');
    const std::vector<size_t>& tables = TablesOfOneCheckIn();
    for (auto _ : state) {
        Timings floor;
        {
            FloorServer server(clients, FloorFolder(), tables);
            floor =
                TimeClients(clients, [&](int, int) { return trel_TestExchange(server.Port(), content).size() == 4; });
        }
        std::vector<std::u16string> documents;
        for (int c = 0; c < clients; ++c)
            documents.push_back(NewDocument(u"bench", content));
        const double cpu0 = ProcessCpuSeconds();
        const uint64_t reads0 = trelFileSystem::FolderReadsForTest();
        const Timings checkIn = TimeClients(
            clients, [&](int c, int n) { return CheckInOnce(documents[static_cast<size_t>(c)], n, content); });
        // The process's processor time (the server's, and the clients'
        // small part) for each check-in.
        state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpu0) * 1e3 / (clients * kPerClient);
        // Folders read to find a name in another case, for each check-in.
        state.counters["folder_reads"] =
            static_cast<double>(trelFileSystem::FolderReadsForTest() - reads0) / (clients * kPerClient);
        state.SetIterationTime(checkIn.wall);
        state.counters["p50_ms"] = checkIn.p50 * 1e3;
        state.counters["p99_ms"] = checkIn.p99 * 1e3;
        state.counters["per_s"] = checkIn.perSecond;
        state.counters["floor_p50_ms"] = floor.p50 * 1e3;
        state.counters["floor_p99_ms"] = floor.p99 * 1e3;
        state.counters["floor_per_s"] = floor.perSecond;
        state.counters["p50_x_floor"] = checkIn.p50 / floor.p50;
    }
}

// One iteration: the floor (as trel_BenchCheckInClients, with the tables a
// new document's check-in writes, at their sizes), then kPerClient new
// documents by one client, each uploaded and checked in as its first
// revision (upload on the data port, then 61), the names it brings new to
// the project folder and its latest copies. The iteration's time is their
// wall time; p50_ms, p99_ms, cpu_ms (the process's processor time for each,
// the server's with the client's small part), folder_reads (folders read to
// find a name in another case, for each), floor_p50_ms and p50_x_floor.
inline void trel_BenchNewDocuments(benchmark::State& state)
{
    const std::string content(kFileSize, 'n');
    const std::vector<size_t>& tables = TablesOfOneCheckIn(true);
    for (auto _ : state) {
        Timings floor;
        {
            FloorServer server(1, FloorFolder(), tables);
            floor = TimeClients(1, [&](int, int) { return trel_TestExchange(server.Port(), content).size() == 4; });
        }
        const double cpu0 = ProcessCpuSeconds();
        const uint64_t reads0 = trelFileSystem::FolderReadsForTest();
        const Timings timings = TimeClients(1, [&](int, int) {
            const std::u16string document = trel_Format(u"new%05d.prt", g_nextDocument.fetch_add(1));
            return CheckInOnce(document, 0, content);
        });
        state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpu0) * 1e3 / kPerClient;
        state.counters["folder_reads"] =
            static_cast<double>(trelFileSystem::FolderReadsForTest() - reads0) / kPerClient;
        state.SetIterationTime(timings.wall);
        state.counters["p50_ms"] = timings.p50 * 1e3;
        state.counters["p99_ms"] = timings.p99 * 1e3;
        state.counters["per_s"] = timings.perSecond;
        state.counters["floor_p50_ms"] = floor.p50 * 1e3;
        state.counters["p50_x_floor"] = timings.p50 / floor.p50;
    }
}

// The same with state.range(0) clients.
inline void trel_BenchCheckIn(benchmark::State& state)
{
    trel_BenchCheckInClients(state, static_cast<int>(state.range(0)));
}

// The syncs (fsync of files and of folders) and whole-file replaces of one
// upload and check-in, and of one floor exchange, counted by rules that
// never fire (every call passes them untouched).
inline void trel_BenchCheckInSyncs(benchmark::State& state)
{
    const std::string content(kFileSize, 'c');
    const std::u16string document = NewDocument(u"count", content);
    FloorServer server(1, FloorFolder(), TablesOfOneCheckIn());
    int n = 1;
    for (auto _ : state) {
        trelFaultRule sync;
        sync.call = trelFsCall::Sync;
        sync.nth = UINT32_MAX;
        trelFaultRule replace = sync;
        replace.call = trelFsCall::Replace;
        const int syncs = trel_FaultArm(sync);
        const int replaces = trel_FaultArm(replace);
        TREL_BENCH_CHECK(CheckInOnce(document, n++, content));
        const uint32_t checkInSyncs = trel_FaultSeen(syncs);
        const uint32_t checkInReplaces = trel_FaultSeen(replaces);
        TREL_BENCH_CHECK(trel_TestExchange(server.Port(), content).size() == 4);
        state.counters["fsyncs"] = checkInSyncs;
        state.counters["replaces"] = checkInReplaces;
        state.counters["floor_fsyncs"] = trel_FaultSeen(syncs) - checkInSyncs;
        state.counters["floor_replaces"] = trel_FaultSeen(replaces) - checkInReplaces;
        trel_FaultClearAll();
    }
}

} // namespace trelCheckInLoad
