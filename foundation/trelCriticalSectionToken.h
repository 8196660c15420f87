#pragma once
// Scoped holder of a critical section: enters it on construction and, with
// auto-unlock, leaves it when it goes. Not copyable.
#include "platform/trelCriticalSection.h"

class trelCriticalSectionToken {
public:
    // With a null section it does nothing.
    explicit trelCriticalSectionToken(trelCriticalSection* cs, bool autoUnlock = true);
    virtual ~trelCriticalSectionToken();
    trelCriticalSectionToken(const trelCriticalSectionToken&) = delete;
    trelCriticalSectionToken& operator=(const trelCriticalSectionToken&) = delete;

    // False without a section or when already locked.
    bool Lock();
    // False without a section or when not locked.
    bool Unlock();
    bool IsLocked() const { return m_bLocked; }

private:
    trelCriticalSection* m_pSection;
    bool m_bAutoUnlock;
    bool m_bLocked = false;
};
