#include "lifecycle/trelReplaceFile.h"

#include "datamgr/trelDataManager.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionCopyFile.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTimer.h"
#include "foundation/trelTransaction.h"
#include "lifecycle/trelReplaceFileInfo.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelHistoryData.h"
#include "records/trelResponseCheckInInfo.h"
#include "records/trelRevisionsData.h"
#include "server/trelObjectManager.h"

#include <unistd.h>

namespace {

// Document types whose stored file may be replaced.
constexpr int kAssembly = 2;
constexpr int kPart = 3;
constexpr int kDrawing = 4;

// Project access codes that allow writing (an unrestricted project has no
// access control).
constexpr int kReadWrite = 1;
constexpr int kUnrestricted = 4;

int ThreadId()
{
    return static_cast<int>(::gettid());
}

void LogFailedTransaction(const trelTransaction& transaction, trelStringView format)
{
    trelString text;
    uint32_t code = 0;
    transaction.GetError(text, code);
    trel_LogMessage(TREL_LOG_ERRORA, format, text, static_cast<int>(code));
}

// The checks of a replacement, before anything is read: the document's
// project, else throws the code that refuses it.
trelString CheckRequest(trelObjectManager& om, const trelString& document, const trelString& revision,
                        const trelString& user)
{
    // Both names become parts of paths (the staged file, the revision
    // folder): nothing is looked up with a name that could leave them.
    if (!trel_IsSafeName(document) || !trel_IsSafeRevisionLabel(revision))
        throw trelError(TREL_ERR_INVALID_INPUT);
    if (!om.dpExists(document, u""))
        throw trelError(TREL_ERR_NOT_FOUND, trel_Format(u"Document: [%s] not found.", document));
    const int type = om.GetDocType(document);
    if (type != kAssembly && type != kPart && type != kDrawing)
        throw trelError(TREL_ERR_INVALID_INPUT);
    trelString project;
    om.dpGetProject(document, project);
    if (project.empty() || !om.ProjectExists(project))
        throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
    // Only the owner, who can write the project, changes a stored file.
    if (!trel_StringsEqual(om.dpGetOwner(document), user, false))
        throw trelError(TREL_ERR_ACCESS_REFUSED);
    const int access = om.GetProjectAccessPermissions(project, user);
    if (access != kReadWrite && access != kUnrestricted)
        throw trelError(TREL_ERR_NO_PROJECT_WRITE);
    return project;
}

} // namespace

trelReplaceFile::trelReplaceFile() : m_pObjectManager(trel_GetObjectManager()) {}

std::unique_ptr<trelResponseCheckInInfo> trelReplaceFile::Execute(const trelReplaceFileInfo* request)
{
    auto response = std::make_unique<trelResponseCheckInInfo>();
    trelObjectManager* om = m_pObjectManager;
    const bool timing = om && om->GetRegParams().m_bEnableTiming;
    trelTimer timer;
    // The staged file's own time, put back when the replacement is not made.
    trelString retimedStaged;
    int64_t stagedTime = 0;
    try {
        if (!request)
            throw trelError(TREL_ERR_INVALID_INPUT);
        if (!om)
            throw trelError(TREL_ERR_GENERAL, u"Internal Object Manager is NULL.");
        ReadWriteLockInstance serverLock(om->GetServerLock());
        if (!serverLock.AcquireWrite())
            throw trelError(TREL_ERR_LOCKED);
        const trelString& document = request->GetDoc();
        const trelString& revision = request->GetRev();
        const trelString& user = request->GetUser();
        if (timing) {
            trel_LogMessage(TREL_LOG_TIMING, u"trelReplaceFile::Execute()\tSTART\t%d\t%s\t%s\t%s\r\n", ThreadId(),
                            document, revision, user);
            timer.Start();
        }
        const trelString project = CheckRequest(*om, document, revision, user);

        const trelString staged = trelDataManager::GetStagedFilePath(document);
        if (!trelFileSystem::IsFile(staged))
            throw trelError(TREL_ERR_FILE_OPERATION);
        trelDataManager dm;
        std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(document, project));
        int listedTime = 0;
        // Only a revision the document has: its file is what is replaced.
        if (!revisions || !revisions->GetModifiedTime(revision, listedTime))
            throw trelError(TREL_ERR_FILE_OPERATION);
        // The revision's file must be there to be replaced (an archived
        // revision keeps none in its folder).
        const trelString stored = trelDataManager::GetRevisionFilePath(project, document, revision);
        if (stored.empty() || !trelFileSystem::IsFile(stored))
            throw trelError(TREL_ERR_FILE_OPERATION);
        std::unique_ptr<trelHistoryData> history(dm.GetHistoryData(document, project));
        if (!history || !history->AddEntry(user, u"Vault Upgrade", request->GetNote()))
            throw trelError(TREL_ERR_FILE_OPERATION);

        const bool keepOldTime = request->GetUseOldTime();
        if (keepOldTime) {
            int oldTime = listedTime;
            if (oldTime == 0) {
                trelFileInfo info;
                oldTime = trelFileSystem::GetInfo(stored, info) == 0 ? static_cast<int>(info.modifiedTime) : 0;
            }
            // The file goes in all the same when its time cannot be set.
            trelFileInfo info;
            if (trelFileSystem::GetInfo(staged, info) == 0 && trelFileSystem::SetModifiedTime(staged, oldTime) == 0) {
                retimedStaged = staged;
                stagedTime = info.modifiedTime;
            }
        }
        // The revision's times as the pool knows them before the file
        // changes: the created time stays the revision's, the modified time
        // comes back when the replacement is undone.
        int createdTime = om->dpGetCreatedTime(document, revision);
        if (createdTime < 0 && !revisions->GetCreatedTime(revision, createdTime))
            createdTime = -1; // unknown: the row keeps what it has, or none
        const int oldModifiedTime = om->dpGetModifiedTime(document, revision);

        // The file and the history; then the revisions table. One journal
        // and one commit for both. The staged file is copied over the
        // stored one (which is kept aside) and then deleted, so that no two
        // changes of the unit name the same path: the recovery at the next
        // start then tells from each path alone what is left to undo, also
        // after an undo that stopped halfway.
        trelTransaction fileStep;
        fileStep.AddAction(std::make_unique<trelActionCopyFile>(staged, stored, u""));
        fileStep.AddAction(std::make_unique<trelActionDeleteFile>(staged, u""));
        fileStep.AddAction(std::make_unique<trelActionFileData>(history.get(), u"", u""));
        trelTransaction timeStep;
        if (!keepOldTime)
            timeStep.JoinJournal(fileStep);

        if (!fileStep.Perform(true, keepOldTime)) {
            LogFailedTransaction(fileStep, u"trelReplaceFile::Execute() Could not complete transaction: %s [%d]");
            throw trelError(TREL_ERR_FILE_OPERATION);
        }
        if (!keepOldTime) {
            bool done = false;
            int modifiedTime = oldModifiedTime;
            try {
                // The pool reads the new file's time; a time that cannot be
                // read is not written as the revision's.
                om->dpResetModifiedTime(document, revision);
                modifiedTime = om->dpGetModifiedTime(document, revision);
                if (modifiedTime >= 0) {
                    (void)revisions->SetRevTimes(revision, modifiedTime, createdTime); // the row is there
                    timeStep.AddAction(std::make_unique<trelActionFileData>(revisions.get(), u"", u""));
                    done = timeStep.Perform(true, false);
                }
            } catch (...) {
                (void)timeStep.Undo(-2);
                (void)fileStep.Undo(-2);
                om->dpSetModifiedTime(document, revision, oldModifiedTime);
                throw;
            }
            if (!done) {
                // The later step undid itself; the file and the history go
                // back from their backups, the staged file to the staging
                // folder.
                LogFailedTransaction(timeStep, u"trelFileReplace::Execute() Could not complete transaction: %s [%d]");
                (void)fileStep.Undo(-2); // a failed undo keeps the journal for the recovery at the next start
                om->dpSetModifiedTime(document, revision, oldModifiedTime);
                throw trelError(TREL_ERR_FILE_OPERATION);
            }
            if (!fileStep.DeleteBackups()) { // commits both
                LogFailedTransaction(fileStep, u"trelReplaceFile::Execute() Could not complete transaction: %s [%d]");
                (void)timeStep.Undo(-2);
                (void)fileStep.Undo(-2); // a failed undo keeps the journal for the recovery at the next start
                om->dpSetModifiedTime(document, revision, oldModifiedTime);
                throw trelError(TREL_ERR_FILE_OPERATION);
            }
            om->dpSetModifiedTime(document, revision, modifiedTime);
        }
        om->MarkVaultChanged();
        retimedStaged.clear();
    } catch (const trelError& e) {
        response->AssignError(e);
    }
    if (!retimedStaged.empty())
        (void)trelFileSystem::SetModifiedTime(retimedStaged, stagedTime); // back as it came
    if (timing) {
        timer.Stop();
        trel_LogMessage(TREL_LOG_TIMING, u"trelReplaceFile::Execute()\tSTOP\t%d\t%.4f", ThreadId(),
                        timer.GetElapsedSeconds());
    }
    return response;
}
