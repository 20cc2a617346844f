#include "platform/dispatch/WorkerPool.h"

#include "platform/dispatch/DispatchTimerThread.h"
#include "platform/foundation/OwnThreads.h"
#include "platform/foundation/RunLoopActivity.h"
#include "platform/foundation/ScopedAlternateSignalStack.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include <fstream>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr std::size_t kThreadsPerCore = 4;
// Enough for a block or two per thread to wait on another without starving the pool on a small
// machine.
constexpr std::size_t kMinimumThreads = 16;
// Past the usual bound, a thread is started only while every thread waits in a platform wait or
// an outside wait and work is queued: a block that the waiting threads wait for (the drain of the
// serial queue their dispatch_sync waits on) would otherwise never run. Far above the usual bound,
// this one only stops a runaway.
constexpr std::size_t kOvercommitThreads = 512;
constexpr const char* kWorkerName = "dispatch-worker";

std::atomic<WorkerPool*> poolInstance{nullptr};
// What a bound on the address space must leave free after another worker's stack: the memory the
// work itself, and the threads libraries start for their own (which abort when they cannot), need.
constexpr std::size_t kAddressSpaceKeptFree = 48u << 20;
constexpr std::size_t kDefaultStackSize = 8u << 20;

// Whether the process's address space, when bounded (ulimit -v), has room for one more worker.
// Each worker reserves a whole stack; a pool that grew until the bound was reached would leave
// nothing for the work it runs.
bool roomForAnotherWorker() {
    rlimit bound{};
    if (::getrlimit(RLIMIT_AS, &bound) != 0 || bound.rlim_cur == RLIM_INFINITY) return true;
    rlimit stack{};
    std::size_t stackSize = ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                                ? static_cast<std::size_t>(stack.rlim_cur)
                                : kDefaultStackSize;
    std::size_t pages = 0;
    if (!(std::ifstream("/proc/self/statm") >> pages)) return true;
    const std::size_t mapped = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return mapped + stackSize + kAddressSpaceKeptFree <= bound.rlim_cur;
}
thread_local bool onWorkerThread = false;
// A worker's own marks: the platform waits its task is in (nested ones too), and the outside waits
// it began and will end itself. It counts among the blocked waits while in the one and not the other.
thread_local int blockedWaitDepth = 0;
thread_local int ownOutsideWaits = 0;
bool countedAsBlockedWait() { return blockedWaitDepth > 0 && ownOutsideWaits == 0; }
} // namespace

WorkerPool& WorkerPool::shared() {
    // Never destroyed: workers outlive static destruction at exit.
    static auto* pool = [] {
        auto* made = new WorkerPool();
        poolInstance = made;
        installDispatchForkHandlers();
        return made;
    }();
    return *pool;
}

WorkerPool* WorkerPool::existing() { return poolInstance; }

unsigned WorkerPool::availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

void WorkerPool::prepareFork() { mutex_.lock(); }

void WorkerPool::afterForkInParent() { mutex_.unlock(); }

void WorkerPool::afterForkInChild() {
    threads_ = 0;
    idle_ = 0;
    starting_ = 0;
    outsideWaits_ = 0;
    blockedWaits_ = 0;
    new (&available_) std::condition_variable();
    new (&becameIdle_) std::condition_variable();
    mutex_.unlock();
}

WorkerPool::WorkerPool()
    : maxThreads_(std::max<std::size_t>(kMinimumThreads, kThreadsPerCore * std::max(1u, std::thread::hardware_concurrency()))) {
    // A task of this pool that sleeps on the manual clock is not waited for while the queues settle.
    RunLoopActivity::setPoolClockWaitHooks([this] { return beginHandedOffWait(); }, [this] { endHandedOffWait(); });
    RunLoopActivity::setPoolBlockedWaitHooks([this] { return beginBlockedWait(); }, [this] { endBlockedWait(); });
}

bool WorkerPool::isIdle() {
    std::lock_guard<std::mutex> guard(mutex_);
    return idleLocked();
}

bool WorkerPool::idleLocked() const { return tasks_.empty() && idle_ == threads_ && starting_ == 0; }

bool WorkerPool::waitUntilIdle(std::chrono::steady_clock::duration limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return becameIdle_.wait_for(lock, limit, [this] { return idleLocked(); });
}

bool WorkerPool::quietLocked() const { return tasks_.empty() && idle_ + outsideWaits_ == threads_ && starting_ == 0; }

bool WorkerPool::isQuiet() {
    std::lock_guard<std::mutex> guard(mutex_);
    return quietLocked();
}

bool WorkerPool::waitUntilQuiet(std::chrono::steady_clock::duration limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return becameIdle_.wait_for(lock, limit, [this] { return quietLocked(); });
}

bool WorkerPool::computingLocked() const { return !tasks_.empty() || starting_ > 0 || idle_ + outsideWaits_ + blockedWaits_ < threads_; }

bool WorkerPool::isComputing() {
    std::lock_guard<std::mutex> guard(mutex_);
    return computingLocked();
}

void WorkerPool::waitWhileComputing(std::chrono::steady_clock::duration limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    becameIdle_.wait_for(lock, limit, [this] { return !computingLocked(); });
}

void WorkerPool::addOutsideWaitLocked() {
    ++outsideWaits_;
    // Quiet implies that nothing computes: one notification serves the waits for either.
    if (!computingLocked()) becameIdle_.notify_all();
}

void WorkerPool::beginOutsideWait() {
    if (!onWorkerThread) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (countedAsBlockedWait()) --blockedWaits_;
    ++ownOutsideWaits;
    addOutsideWaitLocked();
}

void WorkerPool::endOutsideWait() {
    if (!onWorkerThread) return;
    std::lock_guard<std::mutex> guard(mutex_);
    --outsideWaits_;
    --ownOutsideWaits;
    if (countedAsBlockedWait()) ++blockedWaits_;
}

bool WorkerPool::beginBlockedWait() {
    if (!onWorkerThread) return false;
    bool spawn = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const bool before = countedAsBlockedWait();
        ++blockedWaitDepth;
        if (!before && countedAsBlockedWait()) {
            ++blockedWaits_;
            if (!computingLocked()) becameIdle_.notify_all();
            // This thread was the last one to compute: queued work gets a thread of its own.
            spawn = reserveWorkerLocked();
        }
    }
    if (spawn) startWorker(false);
    return true;
}

void WorkerPool::endBlockedWait() {
    std::lock_guard<std::mutex> guard(mutex_);
    const bool before = countedAsBlockedWait();
    --blockedWaitDepth;
    // A forked child starts with no marks: a wait the forking thread was in ends nothing there.
    if (before && !countedAsBlockedWait() && blockedWaits_ > 0) --blockedWaits_;
}

bool WorkerPool::beginHandedOffWait() {
    if (!onWorkerThread) return false;
    // Ended from another thread: not one of this thread's own marks.
    std::lock_guard<std::mutex> guard(mutex_);
    addOutsideWaitLocked();
    return true;
}

void WorkerPool::endHandedOffWait() {
    std::lock_guard<std::mutex> guard(mutex_);
    // A forked child starts with no marks: a sleep the parent's worker began ends nothing there.
    if (outsideWaits_ > 0) --outsideWaits_;
}

bool WorkerPool::wantsWorkerLocked() const {
    if (tasks_.size() <= idle_) return false;
    if (threads_ < maxThreads_) return true;
    // Every running thread waits on something else: the queued work has no thread to run on.
    return threads_ < kOvercommitThreads && idle_ + outsideWaits_ + blockedWaits_ >= threads_;
}

bool WorkerPool::reserveWorkerLocked() {
    if (!wantsWorkerLocked()) return false;
    // Counted as idle from now on, so that a burst of submissions does not start a thread for each
    // task while the first ones are still starting.
    ++threads_;
    ++idle_;
    ++starting_;
    return true;
}

void WorkerPool::startWorker(bool first) {
    try {
        // The first worker is always tried: without one nothing would ever run.
        if (!first && !roomForAnotherWorker()) throw std::bad_alloc();
        vdsys_start_own_thread([this] {
            ScopedAlternateSignalStack alternateSignalStack;
            ::pthread_setname_np(::pthread_self(), kWorkerName);
            work();
        }).detach();
    } catch (...) {
        // No memory or no thread to be had: the running threads take the task in turn. With
        // none running it could never run, and the submitter hears why instead.
        {
            std::lock_guard<std::mutex> guard(mutex_);
            --threads_;
            --idle_;
            --starting_;
            if (threads_ == 0) tasks_.pop_back();
            // The thread that was not made counted as starting: a running worker may have
            // taken the task and gone idle meanwhile, and its notification came too early.
            if (!computingLocked()) becameIdle_.notify_all();
            if (threads_ == 0) throw;
        }
        available_.notify_one();
    }
}

void WorkerPool::submit(std::function<void()> task) {
    bool spawn = false;
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        tasks_.push_back(std::move(task));
        spawn = reserveWorkerLocked();
        first = spawn && threads_ == 1;
    }
    if (spawn) {
        startWorker(first);
    } else {
        available_.notify_one();
    }
}

void WorkerPool::work() {
    onWorkerThread = true;
    std::unique_lock<std::mutex> lock(mutex_);
    --starting_;
    if (!computingLocked()) becameIdle_.notify_all();
    while (true) {
        available_.wait(lock, [this] { return !tasks_.empty(); });
        --idle_;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        // The task's captures go before the lock is taken again.
        task = nullptr;
        lock.lock();
        ++idle_;
        // Idle implies quiet, quiet that nothing computes: one notification serves the waits for each.
        if (!computingLocked()) becameIdle_.notify_all();
    }
}
