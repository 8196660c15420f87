#pragma once
// The catalog indexer, in its least form until the catalog exists: named
// "MSSearch", it answers every search from the memory tree and acts as
// with the indexing service stopped (no catalog, no index files).
//
// Thread-safety: safe from any thread.
#include "tree/trelIndexerInterface.h"

class trelMSSearchIndexer : public trelIndexerInterface {
public:
    trelMSSearchIndexer() = default;

    // The memory tree's report (the service is not running).
    std::unique_ptr<trelResponseGenerateAdvFindReport>
    GenerateAdvFindReport(trelRequestGenerateAdvFindReport& request) override;
    std::unique_ptr<trelResponseGenerateAdvFindReport> AdvFind(trelRequestAdvFind& request) override;
    std::unique_ptr<trelResponseFindNext> AdvFindNext(trelRequestAdvFindNext& request) override;
    void Init() override {}
    trelString GetName() override { return u"MSSearch"; }
    bool AddDoc(trelStringView, trelStringView, trelStringView, bool) override { return false; }
    bool RemoveDoc(trelStringView, trelStringView, trelStringView, bool) override { return false; }
    void GetCatalogStatus(trelCatalogStatus&) override {}
    void RemoveCatalog() override {}
    bool GetResultsSet(trelRequestAdvFind&, trelStringSet&) override { return false; }
};
