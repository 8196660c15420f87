// One notification, built and spooled into the local queue (document built
// on the XML library, message file written to tmp/, fsynced and renamed
// into new/), against the floor measured in the same run: writing a file of
// the message's size, fsynced and renamed in the same spool layout.
#include "bench/trelBenchCheck.h"
#include "datamgr/trelNotificationInfo.h"
#include "datamgr/trelXMLNotification.h"
#include "foundation/trelRegistryAccess.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "server/trelObjectManager.h"
#include "foundation/trelVaultRoot.h"
#include "testsupport/trelTableFileText.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

int64_t FixedClock()
{
    return 1700000000;
}

// A vault that allows notifications and a queue folder that receives them,
// with a registry of their own, all in one temporary folder.
struct Spool {
    trelString root;
    trelString queueRoot;
    trelObjectManager om;
    size_t messageSize = 0;

    Spool()
    {
        char pattern[] = "/tmp/trel_bench_XXXXXX";
        const std::string native = ::mkdtemp(pattern);
        ::setenv("TREL_REGISTRY_FILE", (native + "/registry.reg").c_str(), 1);
        root = trelFileSystem::FromNative(native) + u"\\";
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(root + u"vault\\tvxrc"));
        trel_SetVaultRoot(root + u"vault\\");
        TREL_BENCH_CHECK(trelFileSystem::WriteFile(root + u"vault\\tvxrc\\globals.trel",
                                                   trel_TableFileBytes("#D1\t2\r\nALLOW_NOTIFICATIONS\t1\r\n")));
        trel_InstallObjectManager(&om);
        om.InitGlobalSettings();
        queueRoot = root + u"queues\\";
        trel_SetServerRegString(TREL_REG_MESSAGE_QUEUE_FOLDER, trel_Utf8ToUtf16(native + "/queues"));
        trel_SetServerRegString(TREL_REG_MSMQ_FORMAT_NAME, u"DIRECT=OS:.\\private$\\events");
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(queueRoot + u"private$\\events"));
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(queueRoot + u"private$\\floor\\tmp"));
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(queueRoot + u"private$\\floor\\new"));
        trelXMLNotification::SetClockForTest(&FixedClock);
        // One message, to learn its size.
        Notify();
        std::vector<trelFileInfo> files;
        TREL_BENCH_CHECK(trelFileSystem::ListDirectory(queueRoot + u"private$\\events\\new", files));
        if (!files.empty())
            messageSize = files.front().size;
    }
    ~Spool()
    {
        trelXMLNotification::SetClockForTest(nullptr);
        trel_UninstallObjectManager(&om);
        (void)trelFileSystem::DeleteTree(root); // a scratch folder
    }
    static bool Notify()
    {
        return trelXMLNotification().NotifyCheckIn(u"bracket.mbfprt", u"B", u"Gearbox", u"ann", u"Released", false);
    }
    // Empties the new/ folders between runs, so that each run starts alike.
    void Clear() const
    {
        for (const char16_t* folder : {u"private$\\events\\new", u"private$\\floor\\new"}) {
            // Missing before the first run (2): as good as emptied.
            const trelWinError e = trelFileSystem::DeleteTree(queueRoot + folder);
            TREL_BENCH_CHECK(e == kWinErrorSuccess || e == kWinErrorFileNotFound);
            TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(queueRoot + folder));
        }
    }
};

Spool& TheSpool()
{
    static Spool spool;
    return spool;
}

void BM_NotificationBuildAndSpool(benchmark::State& state)
{
    Spool& spool = TheSpool();
    spool.Clear();
    for (auto _ : state) {
        if (!Spool::Notify())
            state.SkipWithError("the notification was not sent");
    }
    state.counters["bytes"] = static_cast<double>(spool.messageSize);
}
BENCHMARK(BM_NotificationBuildAndSpool)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);

// The floor: the same number of bytes written to tmp/, fsynced and renamed
// into new/ through the thin file wrappers of the platform layer (open,
// write, fsync, close, rename and the folder's fsync: what any durable
// spool pays; direct system calls are kept to platform/).
void BM_FloorWriteFsyncRename(benchmark::State& state)
{
    Spool& spool = TheSpool();
    spool.Clear();
    const std::string bytes(spool.messageSize, 'x');
    const trelString tmp = spool.queueRoot + u"private$\\floor\\tmp\\";
    const trelString dest = spool.queueRoot + u"private$\\floor\\new\\";
    uint64_t n = 0;
    for (auto _ : state) {
        const trelString name = trel_Utf8ToUtf16(std::to_string(++n));
        trelFile file;
        if (file.Open(tmp + name, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeTruncate) != 0 ||
            file.Write(bytes) != 0 || file.Sync() != 0) {
            state.SkipWithError("write failed");
            break;
        }
        file.Close();
        if (trelFileSystem::Move(tmp + name, dest + name) != 0) {
            state.SkipWithError("rename failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(spool.messageSize);
}
BENCHMARK(BM_FloorWriteFsyncRename)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
