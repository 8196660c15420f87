#include "foundation/trelCriticalSectionToken.h"

// The token's own bookkeeping: the analysis sees the section through the
// member, not as the section the declarations name.
trelCriticalSectionToken::trelCriticalSectionToken(trelCriticalSection* cs,
                                                   bool autoUnlock) TREL_NO_THREAD_SAFETY_ANALYSIS
    : m_pSection(cs),
      m_bAutoUnlock(autoUnlock)
{
    if (m_pSection) {
        m_pSection->Enter();
        m_bLocked = true;
    }
}

trelCriticalSectionToken::~trelCriticalSectionToken() TREL_NO_THREAD_SAFETY_ANALYSIS
{
    if (m_bAutoUnlock && m_bLocked)
        m_pSection->Leave();
}

bool trelCriticalSectionToken::Lock() TREL_NO_THREAD_SAFETY_ANALYSIS
{
    if (!m_pSection || m_bLocked)
        return false;
    m_pSection->Enter();
    m_bLocked = true;
    return true;
}

bool trelCriticalSectionToken::Unlock() TREL_NO_THREAD_SAFETY_ANALYSIS
{
    if (!m_pSection || !m_bLocked)
        return false;
    m_pSection->Leave();
    m_bLocked = false;
    return true;
}
