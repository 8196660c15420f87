// The indexing catalog on a generated vault (TREL_BENCH_DOCUMENTS documents,
// default 100,000), one run:
//  - filtering every index file through the filter library into the
//    catalog, against the floor of reading the same files with read(2) into
//    one reused buffer;
//  - advanced-find reports from the catalog against the memory tree's, same
//    criteria, as p50/p99 over repeated reports (custom property equals,
//    Description equals, Document begins with, Description contains).
// Needs the release build's filter library and registration program in
// "<build>/hosts" (found from this program's own folder).
// TREL_BENCH_VAULT: a vault the find benchmark wrote for the same number of
// documents (its shape), used in place instead of writing one; the catalog
// writes its index files and registry into it, so give it a copy. With
// TREL_BENCH_REUSE_INDEX_FILES=1 a later run on the same copy keeps the index
// files and registry of the first (no build) and filters into a new catalog.
#include "bench/trelBenchCheck.h"
#include "datamgr/trelDataManager.h"
#include "foundation/trelVaultRoot.h"
#include "ifilter/trelIndexService.h"
#include "platform/trelFileSystem.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "search/trelMSSearchIndexer.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Setup {
    trelString root;
    trelTestVaultModel model;
    std::unique_ptr<trelObjectManager> om;
    std::unique_ptr<trelMSSearchIndexer> indexer;
    std::vector<std::string> indexFiles; // native paths
    double buildSeconds = 0;
    double filterSeconds = 0;
    double floorSeconds = 0;

    Setup()
    {
        const char* docs = std::getenv("TREL_BENCH_DOCUMENTS");
        const char* given = std::getenv("TREL_BENCH_VAULT");
        trelTestVaultShape shape;
        shape.documents = docs && *docs ? std::atoi(docs) : 100000;
        if (given && *given) {
            shape.topProjects = shape.documents / 1000;
            shape.subProjects = 2;
            shape.subProjectDepth = 1;
        } else {
            shape.topProjects = 20;
            shape.subProjects = 4;
            shape.subProjectDepth = 2;
        }
        shape.revisionFiles = false;
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = given && *given ? std::string(given)
                                                 : std::string(tmp && *tmp ? tmp : "/tmp") + "/trel-catalog-bench-" +
                                                       std::to_string(::getpid());
        root = trelFileSystem::FromNative(base) + u"\\";
        ::setenv("TREL_REGISTRY_FILE", (base + (given && *given ? "/registry.reg" : "-registry.reg")).c_str(), 1);
        trelIndexService::SetWorkerEnabled(false);
        model = trel_MakeTestVaultModel(shape);
        if (!given || !*given)
            trel_WriteTestVault(model, root);
        trel_SetVaultRoot(root);
        om = std::make_unique<trelObjectManager>();
        trel_InstallObjectManager(om.get());
        om->Init(false);
        trelGlobalSettings settings;
        om->GetGlobalSettings(settings);
        settings.EnableMSSearch = 1;
        TREL_BENCH_CHECK(trelDataManager().SetGlobalSettings(settings).ok());
        trelString program;
        TREL_BENCH_CHECK(trelFileSystem::GetProgramPath(program));
        program = program.substr(0, program.rfind(u'\\')); // bench/
        trelMSSearchIndexer::SetProgramFolderForTest(program.substr(0, program.rfind(u'\\')) + u"\\hosts");

        indexer = std::make_unique<trelMSSearchIndexer>();
        auto t0 = Clock::now();
        const char* reuse = std::getenv("TREL_BENCH_REUSE_INDEX_FILES");
        if (given && *given && reuse && *reuse == '1' && trelFileSystem::IsFile(root + u"data\\index.sqlite")) {
            // A run on this vault built the catalog already (index files and
            // registry): only the catalog's own index starts again empty.
            for (const char16_t* suffix : {u"", u"-wal", u"-shm"})
                if (trelFileSystem::Exists(root + u"data\\index.sqlite" + suffix))
                    TREL_BENCH_CHECK(trelFileSystem::DeleteFile(root + u"data\\index.sqlite" + suffix));
        } else {
            indexer->Init();
            indexer->JoinRegistration();
            buildSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        }

        t0 = Clock::now();
        trelIndexService::Scan();
        trelIndexService::FilterPending();
        filterSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

        // The floor: the same files read whole with read(2).
        std::function<void(const std::string&)> list = [&](const std::string& folder) {
            std::vector<trelFileInfo> entries;
            TREL_BENCH_CHECK(trelFileSystem::ListDirectory(trelFileSystem::FromNative(folder), entries));
            for (const trelFileInfo& e : entries) {
                const std::string path = folder + "/" + trelFileSystem::ToNative(e.name);
                if (e.isDirectory)
                    list(path);
                else
                    indexFiles.push_back(path);
            }
        };
        list(base + "/data/MSSearch");
        std::vector<char> buffer(1 << 16);
        t0 = Clock::now();
        size_t bytes = 0;
        for (const std::string& path : indexFiles) {
            trelFile file; // one open and read(2) calls, nothing else
            if (file.Open(trelFileSystem::FromNative(path), trelFile::ModeRead) != 0)
                continue;
            size_t got = 0;
            while (file.Read(buffer.data(), buffer.size(), &got) == 0 && got > 0)
                bytes += got;
        }
        benchmark::DoNotOptimize(bytes);
        floorSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
};

Setup& Get()
{
    static Setup* setup = new Setup();
    return *setup;
}

void BM_FilterAllIndexFiles(benchmark::State& state)
{
    Setup& s = Get();
    for (auto _ : state) {
    }
    state.counters["documents"] = static_cast<double>(s.model.documents.size());
    state.counters["index_files"] = static_cast<double>(s.indexFiles.size());
    state.counters["build_s"] = s.buildSeconds;
    state.counters["filter_s"] = s.filterSeconds;
    state.counters["floor_read_s"] = s.floorSeconds;
    state.counters["filter_vs_floor"] = s.floorSeconds > 0 ? s.filterSeconds / s.floorSeconds : 0;
}

// p50 and p99 of repeated reports from one source.
void Reports(benchmark::State& state, bool fromCatalog, const trelString& property, int code, const trelString& value)
{
    Setup& s = Get();
    std::vector<double> ms;
    size_t rows = 0;
    const char* repeat = std::getenv("TREL_BENCH_REPORTS"); // reports per source (21)
    const int reports = repeat && std::atoi(repeat) > 0 ? std::atoi(repeat) : 21;
    for (auto _ : state) {
        for (int i = 0; i < reports; ++i) {
            trelRequestGenerateAdvFindReport request;
            request.AddCriterion(true, property, code, value);
            request.m_strUserName = u"admin";
            const auto t0 = Clock::now();
            auto response = fromCatalog ? s.indexer->GenerateAdvFindReport(request)
                                        : trelMemTreeManager::GetInstance()->GenerateAdvFindReport(request);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            rows = response ? response->GetCount() : 0;
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["rows"] = static_cast<double>(rows);
}

const trelGenDocument& Sample()
{
    return Get().model.documents[Get().model.documents.size() / 3];
}

void BM_Report_CustomEquals_Catalog(benchmark::State& s)
{
    Reports(s, true, Get().model.customProperties[3], 0, Sample().customValues[3]);
}
void BM_Report_CustomEquals_Tree(benchmark::State& s)
{
    Reports(s, false, Get().model.customProperties[3], 0, Sample().customValues[3]);
}
void BM_Report_DescriptionEquals_Catalog(benchmark::State& s)
{
    Reports(s, true, u"Description", 0, Sample().description);
}
void BM_Report_DescriptionEquals_Tree(benchmark::State& s)
{
    Reports(s, false, u"Description", 0, Sample().description);
}
void BM_Report_DocumentBeginsWith_Catalog(benchmark::State& s)
{
    Reports(s, true, u"Document", 4, Sample().name.substr(0, 5));
}
void BM_Report_DocumentBeginsWith_Tree(benchmark::State& s)
{
    Reports(s, false, u"Document", 4, Sample().name.substr(0, 5));
}
void BM_Report_DescriptionContains_Catalog(benchmark::State& s)
{
    Reports(s, true, u"Description", 2, u"item 12");
}
void BM_Report_DescriptionContains_Tree(benchmark::State& s)
{
    Reports(s, false, u"Description", 2, u"item 12");
}

} // namespace

BENCHMARK(BM_FilterAllIndexFiles)->Iterations(1);
BENCHMARK(BM_Report_CustomEquals_Catalog)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report_CustomEquals_Tree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report_DescriptionEquals_Catalog)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report_DescriptionEquals_Tree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report_DocumentBeginsWith_Catalog)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report_DocumentBeginsWith_Tree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report_DescriptionContains_Catalog)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report_DescriptionContains_Tree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
