/*
 * Owns a metadata indexer and a catalog indexer and forwards each search, naming and document call
 * to the one the global setting EnableMSSearch picks, read again through SelectIndexer on every
 * call. Init reaches both indexers, while catalog status and removal always go to the catalog
 * indexer whatever the setting says. AddDoc and RemoveDoc refuse a call that gives neither a
 * revision nor all revisions, logging a break instead of forwarding it.
 */
#include "search/trelDebugIndexer.h"

#include "foundation/trelLog.h"
#include "records/trelGlobalSettings.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "search/trelMSSearchIndexer.h"
#include "search/trelMetaDataIndexer.h"
#include "server/trelObjectManager.h"

trelDebugIndexer::trelDebugIndexer()
{
    // The push order fixes the positions kMetaData (0) and kCatalog (1) that SelectIndexer and the
    // catalog calls index by; swapping these lines would swap the indexers they reach.
    m_indexers.push_back(std::make_unique<trelMetaDataIndexer>());
    m_indexers.push_back(std::make_unique<trelMSSearchIndexer>());
}

trelDebugIndexer::~trelDebugIndexer() = default;

trelIndexerInterface* trelDebugIndexer::SelectIndexer()
{
    // Without an object manager the settings keep their default-constructed values, and the choice
    // below rests on those.
    trelGlobalSettings settings;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetGlobalSettings(settings);
    // Any nonzero EnableMSSearch picks the catalog indexer at position 1; zero picks the metadata
    // indexer at position 0.
    trelIndexerInterface* chosen = m_indexers[settings.EnableMSSearch != 0 ? kCatalog : kMetaData].get();
    // Stored only for GetCurrent; callers forward to the returned pointer, not to this field, so
    // concurrent calls each keep their own choice.
    m_pCurrent.store(chosen);
    return chosen;
}

std::unique_ptr<trelResponseGenerateAdvFindReport>
trelDebugIndexer::GenerateAdvFindReport(trelRequestGenerateAdvFindReport& request)
{
    return SelectIndexer()->GenerateAdvFindReport(request);
}

std::unique_ptr<trelResponseGenerateAdvFindReport> trelDebugIndexer::AdvFind(trelRequestAdvFind& request)
{
    return SelectIndexer()->AdvFind(request);
}

std::unique_ptr<trelResponseFindNext> trelDebugIndexer::AdvFindNext(trelRequestAdvFindNext& request)
{
    return SelectIndexer()->AdvFindNext(request);
}

void trelDebugIndexer::Init()
{
    for (const auto& indexer : m_indexers)
        indexer->Init();
}

trelString trelDebugIndexer::GetName()
{
    return SelectIndexer()->GetName();
}

bool trelDebugIndexer::AddDoc(trelStringView document, trelStringView revision, trelStringView project,
                              bool allRevisions)
{
    // An empty revision with allRevisions false returns false without reaching either indexer; an
    // empty revision with allRevisions true is forwarded.
    if (revision.empty() && !allRevisions) {
        trel_LogMessage(TREL_LOG_BREAK,
                        u"trelDebugIndexer::AddDoc() does not automatically grab latest revision if none passed in");
        return false;
    }
    return SelectIndexer()->AddDoc(document, revision, project, allRevisions);
}

bool trelDebugIndexer::RemoveDoc(trelStringView document, trelStringView revision, trelStringView project,
                                 bool allRevisions)
{
    if (revision.empty() && !allRevisions) {
        trel_LogMessage(TREL_LOG_BREAK,
                        u"trelDebugIndexer::RemoveDoc() does not automatically grab latest revision if none passed in");
        return false;
    }
    return SelectIndexer()->RemoveDoc(document, revision, project, allRevisions);
}

void trelDebugIndexer::GetCatalogStatus(trelCatalogStatus& status)
{
    // Not routed through SelectIndexer, so status always comes from the catalog indexer and
    // GetCurrent is left unchanged.
    m_indexers[kCatalog]->GetCatalogStatus(status);
}

void trelDebugIndexer::RemoveCatalog()
{
    m_indexers[kCatalog]->RemoveCatalog();
}

bool trelDebugIndexer::GetResultsSet(trelRequestAdvFind& request, trelStringSet& names)
{
    return SelectIndexer()->GetResultsSet(request, names);
}
