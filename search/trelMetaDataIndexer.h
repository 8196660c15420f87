#pragma once
// The indexer that keeps no index: every search walks the memory tree (the
// current tree's advanced find), and a change of a document only records in
// the vault's settings that the catalog's index files are out of date.
//
// Thread-safety: safe from any thread.
#include "search/trelIndexerInterface.h"

class trelMetaDataIndexer : public trelIndexerInterface {
public:
    trelMetaDataIndexer() = default;

    std::unique_ptr<trelResponseGenerateAdvFindReport>
    GenerateAdvFindReport(trelRequestGenerateAdvFindReport& request) override;
    std::unique_ptr<trelResponseGenerateAdvFindReport> AdvFind(trelRequestAdvFind& request) override;
    std::unique_ptr<trelResponseFindNext> AdvFindNext(trelRequestAdvFindNext& request) override;
    void Init() override {}
    trelString GetName() override { return u"Metadata"; }
    // Both set the setting IndexNeedsRebuild to 1 when it is 0 (writing the
    // settings) and answer true; the arguments are not used.
    [[nodiscard]] bool AddDoc(trelStringView document, trelStringView revision, trelStringView project,
                              bool allRevisions) override;
    [[nodiscard]] bool RemoveDoc(trelStringView document, trelStringView revision, trelStringView project,
                                 bool allRevisions) override;
    void GetCatalogStatus(trelCatalogStatus&) override {}
    void RemoveCatalog() override {}
    bool GetResultsSet(trelRequestAdvFind&, trelStringSet&) override { return false; }

private:
    static void MarkIndexStale();
};
