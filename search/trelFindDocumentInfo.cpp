/*
 * Builds the document records that searches read, produces each report row's configuration and
 * property data, and lists the custom-property labels used as report columns.
 * trel_InitSearchDocumentInfo and trel_GetSearchRowPart share InitRecord, so both read a document
 * the same way. trel_GetSearchRowPart tries the item's memo first, then the object manager's
 * search document cache, and only then reads the revision itself. What it reads is stored back in
 * the cache and the memo under the same stamp.
 */
#include "search/trelFindDocumentInfo.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "platform/trelCaseFold.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelCustPropDefsInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelPropertyInfo.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeItem.h"

#include <utility>

namespace {

// A record of the document in that project that loads what is looked at.
void InitRecord(trelStringView document, trelStringView project, trelDocumentInfo2& record)
{
    // File data on and preload off make the record read revisions, properties and configurations
    // when they are first asked for.
    record.EnableFileData(true);
    record.SetPreload(false);
    record.SetDoc(document);
    record.SetProject(project);
}

} // namespace

bool trel_InitSearchDocumentInfo(trelStringView document, trelDocumentInfo2& record)
{
    trelObjectManager* om = trel_GetObjectManager();
    trelString project;
    // Fails before InitRecord runs when there is no object manager or no project for the document,
    // so the record is filled only on success.
    if (!om || !om->dpGetProject(document, project))
        return false;
    InitRecord(document, project, record);
    return true;
}

std::shared_ptr<const trelSearchDocumentCache::Part> trel_GetSearchRowPart(const trelMemTreeItem& item)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return nullptr;
    const trelString& document = item.GetName();
    const trelString& revision = item.GetRevision();
    // Kept only while the object manager's own data cache serves the reads:
    // it is what tells the search cache that a table changed.
    bool tracked = false;
    (void)trelDataCacheManager::WithInstalled(
        [&](trelDataCacheManager& cache) { tracked = &cache == om->GetDataCacheManager() && !cache.IsDisabled(); });
    // Without tracking, cache stays null: the stamp is 0, no memo is read or written, and every
    // call reads the revision afresh.
    trelSearchDocumentCache* cache = tracked ? om->GetSearchDocumentCache() : nullptr;
    const uint64_t stamp = cache ? cache->Stamp() : 0;
    if (cache) {
        const std::shared_ptr<const trelSearchRowMemo> memo = item.GetSearchRowMemo();
        // A memo is reused only while the cache's stamp is unchanged and its revision name equals
        // the item's revision ignoring case; a memo written at stamp 7 is passed over once the
        // cache reports 8.
        if (memo && memo->stamp == stamp && trel_EqualsNoCase(memo->part->revisionName, revision))
            return memo->part;
    }
    trelString project;
    if (!om->dpGetProject(document, project))
        return nullptr;
    // The key holds project and document with an empty third part, so one key serves every
    // revision and Find and Keep also take the revision.
    const trelString key = trelDataCacheManager::BuildKeyPrefix(project, document, trelStringView());
    std::shared_ptr<const trelSearchDocumentCache::Part> found = cache ? cache->Find(key, revision) : nullptr;
    if (!found) {
        auto part = std::make_shared<trelSearchDocumentCache::Part>();
        part->revisionName = revision;
        trelDocumentInfo2 info;
        InitRecord(document, project, info);
        // A revision the document lacks leaves revision false, configs empty and properties unset,
        // and that empty part is still cached and returned.
        if (trelDocRevInfo2* rev = info.GetRevInfo(revision)) {
            part->revision = true;
            trelConfigInfo* configurations = rev->GetConfigInfo();
            configurations->ResetCursor();
            while (trelConfigEntry* configuration = configurations->GetNext()) {
                const trelString& name = configuration->GetName();
                // Unnamed configurations are skipped; configurations named A, unnamed and B give
                // configs "A;B;".
                if (!name.empty()) {
                    part->configs += name;
                    part->configs += u';';
                }
            }
            // Copied into a property list the part owns, so it outlives info, which is destroyed
            // when the function returns.
            auto properties = std::make_shared<trelPropertyInfo>();
            properties->CopyFrom(rev->GetPropertyInfo());
            part->properties = std::move(properties);
        }
        found = std::move(part);
        if (cache)
            cache->Keep(key, revision, found, stamp);
    }
    // The memo is written even when the part came from the cache, so the next call for this item
    // skips the project lookup and the cache search.
    if (cache) {
        auto memo = std::make_shared<trelSearchRowMemo>();
        memo->part = found;
        memo->stamp = stamp;
        item.SetSearchRowMemo(std::move(memo));
    }
    return found;
}

trelStringArray trel_NonSystemCustomProperties()
{
    trelStringArray labels;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return labels;
    // Works on a copy of the definitions owned here; a null copy yields an empty list.
    std::unique_ptr<trelCustPropDefsInfo> definitions(om->GetCustPropDefsManager()->GetCustPropInfoCopy());
    if (!definitions)
        return labels;
    definitions->ResetEntryCursor();
    // Only entries whose System field is 0 are kept, in cursor order; an empty result makes
    // trelFindMatch treat custom properties as undefined.
    while (trelCustPropDefEntry* entry = definitions->GetNextEntry())
        if (entry->GetSystem() == 0)
            labels.push_back(entry->GetName());
    return labels;
}
