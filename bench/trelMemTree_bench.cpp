// The memory tree's start-up load of a vault of 100,000 documents in 2,000
// projects (generated with a fixed seed: treeinfo and tree files,
// assemblies sharing parts), with the data cache empty, against the floor of
// reading the same table files whole. The counters report the heap the
// loaded tree holds per document (the cache emptied first, so no table text
// is counted).
#include "bench/trelBenchCheck.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelProjectAttributesData.h"
#include "server/trelObjectManager.h"
#include "platform/trelByteStream.h"
#include "platform/trelMfcArchive.h"
#include "records/trelProjectRange.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTreeItem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// At 2,000 projects of 50 documents each, the load covers 100,000 documents, the divisor the heap
// counter uses.
constexpr int kProjects = 2000;
constexpr int kDocsPerProject = 50; // 5 drawings, 5 assemblies, 40 parts
constexpr int kDocuments = kProjects * kDocsPerProject;

struct Vault {
    trelString root;
    trelStringArray tableFiles;
    uint64_t tableBytes = 0;
    std::unique_ptr<trelObjectManager> om;

    // Writes each project's attributes, treeinfo and tree tables to a scratch vault, then installs
    // an object manager and loads the projects, so the benchmarks only need to load the tree.
    Vault()
    {
        // The process id in the folder name keeps concurrent runs from sharing a vault.
        const char* tmp = std::getenv("TMPDIR");
        root = trelFileSystem::FromNative(std::string(tmp && *tmp ? tmp : "/tmp") + "/trel-tree-bench-" +
                                          std::to_string(::getpid())) +
               u"\\";
        TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(root + u"tvxrc"));
        trel_SetVaultRoot(root);
        // A fixed seed makes every run draw the same parts for each assembly, so the loaded trees
        // match from run to run.
        std::mt19937 random(20070301);
        for (int p = 0; p < kProjects; ++p) {
            const trelString project = trel_Format(u"proj%04d", p);
            const trelString folder = root + u"projects\\" + project + u"\\tvxrc\\";
            TREL_BENCH_CHECK(trelFileSystem::CreateDirectories(folder));
            trelProjectAttributesData attributes;
            attributes.SetFilePath(folder + u"attributes.trel");
            attributes.ResetRows();
            attributes.SetDescription(project);
            attributes.SetIndexColumn(trelProjectAttributesData::kCurrentLayout);
            TREL_BENCH_CHECK(attributes.Flush(trelStringView(), true));

            // Formats a name from the project and index: project 12 with index 3 gives
            // "p0012-drawing03.mbfdrw".
            auto name = [&](const char16_t* kind, int i) { return trel_Format(kind, p, i); };
            trelFileData info;
            info.SetFilePath(folder + u"treeinfo.trel");
            trelFileData tree;
            tree.SetFilePath(folder + u"tree.trel");
            auto infoRow = [&](const trelString& doc) {
                // Each treeinfo row has ten columns, and only the document's name differs from row
                // to row.
                info.AddRowFromArray({doc, u"N-1", u"A description", u"B", u"", u"WIP", u"0", u"0", u"0", u"0"});
            };
            auto treeRow = [&](int depth, const trelString& doc) {
                // Each tree row holds its depth, the document and "1", so the rows nest by depth
                // in the order they are added.
                tree.AddRowFromArray({trel_Format(u"%d", depth), doc, u"1"});
            };
            // Each of the five assemblies draws ten parts from the project's 40, with replacement,
            // so a part can repeat within an assembly and be shared between assemblies.
            std::vector<std::vector<int>> parts(5);
            std::vector<bool> used(40, false);
            for (int a = 0; a < 5; ++a)
                for (int k = 0; k < 10; ++k) {
                    const int part = static_cast<int>(random() % 40);
                    parts[a].push_back(part);
                    used[part] = true;
                }
            // Each drawing heads its own subtree: the drawing at depth 0, assembly d at depth 1
            // and that assembly's ten parts at depth 2.
            for (int d = 0; d < 5; ++d) {
                infoRow(name(u"p%04d-drawing%02d.mbfdrw", d));
                treeRow(0, name(u"p%04d-drawing%02d.mbfdrw", d));
                treeRow(1, name(u"p%04d-assembly%02d.mbfasm", d));
                for (int part : parts[d])
                    treeRow(2, name(u"p%04d-part%02d.mbfprt", part));
            }
            // Assemblies and parts get treeinfo rows, bringing each project to 5 + 5 + 40 = 50
            // rows.
            for (int a = 0; a < 5; ++a)
                infoRow(name(u"p%04d-assembly%02d.mbfasm", a));
            for (int part = 0; part < 40; ++part) {
                infoRow(name(u"p%04d-part%02d.mbfprt", part));
                // A part no assembly drew is placed at the top level, so every document still
                // appears in the tree table.
                if (!used[part])
                    treeRow(0, name(u"p%04d-part%02d.mbfprt", part));
            }
            TREL_BENCH_CHECK(info.Flush(trelStringView(), true));
            TREL_BENCH_CHECK(tree.Flush(trelStringView(), true));
            // These paths feed the floor benchmark, which reads the same files the load does.
            tableFiles.push_back(info.GetFilePath());
            tableFiles.push_back(tree.GetFilePath());
        }
        om = std::make_unique<trelObjectManager>();
        trel_InstallObjectManager(om.get());
        om->InitProjects();
        // The projects table is listed only after InitProjects; GetInfo's check stops the run if
        // it is missing.
        tableFiles.push_back(root + u"tvxrc\\projects.trel");
        for (const trelString& file : tableFiles) {
            trelFileInfo fileInfo;
            TREL_BENCH_CHECK(trelFileSystem::GetInfo(file, fileInfo));
            // The summed size serves as bytes processed for both the floor and the load, so their
            // throughputs compare directly.
            tableBytes += fileInfo.size;
        }
    }
    ~Vault()
    {
        // Uninstalls the manager before the member unique_ptr destroys it.
        trel_UninstallObjectManager(om.get());
        (void)trelFileSystem::DeleteTree(root); // a scratch folder: what is left harms nothing
    }
};

Vault& TheVault()
{
    // The vault is built on the first call, outside any timed loop, and is shared by every
    // benchmark in the process.
    static Vault vault;
    return vault;
}

size_t HeapInUse()
{
    // Reports glibc's count of bytes held by in-use allocations; only the difference between two
    // readings is used.
    return mallinfo2().uordblks;
}

void BM_ReadTableFilesWhole(benchmark::State& state)
{
    Vault& vault = TheVault();
    for (auto _ : state) {
        size_t total = 0;
        for (const trelString& file : vault.tableFiles) {
            std::string bytes;
            TREL_BENCH_CHECK(trelFileSystem::ReadFile(file, bytes));
            total += bytes.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vault.tableBytes));
}

// Only InitMemTree is timed; clearing the cache, resetting the tree and reading the heap all
// happen while timing is paused.
void BM_InitMemTree(benchmark::State& state)
{
    Vault& vault = TheVault();
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    double perDocument = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the data cache and resetting the tree make every iteration a start-up load from
        // the table files.
        vault.om->GetDataCacheManager()->Clear();
        tree->Reset();
        const size_t before = HeapInUse();
        state.ResumeTiming();
        vault.om->InitMemTree();
        state.PauseTiming();
        // Clears the cache again before reading the heap so that cached table text is not counted
        // as tree memory; for example, 40 MB of growth gives 400 bytes per document.
        vault.om->GetDataCacheManager()->Clear();
        perDocument = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / kDocuments;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vault.tableBytes));
    state.counters["items"] = static_cast<double>(tree->GetItemCount());
    state.counters["heap_bytes_per_doc"] = perDocument;
}

// A project of 5,000 documents (drawings, assemblies each using ten parts,
// parts) in a tree of its own, current for the benchmark's thread.
struct BigProject {
    trelMemTreeManager tree;
    BigProject()
    {
        // Creates the shared vault first so that its object manager exists for dpAdd.
        TheVault();
        tree.InitExtensionTypeMap();
        // This tree is current only while it is built and is unset again at the end, so other
        // benchmarks do not see it.
        trelMemTreeManager::SetInstance(&tree);
        tree.AddItem(u"big", TREL_ITEM_PROJECT, u"");
        for (int i = 0; i < 5000; ++i) {
            // Index i modulo 10 chooses the kind: 500 assemblies, 500 drawings and 4,000 parts.
            const char16_t* kind = i % 10 == 0   ? u"big%04d.mbfasm"
                                   : i % 10 == 1 ? u"big%04d.mbfdrw"
                                                 : u"big%04d.mbfprt";
            const trelString name = trel_Format(kind, i);
            TheVault().om->dpAdd(name, u"big", u"A", u"", u"", u"", u"", 0, 0);
            tree.AddItem(name, TREL_ITEM_FROM_NAME, u"big");
        }
        // Each assembly is linked to the eight parts at i+2 to i+9; for example, big0010.mbfasm
        // uses big0012 through big0019.
        for (int i = 0; i < 5000; i += 10)
            for (int k = 2; k < 10 && i + k < 5000; ++k)
                trelMemTreeManager::Link(tree.FindItem(trel_Format(u"big%04d.mbfasm", i)),
                                         tree.FindItem(trel_Format(u"big%04d.mbfprt", i + k)));
        trelMemTreeManager::SetInstance(nullptr);
    }
};

BigProject& TheBigProject()
{
    static BigProject project;
    return project;
}

// The caller owns the tree that BuildTree or GetTreeForClient returns; this writes it to memory,
// deletes it and returns the serialized size, or 0 for a null tree.
size_t SerializeAndFree(trelTreeItem* tree)
{
    if (!tree)
        return 0;
    trelMemoryByteSink sink;
    trelMfcArchive ar(sink);
    tree->SerializeTree(ar);
    delete tree;
    return sink.Bytes().size();
}

void BM_BuildTopLevelTree(benchmark::State& state)
{
    BigProject& big = TheBigProject();
    trelMemTreeManager::SetInstance(&big.tree);
    size_t bytes = 0;
    for (auto _ : state) {
        int error = 0;
        // The wire_bytes counter keeps the size from the last iteration.
        bytes = SerializeAndFree(big.tree.BuildTree(u"u1", TREL_TREE_TOPLEVEL, error, u"", nullptr, {}, 0));
    }
    trelMemTreeManager::SetInstance(nullptr);
    state.counters["wire_bytes"] = static_cast<double>(bytes);
}

void BM_TreeForClientInBlocks(benchmark::State& state)
{
    BigProject& big = TheBigProject();
    trelMemTreeManager::SetInstance(&big.tree);
    // Each iteration sends two requests, one with block values and one with a named range from
    // big2500.mbfasm to big2599.mbfprt, and wire_bytes sums their sizes.
    trelProjectRange blocks;
    blocks.SetValues(-1, -1, 100, 0);
    trelProjectRange range;
    range.SetText1(u"big2500.mbfasm");
    range.SetText2(u"big2599.mbfprt");
    range.SetValues(0, 99, 100, 1);
    size_t bytes = 0;
    for (auto _ : state) {
        int error = 0;
        bytes = SerializeAndFree(big.tree.GetTreeForClient(u"u1", u"big", u"", nullptr, {}, blocks, false, error));
        bytes += SerializeAndFree(big.tree.GetTreeForClient(u"u1", u"big", u"", nullptr, {}, range, false, error));
    }
    trelMemTreeManager::SetInstance(nullptr);
    state.counters["wire_bytes"] = static_cast<double>(bytes);
}

} // namespace

// The first registered benchmark builds BigProject, and with it the vault, before its timed loop
// begins.
BENCHMARK(BM_BuildTopLevelTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeForClientInBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTableFilesWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitMemTree)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
