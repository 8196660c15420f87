#pragma once
// What a rollback hands to the status rules: the document, its latest
// revision before the rollback, the revision rolled back to, the status
// before and the status of that revision, the requesting user, and a flag
// the rollback leaves at 0. The rules' rollback actions run for Status.
//
// Thread-safety: a plain value; one thread at a time.
#include "foundation/trelStatusChangeInstance.h"
#include "platform/trelString.h"

#include <cstdint>

class trelRollbackChangeInstance {
public:
    trelRollbackChangeInstance() = default;
    trelRollbackChangeInstance(trelStringView document, trelStringView previousRevision, trelStringView revision,
                               trelStringView previousStatus, trelStringView status, trelStringView user)
        : m_strDocument(document), m_strPreviousRevision(previousRevision), m_strRevision(revision),
          m_strPreviousStatus(previousStatus), m_strStatus(status), m_strUser(user)
    {
    }
    virtual ~trelRollbackChangeInstance() = default;

    const trelString& GetDocument() const { return m_strDocument; }
    const trelString& GetPreviousRevision() const { return m_strPreviousRevision; }
    const trelString& GetRevision() const { return m_strRevision; }
    const trelString& GetPreviousStatus() const { return m_strPreviousStatus; }
    const trelString& GetStatus() const { return m_strStatus; }
    const trelString& GetUser() const { return m_strUser; }
    int32_t GetFlag() const { return m_nFlag; }
    void SetFlag(int32_t flag) { m_nFlag = flag; }

    // The change as the status manager's hooks take it: the revision rolled
    // back to, the latest revision before, the user and the status.
    trelStatusChangeInstance ToStatusChange() const
    {
        trelStatusChangeInstance change;
        change.m_strDocument = m_strDocument;
        change.m_strRevision = m_strRevision;
        change.m_strLatestRevision = m_strPreviousRevision;
        change.m_strUser = m_strUser;
        change.m_strStatus = m_strStatus;
        return change;
    }

private:
    trelString m_strDocument;
    trelString m_strPreviousRevision;
    trelString m_strRevision;
    trelString m_strPreviousStatus;
    trelString m_strStatus;
    trelString m_strUser;
    int32_t m_nFlag = 0;
};
