// The reporter adds a report and changes nothing else a host would see. Every signal it handles,
// under every form of the host's action, raised every way it can come (a fault, a trap, abort(),
// sent with raise, kill, tgkill or sigqueue), is run twice in a child: once without the reporter
// and once with it. Both must end alike (the same exit code, or the same signal), the host's
// handler having been called as often and under the same mask; a run the host survives leaves no
// crash report, a run the signal ends leaves one. A fault or abort() is reported before the host's
// handler runs, as its handler cannot tell the process's end from its own.
#include "CrashReporterFixture.h"

#include "platform/dispatch/dispatch.h"
#include "sdk/crashreporter/tests/Faults.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Came { fault, trap, abortCall, raiseCall, killCall, tgkillCall, sigqueueCall };
enum class Form { none, ignore, returns, returnsWithSigInfo, exits, recovers, resetHand, noDefer, noDeferRaisesAgain };

const char* nameOf(Came came) {
    switch (came) {
    case Came::fault: return "Fault";
    case Came::trap: return "Int3";
    case Came::abortCall: return "Abort";
    case Came::raiseCall: return "Raise";
    case Came::killCall: return "Kill";
    case Came::tgkillCall: return "Tgkill";
    case Came::sigqueueCall: return "Sigqueue";
    }
    return "?";
}

const char* nameOf(Form form) {
    switch (form) {
    case Form::none: return "Default";
    case Form::ignore: return "Ignored";
    case Form::returns: return "HandlerReturns";
    case Form::returnsWithSigInfo: return "SigInfoHandlerReturns";
    case Form::exits: return "HandlerExits";
    case Form::recovers: return "HandlerRecovers";
    case Form::resetHand: return "ResetHandHandlerReturns";
    case Form::noDefer: return "NoDeferHandlerReturns";
    case Form::noDeferRaisesAgain: return "NoDeferHandlerRaisesItsOwnSignal";
    }
    return "?";
}

struct SignalRow {
    int signo;
    Came came;
    Form form;
};

// A fault's handler that returns runs the faulting instruction again, for ever without the
// reporter: such rows are left out. SIGABRT has no fault of its own, only SIGTRAP a trap, and
// abort() raises SIGABRT alone.
std::vector<SignalRow> signalRows() {
    const int signals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};
    const Came ways[] = {Came::fault, Came::trap, Came::abortCall, Came::raiseCall, Came::killCall, Came::tgkillCall,
                         Came::sigqueueCall};
    const Form forms[] = {Form::none,  Form::ignore,   Form::returns,   Form::returnsWithSigInfo,
                          Form::exits, Form::recovers, Form::resetHand, Form::noDefer,
                          Form::noDeferRaisesAgain};
    std::vector<SignalRow> rows;
    for (int signo : signals)
        for (Came came : ways)
            for (Form form : forms) {
                if (came == Came::fault && (signo == SIGABRT || signo == SIGTRAP)) continue;
                if (came == Came::trap && signo != SIGTRAP) continue;
                if (came == Came::abortCall && signo != SIGABRT) continue;
                if (came == Came::fault && (form == Form::returns || form == Form::returnsWithSigInfo || form == Form::noDefer ||
                                               form == Form::noDeferRaisesAgain))
                    continue;
                rows.push_back({signo, came, form});
            }
    return rows;
}

std::string rowName(const SignalRow& row) {
    return std::string(strsignal(row.signo)) + " " + nameOf(row.came) + " " + nameOf(row.form);
}

// The child's side.
const SignalRow* childRow = nullptr;
int handlerCalls = 0;
int handlerSawOwnSignalBlocked = 0;
int handlerSawMaskBlocked = 0;
sigjmp_buf recovery;
// How deep a handler that raises its own signal again nests.
int handlerDepth = 0;
constexpr int kNestedRaises = 3;
int deliveries = 0;
volatile int zeroDivisor = 0;
volatile char* pastTheFile = nullptr;

void tableHostReaction(int signo) {
    ++handlerCalls;
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    if (sigismember(&now, signo)) handlerSawOwnSignalBlocked = 1;
    if (sigismember(&now, SIGUSR2)) handlerSawMaskBlocked = 1;
    if (childRow->form == Form::exits) _exit(7);
    if (childRow->form == Form::recovers) siglongjmp(recovery, 1);
    if (childRow->form == Form::noDeferRaisesAgain && ++handlerDepth < kNestedRaises) raise(signo);
    if (childRow->form == Form::noDeferRaisesAgain) --handlerDepth;
}

void plainHostHandler(int signo) { tableHostReaction(signo); }
void sigInfoHostHandler(int signo, siginfo_t*, void*) { tableHostReaction(signo); }

void installHostAction(const SignalRow& row) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGUSR2);
    switch (row.form) {
    case Form::none: return;
    case Form::ignore: action.sa_handler = SIG_IGN; break;
    case Form::returns:
    case Form::exits:
    case Form::recovers: action.sa_handler = plainHostHandler; break;
    case Form::returnsWithSigInfo:
        action.sa_sigaction = sigInfoHostHandler;
        action.sa_flags = SA_SIGINFO;
        break;
    case Form::resetHand:
        action.sa_sigaction = sigInfoHostHandler;
        action.sa_flags = SA_SIGINFO | SA_RESETHAND;
        break;
    case Form::noDefer:
    case Form::noDeferRaisesAgain:
        action.sa_handler = plainHostHandler;
        action.sa_flags = SA_NODEFER;
        break;
    }
    sigaction(row.signo, &action, nullptr);
}

__attribute__((noinline)) void fault(int signo) {
    switch (signo) {
    case SIGSEGV: readNull(); break;
    case SIGBUS: (void)*pastTheFile; break;
    case SIGFPE: {
        int quotient = 1;
        int divisor = zeroDivisor;
        __asm__ volatile("cltd\n\tidivl %1" : "+a"(quotient) : "r"(divisor) : "edx", "cc");
        break;
    }
    case SIGILL: __asm__ volatile("ud2"); break;
    default: break;
    }
}

void deliver(const SignalRow& row) {
    switch (row.came) {
    case Came::fault: fault(row.signo); break;
    case Came::trap: __asm__ volatile("int3"); break;
    case Came::abortCall: abort();
    case Came::raiseCall: raise(row.signo); break;
    case Came::killCall: kill(getpid(), row.signo); break;
    case Came::tgkillCall: syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), row.signo); break;
    case Came::sigqueueCall: sigqueue(getpid(), row.signo, sigval{42}); break;
    }
}

// Delivers the signal twice: the host's action goes on serving after one it survived (or, with
// SA_RESETHAND, the default action takes the second). The exit code tells how often the host's
// handler ran and what its mask held.
int runRow(const SignalRow& row, const std::shared_ptr<VuderuCrashReporter>& reporter) {
    childRow = &row;
    // A row that never ends (a nested signal going round for ever) ends here instead.
    alarm(60);
    if (row.signo == SIGBUS) {
        // A page of a file that ends before it.
        int fd = memfd_create("signal-table", 0);
        void* page = fd >= 0 ? mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (page == MAP_FAILED) return 89;
        pastTheFile = static_cast<volatile char*>(page);
    }
    installHostAction(row);
    if (reporter && !reporter->enableCrashReporter()) return 90;
    // Counted outside the frame that siglongjmp comes back to.
    for (deliveries = 0; deliveries < 2; ++deliveries)
        if (sigsetjmp(recovery, 1) == 0) deliver(row);
    return 100 + handlerCalls * 10 + handlerSawOwnSignalBlocked * 2 + handlerSawMaskBlocked;
}

std::string describe(int status) {
    if (status < 0) return "not run";
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

int waitStatusOf(pid_t pid) {
    int status = 0;
    if (pid <= 0) return -1;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

class VuderuCrashReporterSignalTableTest : public CrashReporterTest {
protected:
    static std::shared_ptr<VuderuCrashReporter> reporterFor(size_t row) {
        return std::make_shared<VuderuCrashReporter>("com.example.signals." + std::to_string(row), kVersion,
                                                     std::make_shared<VuderuCrashReporterConfig>(0, 3));
    }
};

} // namespace

TEST_F(VuderuCrashReporterSignalTableTest, EverySignalEndsAsWithoutTheReporterAndOnlyAnEndIsReported) {
    const std::vector<SignalRow> rows = signalRows();
    // Each row's two children run together, a few rows at a time.
    constexpr size_t kRowsAtOnce = 4;
    std::vector<int> without(rows.size(), -1), with(rows.size(), -1);
    for (size_t first = 0; first < rows.size(); first += kRowsAtOnce) {
        const size_t end = std::min(rows.size(), first + kRowsAtOnce);
        std::vector<pid_t> pids;
        for (size_t i = first; i < end; ++i) {
            const SignalRow row = rows[i];
            auto reporter = reporterFor(i);
            pids.push_back(startChildProcess([row] { return runRow(row, nullptr); }));
            pids.push_back(startChildProcess([row, reporter] { return runRow(row, reporter); }));
        }
        for (size_t i = first; i < end; ++i) {
            without[i] = waitStatusOf(pids[2 * (i - first)]);
            with[i] = waitStatusOf(pids[2 * (i - first) + 1]);
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const SignalRow& row = rows[i];
        SCOPED_TRACE(rowName(row));
        ASSERT_GE(without[i], 0);
        EXPECT_EQ(describe(with[i]), describe(without[i]));
        // Reported: whatever ends the process by the signal, and a fault or abort() whose host
        // handler ran (the report comes first).
        const bool ended = WIFSIGNALED(with[i]);
        const bool handlerRan = row.form == Form::exits || row.form == Form::recovers;
        const bool reportedFirst = (row.came == Came::fault || row.came == Came::abortCall) && handlerRan;
        EXPECT_EQ(reporterFor(i)->hasPendingCrashReport(), ended || reportedFirst);
    }
}

namespace {

// The host's only thread blocks SIGABRT; another process sends it to the process. The threads of
// ours (the reporter's, the dispatch workers', ...) block it too, so it waits for the host's
// thread to unblock it, and its handler runs there, then.
pid_t blockedSignalHostThread = 0;
volatile sig_atomic_t blockedSignalRunsOn = 0;
volatile sig_atomic_t blockedSignalCalls = 0;

void blockedSignalHandler(int) {
    blockedSignalRunsOn = static_cast<sig_atomic_t>(syscall(SYS_gettid));
    blockedSignalCalls = blockedSignalCalls + 1;
}

int runBlockedSignalHost(const std::shared_ptr<VuderuCrashReporter>& reporter) {
    alarm(60);
    blockedSignalHostThread = static_cast<pid_t>(syscall(SYS_gettid));
    struct sigaction action {};
    action.sa_handler = blockedSignalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
    if (!reporter->enableCrashReporter()) return 90;
    int ran[2];
    if (pipe(ran) != 0) return 91;
    auto aWorkerRuns = [&ran] {
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&ran] { (void)!write(ran[1], "w", 1); });
        char seen = 0;
        return read(ran[0], &seen, 1) == 1;
    };
    // Our threads start before the host's thread blocks the signal: they do not inherit its mask.
    if (!aWorkerRuns()) return 92;
    sigset_t abrt;
    sigemptyset(&abrt);
    sigaddset(&abrt, SIGABRT);
    pthread_sigmask(SIG_BLOCK, &abrt, nullptr);
    const pid_t host = getpid();
    const pid_t sender = fork();
    if (sender == 0) _exit(kill(host, SIGABRT) == 0 ? 0 : 1);
    int status = 0;
    if (sender < 0 || waitpid(sender, &status, 0) != sender || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 93;
    // A thread of ours that let the signal in takes it as it next wakes: a worker does now.
    if (!aWorkerRuns()) return 92;
    if (blockedSignalCalls != 0) return 94;
    pthread_sigmask(SIG_UNBLOCK, &abrt, nullptr);
    if (blockedSignalCalls != 1) return 95;
    return blockedSignalRunsOn == blockedSignalHostThread ? 0 : 96;
}

} // namespace

TEST_F(VuderuCrashReporterSignalTableTest, ASentSignalTheHostBlocksWaitsForItsThreadToUnblockIt) {
    auto reporter = reporterFor(1000);
    const int status = waitStatusOf(startChildProcess([reporter] { return runBlockedSignalHost(reporter); }));
    EXPECT_EQ(describe(status), "exit 0");
    EXPECT_FALSE(reporter->hasPendingCrashReport());
}
