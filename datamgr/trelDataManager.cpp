#include "datamgr/trelDataManager.h"

#include "datamgr/trelGearcrateUtils.h"
#include "datamgr/trelZqAccess.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileDataArchive.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelVaultRoot.h"
#include "records/trelGroupListData.h"
#include "records/trelHistoryData.h"
#include "records/trelProjectAttributesData.h"
#include "records/trelPropertyData2.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeData.h"
#include "records/trelTreeInfoData.h"
#include "server/trelDataCacheItem.h"
#include "server/trelDataCacheManager.h"
#include "server/trelObjectManager.h"

#include <atomic>
#include <memory>

namespace {

// The project of a document: the given one, else the pool's.
trelString ResolveProject(trelStringView document, trelStringView project)
{
    trelString resolved(project);
    if (resolved.empty())
        if (trelObjectManager* om = trel_GetObjectManager())
            om->dpGetProject(document, resolved);
    return resolved;
}

// The document's folder followed by '\', or empty.
trelString DocumentFolder(trelStringView document, trelStringView project)
{
    trelString folder = trelFS::GetDocFolder(document, project);
    return folder.empty() ? folder : folder + u'\\';
}

} // namespace

trelDataManager::trelDataManager()
{
    // The library needs no per-thread initialisation here; a factory that
    // cannot be had leaves the member null.
    (void)trel_CreateZqApplication(m_pZqApp);
}

trelDataManager::~trelDataManager()
{
    m_pZqApp.Reset();
}

bool trelDataManager::LoadTable(trelFileData& table, trelStringView path)
{
    // Through the data cache when the server has installed one.
    bool loaded = false;
    if (trelDataCacheManager::WithInstalled(
            [&](trelDataCacheManager& cache) { loaded = cache.GetFileData(path, table); }))
        return loaded;
    return table.Use(path, trelUse::Create | trelUse::AnyFolder | trelUse::Compact);
}

std::unique_ptr<trelFileData> trelDataManager::OpenServerTable(trelStringView fileName)
{
    if (trelObjectManager* om = trel_GetObjectManager())
        return std::unique_ptr<trelFileData>(om->GetServerObject(fileName));
    const trelString path = GetServerTablePath(fileName);
    auto table = std::make_unique<trelFileData>();
    if (path.empty() || !LoadTable(*table, path))
        return nullptr;
    return table;
}

namespace {

// A table's name below its folder: one or more components separated by '\',
// each of them a safe name ("groups\<group>.trel" has two). Whatever could
// leave the folder (".", "..", a drive, '/', an empty component) is refused.
bool IsSafeTableName(trelStringView fileName, const char16_t* caller)
{
    bool safe = !fileName.empty();
    for (size_t start = 0; safe;) {
        const size_t end = fileName.find(u'\\', start);
        safe =
            trel_IsSafeName(fileName.substr(start, end == trelStringView::npos ? trelStringView::npos : end - start));
        if (end == trelStringView::npos)
            break;
        start = end + 1;
    }
    if (!safe)
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::%s() -- Refused the table name: %s", caller, fileName);
    return safe;
}

} // namespace

trelString trelDataManager::GetServerTablePath(trelStringView fileName)
{
    trelString root = trel_GetVaultRoot();
    if (root.empty() || !IsSafeTableName(fileName, u"GetServerTablePath"))
        return trelString();
    return trel_Format(u"%stvxrc\\%s", root, fileName);
}

trelString trelDataManager::GetProjectTablePath(trelStringView project, trelStringView fileName)
{
    trelString folder = trelFS::GetProjectFolder(project);
    if (folder.empty() || !IsSafeTableName(fileName, u"GetProjectTablePath"))
        return trelString();
    return trel_Format(u"%s\\tvxrc\\%s", folder, fileName);
}

trelGroupListData* trelDataManager::GetGroupsData()
{
    return LoadView<trelGroupListData>(GetServerTablePath(u"groups.trel"));
}

trelFileData* trelDataManager::GetGroupData(trelStringView groupName)
{
    if (groupName.empty()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::GetGroupData() -- Input parameter: i_strGroupName was empty.");
        return nullptr;
    }
    trelString fileName = trel_Format(u"%s.trel", groupName);
    trelFileData* table = trel_IsSafeName(groupName)
                              ? LoadView<trelFileData>(GetServerTablePath(trel_Format(u"groups\\%s", fileName)))
                              : nullptr;
    if (!table)
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::GetGroupData() -- Could not retrieve group: %s", fileName);
    return table;
}

trelFileData* trelDataManager::GetStatusDefsData()
{
    return LoadView<trelFileData>(GetServerTablePath(u"status_defs.trel"));
}

trelTreeInfoData* trelDataManager::GetTreeInfoData(trelStringView project)
{
    trelTreeInfoData* table = LoadView<trelTreeInfoData>(GetProjectTablePath(project, u"treeinfo.trel"));
    if (table) {
        table->SetProject(project);
        table->UpgradeLayout();
    }
    return table;
}

trelTreeData* trelDataManager::GetTreeData(trelStringView project)
{
    return LoadView<trelTreeData>(GetProjectTablePath(project, u"tree.trel"));
}

trelProjectAttributesData* trelDataManager::GetProjectAttributesData(trelStringView project)
{
    trelProjectAttributesData* table =
        LoadView<trelProjectAttributesData>(GetProjectTablePath(project, u"attributes.trel"));
    if (table)
        table->Validate();
    return table;
}

trelHistoryData* trelDataManager::GetHistoryData(trelStringView document, trelStringView project)
{
    trelString resolved = ResolveProject(document, project);
    if (resolved.empty())
        return nullptr;
    trelString folder = DocumentFolder(document, resolved);
    return folder.empty() ? nullptr : LoadView<trelHistoryData>(folder + u"history.trel");
}

trelRevisionsData* trelDataManager::GetRevisionsData(trelStringView document, trelStringView project)
{
    trelString resolved = ResolveProject(document, project);
    if (resolved.empty())
        return nullptr;
    trelString folder = DocumentFolder(document, resolved);
    trelRevisionsData* table = folder.empty() ? nullptr : LoadView<trelRevisionsData>(folder + u"revisions.trel");
    if (table)
        table->UpgradeLayout(resolved, document);
    return table;
}

trelPropertyData2* trelDataManager::GetPropertiesData(trelStringView document, trelStringView revision,
                                                      trelStringView project)
{
    auto table = std::make_unique<trelPropertyData2>();
    if (!ReadPropertiesData(*table, document, revision, project))
        return nullptr;
    return table.release();
}

namespace {

// The path of the revision's "properties.trel"; empty when the document's
// project is not known or the revision label is not safe. The pool is asked
// only for what the caller left out.
trelString PropertiesPath(trelStringView document, trelStringView revision, trelStringView project)
{
    trelString pooledProject, pooledRevision;
    if (project.empty()) {
        pooledProject = ResolveProject(document, project);
        project = pooledProject;
    }
    if (revision.empty()) {
        if (trelObjectManager* om = trel_GetObjectManager())
            om->dpGetLatestRevision(document, pooledRevision);
        revision = pooledRevision;
    }
    if (project.empty() || !trel_IsSafeRevisionLabel(revision))
        return trelString();
    trelString path = trelFS::GetDocFolder(document, project);
    if (path.empty())
        return path;
    constexpr trelStringView kFile = u"\\properties.trel";
    path.reserve(path.size() + 1 + revision.size() + kFile.size());
    path += u'\\';
    path += revision;
    path += kFile;
    return path;
}

// What the in-place reader of properties tables notes on a cached entry:
// that it looked at the entry's rows, and that a repair would leave them
// as they are.
constexpr uint32_t kPropertiesChecked = 1u << 0;
constexpr uint32_t kPropertiesClean = 1u << 1;

// Whether a repair would leave the table as it is: three columns (or no
// rows), and no two document-level names that may be equal once folded.
bool NeedsNoRepair(const trelFileDataArchive& archive)
{
    return archive.GetRowCount() == 0 ||
           (archive.GetColCount() == trelPropertyData2::kColumns && !trelPropertyData2::MayHaveDuplicateNames(archive));
}

// The document-level property of a cached properties table, read in place:
// false (the caller takes the table and repairs it) when the table would be
// repaired or its archive cannot be read.
bool ReadCachedProperty(const trelDataCacheItem& item, trelStringView name, trelString& value)
{
    if (!item.HasArchive()) {
        // A table without rows: nothing to repair, no property.
        value.clear();
        return true;
    }
    trelFileDataArchive archive;
    if (!archive.AttachView(item.GetArchiveData(), item.GetArchiveBytes(), true))
        return false;
    std::atomic<uint32_t>& notes = item.Notes();
    uint32_t known = notes.load(std::memory_order_relaxed);
    if ((known & kPropertiesChecked) == 0) {
        // Every reader of the entry finds the same; whichever notes it first
        // notes what the others would.
        known = kPropertiesChecked | (NeedsNoRepair(archive) ? kPropertiesClean : 0);
        notes.fetch_or(known, std::memory_order_relaxed);
    }
    if ((known & kPropertiesClean) == 0)
        return false;
    // As trelPropertyData2::GetProperty answers.
    value.clear();
    const int row = trelPropertyData2::FindRowIn(archive, name, u"");
    if (row >= 0)
        archive.GetCell(row, trelPropertyData2::kValue, value);
    return true;
}

} // namespace

bool trelDataManager::ReadPropertiesData(trelPropertyData2& table, trelStringView document, trelStringView revision,
                                         trelStringView project)
{
    const trelString path = PropertiesPath(document, revision, project);
    if (path.empty() || !LoadTable(table, path))
        return false;
    table.Repair();
    return true;
}

bool trelDataManager::ReadDocumentProperty(trelStringView document, trelStringView revision, trelStringView project,
                                           trelStringView name, trelString& value, trelDataCacheStamp* stamp)
{
    value.clear();
    if (stamp)
        *stamp = trelDataCacheStamp();
    const trelString path = PropertiesPath(document, revision, project);
    if (path.empty())
        return false;
    bool read = false;
    (void)trelDataCacheManager::WithInstalled([&](trelDataCacheManager& cache) {
        read = cache.ReadInPlace(
            path, [&](const trelDataCacheItem& item) { return ReadCachedProperty(item, name, value); }, stamp);
    });
    if (read)
        return true;
    trelPropertyData2 table;
    if (!LoadTable(table, path))
        return false;
    table.Repair();
    value = table.GetProperty(name, u"");
    return true;
}

int trelDataManager::IsGearcratePart(trelStringView document, trelStringView revision, trelStringView project)
{
    if (!m_pZqApp)
        return 0;
    const trelString path =
        trelObjectManager::GetRevisionFilePath(document, ResolveProject(document, project), revision);
    trelGearcrateUtils utils(m_pZqApp.Get());
    int32_t kind = 0;
    const bool hasKind = utils.ReadLibraryKind(path, kind);
    if (utils.IsLibraryDocument(path))
        return 2;
    return hasKind ? 1 : 0;
}

trelString trelDataManager::GetTransactionsFolder()
{
    return trel_GetTransactionsFolder();
}

trelString trelDataManager::GetUniqueDatedName(trelStringView folder, trelStringView name)
{
    return trel_GetUniqueDatedName(folder, name);
}
