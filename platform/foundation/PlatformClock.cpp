#include "platform/foundation/PlatformClock.h"

#include "platform/foundation/RunLoopActivity.h"
#include "platform/foundation/OwnThreads.h"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
std::mutex platformClockLock;
std::atomic<bool> manual{false};
// Manual wall time is its start plus the monotonic time passed since, worked out at each reading,
// so that however many steps moved it, two readings differ by what the monotonic clock moved.
double manualWallStart = 0;
double manualMonotonicStart = 0;
double manualMonotonic = 0;
std::uint64_t nextToken = 1;
// The main thread's blocked stretch whose follower may move the clock (0: none): checked under the
// clock's lock as the follower moves it, so that no move of a stretch lands after it ended.
std::uint64_t followedBlockedStretch = 0;

std::map<std::uint64_t, std::function<void()>>& observers() {
    // Never destroyed: run loops of threads still ending while the process exits unregister here.
    static auto* list = new std::map<std::uint64_t, std::function<void()>>();
    return *list;
}

std::map<std::uint64_t, PlatformClock::DueTimeSource>& dueTimeSources() {
    static auto* list = new std::map<std::uint64_t, PlatformClock::DueTimeSource>();
    return *list;
}

double hostWall() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double hostMonotonic() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

double PlatformClock::now() {
    if (!manual) return hostWall();
    std::lock_guard<std::mutex> guard(platformClockLock);
    // The time passed is the difference of two large readings, a rounding off what the steps
    // added up to: kept to the microsecond, 1800 s passed read as 1800 s.
    return manualWallStart + std::round((manualMonotonic - manualMonotonicStart) * 1e6) / 1e6;
}

double PlatformClock::monotonic() {
    if (!manual) return hostMonotonic();
    std::lock_guard<std::mutex> guard(platformClockLock);
    return manualMonotonic;
}

bool PlatformClock::isManual() { return manual; }

void PlatformClock::setManual(double wallSeconds) {
    {
        std::lock_guard<std::mutex> guard(platformClockLock);
        manualWallStart = wallSeconds < 0 ? hostWall() : wallSeconds;
        manualMonotonic = manualMonotonicStart = hostMonotonic();
        manual = true;
    }
    advance(0);
}

void PlatformClock::setAutomatic() {
    manual = false;
    std::vector<std::function<void()>> toCall;
    {
        std::lock_guard<std::mutex> guard(platformClockLock);
        for (auto& [token, observer] : observers()) toCall.push_back(observer);
    }
    for (auto& observer : toCall) observer();
}

namespace {
// Changes manual time under the platformClockLock, then tells every observer (outside it), unless
// the change says it changed nothing. Nothing in automatic mode.
void changeManualTime(const std::function<bool()>& change) {
    std::vector<std::function<void()>> toCall;
    {
        std::lock_guard<std::mutex> guard(platformClockLock);
        if (!manual) return;
        if (!change()) return;
        for (auto& [token, observer] : observers()) toCall.push_back(observer);
    }
    for (auto& observer : toCall) observer();
}
} // namespace

void PlatformClock::advance(double seconds) {
    changeManualTime([seconds] {
        if (seconds > 0) manualMonotonic += seconds;
        return true;
    });
}

void PlatformClock::advanceTo(double monotonicSeconds) {
    changeManualTime([monotonicSeconds] {
        if (monotonicSeconds > manualMonotonic) manualMonotonic = monotonicSeconds;
        return true;
    });
}

std::uint64_t PlatformClock::addObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> guard(platformClockLock);
    std::uint64_t token = nextToken++;
    observers()[token] = std::move(observer);
    return token;
}

void PlatformClock::removeObserver(std::uint64_t token) {
    std::lock_guard<std::mutex> guard(platformClockLock);
    observers().erase(token);
}

std::uint64_t PlatformClock::addDueTimeSource(DueTimeSource nextDueAfter) {
    std::lock_guard<std::mutex> guard(platformClockLock);
    std::uint64_t token = nextToken++;
    dueTimeSources()[token] = std::move(nextDueAfter);
    return token;
}

void PlatformClock::removeDueTimeSource(std::uint64_t token) {
    std::lock_guard<std::mutex> guard(platformClockLock);
    dueTimeSources().erase(token);
}

double PlatformClock::nextDueAfter(double after) {
    std::vector<DueTimeSource> sources;
    {
        std::lock_guard<std::mutex> guard(platformClockLock);
        for (auto& [token, source] : dueTimeSources()) sources.push_back(source);
    }
    // Sources take their own locks (a run loop's, the timer thread's): never under the clock's.
    double earliest = std::numeric_limits<double>::infinity();
    for (auto& source : sources) earliest = std::min(earliest, source(after));
    return earliest;
}

namespace {
std::atomic<int> scriptTimeScopes{0};

// While the main thread is blocked under script time, the clock follows real time, moved by the
// follower thread (the main thread, which moves it otherwise, cannot).
constexpr double kFollowSliceSeconds = 0.005;
// After a stop at a due timer or a deadline, the follower waits this long before moving on, so that
// the thread it woke acts at the time it was due.
constexpr double kStopPauseSeconds = 0.001;
// A wait whose deadline the clock reached is over: the clock holds there until it ends, so that a
// time-out ends at its time however slowly its thread wakes, but no longer than this (a wait that
// reads its deadline otherwise does not stop the clock for good).
constexpr double kDeadlineHoldSeconds = 0.05;

struct BlockedMainThread {
    std::mutex mutex;
    std::condition_variable changed;
    bool followerStarted = false;
    int depth = 0;              // nested BlockedWaits of the main thread
    std::uint64_t stretch = 0;  // the stretch under way (0: none)
    std::uint64_t stretches = 0;
    std::chrono::steady_clock::time_point realStart{};
    double clockStart = 0;
    // The deadlines of the main thread's waits under way: stops on the clock's way.
    std::multiset<double> deadlines;
    // The last resumable stretch, as it ended.
    struct Ended {
        bool resumable = false;
        std::chrono::steady_clock::time_point realEnd{};
        std::chrono::steady_clock::time_point realStart{};
        double clockStart = 0;
        double clockAtEnd = 0;
    } last;
};

BlockedMainThread& blockedMainThread() {
    // Never destroyed: the follower thread waits on it until the process ends.
    static auto* blocked = new BlockedMainThread();
    return *blocked;
}

// Moves the clock to `to` for the blocked stretch `stretch`, if it is still the one followed.
void advanceForBlockedStretch(std::uint64_t stretch, double to) {
    changeManualTime([stretch, to] {
        if (followedBlockedStretch != stretch || !(to > manualMonotonic)) return false;
        manualMonotonic = to;
        return true;
    });
}

[[noreturn]] void followBlockedMainThread() {
    auto& blocked = blockedMainThread();
    std::unique_lock<std::mutex> lock(blocked.mutex);
    // Since when the clock has stood at a deadline of a wait not yet ended (stretch 0: not).
    std::uint64_t heldStretch = 0;
    std::chrono::steady_clock::time_point heldSince{};
    for (;;) {
        const std::uint64_t stretch = blocked.stretch;
        if (stretch == 0) {
            blocked.changed.wait(lock);
            continue;
        }
        const auto graceEnd = blocked.realStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(PlatformClock::kBlockedWaitGraceSeconds));
        const auto realNow = std::chrono::steady_clock::now();
        if (realNow < graceEnd) {
            blocked.changed.wait_until(lock, graceEnd);
            continue;
        }
        const double target = blocked.clockStart + std::chrono::duration<double>(realNow - blocked.realStart).count();
        const double clockNow = PlatformClock::monotonic();
        if (!blocked.deadlines.empty() && *blocked.deadlines.begin() <= clockNow) {
            if (heldStretch != stretch) {
                heldStretch = stretch;
                heldSince = realNow;
            }
            if (realNow - heldSince < std::chrono::duration<double>(kDeadlineHoldSeconds)) {
                blocked.changed.wait_for(lock, std::chrono::duration<double>(kStopPauseSeconds), [&] { return blocked.stretch != stretch; });
                continue;
            }
        } else {
            heldStretch = 0;
        }
        double stop = std::numeric_limits<double>::infinity();
        if (auto deadline = blocked.deadlines.upper_bound(clockNow); deadline != blocked.deadlines.end()) stop = *deadline;
        lock.unlock();
        // Timer keepers take their own locks: never asked under this one.
        stop = std::min(stop, PlatformClock::nextDueAfter(clockNow));
        const bool stopping = stop < target;
        advanceForBlockedStretch(stretch, std::min(stop, target));
        lock.lock();
        blocked.changed.wait_for(lock, std::chrono::duration<double>(stopping ? kStopPauseSeconds : kFollowSliceSeconds),
                                 [&] { return blocked.stretch != stretch; });
    }
}
} // namespace

PlatformClock::ScriptTime::ScriptTime() {
    // A command's waits go on with none of an earlier command's.
    auto& blocked = blockedMainThread();
    {
        std::lock_guard<std::mutex> guard(blocked.mutex);
        blocked.last.resumable = false;
    }
    ++scriptTimeScopes;
}
PlatformClock::ScriptTime::~ScriptTime() { --scriptTimeScopes; }

bool PlatformClock::isScriptTime() { return manual && scriptTimeScopes > 0; }

namespace {
std::atomic<int> mainThreadWaits{0};

// Whether the kernel shows the main thread asleep (a wait of its own, not through a primitive of
// the platform's) rather than running or in I/O.
bool mainThreadAsleep() {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(::getpid()));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char stat[512];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0) return false;
    stat[n] = '\0';
    // The state follows the command name, which is in parentheses and may hold anything.
    const char* end = std::strrchr(stat, ')');
    return end && end[1] == ' ' && end[2] == 'S';
}
} // namespace

bool PlatformClock::isMainThreadInAWaitOfItsOwn() { return mainThreadWaits == 0 && mainThreadAsleep(); }

bool PlatformClock::isMainThreadBlocked() { return mainThreadWaits > 0; }

PlatformClock::BlockedWait::BlockedWait(double deadline, bool resumable) : resumable_(resumable), deadline_(deadline) {
    if (::gettid() != ::getpid()) {
        // A task of the worker pool computes nothing while it waits: settling may stop for a
        // transfer's sake while such tasks wait, never while one computes; and while every worker
        // waits, the pool starts another for the work queued behind them, on either clock.
        poolTask_ = RunLoopActivity::beginPoolBlockedWait();
        return;
    }
    onMainThread_ = true;
    ++mainThreadWaits;
    if (!isScriptTime()) return;
    auto& blocked = blockedMainThread();
    std::lock_guard<std::mutex> guard(blocked.mutex);
    counted_ = true;
    if (std::isfinite(deadline)) blocked.deadlines.insert(deadline);
    if (blocked.depth++ > 0) return;
    outer_ = true;
    blocked.stretch = ++blocked.stretches;
    const auto realNow = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> clockGuard(platformClockLock);
        const auto& last = blocked.last;
        if (resumable && last.resumable && realNow - last.realEnd < std::chrono::duration<double>(kResumeGapSeconds) &&
            manualMonotonic == last.clockAtEnd) {
            blocked.realStart = last.realStart;
            blocked.clockStart = last.clockStart;
        } else {
            blocked.realStart = realNow;
            blocked.clockStart = manualMonotonic;
        }
        followedBlockedStretch = blocked.stretch;
    }
    if (!blocked.followerStarted) {
        blocked.followerStarted = true;
        vdsys_start_own_thread(followBlockedMainThread).detach();
    }
    blocked.changed.notify_all();
}

void PlatformClock::BlockedWait::end() {
    if (poolTask_) {
        poolTask_ = false;
        RunLoopActivity::endPoolBlockedWait();
    }
    if (onMainThread_) {
        onMainThread_ = false;
        --mainThreadWaits;
    }
    if (!counted_) return;
    counted_ = false;
    auto& blocked = blockedMainThread();
    std::uint64_t stretch = 0;
    double target = 0;
    {
        std::lock_guard<std::mutex> guard(blocked.mutex);
        if (std::isfinite(deadline_)) {
            if (auto it = blocked.deadlines.find(deadline_); it != blocked.deadlines.end()) blocked.deadlines.erase(it);
        }
        --blocked.depth;
        if (!outer_) return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - blocked.realStart).count();
        if (elapsed >= kBlockedWaitGraceSeconds) {
            stretch = blocked.stretch;
            target = blocked.clockStart + elapsed;
        }
    }
    // The follower is up to a slice behind: the end is dated at its real time, a time-out at its own.
    if (stretch != 0 && !(std::isfinite(deadline_) && monotonic() >= deadline_)) advanceForBlockedStretch(stretch, target);
    std::lock_guard<std::mutex> guard(blocked.mutex);
    blocked.stretch = 0;
    {
        std::lock_guard<std::mutex> clockGuard(platformClockLock);
        followedBlockedStretch = 0;
        blocked.last = {resumable_, std::chrono::steady_clock::now(), blocked.realStart, blocked.clockStart, manualMonotonic};
    }
    blocked.changed.notify_all();
}

