// The small client and administrator queries answered from the document
// pool, the memory tree and the server's own files.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelGearcrateUtils.h"
#include "datamgr/trelServerLockHold.h"
#include "datamgr/trelStorageFile.h"
#include "datamgr/trelUserManager.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelDisableBackEndThread.h"
#include "foundation/trelError.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "server/trelObjectManager.h"
#include "server/trelServer.h"
#include "tree/trelMemTreeManager.h"

#include <climits>
#include <memory>

namespace {

// The server log names: "err", "app" and "server"; null for any other.
trelLog* LogNamed(trelStringView name)
{
    // The name is case-folded before it is compared, so "ERR" or "Server" select the same server
    // log as "err". The name "email" maps to the performance e-mail log. Any other name, such as
    // "email2", gives null, and GetLog and ClearLog then answer 1.
    const trelString folded = trel_FoldCase(name);
    if (folded == u"err" || folded == u"app" || folded == u"server")
        return &trel_GetServerLog();
    if (folded == u"email")
        return trel_GetPerformanceEmailLog();
    return nullptr;
}

} // namespace

// Returns the byte size of a stored revision file, or -1 when the server lock is refused or the
// document is not revision-managed. When no path or file info can be had, it sets code to 1 and
// returns 0. That lets a caller tell a missing file apart from an empty one, which returns 0 with
// code untouched.
int trelDataManager::GetRevisionFileSize(trelStringView document, trelStringView revision, int& code)
{
    trelServerLockHold held;
    if (held.Refused(code))
        return -1;
    trelObjectManager* objectManager = held.ObjectManager();
    // Documents outside revision management have no revision file, so -1 is returned and code is
    // left as it was.
    if (objectManager->IsNotRevisionManaged(document, trelStringView()))
        return -1;
    trelString project, resolved(revision);
    objectManager->dpGetProject(document, project);
    // An empty revision means the latest one in the pool.
    if (resolved.empty())
        objectManager->dpGetLatestRevision(document, resolved);
    trelFileInfo info;
    const trelString path = GetRevisionFilePath(project, document, resolved);
    if (path.empty() || trelFileSystem::GetInfo(path, info) != kWinErrorSuccess) {
        code = 1;
        return 0;
    }
    // Only the low 32 bits of the size survive, read as a signed int. For example, 4,294,967,312
    // bytes gives 16.
    return static_cast<int>(static_cast<uint32_t>(info.size));
}

// Fills times with one value per document: mode 0 is the modified time, 1 the created time and 2
// the check-in date. Any other mode gives TREL_ERR_INVALID_INPUT.
int trelDataManager::GetRevisionTimes(const trelStringArray& documents, const trelStringArray& revisions,
                                      std::vector<int32_t>& times, int mode)
{
    // The mode is checked before the lock is taken, so a bad mode is answered at once even while
    // another thread holds the server write lock.
    if (mode < 0 || mode > 2)
        return TREL_ERR_INVALID_INPUT;
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* objectManager = held.ObjectManager();
    // The blocker pauses the back-end thread until it leaves scope, so the times are read without
    // it running between documents.
    trelDisableBackEndThread paused = objectManager->GetBackEndBlocker();
    // The output is sized and zeroed first, so each index matches its document even if a lookup
    // writes nothing useful.
    times.assign(documents.size(), 0);
    for (size_t i = 0; i < documents.size(); ++i) {
        // A request may send fewer revisions than documents: the missing
        // ones are empty.
        const trelString revision = i < revisions.size() ? revisions[i] : trelString();
        switch (mode) {
        case 0:
            times[i] = objectManager->dpGetModifiedTime(documents[i], revision);
            break;
        case 1:
            times[i] = objectManager->dpGetCreatedTime(documents[i], revision);
            break;
        // Only mode 2 can reach this branch after the range check.
        default:
            times[i] = objectManager->dpGetCheckInDate(documents[i], revision);
            break;
        }
    }
    return 0;
}

// Produces two arrays parallel to documents: the project of each document and that project's
// description.
int trelDataManager::GetDocumentProjects(const trelStringArray& documents, trelStringArray& projects,
                                         trelStringArray& descriptions)
{
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* objectManager = held.ObjectManager();
    // Both arrays are pre-filled with empty strings. A document that dpGetProject cannot place
    // keeps an empty project, and its description is looked up for that empty name.
    projects.assign(documents.size(), trelString());
    descriptions.assign(documents.size(), trelString());
    for (size_t i = 0; i < documents.size(); ++i) {
        objectManager->dpGetProject(documents[i], projects[i]);
        descriptions[i] = objectManager->GetProjectDescription(projects[i]);
    }
    return 0;
}

int trelDataManager::GetDocumentOwners(const trelStringArray& documents, trelStringArray& owners)
{
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* objectManager = held.ObjectManager();
    trelDisableBackEndThread paused = objectManager->GetBackEndBlocker();
    owners.assign(documents.size(), trelString());
    for (size_t i = 0; i < documents.size(); ++i)
        owners[i] = objectManager->dpGetOwner(documents[i]);
    return 0;
}

trelResult trelDataManager::GetProjectDocuments(trelStringView project, trelStringArray& documents,
                                                trelStringArray& revisions)
{
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* objectManager = held.ObjectManager();
    // An empty project skips the existence check and is handed to dpGetDocuments as it is. A named
    // project must be in the pool.
    if (!project.empty() && !objectManager->ProjectExists(project))
        return TREL_ERR_PROJECT_NOT_IN_POOL;
    // A negative answer from the pool becomes the generic code 1.
    if (objectManager->dpGetDocuments(project, documents, revisions) < 0)
        return 1;
    return trelResult();
}

trelResult trelDataManager::GetProjectDocumentsForUser(trelStringView project, trelStringView user,
                                                       trelStringArray& documents, trelStringArray& revisions,
                                                       std::vector<uint16_t>& access)
{
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* objectManager = held.ObjectManager();
    if (!project.empty() && !objectManager->ProjectExists(project))
        return TREL_ERR_PROJECT_NOT_IN_POOL;
    if (objectManager->dpGetDocumentsForUser(project, user, documents, revisions, access) < 0)
        return 1;
    return trelResult();
}

trelResult trelDataManager::GetProjectDocumentCount(trelStringView project, int& count)
{
    // The count is zeroed before the lock, so a refused lock still leaves it at 0.
    count = 0;
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* objectManager = held.ObjectManager();
    // A negative count from the pool means failure and becomes code 1.
    count = objectManager->dpGetDocumentCount(project);
    if (count < 0)
        return 1;
    return trelResult();
}

// Reports in flag whether the document's memory-tree item sits directly under a project. This is
// answered from the tree under the tree's own read lock, not the server lock.
trelError trelDataManager::IsTopLevel(trelStringView document, bool* flag)
{
    // A null flag is rejected before the tree is touched, so it gives 13 even for a known
    // document.
    if (!flag)
        return trelError(TREL_ERR_INVALID_INPUT);
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    if (!tree)
        return trelError(17);
    ReadWriteLockInstance lock(tree->GetLock());
    if (!lock.AcquireRead())
        return trelError(TREL_ERR_LOCKED);
    trelMemTreeItem* item = tree->FindItem(document);
    // Projects and the root are not documents, so they count as not found, the same as an absent
    // item.
    if (!item || item->IsProjectOrRoot())
        return trelError(TREL_ERR_NOT_FOUND);
    *flag = item->HasProjectParent();
    return trelError(0);
}

int trelDataManager::GetUserNames(trelStringArray& names)
{
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* objectManager = held.ObjectManager();
    // The user manager's error code is passed straight back as the result.
    return objectManager->GetUserManager()->GetUserNames(names).GetCode();
}

trelError trelDataManager::GetGroupUsers(trelStringView group, trelStringArray& users, trelStringArray& groups)
{
    // The outputs are emptied first, so every failure path returns them empty.
    users.clear();
    groups.clear();
    // A name that is not one path component never reaches a path.
    if (group.empty() || !trel_IsSafeName(group))
        return trelError(61);
    std::unique_ptr<trelFileData> table(GetGroupData(group));
    if (!table)
        return trelError(61);
    // Column 0 holds the member name and column 1 its type. The type is case-folded, so "U" and
    // "u" are users and "G" and "g" are groups.
    for (int row = 0; row < table->GetRowCount(); ++row) {
        const trelString name = table->GetCellString(row, 0);
        const trelString type = table->GetCellString(row, 1);
        const trelString folded = trel_FoldCase(type);
        if (folded == u"u") {
            users.push_back(name);
        } else if (folded == u"g") {
            groups.push_back(name);
        } else {
            // A row of any other type is logged and skipped without failing the call.
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataManager::GetGroupUsers() -- Invalid user type in file: %s. User: %s, type: %s",
                            table->GetFilePath(), name, type);
        }
    }
    return trelError(0);
}

int trelDataManager::GetLog(trelStringView name, trelMfcArchive* archive)
{
    trelLog* log = LogNamed(name);
    if (!log)
        return 1;
    // A named log that cannot be written into the archive gives 50. A null archive does this too.
    return log->WriteToFile(archive) ? 0 : 50;
}

int trelDataManager::ClearLog(trelStringView name)
{
    trelLog* log = LogNamed(name);
    if (!log)
        return 1;
    // The log's own Clear result is the answer.
    return log->Clear();
}

trelResult trelDataManager::GetCustomPropertyNames(trelStringView project, trelStringView document,
                                                   trelStringView revision, trelStringArray& names)
{
    // The names are cleared before the lock, so a refused lock or a missing file leaves them
    // empty.
    names.clear();
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* objectManager = held.ObjectManager();
    trelString resolvedProject(project), resolvedRevision(revision);
    // A project or revision not given is taken from the pool: the document's project and its
    // latest revision.
    if (resolvedProject.empty())
        objectManager->dpGetProject(document, resolvedProject);
    if (resolvedRevision.empty())
        objectManager->dpGetLatestRevision(document, resolvedRevision);
    const trelString path = GetRevisionFilePath(resolvedProject, document, resolvedRevision);
    trelStorageFile file;
    if (path.empty() || !file.Open(path))
        return TREL_ERR_FILE_OPERATION;
    file.GetCustomPropertyNames(names);
    (void)file.Close(); // nothing was changed, so nothing is written
    return trelResult();
}

// Answers -1 when there is no m_pZqApp. Otherwise it answers the check-in time in seconds, or 0
// when none can be read.
int trelDataManager::GetCheckedInDate(trelStringView path)
{
    if (!m_pZqApp)
        return -1;
    trelGearcrateUtils utils(m_pZqApp.Get());
    int64_t time = 0;
    (void)utils.GetCheckedInDate(path, time); // false: none read, time stays 0
    // Times are 32-bit seconds; a value from a file that does not fit is
    // no date.
    return time > 0 && time <= INT32_MAX ? static_cast<int>(time) : 0;
}
