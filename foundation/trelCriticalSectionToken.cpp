#include "foundation/trelCriticalSectionToken.h"

trelCriticalSectionToken::trelCriticalSectionToken(trelCriticalSection* cs, bool autoUnlock)
    : m_pSection(cs), m_bAutoUnlock(autoUnlock)
{
    if (m_pSection) {
        m_pSection->Enter();
        m_bLocked = true;
    }
}

trelCriticalSectionToken::~trelCriticalSectionToken()
{
    if (m_bAutoUnlock && m_bLocked)
        m_pSection->Leave();
}

bool trelCriticalSectionToken::Lock()
{
    if (!m_pSection || m_bLocked)
        return false;
    m_pSection->Enter();
    m_bLocked = true;
    return true;
}

bool trelCriticalSectionToken::Unlock()
{
    if (!m_pSection || !m_bLocked)
        return false;
    m_pSection->Leave();
    m_bLocked = false;
    return true;
}
