/*
 * Turns the worker's not-blocked event off and on, and tracks whether this guard turned it off so
 * the destructor restores only what it changed.
 */
#include "foundation/trelDisableBackEndThread.h"

trelDisableBackEndThread::~trelDisableBackEndThread()
{
    if (m_bDisabled)
        Enable();
}

void trelDisableBackEndThread::Disable()
{
    if (!m_pEvent)
        return;
    m_pEvent->Reset();
    m_bDisabled = true;
}

void trelDisableBackEndThread::Enable()
{
    if (!m_pEvent)
        return;
    m_pEvent->Set();
    m_bDisabled = false;
}
