// The document pool of the object manager.
#include "server/trelObjectManager.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelItemData.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"
#include "platform/trelDateTimeText.h"
#include "platform/trelFileSystem.h"
#include "records/trelConfigData.h"
#include "records/trelPropertyData2.h"
#include "foundation/trelStringSet.h"
#include "records/trelDocumentSummary.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeInfoData.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTreeCustomPropertyData.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// A hold of the pool's lock for the scope. A change, and a lookup that fills
// a record when first asked (revisions, times, custom properties), holds it
// alone; a lookup that only copies a record's fields shares it, so that the
// lookups every request makes run side by side. Holds are re-entrant, and the
// one holding it alone may look up too. The shared holds call nothing that
// takes the pool again, so no thread holding only a share asks to hold it
// alone, the one request the lock refuses.
//
// Each kind has its own constructor, so that the lock checks know a shared
// hold from the lone one; the hold's own members reach the lock through a
// reference, which they do not follow.
class TREL_SCOPED_CAPABILITY PoolHold {
public:
    struct Share {};
    struct Alone {};
    static constexpr Share kShare{};
    static constexpr Alone kAlone{};
    // The lock itself, not a guard object: a lookup records no hold on the
    // heap.
    PoolHold(ReadWriteLock& lock, Share) TREL_ACQUIRE_SHARED(lock) TREL_NO_THREAD_SAFETY_ANALYSIS
        : PoolHold(lock, ReadWriteLock::kRead)
    {
    }
    PoolHold(ReadWriteLock& lock, Alone) TREL_ACQUIRE(lock) TREL_NO_THREAD_SAFETY_ANALYSIS
        : PoolHold(lock, ReadWriteLock::kWrite)
    {
    }
    ~PoolHold() TREL_RELEASE() TREL_NO_THREAD_SAFETY_ANALYSIS { (void)m_lock.Release(m_nKind); }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;

private:
    PoolHold(ReadWriteLock& lock, int kind) TREL_NO_THREAD_SAFETY_ANALYSIS : m_lock(lock), m_nKind(kind)
    {
        if (!(kind == ReadWriteLock::kRead ? m_lock.AcquireRead() : m_lock.AcquireWrite())) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager -- The document pool's lock was refused.");
            std::abort(); // cannot be, as said above; going on unheld could corrupt the pool
        }
    }

    ReadWriteLock& m_lock;
    const int m_nKind;
};

// The revision's tree custom-property values, read when missing: the
// document-level values of its properties table, each at its definition's
// index. Nothing changes when the table cannot be read. Pool lock held.
const trelStringArray* LoadTreeCustomProperties(trelObjectManager& om, trelSvrDoc& doc, trelStringView revision)
{
    trelRevSpecificData& data = doc.GetRevData(revision);
    if (data.treeCustomProperties)
        return data.treeCustomProperties.get();
    const trelString label = revision.empty() ? doc.m_strLatestRevision : trelString(revision);
    trelDataManager dataManager;
    std::unique_ptr<trelPropertyData2> table(dataManager.GetPropertiesData(doc.m_strName, label, doc.m_strProject));
    // A table that does not exist comes back empty from the cache.
    if (!table || (table->GetRowCount() == 0 && !trelFileSystem::Exists(table->GetFilePath())))
        return nullptr;
    trelCustPropDefsManager* defs = om.GetCustPropDefsManager();
    trelStringSet names;
    const int count = defs->GetNameSet(names);
    auto values = std::make_unique<trelStringArray>(static_cast<size_t>(count > 0 ? count : 0));
    for (int row = 0; row < table->GetRowCount(); ++row) {
        if (!table->GetCellString(row, 2).empty())
            continue;
        const int index = defs->GetIndex(table->GetCellString(row, 0));
        if (index >= 0 && index < count)
            (*values)[static_cast<size_t>(index)] = table->GetCellString(row, 1);
    }
    data.treeCustomProperties = std::move(values);
    return data.treeCustomProperties.get();
}

} // namespace

namespace {

trelString PoolKey(trelStringView name)
{
    return trel_FoldCase(name);
}

trelString Trimmed(trelStringView text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t'))
        ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t'))
        --last;
    return trelString(text.substr(first, last - first));
}

} // namespace

trelSvrDoc* trelObjectManager::dpFind(trelStringView name)
{
    // The key folded into the thread's own buffer, whose room stays: a
    // lookup makes no string.
    thread_local trelString t_key;
    t_key.assign(name);
    trel_FoldCaseInPlace(t_key);
    auto found = m_docPool.find(t_key);
    return found == m_docPool.end() ? nullptr : found->second.get();
}

bool trelObjectManager::dpInitialize()
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Initializing document lookup.");
    trelStringArray projects;
    trelDataManager dataManager;
    std::map<trelString, std::unique_ptr<trelTreeInfoData>> tables;
    {
        PoolHold hold(m_docPoolLock, PoolHold::kAlone);

        GetProjects(projects);
        int total = 0;
        for (const trelString& project : projects) {
            const trelString lower = trel_FoldCase(project);
            std::unique_ptr<trelTreeInfoData> table(dataManager.GetTreeInfoData(lower));
            if (!table) {
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelObjectManager::dpInitialize() -- Unable to open treeinfo file for project: %s",
                                lower);
                continue;
            }
            total += table->GetRowCount();
            tables[lower] = std::move(table);
        }

        m_docPool.clear();
        m_docPool.reserve(static_cast<size_t>(trel_GetHashTableSize(total)));
        const auto start = std::chrono::steady_clock::now();
        int made = 0;
        for (const trelString& project : projects) {
            auto found = tables.find(trel_FoldCase(project));
            if (found == tables.end()) {
                trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager::dpInitialize() -- Lookup error");
                continue;
            }
            trelTreeInfoData& table = *found->second;
            bool duplicate = false;
            for (int row = table.GetRowCount() - 1; row >= 0; --row) {
                trelString name = table.GetCellString(row, 0);
                // One look at the pool per row: the record is filed where
                // the look found no other.
                auto [filed, added] = m_docPool.try_emplace(PoolKey(name));
                if (!added) {
                    trel_LogMessage(TREL_LOG_ERRORA,
                                    u"trelObjectManager::dpInitialize() -- ERROR: Document %s was found in two "
                                    u"projects: %s and %s.",
                                    name, project, filed->second->m_strProject);
                    duplicate = true;
                    continue;
                }
                auto doc = std::make_unique<trelSvrDoc>();
                doc->m_strName = std::move(name);
                doc->m_strNumber = table.GetCellString(row, 1);
                doc->m_strDescription = table.GetCellString(row, 2);
                doc->m_strLatestRevision = table.GetCellString(row, 3);
                doc->m_strOwner = table.GetCellString(row, 4);
                doc->m_strStatus = table.GetCellString(row, 5);
                doc->m_strProject = project;
                try {
                    doc->LoadTimes(trelStringView());
                } catch (...) {
                    m_docPool.erase(filed); // no empty record stays behind
                    throw;
                }
                filed->second = std::move(doc);
                ++made;
            }
            if (duplicate) {
                // The project's table is written back as read and its tree file
                // rebuilt.
                if (!table.Flush())
                    trel_LogMessage(TREL_LOG_ERRORA,
                                    u"trelObjectManager::dpInitialize() -- Cannot write the treeinfo "
                                    u"file of project: %s",
                                    project);
                (void)trel_RebuildProjectTree(project); // a failure is logged; the file stays as it was
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        trel_LogMessage(TREL_LOG_NORMAL, u"Initialized %d unique documents in %d projects.", made,
                        static_cast<int>(projects.size()));
        trel_LogMessage(TREL_LOG_TIMING, u"Doc lookup took: %.2f seconds (%.2f docs/sec)", seconds,
                        seconds > 0 ? made / seconds : 0.0);
    }
    // Each project's tree custom-property table, once the pool lock is
    // released (the definitions' lock comes before it): rebuilt when its
    // rows do not follow the treeinfo table, then checked against the
    // definitions.
    trelStringSet names(false, 257);
    GetCustPropDefsManager()->GetNameSet(names);
    for (const trelString& project : projects) {
        auto found = tables.find(trel_FoldCase(project));
        if (found == tables.end())
            continue;
        trelTreeInfoData& table = *found->second;
        std::unique_ptr<trelTreeCustomPropertyData> custom(dataManager.GetCustomPropertiesData(project));
        if (!custom)
            continue;
        if (table.GetRowCount() == 0 || custom->GetRowCount() != table.GetRowCount() + 1)
            (void)custom->Rebuild(project, &table, &names); // unwritten: logged, and done again next start
        if (!custom->ValidateSelf(project, &table, &names)) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelTreeCustomPropertyData::ValidateSelf() failed on project: %s. Performance may be "
                            u"slower.",
                            project);
            continue; // values load per document on first use
        }
        // The table's values become each document's latest-revision values,
        // so that no properties table is opened for them.
        const size_t count = names.GetCount() > 0 ? static_cast<size_t>(names.GetCount()) : 0;
        PoolHold hold(m_docPoolLock, PoolHold::kAlone);
        for (int row = 1; row < custom->GetRowCount(); ++row) {
            trelSvrDoc* doc = dpFind(custom->GetCellString(row, 0));
            if (!doc)
                continue;
            auto values = std::make_unique<trelStringArray>(count);
            for (size_t i = 0; i < count; ++i)
                (*values)[i] = custom->GetCellString(row, static_cast<int>(i) + 1);
            doc->GetRevData(trelStringView()).treeCustomProperties = std::move(values);
        }
    }
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Initializing document lookup.");
    return true;
}

bool trelObjectManager::dpAdd(trelStringView name, trelStringView project, trelStringView latestRevision,
                              trelStringView status, trelStringView number, trelStringView description,
                              trelStringView owner, int modifiedTime, int createdTime)
{
    // "Enable Multi IO" changes nothing here: the pool lock is taken either
    // way.
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    std::unique_ptr<trelSvrDoc>& doc = m_docPool[PoolKey(name)];
    if (!doc)
        doc = std::make_unique<trelSvrDoc>();
    doc->m_strName = trelString(name);
    doc->m_strProject = trelString(project);
    doc->ForgetStatus();
    doc->m_strLatestRevision = trelString(latestRevision);
    doc->m_strNumber = trelString(number);
    doc->m_strDescription = trelString(description);
    doc->m_strOwner = trelString(owner);
    doc->m_strStatus = trelString(status);
    trelRevSpecificData& data = doc->GetRevData(trelStringView());
    data.createdTime = createdTime;
    data.modifiedTime = modifiedTime;
    // The values are read on first use: reading here would file the
    // revision's properties table in the data cache before the operation
    // that adds the document has written it.
    data.treeCustomProperties.reset();
    SetChangedFlag();
    return true;
}

bool trelObjectManager::dpRemove(trelStringView name)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    m_docPool.erase(PoolKey(name));
    SetChangedFlag();
    return true;
}

bool trelObjectManager::dpRemoveProject(trelStringView project)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    for (auto it = m_docPool.begin(); it != m_docPool.end();) {
        if (it->second && trel_StringsEqual(it->second->m_strProject, project, false))
            it = m_docPool.erase(it);
        else
            ++it;
    }
    SetChangedFlag();
    return true;
}

bool trelObjectManager::dpRename(trelStringView oldName, trelStringView newName)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    auto found = m_docPool.find(PoolKey(oldName));
    if (found == m_docPool.end() || !found->second)
        return false;
    trelString project;
    dpGetProject(oldName, project);
    std::unique_ptr<trelSvrDoc> doc = std::move(found->second);
    m_docPool.erase(found);
    const trelString key = PoolKey(newName);
    doc->m_strName = key;
    doc->ForgetStatus();
    m_docPool[key] = std::move(doc); // a record filed there before goes
    SetChangedFlag();
    m_dataCache.RemoveDocument(oldName, project);
    return true;
}

void trelObjectManager::dpSetProject(trelStringView name, trelStringView project)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    if (trelSvrDoc* doc = dpFind(name)) {
        doc->m_strProject = trelString(project);
        doc->ForgetStatus();
    }
}

void trelObjectManager::dpSetStatus(trelStringView name, trelStringView status)
{
    {
        PoolHold hold(m_docPoolLock, PoolHold::kAlone);
        if (trelSvrDoc* doc = dpFind(name))
            doc->m_strStatus = trelString(status);
    }
    // The memory tree's lock comes before the pool's: the item is set after
    // the pool lock is given up.
    // 0 for a document the tree does not hold: the pool keeps the value.
    (void)trelMemTreeManager::GetInstance()->SetStatus(name, status);
}

void trelObjectManager::dpSetLatestRevision(trelStringView name, trelStringView revision)
{
    {
        PoolHold hold(m_docPoolLock, PoolHold::kAlone);
        if (trelSvrDoc* doc = dpFind(name))
            doc->m_strLatestRevision = trelString(revision);
    }
    // 0 for a document the tree does not hold: the pool keeps the value.
    (void)trelMemTreeManager::GetInstance()->SetRevision(name, revision);
}

bool trelObjectManager::dpSetOwnership(trelStringView name, trelStringView owner)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    trelSvrDoc* doc = dpFind(name);
    if (!doc) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager::dpSetOwnership() -- Failed at Doc Name: %s, Owner: %s",
                        name, owner);
        return false;
    }
    doc->m_strOwner = trelString(owner);
    return true;
}

bool trelObjectManager::dpSetNumberAndDescription(trelStringView name, trelStringView number,
                                                  trelStringView description)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    trelSvrDoc* doc = dpFind(name);
    if (!doc)
        return false;
    doc->m_strNumber = trelString(number);
    doc->m_strDescription = trelString(description);
    return true;
}

bool trelObjectManager::dpSetModifiedTime(trelStringView name, trelStringView revision, int time)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    std::unique_ptr<trelSvrDoc>& doc = m_docPool[PoolKey(name)];
    if (!doc)
        doc = std::make_unique<trelSvrDoc>();
    doc->GetRevData(revision).modifiedTime = time;
    SetChangedFlag();
    return true;
}

bool trelObjectManager::dpResetModifiedTime(trelStringView name, trelStringView revision)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    trelSvrDoc* doc = dpFind(name);
    if (!doc)
        return false;
    doc->GetCreatedTime(revision);
    doc->GetRevData(revision).modifiedTime = -1;
    return true;
}

void trelObjectManager::dpClearTreeCustomProperties()
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    for (auto& [key, doc] : m_docPool) {
        if (!doc)
            continue;
        for (auto& [label, data] : doc->m_revisions)
            if (data)
                data->treeCustomProperties.reset();
    }
}

void trelObjectManager::dpDelayLoad(trelStringView name, trelStringView revision, const trelDelayLoadParts& parts)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    trelSvrDoc* doc = dpFind(name);
    if (!doc) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager::dpDelayLoad(%s) -- Document no longer exists.", name);
        return;
    }
    if (parts.times) {
        doc->GetCreatedTime(revision);
        doc->GetModifiedTime(revision);
    }
    // Each read fills the data cache; the tables themselves are discarded.
    const trelString rev = revision.empty() ? doc->m_strLatestRevision : trelString(revision);
    trelDataManager dataManager;
    if (parts.references)
        std::unique_ptr<trelItemData>(dataManager.GetItemData(doc->m_strName, rev, 1, doc->m_strProject, false));
    if (parts.externalReferences)
        std::unique_ptr<trelItemData>(dataManager.GetItemData(doc->m_strName, rev, 3, doc->m_strProject, false));
    if (parts.configurations)
        std::unique_ptr<trelConfigData>(dataManager.GetConfigData(doc->m_strName, rev, doc->m_strProject));
    if (parts.treeCustomProperties) {
        // Read afresh: a property change asks for the values it wrote.
        doc->GetRevData(revision).treeCustomProperties.reset();
        LoadTreeCustomProperties(*this, *doc, revision);
    }
}

bool trelObjectManager::dpExists(trelStringView name, trelStringView revision)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    trelSvrDoc* doc = dpFind(name);
    return doc && (revision.empty() || doc->HasRevision(revision));
}

bool trelObjectManager::dpGetName(trelStringView name, trelString& storedName)
{
    PoolHold hold(m_docPoolLock, PoolHold::kShare);
    trelSvrDoc* doc = dpFind(name);
    if (!doc)
        return false;
    storedName = doc->m_strName;
    return true;
}

bool trelObjectManager::dpGetProject(trelStringView name, trelString& project)
{
    PoolHold hold(m_docPoolLock, PoolHold::kShare);
    trelSvrDoc* doc = dpFind(name);
    project = doc ? doc->m_strProject : trelString();
    return doc != nullptr;
}

bool trelObjectManager::dpGetLatestRevision(trelStringView name, trelString& revision)
{
    PoolHold hold(m_docPoolLock, PoolHold::kShare);
    trelSvrDoc* doc = dpFind(name);
    revision = doc ? doc->m_strLatestRevision : trelString();
    return doc != nullptr;
}

trelString trelObjectManager::dpGetStatus(trelStringView name)
{
    PoolHold hold(m_docPoolLock, PoolHold::kShare);
    trelSvrDoc* doc = dpFind(name);
    return doc ? doc->m_strStatus : trelString();
}

trelObjectManager::StatusRecall trelObjectManager::dpRecallStatus(trelStringView name, trelStringView revision,
                                                                  trelString& project, trelString& label,
                                                                  trelString& status)
{
    PoolHold hold(m_docPoolLock, PoolHold::kShare);
    trelSvrDoc* doc = dpFind(name);
    if (!doc)
        return StatusRecall::NotPooled;
    const trelStringView wanted = revision.empty() ? trelStringView(doc->m_strLatestRevision) : revision;
    if (doc->RecallStatus(wanted, status))
        return StatusRecall::Recalled;
    project = doc->m_strProject;
    label.assign(wanted);
    return StatusRecall::Pooled;
}

void trelObjectManager::dpRememberStatus(trelStringView name, trelStringView label, trelStringView project,
                                         trelStringView status, const trelDataCacheStamp& stamp)
{
    PoolHold hold(m_docPoolLock, PoolHold::kShare);
    trelSvrDoc* doc = dpFind(name);
    // The project compared exactly: the path the status was read from is
    // the one the record names now.
    if (doc && doc->m_strProject == project)
        doc->RememberStatus(label, status, stamp);
}

trelString trelObjectManager::dpGetOwner(trelStringView name)
{
    PoolHold hold(m_docPoolLock, PoolHold::kShare);
    trelSvrDoc* doc = dpFind(name);
    return doc ? doc->m_strOwner : trelString();
}

int trelObjectManager::dpGetModifiedTime(trelStringView name, trelStringView revision)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    trelSvrDoc* doc = dpFind(name);
    if (!doc || doc->IsNotRevisionManaged())
        return -1;
    return doc->GetModifiedTime(revision);
}

int trelObjectManager::dpGetCheckInDate(trelStringView name, trelStringView revision)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    trelSvrDoc* doc = dpFind(name);
    if (!doc || doc->IsNotRevisionManaged())
        return -1;
    return doc->GetCheckInDate(revision);
}

int trelObjectManager::dpGetCreatedTime(trelStringView name, trelStringView revision)
{
    {
        PoolHold hold(m_docPoolLock, PoolHold::kAlone);
        // Outside revision management there is no stored file to date,
        // as for the modified time.
        if (trelSvrDoc* doc = dpFind(name))
            return doc->IsNotRevisionManaged() ? -1 : doc->GetCreatedTime(revision);
    }
    // A document not yet in the vault: the time its client reported.
    return m_createdTimeManager.GetCreatedTime(name);
}

bool trelObjectManager::dpGetTreeCustomProperty(trelStringView name, trelStringView revision, int index,
                                                trelString& value)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    trelSvrDoc* doc = dpFind(name);
    if (!doc)
        return false;
    const trelStringArray* values = LoadTreeCustomProperties(*this, *doc, revision);
    if (!values) {
        value.clear();
        return false;
    }
    if (index < 0 || index >= static_cast<int>(values->size()))
        return false;
    value = (*values)[static_cast<size_t>(index)];
    return true;
}

bool trelObjectManager::dpGetTreeCustomProperties(trelStringView name, trelStringView revision, trelStringArray& values)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    values.clear();
    trelSvrDoc* doc = dpFind(name);
    if (!doc)
        return false;
    // A document whose values cannot be read answers false, not an empty
    // list as if it had none.
    const trelStringArray* loaded = LoadTreeCustomProperties(*this, *doc, revision);
    if (!loaded)
        return false;
    values = *loaded;
    return true;
}

bool trelObjectManager::dpGetBasic(trelStringView name, trelString& project, trelString& latestRevision,
                                   trelString& number, trelString& description, trelString& owner)
{
    PoolHold hold(m_docPoolLock, PoolHold::kShare);
    trelSvrDoc* doc = dpFind(name);
    if (!doc) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager::dpGetBasic() -- Failed to retrieve on doc name: %s",
                        name);
        return false;
    }
    project = doc->m_strProject;
    latestRevision = doc->m_strLatestRevision;
    number = doc->m_strNumber;
    description = doc->m_strDescription;
    owner = doc->m_strOwner;
    return true;
}

bool trelObjectManager::dpGet(trelStringView name, trelString& project, trelString& latestRevision, trelString& number,
                              trelString& description, trelString& owner, int& modifiedTime, int& createdTime,
                              trelStringArray& values, trelFileData& configurations)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    trelSvrDoc* doc = dpFind(name);
    if (!doc) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelObjectManager::dpGet() -- Failed to retrieve on doc name: %s", name);
        return false;
    }
    project = doc->m_strProject;
    latestRevision = doc->m_strLatestRevision;
    number = doc->m_strNumber;
    description = doc->m_strDescription;
    owner = doc->m_strOwner;
    modifiedTime = doc->GetModifiedTime(trelStringView());
    createdTime = doc->GetCreatedTime(trelStringView());
    values.clear();
    if (const trelStringArray* loaded = LoadTreeCustomProperties(*this, *doc, trelStringView()))
        values = *loaded;
    configurations.ClearStore();
    trelDataManager dataManager;
    // A revision without a configuration table has no configurations.
    (void)dataManager.CopyConfigData(doc->m_strName, doc->m_strLatestRevision, configurations, doc->m_strProject);
    return true;
}

bool trelObjectManager::dpGetDocumentSummary(trelStringView name, trelDocumentSummary& summary)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    trelSvrDoc* doc = dpFind(name);
    if (!doc)
        return false;
    summary.m_strNumber = doc->m_strNumber;
    summary.m_strDescription = doc->m_strDescription;
    summary.m_strCurrentRevision = doc->m_strLatestRevision;
    summary.m_strProject = doc->m_strProject;
    summary.m_strDocName = trelString(name);
    summary.m_nSavedTime = doc->GetModifiedTime(trelStringView());
    summary.m_nCreatedTime = doc->GetCreatedTime(trelStringView());
    if (summary.m_nSavedTime != -1)
        summary.m_strModifiedDateTime = trel_FormatLocalDateTime(summary.m_nSavedTime, true);
    summary.m_strOwner = doc->m_strOwner;
    summary.m_strStatusPropertyName = u"Status";
    summary.m_strStatusPropertyValue = doc->m_strStatus;
    trelDataManager dataManager;
    std::unique_ptr<trelRevisionsData> revisions(dataManager.GetRevisionsData(doc->m_strName, doc->m_strProject));
    summary.m_nIsLatestRevObsolete = revisions && revisions->IsArchived(doc->m_strLatestRevision) ? 1 : 0;
    return true;
}

int trelObjectManager::dpGetDocuments(trelStringView project, trelStringArray& names, trelStringArray& revisions)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    names.clear();
    revisions.clear();
    const trelString trimmed = Trimmed(project);
    for (const auto& [key, doc] : m_docPool) {
        if (!doc || (!trimmed.empty() && !trel_StringsEqual(doc->m_strProject, trimmed, false)))
            continue;
        names.push_back(doc->m_strName);
        revisions.push_back(doc->m_strLatestRevision);
    }
    return static_cast<int>(names.size());
}

int trelObjectManager::dpGetDocumentsForUser(trelStringView project, trelStringView user, trelStringArray& names,
                                             trelStringArray& revisions, std::vector<uint16_t>& access)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    names.clear();
    revisions.clear();
    access.clear();
    trelString trimmed(project);
    trel_Trim(trimmed);
    const bool hide = GetHideNoAccessFiles() == 1;
    if (!trimmed.empty() && !user.empty() && hide && GetProjectAccessPermissions(trimmed, user) == 3)
        return 0;
    trelStringArray allNames, allRevisions;
    dpGetDocuments(trimmed, allNames, allRevisions);
    for (size_t i = 0; i < allNames.size(); ++i) {
        if (trimmed.empty() && !user.empty() && hide) {
            trelString docProject;
            dpGetProject(allNames[i], docProject);
            if (GetProjectAccessPermissions(docProject, user) == 3)
                continue;
        }
        names.push_back(allNames[i]);
        revisions.push_back(allRevisions[i]);
        access.push_back(static_cast<uint16_t>(
            user.empty() ? 1 : GetDocAccessPermissions(allNames[i], allRevisions[i], user, false)));
    }
    return static_cast<int>(names.size());
}

int trelObjectManager::dpGetDocumentCount(trelStringView project)
{
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    if (project.empty())
        return static_cast<int>(m_docPool.size());
    int count = 0;
    for (const auto& [key, doc] : m_docPool)
        if (doc && trel_StringsEqual(doc->m_strProject, project, false))
            ++count;
    return count;
}

bool trelObjectManager::IsNotRevisionManaged(trelStringView document, trelStringView project)
{
    // Every access check asks this of each document it shows: once the
    // document's revision labels are read the answer only reads, so it
    // shares the pool with the other lookups; a first read of the labels
    // changes the record and needs the pool alone.
    {
        PoolHold hold(m_docPoolLock, PoolHold::kShare);
        if (trelSvrDoc* doc = dpFind(document); doc && doc->m_bRevisionsListed)
            return doc->IsNotRevisionManaged();
    }
    PoolHold hold(m_docPoolLock, PoolHold::kAlone);
    if (trelSvrDoc* doc = dpFind(document))
        return doc->IsNotRevisionManaged();
    // A document outside the pool is outside revision management when its
    // project is unrestricted.
    return !project.empty() && GetProjectAccessPermissions(project, u"") == 4;
}
