// A vault report (request 63, the whole vault, three requested properties)
// over a generated vault of 5,000 documents in 30 projects, against loading
// each table file of that vault once with the table reader and against the
// floor of reading the same files with plain read(2) (through the file-system
// module's lowest open and read) into one reused buffer.
// The report runs with the data cache emptied before each run (cold: every
// table read from disk through the cache) and with the cache left as the
// previous run filled it (warm). Counters: documents reported per second.
#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "records/trelReportItem.h"
#include "records/trelRequestReport.h"
#include "records/trelResponseReportInfo.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTestVaultGenerator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDocuments = 5000;

struct Vault {
    trelString root;
    trelStringArray tableFiles;
    uint64_t tableBytes = 0;
    std::unique_ptr<trelObjectManager> om;

    Vault()
    {
        const char* tmp = std::getenv("TMPDIR");
        root = trelFileSystem::FromNative(std::string(tmp && *tmp ? tmp : "/tmp") + "/trel-report-bench-" +
                                          std::to_string(::getpid())) +
               u"\\";
        trelTestVaultShape shape;
        shape.seed = 63;
        shape.documents = kDocuments;
        shape.topProjects = 10;
        shape.subProjects = 2;
        shape.subProjectDepth = 1;
        const trelTestVaultModel model = trel_MakeTestVaultModel(shape);
        if (!trel_WriteTestVault(model, root))
            std::abort();
        trel_SetVaultRoot(root);
        om = std::make_unique<trelObjectManager>();
        trel_InstallObjectManager(om.get());
        om->Init(false);
        // Every table file a report may read: the documents' revision,
        // property, configuration and item tables, the projects' tables.
        auto add = [&](const trelString& path) {
            trelFileInfo info;
            if (trelFileSystem::GetInfo(path, info) != kWinErrorSuccess)
                return;
            tableFiles.push_back(path);
            tableBytes += info.size;
        };
        for (const trelGenProject& project : model.projects)
            for (const char16_t* name : {u"attributes.trel", u"treeinfo.trel", u"tree.trel"})
                add(root + u"projects\\" + project.name + u"\\tvxrc\\" + name);
        for (const trelGenDocument& doc : model.documents) {
            trelString folder = doc.name;
            for (char16_t& c : folder)
                if (c == u'.')
                    c = u'_';
            folder = root + u"projects\\" + model.projects[doc.project].name + u"\\" + folder + u"\\";
            add(folder + u"revisions.trel");
            for (const trelString& revision : doc.revisions)
                for (const char16_t* name :
                     {u"properties.trel", u"zqconfig.trel", u"references.trel", u"whereused.trel"})
                    add(folder + revision + u"\\" + name);
        }
    }
    ~Vault()
    {
        trel_UninstallObjectManager(om.get());
        (void)trelFileSystem::DeleteTree(root); // best effort: a temporary folder
    }
};

Vault& TheVault()
{
    static Vault vault;
    return vault;
}

int CountDocuments(trelReportItem& item)
{
    int count = item.GetType() == trelReportItem::kDocument ? 1 : 0;
    for (int i = 0; i < item.GetChildCount(); ++i)
        count += CountDocuments(*item.GetChild(i));
    return count;
}

int RunReport()
{
    trelRequestReport request;
    request.SetItem(u"vault", u"", u"");
    request.SetItemType(3);
    request.AddItem(u"Description");
    request.AddItem(u"Material");
    request.AddItem(u"Vendor");
    trelDataManager dm;
    std::unique_ptr<trelResponseReportInfo> response(dm.GetReportInfo(request, u"ann"));
    if (response->GetErrorCode() != 0)
        std::abort();
    return CountDocuments(response->GetReportItem());
}

void BM_ReadTableFilesPlain(benchmark::State& state)
{
    Vault& vault = TheVault();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        size_t total = 0;
        for (const trelString& path : vault.tableFiles) {
            // The file-system module's lowest open and read(2).
            trelFile file;
            if (file.Open(path, trelFile::ModeRead) != kWinErrorSuccess)
                std::abort();
            size_t got = 0;
            while (file.Read(buffer.data(), buffer.size(), &got) == kWinErrorSuccess && got > 0)
                total += got;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vault.tableBytes));
    state.counters["files"] = static_cast<double>(vault.tableFiles.size());
}

void BM_LoadTableFilesOnce(benchmark::State& state)
{
    Vault& vault = TheVault();
    for (auto _ : state) {
        int rows = 0;
        for (const trelString& file : vault.tableFiles) {
            trelFileData table;
            if (!table.Use(file, trelUse::Rows))
                std::abort();
            rows += table.GetRowCount();
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vault.tableBytes));
}

void BM_VaultReportColdCache(benchmark::State& state)
{
    Vault& vault = TheVault();
    int documents = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vault.om->GetDataCacheManager()->Clear();
        state.ResumeTiming();
        documents = RunReport();
    }
    state.counters["documents"] = documents;
    state.counters["documents_per_s"] = benchmark::Counter(
        static_cast<double>(documents) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_VaultReportWarmCache(benchmark::State& state)
{
    TheVault();
    RunReport();
    int documents = 0;
    for (auto _ : state)
        documents = RunReport();
    state.counters["documents"] = documents;
    state.counters["documents_per_s"] = benchmark::Counter(
        static_cast<double>(documents) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ReadTableFilesPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTableFilesOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VaultReportColdCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VaultReportWarmCache)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
