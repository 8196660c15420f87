#pragma once
// The status change record: what an operation hands to the status rules'
// hooks. Document and Revision name the revision concerned, LatestRevision
// the document's latest revision where the caller knows it, User the acting
// user, Status the status the hooks concern (the document's status at
// check-in, the requested one when a status is set) and Reason why the
// change is made (0 a client's request, 61 a check-in rule, 67 a
// change-other-revisions rule). Callers fill the fields directly.
//
// Thread-safety: a plain value; one thread at a time.
#include "platform/trelString.h"

#include <cstdint>

class trelStatusChangeInstance {
public:
    trelStatusChangeInstance() = default;
    virtual ~trelStatusChangeInstance() = default;

    const trelString& GetDocument() const { return m_strDocument; }
    const trelString& GetRevision() const { return m_strRevision; }
    const trelString& GetLatestRevision() const { return m_strLatestRevision; }
    const trelString& GetUser() const { return m_strUser; }
    const trelString& GetStatus() const { return m_strStatus; }

    trelString m_strDocument;
    trelString m_strRevision;
    trelString m_strLatestRevision;
    trelString m_strUser;
    trelString m_strStatus;
    int32_t m_nReason = 0;
};
