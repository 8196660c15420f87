/*
 * Sends message boxes to a replaceable handler kept behind a mutex. With no handler installed, it
 * prints one line on standard error and answers IDOK.
 */
#include "platform/trelMessageBox.h"

#include "platform/trelPlainMutex.h"
#include "platform/trelTextConvert.h"

#include <cstdio>

namespace {

trelPlainMutex g_lock;
trelMessageBoxHandler g_handler TREL_GUARDED_BY(g_lock);

int ShowOnStandardError(trelStringView text, trelStringView caption, uint32_t)
{
    std::string line = trel_Utf16ToUtf8(caption) + ": " + trel_Utf16ToUtf8(text);
    // Trailing line breaks are dropped so that the printed message ends in exactly one newline.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::fprintf(stderr, "%s\n", line.c_str());
    return IDOK;
}

} // namespace

int trel_MessageBox(trelStringView text, trelStringView caption, uint32_t flags)
{
    // The handler is copied under the lock and called after the lock is released. A slow handler
    // therefore does not block other callers or trel_SetMessageBoxHandler.
    trelMessageBoxHandler handler;
    {
        trelPlainLock guard(g_lock);
        handler = g_handler;
    }
    return handler ? handler(text, caption, flags) : ShowOnStandardError(text, caption, flags);
}

trelMessageBoxHandler trel_SetMessageBoxHandler(trelMessageBoxHandler handler)
{
    trelPlainLock guard(g_lock);
    trelMessageBoxHandler old = std::move(g_handler);
    g_handler = std::move(handler);
    return old;
}
