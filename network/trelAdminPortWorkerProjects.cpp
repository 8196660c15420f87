// The admin port's project handlers: project records, creation, the
// project table, tree rebuilds and emptying the vault.
#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "network/trelAdminPortWorker.h"
#include "network/trelAdminStoreBodies.h"
#include "network/trelRequestBodyLimits.h"
#include "records/trelProjectInfo.h"
#include "records/trelProjects.h"
#include "server/trelObjectManager.h"
#include "tree/trelTree.h"

#include <memory>

void trelAdminPortWorker::GetProjectInfo()
{
    trelString project;
    {
        trelSocketLoadArchive in(m_socketFile);
        project = in->ReadString();
    }
    trelProjectInfo info;
    int code = 0;
    // The attribute table of a project that does not exist reads as an
    // empty one: a name the vault does not hold is refused first.
    trelObjectManager* om = trel_GetObjectManager();
    trelDataManager dataManager;
    if (!om || !om->ProjectExists(project))
        code = 50;
    else if (const trelResult read = dataManager.GetProjectInfo(project, u"", info); !read.ok())
        code = read.code() != 0 ? read.code() : 50;
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(static_cast<uint32_t>(code));
    if (code == 0)
        info.Serialize(*out);
    out.Close();
}

// Receives a raw body under the admin port's limit and the budget of bodies
// being received; one that cannot be read ends the request unanswered.
void trelAdminPortWorker::ReceiveRawBody(std::string& bytes, XMLStoreBudget::Reservation& reservation)
{
    using trelAdminStoreBodies::RawBodyResult;
    XMLStoreBudget& budget = XMLStoreBudget::ForReceivedBodies();
    const RawBodyResult read =
        trelAdminStoreBodies::ReadRawBody(m_socketFile, m_nBodyLength, budget, bytes, reservation);
    if (read != RawBodyResult::kRead) {
        if (read != RawBodyResult::kCutShort)
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelAdminPortWorker: request %d of user %s announced a body of %u bytes that cannot be "
                            u"read (limit %d bytes, %u bytes of bodies being received); the connection is closed.",
                            m_header.GetRequestCode(), m_header.GetUser(), m_nBodyLength,
                            trelRequestBodyLimits::kAdminRawBody, static_cast<uint32_t>(budget.GetInUse()));
        // As a body that cannot be read: the request ends unanswered.
        throw trelArchiveException(trelArchiveException::kEndOfFile);
    }
}

void trelAdminPortWorker::SetProjectInfo()
{
    std::string body;
    XMLStoreBudget::Reservation reservation;
    ReceiveRawBody(body, reservation);
    trelString project;
    trelProjectInfo info;
    trelAdminStoreBodies::ParseProjectInfoBody(body, project, info);
    trelDataManager dataManager;
    const trelResult written = dataManager.SetProjectInfo(project, info, m_header.GetUser());
    const int code = written.ok() || written.code() != 0 ? written.code() : 50;
    AnswerStatus(static_cast<uint32_t>(code));
}

void trelAdminPortWorker::CreateProject()
{
    trelString project;
    trelProjectInfo info;
    {
        trelSocketLoadArchive in(m_socketFile);
        project = in->ReadString();
        info.Serialize(*in);
    }
    trel_Trim(project);
    trelDataManager dataManager;
    AnswerStatus(static_cast<uint32_t>(dataManager.CreateProject(project, info, m_header.GetUser())));
}

void trelAdminPortWorker::RebuildTrees()
{
    AnswerStatus(static_cast<uint32_t>(trelTree().Build()));
}

void trelAdminPortWorker::GetProjectTable()
{
    std::unique_ptr<trelProjects> first;
    trelDataManager dataManager;
    const trelResult listed = dataManager.GetProjects(m_header.GetUser(), first, false, true, nullptr);
    int code = listed.ok() || listed.code() != 0 ? listed.code() : 1;
    if (code == 0 && !first)
        code = 304;
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(static_cast<uint32_t>(code));
    if (code == 0)
        first->Serialize(*out);
    out.Close();
}

void trelAdminPortWorker::DeleteAllProjects()
{
    trelDataManager dataManager;
    AnswerStatus(static_cast<uint32_t>(dataManager.DeleteAllProjects()));
}
