// What the crash path must hold to: one crash at a time, a report that passes the size limit
// written again smaller, no heap allocation while writing, and a live report that cleans up.
#include "CrashReporterFixture.h"
#include "platform/testsupport/CountedAllocations.h"

#include "platform/foundation/DeviceRoot.h"
#include "sdk/crashreporter/VuderuCrashReporterError.h"
#include "sdk/crashreporter/tests/Faults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <dirent.h>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Parks the calling thread `depth` frames deep until the process ends.
__attribute__((noinline)) int parkDeep(int depth, std::atomic<int>* parked) {
    if (depth == 0) {
        parked->fetch_add(1);
        // Until the process ends (a pause never returns without a handled signal).
        while (parked->load() > 0) pause();
        return 0;
    }
    int below = parkDeep(depth - 1, parked);
    __asm__ volatile("" ::: "memory");
    return below + 1;
}

} // namespace

using VuderuCrashReporterCrashTimeTest = CrashReporterTest;

TEST_F(VuderuCrashReporterCrashTimeTest, TwoThreadsCrashingAtOnceLeaveOneWholeReport) {
    int status = crashInChild([] {
        std::atomic<int> ready{0};
        auto crasher = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            readNull();
        };
        std::thread a(crasher), b(crasher);
        a.join();
        b.join();
    });
    EXPECT_EQ(killedBy(status), SIGSEGV);
    auto report = pendingReport();
    ASSERT_TRUE(report);
    int crashed = 0;
    for (const auto& thread : report->threads()) crashed += thread->crashed() ? 1 : 0;
    EXPECT_EQ(crashed, 1);
}

TEST_F(VuderuCrashReporterCrashTimeTest, AReportPastTheSizeLimitIsWrittenAgainWithoutTheOtherThreadsFrames) {
    int status = crashInChild([] {
        std::atomic<int> parked{0};
        constexpr int kThreads = 40;
        for (int i = 0; i < kThreads; ++i) std::thread([&] { parkDeep(150, &parked); }).detach();
        while (parked.load() < kThreads) std::this_thread::yield();
        readNull();
    });
    EXPECT_EQ(killedBy(status), SIGSEGV);
    auto report = pendingReport();
    ASSERT_TRUE(report);
    ASSERT_GT(report->threads().size(), 40u);
    for (const auto& thread : report->threads()) {
        if (thread->crashed())
            EXPECT_FALSE(thread->stackFrames().empty());
        else
            EXPECT_TRUE(thread->stackFrames().empty()) << "thread " << thread->threadNumber();
    }
}

namespace {

// Starts a thread with a small stack running `body(argument)`; false when it could not be made.
bool startSmallThread(void* (*body)(void*), void* argument) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, body, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

void* parkForGood(void* parked) {
    parkDeep(0, static_cast<std::atomic<int>*>(parked));
    return nullptr;
}

} // namespace

namespace {

constexpr int kMoreThreadsThanListed = 1100;

// Parks that many threads, then starts the newest: the thread id it runs on, once it runs.
thread_t parkManyThenStart(void* (*newest)(void*), std::atomic<thread_t>* newestThread) {
    static std::atomic<int> parked{0};
    for (int i = 0; i < kMoreThreadsThanListed; ++i)
        if (!startSmallThread(parkForGood, &parked)) _exit(92);
    while (parked.load() < kMoreThreadsThanListed) std::this_thread::yield();
    if (!startSmallThread(newest, newestThread)) _exit(93);
    thread_t id = 0;
    while ((id = newestThread->load()) == 0) std::this_thread::yield();
    return id;
}

void* parkNamed(void* named) {
    static std::atomic<int> alone{0};
    static_cast<std::atomic<thread_t>*>(named)->store(vd_mach_thread_self());
    parkDeep(0, &alone);
    return nullptr;
}

void* faultNamed(void* named) {
    static_cast<std::atomic<thread_t>*>(named)->store(vd_mach_thread_self());
    readNull();
    return nullptr;
}

} // namespace

// More threads than a report lists: the newest are left out, but never the one a report is about,
// whether it crashed or a live report names it.
TEST_F(VuderuCrashReporterCrashTimeTest, AReportAmongMoreThreadsThanItListsNamesItsThread) {
    int status = crashInChild([] {
        static std::atomic<thread_t> newest{0};
        parkManyThenStart(faultNamed, &newest);
        // The report's suspension interrupts a pause: until the fault ends the process.
        for (;;) pause();
    });
    EXPECT_EQ(killedBy(status), SIGSEGV) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    auto report = pendingReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->threads().size(), 1024u);
    auto crashed = crashedThreadOf(*report);
    ASSERT_TRUE(crashed);
    EXPECT_FALSE(crashed->stackFrames().empty());
    EXPECT_FALSE(crashed->registers().empty());

    // A live report of the newest thread, written from the main thread: 1 when it names none, 2
    // when that thread has no frames.
    const int live = runInChildProcess([this] {
        auto reporter = makeReporter();
        if (!reporter->enableCrashReporter()) return 90;
        static std::atomic<thread_t> newest{0};
        const thread_t named = parkManyThenStart(parkNamed, &newest);
        NSDataPtr data = reporter->generateLiveReportWithThread(named);
        if (!data) return 91;
        auto decoded = VuderuCrashReport::initWithData(*data, nullptr);
        if (!decoded) return 94;
        auto thread = crashedThreadOf(*decoded);
        if (!thread) return 1;
        return thread->stackFrames().empty() ? 2 : 0;
    });
    EXPECT_EQ(live, 0);
}

#if TANDREL_COUNTS_ALLOCATIONS
TEST_F(VuderuCrashReporterCrashTimeTest, WritingTheCrashReportAllocatesNothing) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    static int reportFd;
    reportFd = fds[1];
    auto reporter = makeReporter();
    int status = runInChildProcessForWaitStatus([&] {
        VuderuCrashReporterCallbacks callbacks = {0, nullptr, [](siginfo_t*, ucontext_t*, void*) {
                                                      allocation_counting::counting = false;
                                                      long seen = allocation_counting::allocations.load();
                                                      (void)!write(reportFd, &seen, sizeof seen);
                                                  }};
        reporter->setCrashCallbacks(&callbacks);
        if (!reporter->enableCrashReporter()) return 1;
        std::atomic<int> parked{0};
        for (int i = 0; i < 4; ++i) std::thread([&] { parkDeep(20, &parked); }).detach();
        while (parked.load() < 4) std::this_thread::yield();
        allocation_counting::allocations = 0;
        allocation_counting::counting = true;
        readNull();
        return 2;
    });
    close(fds[1]);
    EXPECT_EQ(killedBy(status), SIGSEGV);
    long seen = -1;
    EXPECT_EQ(read(fds[0], &seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
    close(fds[0]);
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(pendingReport());
}
#endif

TEST_F(VuderuCrashReporterCrashTimeTest, ALiveReportWithoutATemporaryFileFailsWithTheSystemsError) {
    // A file where the temporary folder should be: no temporary file can be made.
    std::string folder = NSTemporaryDirectory();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    removeHostTree(host(folder));
    writeFile(folder, "not a folder");
    NSErrorPtr error;
    EXPECT_FALSE(makeReporter()->generateLiveReportAndReturnError(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), VuderuCrashReporterErrorDomain);
    EXPECT_EQ(error->code(), VuderuCrashReporterErrorOperatingSystem);
    EXPECT_EQ(error->localizedDescription(), "Failed to create temporary path");
}

TEST_F(VuderuCrashReporterCrashTimeTest, ALiveReportThatCanNotBeWrittenFailsAndLeavesNoFile) {
    auto reporter = makeReporter();
    const std::string folder = host(NSTemporaryDirectory());
    int result = runInChildProcess([&] {
        // Files of this process can't grow past 64 bytes: the report's writes fail.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {64, 64};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        NSErrorPtr error;
        if (reporter->generateLiveReportAndReturnError(&error)) return 2;
        if (!error || error->code() != VuderuCrashReporterErrorUnknown ||
            error->localizedDescription() != "Failed to write the crash report to disk")
            return 3;
        return 0;
    });
    EXPECT_EQ(result, 0);
    size_t left = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) left += std::string(entry->d_name).rfind("live_crash_report.", 0) == 0;
        closedir(dir);
    }
    EXPECT_EQ(left, 0u);
}
