// The request port's tree, report and find handlers: the client tree and
// one branch of it (wire container), the top-level test, the report, find
// next and the find report over the memory tree, and the three advanced
// finds through the indexer (message style).
#include "network/trelRequestPortWorker.h"

#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelStringSet.h"
#include "foundation/trelTimer.h"
#include "network/trelFileException.h"
#include "network/trelNetContainer.h"
#include "network/trelRequestBodies.h"
#include "network/trelSocketIo.h"
#include "records/trelGlobalSettings.h"
#include "records/trelProjects.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelRequestFind.h"
#include "records/trelRequestIsTopLevel.h"
#include "records/trelRequestReport.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "records/trelResponseGenerateFindReport.h"
#include "records/trelResponseIsTopLevel.h"
#include "records/trelResponseReportInfo.h"
#include "search/trelDebugIndexer.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTreeItem.h"

#include <memory>
#include <new>
#include <sys/socket.h>

namespace {

// Status for a client whose tree has not changed since the time it sent: the four bytes 2C 01 00
// 00, since 300 is 0x12C written low byte first.
constexpr int32_t kUpToDate = 300;
// Status for a branch lookup that reported no error but built no tree.
constexpr int32_t kNoBranch = 402;
// Stands in for an empty item name, so that an empty item asks for the top of the tree.
constexpr char16_t kTopLevelItem[] = u"TREL_TREE_TOPLEVEL";

// The client tree, freed with its own walk.
struct TreeDeleter {
    // Lets each early return in the handlers free a tree, partial ones included, without walking
    // it by hand.
    void operator()(trelTreeItem* tree) const { trelTreeItem::DeleteTree(tree); }
};
using trelTreePtr = std::unique_ptr<trelTreeItem, TreeDeleter>;

// The names of a list in a set compared without regard to case.
void FillSet(trelStringSet& set, const trelStringArray& names)
{
    // Every name gets the value 1; the set is passed to both the tree and the project queries, so
    // a project left out (and, as the tests show, its sub-projects) is missing from both.
    for (const trelString& name : names)
        set.Add(name, 1);
}

// Builds and sends a container; an archive, socket or memory failure on the
// way is logged and ends the container (the rest is not sent).
template <typename Fill>
void SendContainer(trelSocketHandle s, Fill fill)
{
    // The container's construction is inside the try, so a failure while opening it is logged the
    // same way as one while filling it.
    try {
        trelNetContainer container(s, trelNetContainer::MODE_STORE);
        // The fill writes everything before the single send, so the client never gets half a
        // container from a failed fill.
        fill(container.GetArchive());
        // A failed send (logged) ends the container, as a failure above does.
        (void)container.Send();
    } catch (const trelArchiveException&) {
        // Only these three exception types are caught; any other leaves the handler.
        trel_LogMessage(TREL_LOG_ERRORX, u"Caught exception on tree build.");
    } catch (const trelFileException&) {
        trel_LogMessage(TREL_LOG_ERRORX, u"Caught exception on tree build.");
    } catch (const std::bad_alloc&) {
        trel_LogMessage(TREL_LOG_ERRORX, u"Caught exception on tree build.");
    }
}

} // namespace

// Answers in two parts: a bare little-endian status, then, only when it is 0, a container holding
// the last change time, the tree, the projects if any and the settings, in the order the client
// reads them.
void trelRequestPortWorker::GetClientTree()
{
    trelClientTreeBody body;
    ReceiveBody(body);
    trelStringSet excluded;
    FillSet(excluded, body.excludedProjects);
    trelGlobalSettings settings;
    trelTreePtr tree;
    std::unique_ptr<trelProjects> projects;
    int32_t status = 0;
    int32_t lastChange = 0;
    // With no object manager the lock and the blocker get null, and the lambda returns
    // TREL_ERR_LOCKED before using either.
    trelObjectManager* om = trel_GetObjectManager();
    // Paused from here to the end of the handler, the sending included.
    trelDisableBackEndThread blocker = om ? om->GetBackEndBlocker() : trelDisableBackEndThread(nullptr);
    {
        ReadWriteLockInstance lock(om ? &om->GetServerLock() : nullptr);
        // The lambda takes the read for this scope's guard: a hold the lock
        // checks cannot follow across the call.
        status = [&]() TREL_NO_THREAD_SAFETY_ANALYSIS -> int32_t {
            if (!om)
                return TREL_ERR_LOCKED;
            // The settings are read before the read lock is taken.
            om->GetGlobalSettings(settings);
            // The back-end thread is paused before the read lock is tried, and it stays paused
            // until the handler returns.
            blocker.Disable();
            if (!lock.AcquireRead())
                return TREL_ERR_LOCKED;
            // A client time at or after the last change also gets 300, so nothing is built; the
            // tests show a later time answered the same way.
            if (!om->IsChangedSince(body.time))
                return kUpToDate;
            trelTreeItem* built = nullptr;
            int32_t code = m_dataManager.GetTree(m_header.GetUser(), built, &excluded, body.propertyNames);
            // The tree is adopted before the code is checked, so a tree built alongside an error
            // is still freed.
            tree.reset(built);
            if (code != 0)
                return code;
            // This check is what lets the container's fill below dereference the tree without
            // testing it.
            if (!tree)
                return TREL_ERR_NO_TREE;
            const int projectsCode =
                m_dataManager.GetProjects(m_header.GetUser(), projects, false, true, &excluded).code();
            if (projectsCode != 0)
                return projectsCode;
            // The change time is read under the same read hold as the tree, so it matches what is
            // sent.
            om->GetLastChangeTime(lastChange);
            return 0;
        }();
        // The lock goes before anything is sent, so that a slow client does
        // not hold it.
    }
    const trelSocketHandle s = m_socket.load();
    // The status is split by shifts into little-endian order whatever the host's byte order: 10
    // goes out as 0A 00 00 00.
    unsigned char bytes[4] = {static_cast<unsigned char>(status), static_cast<unsigned char>(status >> 8),
                              static_cast<unsigned char>(status >> 16), static_cast<unsigned char>(status >> 24)};
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; a short or failed send is
    // logged and nothing more is sent.
    if (trel_SocketSend(s, bytes, sizeof bytes, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof bytes)) {
        trel_LogMessage(TREL_LOG_ERRORX, u"Error at: %d", trel_GetLastSocketError());
        return;
    }
    // Any nonzero status, 300 included, is the whole answer.
    if (status != 0)
        return;
    SendContainer(s, [&](trelMfcArchive& ar) {
        ar.WriteInt32(lastChange);
        tree->SerializeTree(ar);
        // Projects can be absent even with status 0, and then nothing is written for them.
        if (projects)
            projects->Serialize(ar);
        settings.Serialize(ar);
    });
}

// Unlike the client tree, the status goes inside the container, so an error arrives as a container
// holding only that status (22 for an unknown item, 10 for a refused lock in the tests).
void trelRequestPortWorker::GetTreeBranch()
{
    trelTreeBranchBody body;
    ReceiveBody(body);
    trelStringSet excluded;
    FillSet(excluded, body.excludedProjects);
    trelTreePtr branch;
    int32_t status = 0;
    trelObjectManager* om = trel_GetObjectManager();
    {
        ReadWriteLockInstance lock(om ? &om->GetServerLock() : nullptr);
        // Declared after the lock, so it is destroyed first and the back-end thread resumes before
        // the read hold ends.
        trelDisableBackEndThread blocker = om ? om->GetBackEndBlocker() : trelDisableBackEndThread(nullptr);
        // The lambda takes the read for this scope's guard: a hold the lock
        // checks cannot follow across the call.
        status = [&]() TREL_NO_THREAD_SAFETY_ANALYSIS -> int32_t {
            // Here the read lock is taken before the back-end thread is paused.
            if (!om || !lock.AcquireRead())
                return TREL_ERR_LOCKED;
            blocker.Disable();
            trelMemTreeManager* memTree = trelMemTreeManager::GetInstance();
            if (!memTree)
                return TREL_ERR_GENERAL;
            int error = 0;
            const trelString item = body.item.empty() ? trelString(kTopLevelItem) : body.item;
            // The error out-value is checked first; a branch is reported missing only when no
            // error was set.
            branch.reset(memTree->GetTreeForClient(m_header.GetUser(), item, body.secondName, &excluded,
                                                   body.propertyNames, body.range, body.flag != 0, error));
            if (error != 0)
                return error;
            if (!branch)
                return kNoBranch;
            return 0;
        }();
        // Lock and blocker go before the answer.
    }
    SendContainer(m_socket.load(), [&](trelMfcArchive& ar) {
        // The status is always written; the tree follows only when it is 0.
        ar.WriteInt32(status);
        if (status == 0)
            branch->SerializeTree(ar);
    });
}

void trelRequestPortWorker::IsTopLevel()
{
    trelRequestIsTopLevel request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    bool flag = false;
    const trelError error = m_dataManager.IsTopLevel(request.GetDoc(), &flag);
    trelResponseIsTopLevel response;
    response.SetError(error.GetCode(), error.GetMessage());
    // The flag is sent as 1 or 0 next to the error: a top-level document gives 0 and 1, a project
    // name 22 and 0.
    response.SetIsTopLevel(flag ? 1 : 0);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetReport()
{
    trelRequestReport request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    trelTimer timer;
    // The timing covers only the report query, not the receive or the send.
    timer.Start();
    std::unique_ptr<trelResponseReportInfo> response(m_dataManager.GetReportInfo(request, m_header.GetUser()));
    timer.Stop();
    trel_LogMessage(TREL_LOG_TIMING, u"GetReportInfo: %.2f sec", timer.GetElapsedSeconds());
    // When no report comes back, nothing is sent.
    if (!response)
        return;
    if (!SendRecord(response.get()))
        trel_EndFailedSend();
    // The usage detail is taken from the report after it has been sent.
    SetUsageDetail(response->GetReportItem());
}

void trelRequestPortWorker::FindNext()
{
    trelRequestFindNext request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    // The searching user is the one the header authenticated, never a name
    // the message carries.
    request.m_strUserName = m_header.GetUser();
    std::unique_ptr<trelResponseFindNext> response = trelMemTreeManager::GetInstance()->FindNext(request);
    if (response && !SendRecord(response.get()))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GenerateFindReport()
{
    trelRequestGenerateFindReport request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    // As in FindNext, the header's user replaces any name in the message.
    request.m_strUserName = m_header.GetUser();
    std::unique_ptr<trelResponseGenerateFindReport> response =
        trelMemTreeManager::GetInstance()->GenerateFindReport(request);
    if (response && !SendRecord(response.get()))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GenerateAdvFindReport()
{
    trelRequestGenerateAdvFindReport request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    request.m_strUserName = m_header.GetUser();
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager the request ends with nothing sent.
    if (!om)
        return;
    trelDebugIndexer* indexer = om->GetIndexer();
    trelTimer timer;
    timer.Start();
    std::unique_ptr<trelResponseGenerateAdvFindReport> response = indexer->GenerateAdvFindReport(request);
    timer.Stop();
    // The hit count logs as 0 when the indexer returned no response.
    trel_LogMessage(TREL_LOG_TIMING, u"ClientGeneratedAdvFindReport: %s  Hits: %d  Generated Time: %.2f",
                    indexer->GetName(), response ? static_cast<int>(response->GetCount()) : 0,
                    timer.GetElapsedSeconds());
    if (response && !SendRecord(response.get()))
        trel_EndFailedSend();
}

void trelRequestPortWorker::AdvFind()
{
    trelRequestAdvFind request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    request.m_strUserName = m_header.GetUser();
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return;
    trelDebugIndexer* indexer = om->GetIndexer();
    trelTimer timer;
    timer.Start();
    std::unique_ptr<trelResponseGenerateAdvFindReport> response = indexer->AdvFind(request);
    timer.Stop();
    trel_LogMessage(TREL_LOG_TIMING, u"ClientAdvFind: %s  Hits: %d  Generated Time: %.2f", indexer->GetName(),
                    response ? static_cast<int>(response->GetCount()) : 0, timer.GetElapsedSeconds());
    if (response && !SendRecord(response.get()))
        trel_EndFailedSend();
}

void trelRequestPortWorker::AdvFindNext()
{
    trelRequestAdvFindNext request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    request.m_strUserName = m_header.GetUser();
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return;
    trelDebugIndexer* indexer = om->GetIndexer();
    trelTimer timer;
    timer.Start();
    std::unique_ptr<trelResponseFindNext> response = indexer->AdvFindNext(request);
    timer.Stop();
    // Unlike the two other advanced finds, this log line carries no hit count.
    trel_LogMessage(TREL_LOG_TIMING, u"ClientAdvFindNext: %s  Generated Time: %.2f", indexer->GetName(),
                    timer.GetElapsedSeconds());
    if (response && !SendRecord(response.get()))
        trel_EndFailedSend();
}
