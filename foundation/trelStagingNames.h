#pragma once
// The names of the staging folder ("<vault>\_temp") that an operation of
// this process has open for writing: an upload writing a file, or a revision
// bump between its copy of a stored file and the check-in that takes it.
// Linux has no share-deny opens; a claimed name stands in for the deny-write
// share mode, so that two writers of one name never meet. Names are compared
// without regard to case.
//
// Thread-safety: safe from any thread.
#include "platform/trelString.h"

// Claims the name; false when it is claimed already.
[[nodiscard]] bool trel_ClaimStagingName(trelStringView name);
void trel_ReleaseStagingName(trelStringView name);

// A claim held for the life of the object.
class trelStagingClaim {
public:
    explicit trelStagingClaim(trelStringView name) : m_name(name) {}
    ~trelStagingClaim()
    {
        if (m_bHeld)
            trel_ReleaseStagingName(m_name);
    }
    trelStagingClaim(const trelStagingClaim&) = delete;
    trelStagingClaim& operator=(const trelStagingClaim&) = delete;

    // True once claimed (also when it was claimed by an earlier call).
    [[nodiscard]] bool TryClaim()
    {
        if (!m_bHeld)
            m_bHeld = trel_ClaimStagingName(m_name);
        return m_bHeld;
    }
    bool IsHeld() const { return m_bHeld; }

private:
    trelString m_name;
    bool m_bHeld = false;
};
