#pragma once
// The document indexer: advanced find, advanced-find reports and the upkeep
// of the search index go through it. The object manager hands out one
// trelDebugIndexer (trelObjectManager::GetIndexer), which owns the two real
// indexers and forwards each call to the one the vault's settings choose;
// every caller uses that object and never one of the two directly.
//
// Responses are new records that the caller owns.
//
// Thread-safety: indexers hold no lock of their own and are called from any
// request or administration worker.
#include "platform/trelString.h"

#include <memory>

class trelCatalogStatus;
class trelRequestAdvFind;
class trelRequestAdvFindNext;
class trelRequestGenerateAdvFindReport;
class trelResponseFindNext;
class trelResponseGenerateAdvFindReport;
class trelStringSet;

class trelIndexerInterface {
public:
    virtual ~trelIndexerInterface() = default;

    // The advanced-find report (request 107).
    virtual std::unique_ptr<trelResponseGenerateAdvFindReport>
    GenerateAdvFindReport(trelRequestGenerateAdvFindReport& request) = 0;
    // The test of one item (request 108).
    virtual std::unique_ptr<trelResponseGenerateAdvFindReport> AdvFind(trelRequestAdvFind& request) = 0;
    // The next match (request 117).
    virtual std::unique_ptr<trelResponseFindNext> AdvFindNext(trelRequestAdvFindNext& request) = 0;
    virtual void Init() = 0;
    virtual trelString GetName() = 0;
    // A document revision's indexed values changed (allRevisions: every
    // revision of the document) / are gone.
    [[nodiscard]] virtual bool AddDoc(trelStringView document, trelStringView revision, trelStringView project,
                                      bool allRevisions) = 0;
    [[nodiscard]] virtual bool RemoveDoc(trelStringView document, trelStringView revision, trelStringView project,
                                         bool allRevisions) = 0;
    // Fills the catalog's state; a status left as the caller built it means
    // the indexer has no catalog.
    virtual void GetCatalogStatus(trelCatalogStatus& status) = 0;
    virtual void RemoveCatalog() = 0;
    // True when the set (filled with document names) is the answer to the
    // request's criteria: empty means no document matches. False: the
    // caller tests the criteria itself.
    virtual bool GetResultsSet(trelRequestAdvFind& request, trelStringSet& names) = 0;

protected:
    trelIndexerInterface() = default;
};
