#include "platform/testsupport/ChildProcess.h"
#include "platform/foundation/Sanitizers.h"

#include "platform/dispatch/WorkerPool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if TANDREL_THREAD_SANITIZER
// The forked children run the code under test, which starts threads of its own (the worker pool,
// a sender's queue). ThreadSanitizer would end such a child at its first thread; forkQuietly lets
// the parent's workers finish first, so the child starts from a quiet state. This is the test
// programs' one definition of the runtime's hook: a program that needs more options of its own
// defines tandrel_test_tsan_options (ChildProcess.h), which are appended. The runtime asks while
// it starts, before anything of it may be called: the hook is not instrumented and calls nothing.
#if defined(__clang__)
#define TANDREL_BEFORE_THE_SANITIZER __attribute__((disable_sanitizer_instrumentation))
#else
#define TANDREL_BEFORE_THE_SANITIZER __attribute__((no_sanitize("thread")))
#endif
extern "C" TANDREL_BEFORE_THE_SANITIZER const char* __tsan_default_options() {
    static char options[512];
    if (!options[0]) {
        const char* const parts[] = {"die_after_fork=0", tandrel_test_tsan_options ? ":" : "",
                                     tandrel_test_tsan_options ? tandrel_test_tsan_options : ""};
        std::size_t at = 0;
        for (const char* part : parts)
            for (; *part && at + 1 < sizeof options; ++part) options[at++] = *part;
        options[at] = '\0';
    }
    return options;
}
#endif

#if TANDREL_ADDRESS_SANITIZER && defined(__clang__) && __clang_major__ <= 16
// clang's AddressSanitizer runtime before version 18 takes none of its own locks around fork(), so
// a child forked while another thread is inside the allocator, the stack depot or the thread
// registry inherits that lock held for ever. These are the runtime's own lock functions (the leak
// checker stops the world with them); declared weak, so a runtime without them leaves them null
// and the fork goes on without them.
namespace __lsan {
void LockThreadRegistry() __attribute__((weak));
void UnlockThreadRegistry() __attribute__((weak));
void LockAllocator() __attribute__((weak));
void UnlockAllocator() __attribute__((weak));
} // namespace __lsan
namespace __sanitizer {
void StackDepotLockAll() __attribute__((weak));
void StackDepotUnlockAll() __attribute__((weak));
} // namespace __sanitizer
#define TANDREL_FORK_HOLDS_SANITIZER_LOCKS 1
#else
#define TANDREL_FORK_HOLDS_SANITIZER_LOCKS 0
#endif

namespace {
// Exit status of a child whose privileges could not be dropped.
constexpr int kCapabilityFailure = 250;
constexpr auto kIdleBeforeForkLimit = std::chrono::seconds(5);
constexpr auto kRestPollInterval = std::chrono::milliseconds(1);

// Whether every thread of the process but the caller sleeps in the kernel (or is stopped or
// gone): a thread asleep in a system call holds no lock of the user-space allocator.
bool otherThreadsAtRest() {
    const std::string self = std::to_string(::gettid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string tid = entry.path().filename();
        if (tid == self) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;  // ended meanwhile
        // The state follows the command name, which may hold spaces and parentheses of its own.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        const char state = line[close + 2];
        if (state != 'S' && state != 'T' && state != 't' && state != 'Z' && state != 'X') return false;
    }
    return true;
}

// fork() with the sanitizer runtime's locks held across it, in the order its leak checker takes
// them, so that parent and child each find them free afterwards.
pid_t forkHoldingSanitizerLocks() {
#if TANDREL_FORK_HOLDS_SANITIZER_LOCKS
    const bool holds = __lsan::LockThreadRegistry && __lsan::UnlockThreadRegistry && __lsan::LockAllocator &&
                       __lsan::UnlockAllocator && __sanitizer::StackDepotLockAll && __sanitizer::StackDepotUnlockAll;
    if (holds) {
        __lsan::LockThreadRegistry();
        __lsan::LockAllocator();
        __sanitizer::StackDepotLockAll();
    }
    const pid_t pid = ::fork();
    if (holds) {
        __sanitizer::StackDepotUnlockAll();
        __lsan::UnlockAllocator();
        __lsan::UnlockThreadRegistry();
    }
    return pid;
#else
    return ::fork();
#endif
}
} // namespace

pid_t forkWithThreadsAtRest() {
    // The child keeps only the forking thread. Another thread half-way through an allocation or
    // through a lock of ours at the fork would leave that lock held for ever in the child: work
    // already queued finishes first, then every other thread (servers of the test, network
    // threads) is waited for until it sleeps, a few seconds at most. The sanitizer runtime's own
    // locks are held across the fork itself, which closes the moment between the wait and the
    // fork for them.
    const auto deadline = std::chrono::steady_clock::now() + kIdleBeforeForkLimit;
    if (WorkerPool* pool = WorkerPool::existing()) pool->waitUntilIdle(kIdleBeforeForkLimit);
    while (!otherThreadsAtRest() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kRestPollInterval);
    std::fflush(nullptr);
    return forkHoldingSanitizerLocks();
}

namespace {

bool dropFilePrivileges() {
    if (::geteuid() != 0) return true;
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}
} // namespace

namespace {
// The raw wait status of a child, -1 when there is none to wait for.
int rawWaitStatus(pid_t pid) {
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

int waitStatusOfChild(const std::function<int()>& body, bool withoutFilePrivileges) {
    pid_t pid = forkWithThreadsAtRest();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (withoutFilePrivileges && !dropFilePrivileges()) ::_exit(kCapabilityFailure);
        int result = body();
        std::fflush(nullptr);
        ::_exit(result & 0xff);
    }
    return rawWaitStatus(pid);
}

int exitStatusOf(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
} // namespace

int runInChildProcess(const std::function<int()>& body, bool withoutFilePrivileges) {
    return exitStatusOf(waitStatusOfChild(body, withoutFilePrivileges));
}

int runInChildProcessForWaitStatus(const std::function<int()>& body) { return waitStatusOfChild(body, false); }

pid_t startChildProcess(const std::function<int()>& body) {
    pid_t pid = forkWithThreadsAtRest();
    if (pid == 0) {
        int result = body();
        std::fflush(nullptr);
        ::_exit(result & 0xff);
    }
    return pid < 0 ? -1 : pid;
}

int waitForChildProcess(pid_t pid) { return exitStatusOf(rawWaitStatus(pid)); }

bool killWhenAFileGrowsPast(std::size_t bytes) {
    struct sigaction action{};
    action.sa_handler = [](int) { ::kill(::getpid(), SIGKILL); };
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGXFSZ, &action, nullptr) != 0) return false;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool addressSpaceCanBeLimited() {
    return !TANDREL_ADDRESS_SANITIZER && !TANDREL_THREAD_SANITIZER;
}

bool limitAddressSpace(std::size_t extraBytes) {
    if (!addressSpaceCanBeLimited()) return false;
    std::size_t pages = 0;
    std::ifstream statm("/proc/self/statm");
    if (!(statm >> pages)) return false;
    const std::size_t mapped = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = mapped + extraBytes;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

HeldFileLock::HeldFileLock(const std::string& hostPath) {
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    child_ = startChildProcess([&] {
        ::close(ready[0]);
        ::close(release[1]);
        int fd = ::open(hostPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        char answer = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1) return 1;
        // Holds the lock until the parent closes its end (or dies).
        char ignored;
        while (::read(release[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        return 0;
    });
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 'n';
    while (::read(ready[0], &answer, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    held_ = child_ > 0 && answer == 'y';
}

HeldFileLock::~HeldFileLock() {
    if (release_ >= 0) ::close(release_);
    if (child_ > 0) waitForChildProcess(child_);
}

namespace {
bool writeProcFile(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}
} // namespace

bool enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        writeProcFile("/proc/self/setgroups", "deny");
        if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool canMountPrivately() {
    return runInChildProcess([] { return enterPrivateMountNamespace() ? 0 : 1; }) == 0;
}

void fillUp(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

bool mountFullDisk(const std::string& hostFolder) {
    std::filesystem::create_directories(hostFolder);
    if (!enterPrivateMountNamespace() || ::mount("tmpfs", hostFolder.c_str(), "tmpfs", 0, "size=256k") != 0) return false;
    fillUp(hostFolder + "/filler");
    struct statvfs space {};
    return ::statvfs(hostFolder.c_str(), &space) == 0 && space.f_bavail == 0;
}
