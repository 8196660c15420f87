// The request port's project handlers (raw style): create a project, a
// project's attributes read and written, the project hierarchy, a project's
// documents, their count and its sub-projects.
#include "network/trelRequestPortWorker.h"

#include "foundation/trelErrorCodes.h"
#include "network/trelRawAnswer.h"
#include "network/trelRequestBodies.h"
#include "records/trelGlobalSettings.h"
#include "records/trelProjects.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <vector>

namespace {

// Answer to a creation request while the global settings have UserCreatedSubProjects at 0; this is
// checked before any access to the parent, so even a writer of the parent hears 305 then.
constexpr int32_t kSubProjectsNotAllowed = 305;
// The value GetProjectAccessPermissions returns for read-write access; only that value lets a
// project be created under the parent.
constexpr int32_t kReadWrite = 1;

} // namespace

void trelRequestPortWorker::CreateProject()
{
    // The text names the new project; its parent comes with the record.
    trelProjectInfoBody body;
    ReceiveBody(body);
    // The status starts as a refusal, so once the settings allow sub-projects, a user whose access
    // to the parent is anything but read-write, or a missing object manager, is answered
    // TREL_ERR_NO_RIGHT without any creation.
    int32_t status = TREL_ERR_NO_RIGHT;
    trelGlobalSettings settings;
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager the settings stay as default-constructed, and the answer then
    // depends on their default UserCreatedSubProjects.
    if (om)
        om->GetGlobalSettings(settings);
    if (settings.UserCreatedSubProjects == 0)
        status = kSubProjectsNotAllowed;
    else if (om && om->GetProjectAccessPermissions(body.info.GetParentProject(), m_header.GetUser()) == kReadWrite)
        status = m_dataManager.CreateProject(body.project, body.info, m_header.GetUser());
    trelRawAnswer::Status(m_socket.load(), status);
}

void trelRequestPortWorker::GetProjectInfo()
{
    trelNameBody body;
    ReceiveBody(body);
    trelProjectInfo info;
    const int code = m_dataManager.GetProjectInfo(body.name, m_header.GetUser(), info).code();
    trelRawAnswer answer(m_socket.load());
    // The code always goes first; the project's attributes follow only when it is 0, so a failed
    // read answers the code alone.
    answer->WriteInt32(code);
    if (code == 0)
        info.Serialize(*answer);
    answer.Close();
}

void trelRequestPortWorker::SetProjectInfo()
{
    trelProjectInfoBody body;
    ReceiveBody(body);
    // The answer stays TREL_ERR_LOCKED when there is no object manager or the server's write lock
    // cannot be taken; neither the admin check nor the write runs then.
    int status = TREL_ERR_LOCKED;
    if (trelObjectManager* om = trel_GetObjectManager()) {
        // The write lock is held across both the project-admin check and the write, so no other
        // holder of that lock changes the vault between them.
        ReadWriteLockInstance lock(om->GetServerLock());
        if (lock.AcquireWrite()) {
            if (!m_dataManager.IsProjectAdmin(body.project, m_header.GetUser()))
                status = TREL_ERR_NO_RIGHT;
            else
                status = m_dataManager.SetProjectInfo(body.project, body.info, m_header.GetUser()).code();
        }
        // The lock goes before the answer is written.
    }
    trelRawAnswer::Status(m_socket.load(), status);
}

void trelRequestPortWorker::GetProjectHierarchy()
{
    std::unique_ptr<trelProjects> first;
    // Every project is listed with the user's access to it, unrestricted
    // ones too, as the client tree shows them.
    const int code = m_dataManager.GetProjects(m_header.GetUser(), first, false, true, nullptr).code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    // A success that leaves the list empty still answers only the code, with no hierarchy after
    // it.
    if (code == 0 && first)
        first->Serialize(*answer);
    answer.Close();
}

void trelRequestPortWorker::GetProjectDocuments()
{
    trelNameBody body;
    ReceiveBody(body);
    trelStringArray documents, revisions;
    const int code = m_dataManager.GetProjectDocuments(body.name, documents, revisions).code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0) {
        // Documents and revisions go out as two separate arrays, documents first, and only on
        // success.
        answer->WriteStringArray(documents);
        answer->WriteStringArray(revisions);
    }
    answer.Close();
}

void trelRequestPortWorker::GetProjectDocumentCount()
{
    trelNameBody body;
    ReceiveBody(body);
    // On failure the count is not sent, so its initial 0 never reaches the client.
    int count = 0;
    const int code = m_dataManager.GetProjectDocumentCount(body.name, count).code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        answer->WriteInt32(count);
    answer.Close();
}

void trelRequestPortWorker::GetSubProjects()
{
    trelNameBody body;
    ReceiveBody(body);
    trelStringArray names, descriptions;
    std::vector<int32_t> access; // not sent
    const int code =
        m_dataManager.GetSubProjects(body.name, m_header.GetUser(), nullptr, names, descriptions, access).code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0) {
        answer->WriteStringArray(names);
        answer->WriteStringArray(descriptions);
    }
    answer.Close();
}

void trelRequestPortWorker::GetProjectDocumentsForUser()
{
    trelNameBody body;
    ReceiveBody(body);
    trelStringArray documents, revisions;
    std::vector<uint16_t> access;
    const int code =
        m_dataManager.GetProjectDocumentsForUser(body.name, m_header.GetUser(), documents, revisions, access).code();
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0) {
        answer->WriteStringArray(documents);
        answer->WriteStringArray(revisions);
        // After the two arrays, the access values are written as a count followed by each value as
        // a 16-bit number, in the order GetProjectDocumentsForUser filled them.
        answer->WriteCount(access.size());
        for (uint16_t value : access)
            answer->WriteUInt16(value);
    }
    answer.Close();
}
