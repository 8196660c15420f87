/*
 * Keeps one sink pointer atomically; text goes to it when set and is dropped otherwise.
 */
#include "platform/trelDebugOutput.h"

#include <atomic>

namespace {
std::atomic<trelDebugOutputSink> g_sink{nullptr};
}

void trel_OutputDebugString(trelStringView text)
{
    if (trelDebugOutputSink sink = g_sink.load(std::memory_order_acquire))
        sink(text);
}

trelDebugOutputSink trel_SetDebugOutputSink(trelDebugOutputSink sink)
{
    // Swaps in the new sink and returns the old one as one step.
    return g_sink.exchange(sink, std::memory_order_acq_rel);
}
