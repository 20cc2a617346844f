// A host's own handler for a fatal signal runs after the report is written, as it would without
// the reporter: one that exits ends the process with its code, one that recovers with siglongjmp
// goes on (and the next fault is reported again), one that returns leaves the default action. It
// runs on the stack its flags name: without SA_ONSTACK on the interrupted one.
#include "CrashReporterFixture.h"

#include "platform/foundation/NSFileManager.h"
#include "sdk/crashreporter/tests/Faults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <ostream>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

enum class HostHandlerDoes { exit, recover, returns };

// The fault the child meets, and what the host's handler asks of the stack it runs on.
enum class HostFault { nullRead, nullReadDeepHandler, stackOverflow };

struct HostHandlerCase {
    const char* name;
    bool sigInfoForm;
    unsigned extraFlags;
    HostHandlerDoes does;
    bool smallStack;     // the faults happen on a thread with a small alternate stack of its own
    int exitCode;        // when the child exits
    int killedBy;        // when a signal ends it
    const char* trail;   // what the host's handler saw, one letter a run
    HostFault fault;
};

void PrintTo(const HostHandlerCase& c, std::ostream* out) { *out << c.name; }

// The child's side: its handler notes whether the report stood when it ran ('R', else 'r') and
// whether its sa_mask was in force ('m' when not) and whether it runs on the interrupted stack ('i'),
// then does what the case says.
const HostHandlerCase* hostCase = nullptr;
int hostTrailFd = -1;
char hostReportPath[4096];
sigjmp_buf hostProbe;
// A frame of the code that faults: the interrupted stack lies below it.
const char* hostStackMark = nullptr;

// More than any alternate stack holds; a frame of its own, so that only the cases that ask use it.
__attribute__((noinline)) void useMuchStack() {
    volatile char deep[200 * 1024];
    for (size_t at = sizeof deep; at >= 4096; at -= 4096) deep[at - 1] = 1;
    deep[0] = 1;
}

void hostReaction() {
    char seen = access(hostReportPath, F_OK) == 0 ? 'R' : 'r';
    (void)!write(hostTrailFd, &seen, 1);
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    if (!sigismember(&now, SIGUSR2)) (void)!write(hostTrailFd, "m", 1);
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (here < hostStackMark && hostStackMark - here < (1 << 20)) (void)!write(hostTrailFd, "i", 1);
    if (hostCase->fault == HostFault::nullReadDeepHandler) useMuchStack();
    switch (hostCase->does) {
    case HostHandlerDoes::exit: _exit(7);
    case HostHandlerDoes::recover: siglongjmp(hostProbe, 1);
    case HostHandlerDoes::returns: return;
    }
}

void hostSigInfoHandler(int signo, siginfo_t* info, void*) {
    if (signo != SIGSEGV || !info || info->si_signo != SIGSEGV) (void)!write(hostTrailFd, "?", 1);
    hostReaction();
}

void hostPlainHandler(int signo) {
    if (signo != SIGSEGV) (void)!write(hostTrailFd, "?", 1);
    hostReaction();
}

void installHostHandler(const HostHandlerCase& c) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGUSR2);
    if (c.sigInfoForm) {
        action.sa_sigaction = hostSigInfoHandler;
        action.sa_flags = static_cast<int>(SA_SIGINFO | c.extraFlags);
    } else {
        action.sa_handler = hostPlainHandler;
        action.sa_flags = static_cast<int>(c.extraFlags);
    }
    sigaction(SIGSEGV, &action, nullptr);
}

const HostHandlerCase kHostHandlerCases[] = {
    {"ExitsWithSigInfo", true, 0, HostHandlerDoes::exit, false, 7, 0, "Ri", HostFault::nullRead},
    {"ExitsPlain", false, 0, HostHandlerDoes::exit, false, 7, 0, "Ri", HostFault::nullRead},
    {"RecoversWithSigInfo", true, 0, HostHandlerDoes::recover, false, 52, 0, "RiRi", HostFault::nullRead},
    {"RecoversPlain", false, SA_ONSTACK, HostHandlerDoes::recover, false, 52, 0, "RR", HostFault::nullRead},
    // The handler runs on a reserve stack there, which the recovery leaves behind.
    {"RecoversOnASmallAlternateStack", true, SA_ONSTACK, HostHandlerDoes::recover, true, 52, 0, "RR", HostFault::nullRead},
    {"RecoversOnTheInterruptedStackOfAThreadWithASmallAlternateStack", true, 0, HostHandlerDoes::recover, true, 52, 0,
     "RiRi", HostFault::nullRead},
    // Without SA_ONSTACK the handler has the interrupted stack's room, far more than an alternate one.
    {"RecoversAfterUsingMuchStack", true, 0, HostHandlerDoes::recover, false, 52, 0, "RiRi", HostFault::nullReadDeepHandler},
    {"ReturnsAfterUsingMuchStack", false, SA_NODEFER, HostHandlerDoes::returns, false, 0, SIGSEGV, "Ri",
     HostFault::nullReadDeepHandler},
    // The default action follows a handler that returns from a fault, or one that ran its once.
    {"Returns", true, 0, HostHandlerDoes::returns, false, 0, SIGSEGV, "Ri", HostFault::nullRead},
    {"RecoversOnceWithResetHand", true, SA_RESETHAND, HostHandlerDoes::recover, false, 0, SIGSEGV, "Ri", HostFault::nullRead},
    // An overflowed stack has no room for a handler that does not ask for the alternate one: the
    // signal ends the process, as it would without the reporter, once the report stands.
    {"NeverRunsOnAnOverflowedStack", true, 0, HostHandlerDoes::recover, false, 0, SIGSEGV, "", HostFault::stackOverflow},
    {"NeverRunsOnAnOverflowedStackWithNoDefer", true, SA_NODEFER, HostHandlerDoes::recover, false, 0, SIGSEGV, "",
     HostFault::stackOverflow},
};

// Faults twice, each time recovered by the host's handler when it does; the child's exit code.
// The count lives outside the frame that siglongjmp returns to.
int hostRecovered = 0;
volatile int overflowDepthLimit = 1 << 30;

__attribute__((noinline)) int overflowStack(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= overflowDepthLimit) return frame[0];
    return overflowStack(depth + 1) + frame[0];
}

int faultTwice() {
    hostStackMark = static_cast<const char*>(__builtin_frame_address(0));
    if (hostCase->fault == HostFault::stackOverflow) return overflowStack(0) ? 92 : 93;
    hostRecovered = 0;
    if (sigsetjmp(hostProbe, 1) == 0) {
        readNull();
        return 91;
    }
    ++hostRecovered;
    // Back from the handler with the mask it had before: the signal is not left blocked, and the
    // next fault writes a report of its own.
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    if (sigismember(&now, SIGSEGV)) return 40;
    unlink(hostReportPath);
    if (hostRecovered < 2) readNull();
    return 50 + hostRecovered;
}

int faultTwiceOnASmallAlternateStack() {
    std::atomic<int> result{0};
    std::thread([&] {
        static char small[8 * 1024];
        stack_t stack{};
        stack.ss_sp = small;
        stack.ss_size = sizeof small;
        sigaltstack(&stack, nullptr);
        result = faultTwice();
        stack.ss_flags = SS_DISABLE;
        sigaltstack(&stack, nullptr);
    }).join();
    return result.load();
}

class VuderuCrashReporterHostHandlerTest : public CrashReporterTest,
                                           public ::testing::WithParamInterface<HostHandlerCase> {};

} // namespace

TEST_P(VuderuCrashReporterHostHandlerTest, TheHostsHandlerRunsAfterTheReport) {
    const HostHandlerCase& c = GetParam();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto reporter = makeReporter();
    const std::string path = NSFileManager::defaultManager()->fileSystemRepresentationWithPath(reporter->crashReportPath());
    ASSERT_LT(path.size(), sizeof hostReportPath);
    int status = runInChildProcessForWaitStatus([&] {
        close(fds[0]);
        hostCase = &c;
        hostTrailFd = fds[1];
        std::memcpy(hostReportPath, path.c_str(), path.size() + 1);
        installHostHandler(c);
        if (!reporter->enableCrashReporter()) return 90;
        return c.smallStack ? faultTwiceOnASmallAlternateStack() : faultTwice();
    });
    close(fds[1]);
    std::string trail;
    char buffer[64];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) trail.append(buffer, static_cast<size_t>(n));
    close(fds[0]);

    EXPECT_EQ(trail, c.trail);
    if (c.killedBy) {
        EXPECT_EQ(killedBy(status), c.killedBy);
        auto report = pendingReport();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->signalInfo()->name(), "SIGSEGV");
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        // Exiting from the handler leaves the report; a recovery removed each one it saw.
        EXPECT_EQ(makeReporter()->hasPendingCrashReport(), c.does == HostHandlerDoes::exit);
    }
}

INSTANTIATE_TEST_SUITE_P(HostHandlers, VuderuCrashReporterHostHandlerTest, ::testing::ValuesIn(kHostHandlerCases),
                         [](const ::testing::TestParamInfo<HostHandlerCase>& info) { return std::string(info.param.name); });

namespace {

int exceptionTrailFd = -1;
sigjmp_buf exceptionProbe;
int exceptionsThrown = 0;

void recoverFromTheFirstAbort(int) {
    (void)!write(exceptionTrailFd, "A", 1);
    if (exceptionsThrown == 1) siglongjmp(exceptionProbe, 1);
    _exit(7);
}

} // namespace

// An uncaught exception the host survives (its SIGABRT handler recovers) leaves the reporter ready
// for the next one: that is recorded and reported in its turn, instead of waiting for ever.
TEST_F(CrashReporterTest, AnUncaughtExceptionAfterOneTheHostSurvivedIsReported) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int status = runInChildProcessForWaitStatus([&] {
        close(fds[0]);
        exceptionTrailFd = fds[1];
        struct sigaction action {};
        action.sa_handler = recoverFromTheFirstAbort;
        sigemptyset(&action.sa_mask);
        sigaction(SIGABRT, &action, nullptr);
        if (!makeReporter()->enableCrashReporter()) return 90;
        std::thread([] {
            if (sigsetjmp(exceptionProbe, 1) == 0) {
                exceptionsThrown = 1;
                throw std::runtime_error("first");
            }
            exceptionsThrown = 2;
            throw std::logic_error("second");
        }).join();
        return 91;
    });
    close(fds[1]);
    char trail[8] = {};
    EXPECT_EQ(read(fds[0], trail, sizeof trail), 2);
    close(fds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    auto report = pendingReport();
    ASSERT_TRUE(report);
    ASSERT_TRUE(report->exceptionInfo());
    EXPECT_EQ(report->exceptionInfo()->exceptionName(), "std::logic_error");
    EXPECT_EQ(report->exceptionInfo()->exceptionReason(), "second");
}
