/*
 * Tests the calls that list, suspend and resume threads of the own process, using kernel thread
 * ids from gettid. A Spinner counts without pause, so a frozen or moving counter shows whether its
 * thread runs. Its constructor waits until the thread has published its id, and its destructor
 * stops and joins it. Each test resumes what it suspends before any Spinner or thread is
 * destroyed. DeafThreads makes threads that block every signal or take every signal in
 * sigwaitinfo, and the last test checks that a suspension of several threads does not wait for
 * them.
 */
#include "platform/system/thread_act.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <linux/futex.h>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

thread_t ownThread() { return static_cast<thread_t>(syscall(SYS_gettid)); }

// Copies the list into a vector and then releases the array with vm_deallocate, sized as count
// times sizeof(thread_t), so the test leaks nothing.
std::vector<thread_t> listThreads() {
    thread_act_array_t list = nullptr;
    mach_msg_type_number_t count = 0;
    EXPECT_EQ(task_threads(mach_task_self(), &list, &count), KERN_SUCCESS);
    std::vector<thread_t> threads(list, list + count);
    vm_deallocate(mach_task_self(), reinterpret_cast<vm_address_t>(list), count * sizeof(thread_t));
    return threads;
}

// A thread that counts as fast as it can until told to stop, so that progress shows whether it runs.
struct Spinner {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> count{0};
    // Zero means the thread has not started yet; the constructor spins until the thread stores its
    // id.
    std::atomic<thread_t> id{0};
    // Declared after the atomics, so they are constructed before the lambda can touch them, since
    // members are initialized in declaration order.
    std::thread thread{[this] {
        id = ownThread();
        while (!stop.load()) count.fetch_add(1);
    }};
    Spinner() {
        while (id.load() == 0) std::this_thread::yield();
    }
    ~Spinner() {
        stop = true;
        thread.join();
    }
};

} // namespace

TEST(ThreadSuspension, TaskThreadsListsEveryThreadOfTheProcess) {
    Spinner spinner;
    std::vector<thread_t> threads = listThreads();
    EXPECT_NE(std::find(threads.begin(), threads.end(), ownThread()), threads.end());
    EXPECT_NE(std::find(threads.begin(), threads.end(), spinner.id.load()), threads.end());
    // The out-parameters are null here, so a task other than the own one must be refused before
    // anything is written through them.
    EXPECT_EQ(task_threads(mach_task_self() + 1, nullptr, nullptr), KERN_INVALID_ARGUMENT);
}

TEST(ThreadSuspension, ASuspendedThreadStandsStillWithItsRegistersReadableUntilResumed) {
    Spinner spinner;
    thread_t thread = spinner.id.load();
    // ASSERT because every check below reads a thread that must be stopped.
    ASSERT_EQ(thread_suspend(thread), KERN_SUCCESS);
    // The snapshot is taken after suspension returns, so a later change would mean the thread
    // still ran.
    uint64_t frozen = spinner.count.load();
    x86_thread_state64_t state{};
    // count goes in as the buffer's capacity in 32-bit words and comes back as the number filled.
    mach_msg_type_number_t count = x86_THREAD_STATE64_COUNT;
    ASSERT_EQ(thread_get_state(thread, x86_THREAD_STATE64, reinterpret_cast<uint32_t*>(&state), &count), KERN_SUCCESS);
    EXPECT_EQ(count, x86_THREAD_STATE64_COUNT);
    // Nonzero rip and rsp show that the handler stored a real machine context.
    EXPECT_NE(state.rip, 0u);
    EXPECT_NE(state.rsp, 0u);
    // Reading the state again, and the thread's own counter, show that it does not move.
    x86_thread_state64_t again{};
    ASSERT_EQ(thread_get_state(thread, x86_THREAD_STATE64, reinterpret_cast<uint32_t*>(&again), &count), KERN_SUCCESS);
    EXPECT_EQ(again.rsp, state.rsp);
    EXPECT_EQ(spinner.count.load(), frozen);
    // Only the host's flavor is served.
    arm_unified_thread_state_t arm{};
    mach_msg_type_number_t armCount = ARM_UNIFIED_THREAD_STATE_COUNT;
    // An ARM flavor is refused with KERN_FAILURE, whatever buffer size is passed.
    EXPECT_EQ(thread_get_state(thread, ARM_THREAD_STATE, reinterpret_cast<uint32_t*>(&arm), &armCount), KERN_FAILURE);

    ASSERT_EQ(thread_resume(thread), KERN_SUCCESS);
    while (spinner.count.load() == frozen) std::this_thread::yield();
    // Once resumed, the thread has no stored registers, and a second resume fails because it is
    // not suspended.
    EXPECT_EQ(thread_get_state(thread, x86_THREAD_STATE64, reinterpret_cast<uint32_t*>(&state), &count), KERN_FAILURE);
    EXPECT_EQ(thread_resume(thread), KERN_FAILURE);
    // Suspended again at once after its resumption.
    ASSERT_EQ(thread_suspend(thread), KERN_SUCCESS);
    EXPECT_EQ(thread_resume(thread), KERN_SUCCESS);
}

TEST(ThreadSuspension, TheCallingThreadAndThreadsThatAreGoneAreRefused) {
    // A thread cannot suspend itself.
    EXPECT_EQ(thread_suspend(ownThread()), KERN_INVALID_ARGUMENT);
    thread_t gone = 0;
    // After the join, the recorded id names a thread that has ended; only failure is checked, not
    // which code.
    std::thread([&] { gone = ownThread(); }).join();
    EXPECT_NE(thread_suspend(gone), KERN_SUCCESS);
    x86_thread_state64_t state{};
    mach_msg_type_number_t count = x86_THREAD_STATE64_COUNT;
    // The calling thread was never suspended, so no state is stored for it.
    EXPECT_EQ(thread_get_state(ownThread(), x86_THREAD_STATE64, reinterpret_cast<uint32_t*>(&state), &count), KERN_FAILURE);
}

TEST(ThreadSuspension, AThreadThatDoesNotAnswerIsLeftRunningWithoutRegisters) {
    std::atomic<thread_t> id{0};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> progress{0};
    std::thread blocker([&] {
        sigset_t set;
        sigemptyset(&set);
        // Only the suspension signal is blocked, and it is blocked before the id is published, so
        // every suspension attempt finds it blocked.
        sigaddset(&set, vdsys_thread_suspend_signal());
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        id = ownThread();
        while (!stop.load()) progress.fetch_add(1);
        // The pending request is answered late, once unblocked: the thread must simply go on.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        progress.fetch_add(1);
    });
    while (id.load() == 0) std::this_thread::yield();
    // The thread never answers, so the bounded wait ends with a timeout.
    EXPECT_EQ(thread_suspend(id.load()), KERN_OPERATION_TIMED_OUT);
    x86_thread_state64_t state{};
    mach_msg_type_number_t count = x86_THREAD_STATE64_COUNT;
    EXPECT_EQ(thread_get_state(id.load(), x86_THREAD_STATE64, reinterpret_cast<uint32_t*>(&state), &count), KERN_FAILURE);
    // A counter that still moves shows that the unanswered thread was left running.
    uint64_t seen = progress.load();
    while (progress.load() == seen) std::this_thread::yield();
    // Stopping the loop lets the thread unblock the pending signal, and it must then carry on to
    // its last increment and return.
    stop = true;
    blocker.join();
}

TEST(ThreadSuspension, WaitsOfTheThreadsGoOnWhenTheSignalInterruptsThem) {
    // Installs the handler beforehand, so the suspensions below do not install it midway.
    vdsys_thread_suspension_prepare();
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::atomic<thread_t> waiterId{0}, sleeperId{0};
    std::atomic<bool> waiterDone{false};
    std::thread waiter([&] {
        waiterId = ownThread();
        std::unique_lock<std::mutex> guard(lock);
        // The predicate keeps the waiter inside until released is set, so waiterDone must stay
        // false through every suspension.
        changed.wait(guard, [&] { return released; });
        waiterDone = true;
    });
    std::thread sleeper([&] {
        sleeperId = ownThread();
        // A bounded sleep must last its whole time even when interrupted.
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // An interrupted sleep must resume for the rest of its time, not return early.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    });
    while (waiterId.load() == 0 || sleeperId.load() == 0) std::this_thread::yield();
    // Five rounds of suspending both threads. Only a successful suspension is resumed, because a
    // thread that timed out was never stopped.
    for (int round = 0; round < 5; ++round) {
        for (thread_t t : {waiterId.load(), sleeperId.load()}) {
            if (thread_suspend(t) == KERN_SUCCESS) thread_resume(t);
        }
    }
    // The sleeper is joined before the waiter is released, so the waiter has been suspended while
    // inside its wait.
    sleeper.join();
    EXPECT_FALSE(waiterDone.load());
    {
        // released is set under the lock, so the waiter cannot check its predicate between the
        // store and the notify.
        std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    changed.notify_all();
    waiter.join();
    EXPECT_TRUE(waiterDone.load());
}

namespace {

// Host threads that would never answer the suspension signal: they block every signal, or take
// every signal in sigwaitinfo (whose mask no longer shows what it waits for).
enum class Deaf { blocksEverySignal, waitsForEverySignal };

struct DeafThreads {
    // Twenty deaf threads per test.
    static constexpr int kCount = 20;
    std::atomic<int> ready{0};
    std::atomic<int> done{0};
    std::atomic<thread_t> ids[kCount];
    std::atomic<int> taken[kCount];  // the signal sigwaitinfo gave the thread
    std::vector<std::thread> threads;

    // Each thread blocks every signal and then publishes its id. A waiting thread then takes any
    // signal with sigwaitinfo; a blocking one sleeps on the done futex until done turns nonzero.
    explicit DeafThreads(Deaf how) {
        for (int i = 0; i < kCount; ++i) {
            ids[i] = 0;
            taken[i] = 0;
            threads.emplace_back([this, how, i] {
                sigset_t all;
                sigfillset(&all);
                pthread_sigmask(SIG_BLOCK, &all, nullptr);
                ids[i] = ownThread();
                ++ready;
                if (how == Deaf::waitsForEverySignal) {
                    siginfo_t info{};
                    // Records the signal number that sigwaitinfo returned, or -1 on failure.
                    taken[i] = sigwaitinfo(&all, &info);
                } else {
                    while (done.load() == 0) syscall(SYS_futex, reinterpret_cast<int*>(&done), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
                }
            });
        }
        while (ready.load() < kCount) std::this_thread::yield();
        // Waits until each thread actually sleeps in rt_sigtimedwait, so the suspension meets it
        // inside sigwait and not on its way there.
        if (how == Deaf::waitsForEverySignal)
            for (auto& id : ids)
                while (!sleepsInSigwait(id.load())) std::this_thread::yield();
    }
    ~DeafThreads() {
        // done is set before the futex wake, so a thread that checks it afterwards does not sleep
        // again; up to kCount sleepers are woken.
        done = 1;
        syscall(SYS_futex, reinterpret_cast<int*>(&done), FUTEX_WAKE_PRIVATE, kCount, nullptr, nullptr, 0);
        // SIGUSR1 ends the sigwaitinfo threads. The blocking threads keep it pending and exit
        // through the futex instead.
        for (auto& thread : threads) pthread_kill(thread.native_handle(), SIGUSR1);
        for (auto& thread : threads) thread.join();
    }
    // The first field of /proc/self/task/<tid>/syscall is the number of the system call the thread
    // sleeps in; sigwaitinfo sleeps in rt_sigtimedwait. A missing file, meaning the thread has
    // ended, gives false.
    static bool sleepsInSigwait(thread_t tid) {
        char path[64];
        snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
        FILE* file = fopen(path, "r");
        if (!file) return false;
        long call = -1;
        const bool read = fscanf(file, "%ld", &call) == 1;
        fclose(file);
        return read && call == SYS_rt_sigtimedwait;
    }
};

} // namespace

// Threads that would not answer are not signalled at all, so that they cost the suspension no wait
// and a host that takes its signals in sigwait never sees the suspension signal; the others in the
// same call are stopped as ever.
TEST(ThreadSuspension, ThreadsThatWouldNotAnswerCostNoWaitAndAreNotSignalled) {
    for (Deaf how : {Deaf::blocksEverySignal, Deaf::waitsForEverySignal}) {
        SCOPED_TRACE(how == Deaf::blocksEverySignal ? "blocks every signal" : "waits for every signal");
        // Called in every round; it is idempotent.
        vdsys_thread_suspension_prepare();
        DeafThreads deaf(how);
        Spinner spinner;
        std::vector<thread_t> asked;
        for (auto& id : deaf.ids) asked.push_back(id.load());
        // The spinner comes last, so results.back() is its result and results[0..kCount) belong to
        // the deaf threads.
        asked.push_back(spinner.id.load());
        std::vector<kern_return_t> results(asked.size(), KERN_SUCCESS);
        const uint64_t reached = vdsys_thread_suspension_deadlines_reached();
        vdsys_threads_suspend(asked.data(), static_cast<mach_msg_type_number_t>(asked.size()), results.data());
        // An unchanged deadline count shows that no thread was waited for up to the deadline.
        EXPECT_EQ(vdsys_thread_suspension_deadlines_reached(), reached);
        for (int i = 0; i < DeafThreads::kCount; ++i) EXPECT_EQ(results[i], KERN_OPERATION_TIMED_OUT) << i;
        EXPECT_EQ(results.back(), KERN_SUCCESS);
        // Resumes the spinner so its destructor can join it.
        EXPECT_EQ(thread_resume(spinner.id.load()), KERN_SUCCESS);
        if (how == Deaf::waitsForEverySignal) {
            // Each thread gets SIGUSR1 and must have taken exactly that, so the suspension signal
            // never reached sigwait. The threads are cleared so the destructor does not join them
            // again.
            for (auto& thread : deaf.threads) pthread_kill(thread.native_handle(), SIGUSR1);
            for (auto& thread : deaf.threads) thread.join();
            deaf.threads.clear();
            for (auto& taken : deaf.taken) EXPECT_EQ(taken.load(), SIGUSR1);
        }
    }
}
