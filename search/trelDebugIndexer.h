#pragma once
// The indexer the object manager hands out: it owns the metadata indexer
// (position 0) and the catalog indexer (position 1) and forwards each call
// to the one the vault-wide setting EnableMSSearch chooses at the moment of
// the call (read again every time). Init reaches both; the catalog's status
// and removal always reach the catalog indexer; AddDoc and RemoveDoc with
// neither a revision nor all revisions are refused (logged).
//
// Thread-safety: safe from any thread; each call uses its own selection
// (the last one is kept for diagnostics only).
#include "search/trelIndexerInterface.h"

#include <atomic>
#include <memory>
#include <vector>

class trelDebugIndexer : public trelIndexerInterface {
public:
    trelDebugIndexer();
    ~trelDebugIndexer() override;
    trelDebugIndexer(const trelDebugIndexer&) = delete;
    trelDebugIndexer& operator=(const trelDebugIndexer&) = delete;

    // The indexer the settings choose now (recorded as current).
    trelIndexerInterface* SelectIndexer();
    trelIndexerInterface* GetCurrent() const { return m_pCurrent.load(); }
    // Position 0 the metadata indexer, 1 the catalog indexer.
    trelIndexerInterface* GetIndexerAt(size_t position) const
    {
        return position < m_indexers.size() ? m_indexers[position].get() : nullptr;
    }

    std::unique_ptr<trelResponseGenerateAdvFindReport>
    GenerateAdvFindReport(trelRequestGenerateAdvFindReport& request) override;
    std::unique_ptr<trelResponseGenerateAdvFindReport> AdvFind(trelRequestAdvFind& request) override;
    std::unique_ptr<trelResponseFindNext> AdvFindNext(trelRequestAdvFindNext& request) override;
    void Init() override;
    trelString GetName() override;
    [[nodiscard]] bool AddDoc(trelStringView document, trelStringView revision, trelStringView project,
                              bool allRevisions) override;
    [[nodiscard]] bool RemoveDoc(trelStringView document, trelStringView revision, trelStringView project,
                                 bool allRevisions) override;
    void GetCatalogStatus(trelCatalogStatus& status) override;
    void RemoveCatalog() override;
    bool GetResultsSet(trelRequestAdvFind& request, trelStringSet& names) override;

private:
    static constexpr size_t kMetaData = 0;
    static constexpr size_t kCatalog = 1;

    std::atomic<trelIndexerInterface*> m_pCurrent{nullptr};
    std::vector<std::unique_ptr<trelIndexerInterface>> m_indexers;
};
