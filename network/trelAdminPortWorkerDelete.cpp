// The admin port's project deletion (1025): the project's name, answered
// with the operation's status and, after any status but 0, an empty table
// in its object form. The worker holds the server lock for the request;
// the operation takes it again.
#include "network/trelAdminPortWorker.h"

#include "foundation/trelFileData.h"
#include "lifecycle/trelDeleteProject.h"

void trelAdminPortWorker::DeleteProject()
{
    trelString project;
    {
        trelSocketLoadArchive in(m_socketFile);
        project = in->ReadString();
    }
    trelDeleteProject operation;
    const int32_t code = operation.Execute(project, m_header.GetUser()).GetCode();
    trelSocketStoreArchive out(m_socketFile);
    out->WriteUInt32(static_cast<uint32_t>(code));
    if (code != 0) {
        trelFileData empty; // nothing fills it
        empty.Serialize(*out);
    }
    out.Close();
}
