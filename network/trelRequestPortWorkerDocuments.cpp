// The request port's document queries: projects, configurations, sizes,
// times and owners of documents (raw style), the file of a document kept
// outside revision management, and two values read from a CAD file (update
// stamp and CAD version, message style).
#include "network/trelRequestPortWorker.h"

#include "datamgr/trelGetMarbleformVersion.h"
#include "datamgr/trelGetUpdateStamp.h"
#include "foundation/trelErrorCodes.h"
#include "network/trelRawAnswer.h"
#include "network/trelRequestBodies.h"
#include "network/trelSocketIo.h"
#include "records/trelConfigData.h"
#include "records/trelRequestGetMarbleformVersion.h"
#include "records/trelRequestGetUpdateStamp.h"
#include "records/trelResponseGetMarbleformVersion.h"
#include "records/trelResponseGetUpdateStamp.h"
#include "server/trelObjectManager.h"

#include <memory>
#include <vector>

namespace {

// The code given when a document's file may not be handed out. This covers both the wrong access
// level and an empty path.
constexpr int32_t kNotUnmanaged = 112;
// The access level GetDocAccessPermissions must return for the path to be given out. Any other
// level answers kNotUnmanaged.
constexpr int kUnrestrictedAccess = 4;

// One 32-bit value per document, as they stand (no count).
void WriteTimes(trelMfcArchive& ar, const std::vector<int32_t>& times)
{
    // No count is written, so the reader takes the number of values from its own request. For
    // example, two documents mean eight bytes after the status.
    for (int32_t time : times)
        ar.WriteInt32(time);
}

} // namespace

void trelRequestPortWorker::GetDocumentProjects()
{
    trelNameListBody body;
    ReceiveBody(body);
    trelStringArray projects, descriptions;
    const int code = m_dataManager.GetDocumentProjects(body.names, projects, descriptions);
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    // The arrays follow only after code 0. Any other code is the whole answer.
    if (code == 0) {
        answer->WriteStringArray(projects);
        answer->WriteStringArray(descriptions);
    }
    answer.Close();
}

void trelRequestPortWorker::GetConfigurations()
{
    trelDocumentListBody body;
    ReceiveBody(body);
    // The status starts as TREL_ERR_LOCKED. If there is no object manager, or the read lock is
    // refused, the answer is that code alone.
    int32_t status = TREL_ERR_LOCKED;
    std::vector<std::unique_ptr<trelConfigData>> tables;
    if (trelObjectManager* om = trel_GetObjectManager()) {
        ReadWriteLockInstance lock(om->GetServerLock());
        if (lock.AcquireRead()) {
            status = 0;
            tables.reserve(body.documents.size());
            for (size_t i = 0; i < body.documents.size(); ++i) {
                // A document without a table still gets one, empty, so that
                // the answer holds exactly one table per document.
                auto copy = std::make_unique<trelConfigData>();
                // The data manager's table may be null for an unknown document. It is only copied
                // into the fresh table when present.
                std::unique_ptr<trelConfigData> table(
                    m_dataManager.GetConfigData(body.documents[i], body.RevisionAt(i)));
                if (table)
                    trelFileData::Copy(*table, *copy, false);
                tables.push_back(std::move(copy));
            }
        }
    }
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(status);
    // Tables go out in request order, one per document. For example, asking for a configured
    // document and an unknown one answers 0, the full table, then an empty table.
    if (status == 0)
        for (const auto& table : tables)
            table->Serialize(*answer);
    answer.Close();
}

void trelRequestPortWorker::GetRevisionFileSize()
{
    trelRevisionBody body;
    ReceiveBody(body);
    // GetRevisionFileSize sets code through its reference. The size is written only when that code
    // is 0.
    int code = 0;
    const int size = m_dataManager.GetRevisionFileSize(body.document, body.revision, code);
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        answer->WriteInt32(size);
    answer.Close();
}

void trelRequestPortWorker::GetDocumentTimes()
{
    trelDocumentTimesBody body;
    ReceiveBody(body);
    std::vector<int32_t> times;
    // Same call and answer as GetRevisionTimes; the two differ only in the body type they read.
    const int code = m_dataManager.GetRevisionTimes(body.documents, body.revisions, times, body.mode);
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        WriteTimes(*answer, times);
    answer.Close();
}

void trelRequestPortWorker::GetRevisionTimes()
{
    trelGivenRevisionTimesBody body;
    ReceiveBody(body);
    std::vector<int32_t> times;
    const int code = m_dataManager.GetRevisionTimes(body.documents, body.revisions, times, body.mode);
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        WriteTimes(*answer, times);
    answer.Close();
}

void trelRequestPortWorker::GetNonRevManagedDocPath()
{
    trelNameBody body;
    ReceiveBody(body);
    int32_t status = TREL_ERR_LOCKED;
    trelString path;
    if (trelObjectManager* om = trel_GetObjectManager()) {
        ReadWriteLockInstance lock(om->GetServerLock());
        if (lock.AcquireRead()) {
            trelString latest, project;
            // The results of the revision and project lookups are not checked. A missing document
            // shows up through dpExists on the revision returned.
            om->dpGetLatestRevision(body.name, latest);
            om->dpGetProject(body.name, project);
            // The checks run in order: existence (not found), then access level (112), then the
            // path itself.
            if (!om->dpExists(body.name, latest))
                status = TREL_ERR_NOT_FOUND;
            else if (om->GetDocAccessPermissions(body.name, latest, m_header.GetUser(), false) != kUnrestrictedAccess)
                status = kNotUnmanaged;
            else {
                path = m_dataManager.GetNonRevManagedDocPath(body.name, project);
                // An empty path counts as a document not outside revision management, so it
                // answers 112 instead of 0 with an empty text.
                status = path.empty() ? kNotUnmanaged : 0;
            }
        }
    }
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(status);
    if (status == 0)
        answer->WriteString(path);
    answer.Close();
}

void trelRequestPortWorker::GetCreatedTimesAndOwners()
{
    trelNameListBody body;
    ReceiveBody(body);
    // The revisions array is built from the name count and passed with mode 0, in the same way the
    // times handlers pass theirs.
    const trelStringArray revisions(body.names.size());
    std::vector<int32_t> times;
    trelStringArray owners;
    int code = m_dataManager.GetRevisionTimes(body.names, revisions, times, 0);
    // Owners are fetched only after the times succeed, so the first failing code is the one
    // answered.
    if (code == 0)
        code = m_dataManager.GetDocumentOwners(body.names, owners);
    // With names given but no owners returned, the answer is TREL_ERR_UNKNOWN_USER alone. An empty
    // name list still answers 0 with empty times and an empty owner array.
    if (code == 0 && owners.empty() && !body.names.empty())
        code = TREL_ERR_UNKNOWN_USER;
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0) {
        WriteTimes(*answer, times);
        answer->WriteStringArray(owners);
    }
    answer.Close();
}

void trelRequestPortWorker::GetDocumentOwners()
{
    trelNameListBody body;
    ReceiveBody(body);
    trelStringArray owners;
    const int code = m_dataManager.GetDocumentOwners(body.names, owners);
    trelRawAnswer answer(m_socket.load());
    answer->WriteInt32(code);
    if (code == 0)
        answer->WriteStringArray(owners);
    answer.Close();
}

void trelRequestPortWorker::GetUpdateStamp()
{
    trelRequestGetUpdateStamp request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    // The stamp starts at 0 and is sent with any error code. GetMarbleformVersion does the same
    // with -1 for the version.
    int32_t stamp = 0;
    trelGetUpdateStamp operation;
    const trelError error = operation.Execute(request.GetDoc(), request.GetRev(), stamp);
    trelResponseGetUpdateStamp response;
    // Every response carries an empty message, the operation's code and the value, whether or not
    // the operation succeeded.
    response.SetError(error.GetCode(), trelString());
    response.SetValue(stamp);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}

void trelRequestPortWorker::GetMarbleformVersion()
{
    trelRequestGetMarbleformVersion request;
    if (!ReceiveRecord(&request))
        trel_EndUnreadRequest();
    int32_t version = -1;
    trelGetMarbleformVersion operation;
    const trelError error = operation.Execute(request.GetDoc(), request.GetRev(), version);
    trelResponseGetMarbleformVersion response;
    response.SetError(error.GetCode(), trelString());
    response.SetValue(version);
    if (!SendRecord(&response))
        trel_EndFailedSend();
}
