// These tests are the reporter's host, and keep no handler of their own for the fatal signals. A
// sanitizer's runtime installs one before main (its report of the deadly signal, then exit code
// 1), which the reporter, as it does a host's handler, would run after writing its report: the
// children that crash on purpose would exit instead of ending by their signal. Here the
// sanitizers leave the fatal signals alone.
#include "platform/foundation/Sanitizers.h"
#include "platform/testsupport/ChildProcess.h"

#define VDCRASH_TESTS_SIGNAL_OPTIONS "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"

#if TANDREL_ADDRESS_SANITIZER
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return VDCRASH_TESTS_SIGNAL_OPTIONS;
}
#endif

#if TANDREL_THREAD_SANITIZER
// Added to the test support's own options (platform/testsupport/ChildProcess.h).
extern "C" const char tandrel_test_tsan_options[] = VDCRASH_TESTS_SIGNAL_OPTIONS;
#endif
