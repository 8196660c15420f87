// Copy project: one check-in per entry of the order.
#include "lifecycle/trelCopyProject.h"

#include "datamgr/trelActionUpdateMBFRef.h"
#include "datamgr/trelDataManager.h"
#include "datamgr/trelGearcrateUtils.h"
#include "datamgr/trelStorageFile.h"
#include "foundation/XMLStore.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStagingNames.h"
#include "lifecycle/trelCheckIn2.h"
#include "lifecycle/trelCopyProjectInfo.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelWinError.h"
#include "records/trelCheckInInfo.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelPropertyInfo.h"
#include "records/trelVaultStatusInfo.h"
#include "server/trelObjectManager.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kCopyProjectRequest = 1064;
constexpr int32_t kReferences = 1;
constexpr int32_t kWhereUsed = 2;
constexpr int32_t kExternalReferences = 3;
constexpr int32_t kExternalWhereUsed = 4;

std::atomic<trelCopyProject::ProgressHook> g_progressHook{nullptr};
std::atomic<trelCopyProject::Clock> g_clock{nullptr};

int32_t Now()
{
    const trelCopyProject::Clock clock = g_clock.load();
    return static_cast<int32_t>(clock ? clock() : static_cast<int64_t>(::time(nullptr)));
}

void StoreProgress(trelObjectManager& om, const trelVaultStatusInfo& status)
{
    (void)om.SetVaultStatus(status); // progress only
    if (trelCopyProject::ProgressHook hook = g_progressHook.load())
        hook(status);
}

// The revision record of the document's revision (empty label: the latest),
// loaded whole and copied out of the document record, so that it reads no
// table again once it answers to the check-in of the copy; the document's
// name and project as the pool spells them. Null when the document or the
// revision is not in the vault.
std::unique_ptr<trelDocRevInfo2> CopyRevision(trelStringView document, trelStringView label, trelString& name,
                                              trelString& project)
{
    trelDocumentInfo2 documentInfo;
    if (!trelDataManager::InitDocumentInfo2(document, &documentInfo, true))
        return nullptr;
    name = documentInfo.GetDoc();
    project = documentInfo.GetProject();
    trelDocRevInfo2* revision = documentInfo.GetRevInfo(label);
    if (!revision)
        return nullptr;
    (void)revision->GetPropertyInfo()->GetCount(); // loads the list
    trelConfigInfo* configurations = revision->GetConfigInfo();
    configurations->ResetCursor(); // loads the entries and, preloaded, their item lists
    while (trelConfigEntry* entry = configurations->GetNext())
        (void)entry->GetProperties(true)->GetCount();
    XMLStore out(XMLStore::MODE_WRITE);
    if (!revision->Write(out))
        return nullptr;
    auto copy = std::make_unique<trelDocRevInfo2>();
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(out.GetContent());
    try {
        if (!copy->Read(in))
            return nullptr;
    } catch (const XMLStoreException&) {
        return nullptr;
    }
    return copy;
}

// Every configuration's item list of the kind, where it exists.
template <typename Visit>
void ForEachList(trelDocRevInfo2& revision, int32_t kind, Visit visit)
{
    trelConfigInfo* configurations = revision.GetConfigInfo();
    configurations->ResetCursor();
    while (trelConfigEntry* configuration = configurations->GetNext())
        if (trelItemInfo* list = configuration->GetItemInfo(kind, false))
            visit(*list);
}

} // namespace

void trelCopyProject::SetClock(Clock clock)
{
    g_clock.store(clock);
}

void trelCopyProject::SetProgressHookForTests(ProgressHook hook)
{
    g_progressHook.store(hook);
}

bool trelCopyProject::IsUsableNewName(trelStringView name, trelStringView project)
{
    if (!trel_IsSafeName(name))
        return false;
    const trelString folder = trel_FileNameToFolderName(name);
    if (!trel_IsSafeName(folder) || trel_IsReservedDocFolderName(folder))
        return false;
    trelObjectManager* om = trel_GetObjectManager();
    if (om && om->dpExists(name, u""))
        return true;
    // A folder of that name that no document of that name owns: another
    // document's, or something else's.
    const trelString path = trelFS::GetDocFolder(name, project);
    bool exists = false;
    if (path.empty())
        return !trel_IsSafeName(project); // the check-in refuses the project itself
    if (trelFileSystem::Exists(path, exists) != kWinErrorSuccess)
        return false;
    return !exists;
}

bool trelCopyProject::Execute(trelCopyProjectInfo* order)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return false;
    trelVaultStatusInfo status;
    status.SetRequest(kCopyProjectRequest);
    StoreProgress(*om, status);
    // The CAD document library's application object, held while the copy runs.
    trelDataManager dm;

    bool allCheckedIn = true;
    if (order) {
        m_strUser = order->GetUser();
        m_copyMap.clear();
        int32_t count = 0;
        order->ResetCursor();
        while (trelCopyDocInfo* entry = order->GetNext()) {
            m_copyMap.emplace(trel_FoldCase(entry->m_strOldDoc), entry); // the first one stays
            ++count;
        }
        int32_t copied = 0;
        order->ResetCursor();
        while (trelCopyDocInfo* entry = order->GetNext())
            allCheckedIn = CopyEntry(dm, *entry, copied, count) && allCheckedIn;
    }
    om->ClearVaultStatus();
    return allCheckedIn;
}

bool trelCopyProject::CopyEntry(trelDataManager& dm, trelCopyDocInfo& entry, int32_t& copied, int32_t count)
{
    trelObjectManager* om = trel_GetObjectManager();
    trelString source, project;
    std::unique_ptr<trelDocRevInfo2> revision = CopyRevision(entry.m_strOldDoc, entry.m_strOldRev, source, project);
    if (!revision)
        return true;
    const trelString label = revision->GetRev();
    // The copy starts with no documents using it.
    ForEachList(*revision, kWhereUsed, [](trelItemInfo& list) { (void)list.Clear(); });
    ForEachList(*revision, kExternalWhereUsed, [](trelItemInfo& list) { (void)list.Clear(); });

    if (!IsUsableNewName(entry.m_strNewDoc, entry.m_strNewProject)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelCopyProject::Execute() -- The copy of %s revision %s cannot be named %s in project "
                        u"%s: the name cannot name a document and its folder there. The entry is skipped.",
                        entry.m_strOldDoc, label, entry.m_strNewDoc, entry.m_strNewProject);
        return true;
    }
    const trelString sourceFile = trelDataManager::GetRevisionFilePath(project, source, label);
    const trelString staged = trelDataManager::GetStagedFilePath(entry.m_strNewDoc);
    // The staged name stays claimed until its check-in took the file.
    trelStagingClaim claim(entry.m_strNewDoc);
    trelWinError result = kWinErrorSharingViolation; // an upload of the name is in progress
    if (claim.TryClaim() && !sourceFile.empty()) {
        // The staged name needs no folder sync: the check-in moves the file
        // out of the upload folder and syncs that folder and the file's new
        // one before it commits, and a staged file that a crash loses is
        // only a copy of a stored one. Its data is synced before its name.
        trelFolderSyncScope noFolderSync(nullptr);
        result = trelFileSystem::CopyFile(sourceFile, staged, false);
    } else if (sourceFile.empty()) {
        result = kWinErrorFileNotFound;
    }
    if (result != kWinErrorSuccess) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelCopyProject::Execute() -- Could not copy file: %s to temp directory: %s. Error: %s (%d)",
                        sourceFile, staged, trel_GetErrorText(result), static_cast<int>(result));
        return true;
    }
    if (trelZqApplication* application = dm.GetZqApplication()) {
        trelGearcrateUtils utils(application);
        (void)utils.SetCheckedInDate(staged, 0); // a file the library cannot write keeps its date
    }
    RedirectReferences(*revision, staged);
    (void)revision->GetPropertyInfo()->SetValue(u"Number", entry.m_strNewNumber);
    (void)revision->GetPropertyInfo()->SetValue(u"Description", entry.m_strNewDesc);
    {
        trelStorageFile file;
        if (file.Open(staged)) {
            (void)file.SetCustomProperty(u"Number", entry.m_strNewNumber);
            (void)file.SetCustomProperty(u"Description", entry.m_strNewDesc);
            (void)file.Close(); // a file that cannot be rewritten is checked in as it is
        }
    }

    trelCheckInInfo checkIn;
    checkIn.SetInfo(entry.m_strNewDoc, entry.m_strNewRev, entry.m_strNewProject, m_strUser, u"", Now(),
                    om->dpGetCreatedTime(source, label), revision.get(), trelCheckInInfo::kCopyDocRev, 0,
                    entry.m_strNewStatus, false);
    trelError error;
    const int code = trelCheckIn2().Execute(checkIn, error).GetCode();
    if (code != 0)
        trel_LogMessage(TREL_LOG_ERRORA, u"trelCopyProject::Execute() -- The check-in of %s failed: %s (%d)",
                        entry.m_strNewDoc, error.GetMessage(), code);
    if (code == 0) {
        if (entry.m_strNewOwner.empty()) {
            (void)dm.ReleaseOwnership(entry.m_strNewDoc, m_strUser); // best effort
        } else {
            (void)dm.SetOwnership(entry.m_strNewDoc, entry.m_strNewOwner, m_strUser, true);
        }
    }
    trelVaultStatusInfo status;
    status.SetRequest(kCopyProjectRequest);
    status.SetValue(entry.m_strNewDoc);
    status.SetPos(copied, count);
    StoreProgress(*om, status);
    ++copied;
    return code == 0;
}

void trelCopyProject::RedirectReferences(trelDocRevInfo2& revision, trelStringView stagedFile)
{
    std::vector<std::pair<trelString, trelString>> renamed;
    trelConfigInfo* configurations = revision.GetConfigInfo();
    configurations->ResetCursor();
    while (trelConfigEntry* configuration = configurations->GetNext()) {
        for (int32_t kind : {kReferences, kExternalReferences}) {
            trelItemInfo* list = configuration->GetItemInfo(kind, false);
            if (!list)
                continue;
            list->ResetCursor();
            while (trelItemEntry* item = list->GetNext()) {
                const auto found = m_copyMap.find(trel_FoldCase(item->GetName()));
                if (found == m_copyMap.end())
                    continue;
                renamed.emplace_back(item->GetName(), found->second->m_strNewDoc);
                (void)item->SetName(found->second->m_strNewDoc);
                (void)item->SetRev(found->second->m_strNewRev);
            }
        }
    }
    for (const auto& [from, to] : renamed) {
        trelActionUpdateMBFRef action(stagedFile, from, to);
        (void)action.Perform(); // a file that keeps an old reference still checks in
    }
}
