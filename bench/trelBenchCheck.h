// A benchmark's set-up or measured call that fails measures nothing: the
// program stops with the failed call's text.
#pragma once

#include "platform/trelWinError.h"

#include <cstdio>
#include <cstdlib>

inline void trel_BenchCheck(trelWinError e, const char* what)
{
    if (e == kWinErrorSuccess)
        return;
    std::fprintf(stderr, "benchmark set-up failed (%u): %s\n", static_cast<unsigned>(e), what);
    std::abort();
}

inline void trel_BenchCheck(bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
    std::abort();
}

#define TREL_BENCH_CHECK(expr) trel_BenchCheck((expr), #expr)
