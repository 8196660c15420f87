/*
 * Asks the processor about AVX2 once per process and keeps the answer; other builds answer false.
 */
#include "platform/trelCpuFeatures.h"

bool trel_CpuHasAvx2()
{
#if defined(__x86_64__)
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}
