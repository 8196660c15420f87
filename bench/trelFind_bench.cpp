// Find, the find report and advanced find over the memory tree of generated
// vaults of 10,000 and 100,000 documents (fixed seed, five custom
// properties), each request timed on its own: the counters p50_ms and p99_ms
// are the per-request percentiles. The floor, measured in the same run: plain
// read(2) of every latest revision's properties table into one reused buffer
// through the file-system module's lowest read (what a custom-property
// criterion must at least read), and memcpy of the
// items' searched texts (what a criterion on the items' own fields must at
// least touch). The screen alone (the pass over every item's fields that
// picks what the walk goes to) is timed beside memcpy of the one field's
// texts it searches.
//
// Run: build/rel/bench/trelFind_bench (TREL_BENCH_SIZES=10000 to run one
// size, sizes of at least 1,000 joined by commas to run several; TREL_BENCH_VAULT=<folder> to use a vault an earlier
// run of the same size wrote there, or to write one there and keep it, which writing 100,000 documents' files takes
// long; TREL_BENCH_WRITE_ONLY=1 writes the vault and stops before the server starts on it; TREL_BENCH_RUNS=<n> times
// each report n times instead of 30 at 100,000 and 100 below).
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelRequestFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "records/trelResponseGenerateFindReport.h"
#include "search/trelAdvFindMatch.h"
#include "search/trelDebugIndexer.h"
#include "search/trelFindMatch.h"
#include "search/trelMemTreeSearchIndex.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

struct Vault {
    trelTestVaultModel model;
    std::string native; // the vault folder
    bool keep = false;  // a vault named by TREL_BENCH_VAULT stays
    trelString root;
    std::unique_ptr<trelObjectManager> om;
    std::unique_ptr<trelMemTreeManager> tree;
    // Every walked item in pre-order: its client path and name.
    std::vector<trelString> paths;
    std::vector<trelString> names;
    std::vector<trelString> propertyFiles;
    std::string searchedText; // the fields a criterion reads, end to end
    trelString numberPrefix;  // "N-0001..." matching 0.1% of documents
};

Vault* g_vault = nullptr;

// "x000123.ext": one document in every thousand, whatever the vault's size.
constexpr char16_t kSpreadName[] = u"123.";

// The same for the reports, a different thousandth each call ("000." to
// "999.", each once in a thousand calls): how many paths lead to the ten
// documents a thousandth of 10,000 holds varies a lot from one thousandth
// to the next, so a single one would time an uncommon report.
trelString SpreadName(size_t call)
{
    return trel_Format(u"%03d.", static_cast<int>(call * 7919 % 1000));
}

void Build(Vault& v, int documents)
{
    trelTestVaultShape shape;
    shape.documents = documents;
    shape.topProjects = documents / 1000;
    shape.subProjects = 2;
    shape.subProjectDepth = 1;
    shape.revisionFiles = false;
    v.model = trel_MakeTestVaultModel(shape);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trel_find_bench_XXXXXX";
    // TREL_BENCH_VAULT: a vault this program wrote before for the same size
    // (its "written" mark), or a folder to write one into and keep.
    const char* keep = std::getenv("TREL_BENCH_VAULT");
    v.native = keep ? std::string(keep) : std::string(::mkdtemp(pattern.data()));
    v.keep = keep != nullptr;
    v.root = trelFileSystem::FromNative(v.native) + u"\\";
    ::setenv("TREL_REGISTRY_FILE", (v.native + "/registry.reg").c_str(), 1);
    ::setenv("TREL_RUNTIME_DIR", v.native.c_str(), 1);
    trel_SetVaultRoot(v.root);
    const trelString mark = v.root + u"written";
    if (!trelFileSystem::Exists(mark)) {
        if (!trel_WriteTestVault(v.model, v.root))
            std::abort();
        if (v.keep && trelFileSystem::WriteFile(mark, "") != 0)
            std::abort();
    }
    if (const char* only = std::getenv("TREL_BENCH_WRITE_ONLY"); only && *only == '1')
        std::exit(0);
    v.om = std::make_unique<trelObjectManager>();
    v.tree = std::make_unique<trelMemTreeManager>();
    trel_InstallObjectManager(v.om.get());
    trelMemTreeManager::SetInstance(v.tree.get());
    v.om->Init(false);

    // The pre-order, from a report of every item.
    trelRequestGenerateFindReport all;
    all.m_nRestriction = TREL_FIND_NAME;
    auto report = v.tree->GenerateFindReport(all);
    for (size_t i = 0; i < report->GetCount(); ++i) {
        trelResponseGenerateFindReportEntry* row = report->GetEntry(i);
        v.paths.push_back(row->m_strParentPath + row->m_strName);
        v.names.push_back(row->m_strName);
        for (const trelString* text :
             {&row->m_strName, &row->m_strNumber, &row->m_strDescription, &row->m_strRevision, &row->m_strOwner})
            v.searchedText.append(reinterpret_cast<const char*>(text->data()), text->size() * 2);
    }
    for (const trelGenDocument& doc : v.model.documents) {
        trelString folderName = doc.name;
        folderName[folderName.rfind(u'.')] = u'_';
        v.propertyFiles.push_back(v.root + u"projects\\" + v.model.projects[doc.project].name + u"\\" + folderName +
                                  u"\\" + doc.LatestRevision() + u"\\properties.trel");
    }
    // 0.1% of the numbers "N-%06d": 10 of 10,000 share "N-00010", 100 of
    // 100,000 share "N-0001".
    v.numberPrefix = documents >= 100000 ? u"N-0001" : u"N-00010";
}

void Teardown(Vault& v)
{
    trelMemTreeManager::SetInstance(nullptr);
    trel_UninstallObjectManager(v.om.get());
    v.tree.reset();
    v.om.reset();
    if (!v.keep)
        (void)trelFileSystem::DeleteTree(v.root); // a scratch folder
}

// Times each call of the request; reports p50 and p99 in milliseconds.
void Timed(benchmark::State& state, const std::function<size_t()>& request)
{
    std::vector<double> ms;
    size_t results = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        results += request();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["visits"] = static_cast<double>(g_vault->paths.size());
    state.counters["results"] = static_cast<double>(results) / static_cast<double>(ms.size()); // per request
}

void BM_FindNextFixedDistance(benchmark::State& state)
{
    Vault& v = *g_vault;
    const size_t distance = 50;
    std::mt19937 random(7);
    Timed(state, [&] {
        const size_t i = random() % (v.paths.size() - distance);
        trelRequestFindNext request;
        request.m_strStart = v.paths[i];
        request.m_strSearch = v.names[i + distance];
        request.m_nRestriction = TREL_FIND_NAME;
        request.m_bExactMatch = true;
        auto response = v.tree->FindNext(request);
        return response->GetChildren().size();
    });
}

// Arg 0: the documents whose numbers share a prefix (the first 0.1% made,
// which later assemblies reference most: the generator links only to earlier
// documents, so their paths grow faster than the vault). Arg 1: the
// documents whose names end in "ddd." before the extension, ddd another
// thousandth each call (spread over the whole vault as the paths are).
void BM_FindReport(benchmark::State& state)
{
    Vault& v = *g_vault;
    const bool spread = state.range(0) != 0;
    size_t call = 0;
    Timed(state, [&] {
        trelRequestGenerateFindReport request;
        request.m_nRestriction = spread ? TREL_FIND_NAME : TREL_FIND_NUMBER;
        request.m_strSearch = spread ? SpreadName(call++) : v.numberPrefix;
        return v.tree->GenerateFindReport(request)->GetCount();
    });
}

// The same with the documents' row parts read again for every report (as
// after a change of a table the data cache tells of, or the first report
// after the start).
void BM_FindReportColdParts(benchmark::State& state)
{
    Vault& v = *g_vault;
    const bool spread = state.range(0) != 0;
    size_t call = 0;
    Timed(state, [&] {
        v.om->GetSearchDocumentCache()->Clear();
        trelRequestGenerateFindReport request;
        request.m_nRestriction = spread ? TREL_FIND_NAME : TREL_FIND_NUMBER;
        request.m_strSearch = spread ? SpreadName(call++) : v.numberPrefix;
        return v.tree->GenerateFindReport(request)->GetCount();
    });
    // Every document's part read again, untimed, for the reports that follow
    // (as the start's report of every item read them).
    trelRequestGenerateFindReport all;
    all.m_nRestriction = TREL_FIND_NAME;
    (void)v.tree->GenerateFindReport(all);
}

std::unique_ptr<trelRequestGenerateAdvFindReport> AdvReport(trelStringView property, int condition,
                                                            trelStringView value, int maxResults)
{
    auto request = std::make_unique<trelRequestGenerateAdvFindReport>();
    request->AddCriterion(false, property, condition, value);
    request->m_nMaxResults = maxResults;
    request->m_strUserName = u"bench";
    return request;
}

// Args: max_results, and 0 for the number prefix or 1 for the names spread
// over the vault (see BM_FindReport).
void BM_AdvFindReport(benchmark::State& state)
{
    Vault& v = *g_vault;
    const int maxResults = static_cast<int>(state.range(0));
    const bool spread = state.range(1) != 0;
    size_t call = 0;
    Timed(state, [&] {
        auto request = spread ? AdvReport(u"Document", 2, SpreadName(call++), maxResults)
                              : AdvReport(u"Number", 2, v.numberPrefix, maxResults);
        return v.om->GetIndexer()->GenerateAdvFindReport(*request)->GetCount();
    });
}

// The advanced report right after a change of one item's field (set to
// the value it has): the searches' copy of the items' fields is made again
// first.
void BM_AdvFindReportAfterChange(benchmark::State& state)
{
    Vault& v = *g_vault;
    size_t next = 0;
    Timed(state, [&] {
        const trelString& name = v.names[next++ % v.names.size()];
        trelMemTreeItem* item = v.tree->FindItem(name);
        (void)v.tree->SetNumber(name, item ? trelString(item->GetNumber()) : trelString());
        auto request = AdvReport(u"Number", 2, v.numberPrefix, 0);
        return v.om->GetIndexer()->GenerateAdvFindReport(*request)->GetCount();
    });
}

void BM_AdvFindNext(benchmark::State& state)
{
    Vault& v = *g_vault;
    std::mt19937 random(11);
    Timed(state, [&] {
        trelRequestAdvFindNext request;
        request.AddCriterion(false, u"Number", 2, v.numberPrefix);
        request.m_strStartPath = v.paths[random() % v.paths.size()];
        request.m_strUserName = u"bench";
        return v.om->GetIndexer()->AdvFindNext(request)->GetResult().size();
    });
}

void BM_AdvFindReportCustom(benchmark::State& state)
{
    Vault& v = *g_vault;
    const trelString vendor = v.model.documents[3].customValues[2];
    Timed(state, [&] {
        auto request = AdvReport(state.range(0) ? u"All Properties" : u"Vendor", 0, vendor, 0);
        return v.om->GetIndexer()->GenerateAdvFindReport(*request)->GetCount();
    });
}

// The screen alone. Arg 0: the find report's number prefix (contains,
// ignoring case); 1: the advanced report's names ending in "123."; 2: a
// find of one name (exact, ignoring case); 3: two advanced criteria
// (number begins with the prefix, or owner is not empty).
void BM_Screen(benchmark::State& state)
{
    Vault& v = *g_vault;
    const std::shared_ptr<const trelMemTreeSearchIndex> index = v.tree->GetSearchIndex();
    trelRequestGenerateFindReport find;
    find.m_nRestriction = TREL_FIND_NUMBER;
    find.m_strSearch = v.numberPrefix;
    if (state.range(0) == 2) {
        find.m_nRestriction = TREL_FIND_NAME;
        find.m_strSearch = v.names[v.names.size() / 2];
        find.m_bExactMatch = true;
    }
    trelFindMatch findMatch(find);
    auto advanced = AdvReport(u"Document", 2, kSpreadName, 0);
    if (state.range(0) == 3) {
        advanced = AdvReport(u"Number", 4, v.numberPrefix, 0);
        advanced->AddCriterion(false, u"Owner", 7, u"");
    }
    trelAdvFindMatch advancedMatch(*advanced);
    std::vector<size_t> hits;
    hits.reserve(index->GetCount());
    Timed(state, [&] {
        hits.clear();
        if (state.range(0) == 0 || state.range(0) == 2)
            (void)findMatch.Screen(*index, hits);
        else
            advancedMatch.Screen(*index, hits);
        return hits.size();
    });
}

// memcpy of every item's folded number (arg 0) or name (arg 1), end to end:
// what the screen must at least read.
void BM_FloorMemcpyScreenedField(benchmark::State& state)
{
    Vault& v = *g_vault;
    const std::shared_ptr<const trelMemTreeSearchIndex> index = v.tree->GetSearchIndex();
    const auto field = state.range(0) ? trelMemTreeSearchIndex::kName : trelMemTreeSearchIndex::kNumber;
    trelString texts;
    for (size_t i = 0; i < index->GetCount(); ++i)
        texts += index->GetFolded(field, i);
    trelString copy(texts.size(), u'\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), texts.data(), copy.size() * sizeof(char16_t));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(copy.size() * sizeof(char16_t));
}

void BM_FloorReadPropertyFiles(benchmark::State& state)
{
    Vault& v = *g_vault;
    std::vector<char> buffer(1 << 16);
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const trelString& path : v.propertyFiles) {
            // The file-system module's lowest read: one read(2) per call.
            trelFile file;
            if (file.Open(path, trelFile::ModeRead) != 0)
                continue;
            size_t got = 0;
            while (file.Read(buffer.data(), buffer.size(), &got) == 0 && got > 0)
                bytes += got;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_FloorMemcpySearchedText(benchmark::State& state)
{
    Vault& v = *g_vault;
    std::string copy(v.searchedText.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), v.searchedText.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(copy.size());
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<int> sizes{10000, 100000};
    if (const char* list = std::getenv("TREL_BENCH_SIZES")) {
        // One size, or several joined by commas.
        sizes.clear();
        for (const char* at = list; *at;) {
            char* end = nullptr;
            sizes.push_back(static_cast<int>(std::strtol(at, &end, 10)));
            at = *end == ',' ? end + 1 : end + std::strlen(end);
        }
    }
    // One display reporter for every size's run: the library deletes the
    // default one it makes when a run ends but hands out the same pointer
    // again, so a second run without a reporter of its own would report
    // through freed memory (and fault once the heap reused it).
    benchmark::BenchmarkReporter* display = benchmark::CreateDefaultDisplayReporter();
    for (int size : sizes) {
        Vault vault;
        Build(vault, size);
        g_vault = &vault;
        const std::string n = "/" + std::to_string(size);
        int reportRuns = size >= 100000 ? 30 : 100;
        if (const char* runs = std::getenv("TREL_BENCH_RUNS"); runs && std::atoi(runs) > 0)
            reportRuns = std::atoi(runs);
        benchmark::RegisterBenchmark(("FindNextFixedDistance" + n).c_str(), BM_FindNextFixedDistance)
            ->Iterations(300)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FindReport" + n).c_str(), BM_FindReport)
            ->Arg(0)
            ->Arg(1)
            ->Iterations(reportRuns)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FindReportColdParts" + n).c_str(), BM_FindReportColdParts)
            ->Arg(0)
            ->Arg(1)
            ->Iterations(reportRuns)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("AdvFindReport" + n).c_str(), BM_AdvFindReport)
            ->Args({0, 0})
            ->Args({10, 0})
            ->Args({0, 1})
            ->Args({10, 1})
            ->Iterations(reportRuns)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("AdvFindReportAfterChange" + n).c_str(), BM_AdvFindReportAfterChange)
            ->Iterations(reportRuns)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("AdvFindNext" + n).c_str(), BM_AdvFindNext)
            ->Iterations(reportRuns)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("AdvFindReportCustom" + n).c_str(), BM_AdvFindReportCustom)
            ->Arg(0)
            ->Arg(1)
            ->Iterations(size >= 100000 ? 5 : 20)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Screen" + n).c_str(), BM_Screen)
            ->DenseRange(0, 3)
            ->Iterations(reportRuns)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FloorMemcpyScreenedField" + n).c_str(), BM_FloorMemcpyScreenedField)
            ->DenseRange(0, 1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FloorReadPropertyFiles" + n).c_str(), BM_FloorReadPropertyFiles)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FloorMemcpySearchedText" + n).c_str(), BM_FloorMemcpySearchedText)
            ->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks(display);
        benchmark::ClearRegisteredBenchmarks();
        g_vault = nullptr;
        Teardown(vault);
    }
    benchmark::Shutdown();
    return 0;
}
