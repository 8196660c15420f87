// ThreadSanitizer's options for every program of the race-test build, so
// that a test program run by hand judges as it does under CTest: the
// suppressions file (cmake/tsan.supp) and a second stack for each lock of a
// reported lock-order inversion. TSAN_OPTIONS set by the caller add to these.
extern "C" const char* __tsan_default_options()
{
    return "suppressions=" TREL_TSAN_SUPPRESSIONS " second_deadlock_stack=1";
}
