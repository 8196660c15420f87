// Reads of the registry file once it has settled: 1,000 value reads of a
// file of 40,000 keys, beside the same 1,000 lookups in a hash map of the
// folded key paths (the floor: what an index costs without the file's
// status call).
#include "bench/trelBenchCheck.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr int kKeys = 40000;
constexpr int kReads = 1000;

trelString KeyName(int i)
{
    return trel_FromAscii("Software\\Trelwise\\Vault " + std::to_string(i));
}

struct RegistryFile {
    std::string folder;
    RegistryFile()
    {
        char pattern[] = "/tmp/trel_bench_XXXXXX";
        folder = ::mkdtemp(pattern);
        const std::string native = folder + "/registry.reg";
        ::setenv("TREL_REGISTRY_FILE", native.c_str(), 1);
        std::string text;
        for (int i = 0; i < kKeys; ++i)
            text += "[HKEY_LOCAL_MACHINE\\" + trel_Utf16ToUtf8(KeyName(i)) +
                    "]\n\"Request Port\"=dword:00009c40\n\"Name\"=\"vault " + std::to_string(i) + "\"\n\n";
        TREL_BENCH_CHECK(trelFileSystem::WriteFile(trelFileSystem::FromNative(native), text));
        // The file's first read parses it; the second (after its time step
        // has passed) finds it settled.
        std::string data;
        TREL_BENCH_CHECK(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, KeyName(0), u"Name", nullptr, &data));
        ::usleep(100000);
        TREL_BENCH_CHECK(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, KeyName(0), u"Name", nullptr, &data));
    }
    ~RegistryFile() { (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(folder)); } // a scratch folder
};

RegistryFile& TheFile()
{
    static RegistryFile file;
    return file;
}

// 1,000 reads of the last key's value.
void BM_RegistryReadLastKey(benchmark::State& state)
{
    TheFile();
    const trelString key = KeyName(kKeys - 1);
    std::string data;
    for (auto _ : state)
        for (int i = 0; i < kReads; ++i) {
            TREL_BENCH_CHECK(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, key, u"Name", nullptr, &data));
            benchmark::DoNotOptimize(data);
        }
}
BENCHMARK(BM_RegistryReadLastKey)->Unit(benchmark::kMillisecond);

// 1,000 reads spread over the whole file, key paths in another case.
void BM_RegistryReadAnyKey(benchmark::State& state)
{
    TheFile();
    std::vector<trelString> keys;
    for (int i = 0; i < kReads; ++i)
        keys.push_back(trel_FoldCase(KeyName(i * (kKeys / kReads) + 17)));
    std::string data;
    for (auto _ : state)
        for (const trelString& key : keys) {
            TREL_BENCH_CHECK(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, key, u"request port", nullptr, &data));
            benchmark::DoNotOptimize(data);
        }
}
BENCHMARK(BM_RegistryReadAnyKey)->Unit(benchmark::kMillisecond);

// 1,000 reads right after this process changed the file: the version it
// wrote is known at once, and is compared by its bytes with the file until
// the file system's time step has passed (a few milliseconds here).
void BM_RegistryReadRightAfterAWrite(benchmark::State& state)
{
    TheFile();
    const trelString key = KeyName(kKeys / 2);
    std::string data;
    uint32_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++n;
        TREL_BENCH_CHECK(trelRegistry::SetValue(HKEY_LOCAL_MACHINE, key, u"Counter", REG_DWORD,
                                                std::string(reinterpret_cast<const char*>(&n), 4)));
        state.ResumeTiming();
        for (int i = 0; i < kReads; ++i) {
            TREL_BENCH_CHECK(trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, key, u"Counter", nullptr, &data));
            benchmark::DoNotOptimize(data);
        }
    }
}
BENCHMARK(BM_RegistryReadRightAfterAWrite)->Unit(benchmark::kMillisecond);

// The floor: 1,000 lookups of folded key paths in a hash map of 40,000.
void BM_HashLookupFloor(benchmark::State& state)
{
    std::unordered_map<trelString, std::string, trelNoCaseHash, trelNoCaseEqual> map;
    for (int i = 0; i < kKeys; ++i)
        map.emplace(u"HKEY_LOCAL_MACHINE\\" + KeyName(i), "vault");
    std::vector<trelString> keys;
    for (int i = 0; i < kReads; ++i)
        keys.push_back(u"HKEY_LOCAL_MACHINE\\" + trel_FoldCase(KeyName(i * (kKeys / kReads) + 17)));
    for (auto _ : state)
        for (const trelString& key : keys)
            benchmark::DoNotOptimize(map.find(key));
}
BENCHMARK(BM_HashLookupFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
