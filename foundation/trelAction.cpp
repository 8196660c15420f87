/*
 * Holds an action's recorded failure and maps system error codes to error kinds. The two-argument
 * SetError keeps the existing error kind, so a caller that omits the kind leaves whatever kind was
 * last set.
 */
#include "foundation/trelAction.h"

#include "platform/trelFileSystem.h"
#include "platform/trelWinError.h"

#include <utility>

int trelAction::GetError(trelString& text, uint32_t& code) const
{
    text = m_strError;
    code = m_dwSystemError;
    return m_nErrorKind;
}

void trelAction::SetError(trelString text, uint32_t code)
{
    m_strError = std::move(text);
    m_dwSystemError = code;
}

void trelAction::SetError(trelString text, uint32_t code, int kind)
{
    SetError(std::move(text), code);
    m_nErrorKind = kind;
}

int trel_GetErrorKind(uint32_t code)
{
    if (code == kWinErrorSuccess)
        return 0;
    if (code == kWinErrorDiskFull)
        return 5;
    return 1;
}

uint32_t trel_ProbePath(trelStringView path, bool& exists)
{
    trelFileInfo info;
    uint32_t code = trelFileSystem::GetInfo(path, info);
    // Only the two not-found codes count as a definite absence; any other nonzero code is returned
    // with exists set.
    if (code == kWinErrorFileNotFound || code == kWinErrorPathNotFound) {
        exists = false;
        return kWinErrorSuccess;
    }
    exists = true;
    return code;
}
