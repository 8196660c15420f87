/*
 * Searches are handed straight to the memory-tree manager's singleton, and no index is kept here.
 * Adding or removing a document only sets the global setting IndexNeedsRebuild, and both calls
 * answer true whether or not that flag could be recorded.
 */
#include "search/trelMetaDataIndexer.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "records/trelGlobalSettings.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

std::unique_ptr<trelResponseGenerateAdvFindReport>
trelMetaDataIndexer::GenerateAdvFindReport(trelRequestGenerateAdvFindReport& request)
{
    // The caller owns the response that comes back through the unique_ptr.
    return trelMemTreeManager::GetInstance()->GenerateAdvFindReport(request);
}

std::unique_ptr<trelResponseGenerateAdvFindReport> trelMetaDataIndexer::AdvFind(trelRequestAdvFind& request)
{
    return trelMemTreeManager::GetInstance()->AdvFind(request);
}

std::unique_ptr<trelResponseFindNext> trelMetaDataIndexer::AdvFindNext(trelRequestAdvFindNext& request)
{
    return trelMemTreeManager::GetInstance()->AdvFindNext(request);
}

bool trelMetaDataIndexer::AddDoc(trelStringView, trelStringView, trelStringView, bool)
{
    MarkIndexStale();
    return true;
}

bool trelMetaDataIndexer::RemoveDoc(trelStringView, trelStringView, trelStringView, bool)
{
    MarkIndexStale();
    return true;
}

void trelMetaDataIndexer::MarkIndexStale()
{
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager nothing is recorded, and the flag stays as it was.
    if (!om)
        return;
    // The whole settings record is read first, so that writing it back changes only the rebuild
    // flag.
    trelGlobalSettings settings;
    om->GetGlobalSettings(settings);
    // A flag already set ends the call here, so repeated document changes do not rewrite the
    // settings each time.
    if (settings.IndexNeedsRebuild != 0)
        return;
    settings.IndexNeedsRebuild = 1;
    trelDataManager dataManager;
    // The document operation that called stands; a settings file that cannot
    // be written leaves the flag clear, so the next change tries again.
    if (!dataManager.SetGlobalSettings(settings).ok())
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelMetaDataIndexer -- Unable to record that the search index needs a rebuild.");
}
