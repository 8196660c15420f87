#pragma once
// Scoped holder of a critical section: enters it on construction and, with
// auto-unlock, leaves it when it goes. Not copyable. To the compile-time
// lock checks it is a scoped hold of the section; a token without
// auto-unlock leaves the section held past its end, which they cannot
// follow.
#include "platform/trelCriticalSection.h"
#include "platform/trelThreadSafety.h"

class TREL_SCOPED_CAPABILITY trelCriticalSectionToken {
public:
    // With a null section it does nothing.
    explicit trelCriticalSectionToken(trelCriticalSection* cs, bool autoUnlock = true) TREL_ACQUIRE(cs);
    virtual ~trelCriticalSectionToken() TREL_RELEASE();
    trelCriticalSectionToken(const trelCriticalSectionToken&) = delete;
    trelCriticalSectionToken& operator=(const trelCriticalSectionToken&) = delete;

    // False without a section or when already locked.
    bool Lock() TREL_ACQUIRE();
    // False without a section or when not locked.
    bool Unlock() TREL_RELEASE();
    bool IsLocked() const { return m_bLocked; }

private:
    trelCriticalSection* m_pSection;
    bool m_bAutoUnlock;
    bool m_bLocked = false;
};
