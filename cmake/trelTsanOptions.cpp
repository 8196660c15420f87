// ThreadSanitizer's options for every program of the race-test build, so
// that a test program run by hand judges as it does under CTest: a second
// stack for each lock of a reported lock-order inversion, and the
// suppressions of cmake/tsan.supp, compiled in (made into
// trelTsanSuppressions.inc by cmake/tsan.cmake), so that the program needs
// no file of the source tree. TSAN_OPTIONS set by the caller add to these.
extern "C" const char* __tsan_default_options()
{
    return "second_deadlock_stack=1";
}

extern "C" const char* __tsan_default_suppressions()
{
    return
#include "trelTsanSuppressions.inc"
        ;
}
