// A live report's cost beside the host's threads: a process with N host threads (10, 100, 400)
// that spin on the processor, sleep, or block every signal writes a report of itself as
// generateLiveReport does (every other thread suspended, its stack walked, the report written to
// a file), and eu-stack, attached to the same process in the same run, prints the stacks of every
// thread; the two take turns, the order changing every round. Each row prints both medians with
// their fastest and slowest runs and the ratio. Spinning threads make the suspension wait for
// each to be scheduled; the deadline of the suspension bounds that wait.
//
// Usage: bench_live_report [ROUNDS]

#include "bench/Alternation.h"
#include "bench/LiveReportWrite.h"
#include "platform/system/dyld.h"
#include "platform/system/thread_act.h"
#include "sdk/crashreporter/VuderuCrashLogWriter.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum class Kind { spinning, sleeping, blocking };

const char* nameOf(Kind kind) {
    switch (kind) {
    case Kind::spinning: return "spinning";
    case Kind::sleeping: return "sleeping";
    case Kind::blocking: return "blocking every signal";
    }
    return "?";
}

std::atomic<bool> stopping{false};
std::atomic<int> started{0};

void hostThread(Kind kind) {
    if (kind == Kind::blocking) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    started.fetch_add(1);
    volatile uint64_t work = 0;
    while (!stopping.load(std::memory_order_relaxed)) {
        if (kind == Kind::spinning)
            for (int i = 0; i < 100000; ++i) work = work + 1;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// How long eu-stack may take before it is stopped: with many spinning threads it takes minutes.
constexpr double kPeerLimitSeconds = 3;

// eu-stack attached to this process, its output thrown away; false when it could not attach or
// was stopped at the limit.
bool runEuStack() {
    const std::string pid = std::to_string(getpid());
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("eu-stack", "eu-stack", "-p", pid.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(kPeerLimitSeconds)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    vdsys_thread_suspension_prepare();
    vdcrash_async_image_list_t images;
    vdcrash_nasync_image_list_init(&images, mach_task_self());
    for (uint32_t i = 0; i < _dyld_image_count(); ++i)
        vdcrash_nasync_image_list_append(&images, reinterpret_cast<vm_address_t>(_dyld_get_image_header(i)),
                                         _dyld_get_image_name(i));
    char path[] = "/tmp/bench-live-report-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 1;
    unlink(path);
    vdcrash_log_signal_info_t signal = {5, 2, 0};
    vdcrash_log_writer_crash_info_t info = {&signal, nullptr};
    bool peerRuns = runEuStack();
    bool ok = true;

    std::printf("live report beside N host threads, %d rounds each, against eu-stack -p%s\n", rounds,
                peerRuns ? "" : " (eu-stack could not attach here: ours alone)");
    for (Kind kind : {Kind::spinning, Kind::sleeping, Kind::blocking}) {
        for (int count : {10, 100, 400}) {
            stopping = false;
            started = 0;
            std::vector<std::thread> threads;
            for (int i = 0; i < count; ++i) threads.emplace_back(hostThread, kind);
            while (started.load() < count) std::this_thread::yield();
            vdcrash_log_writer_t writer;
            vdcrash_log_writer_init(&writer, "com.example.bench", "1", 3, true);
            LiveReportWrite write = {&writer, &images, fd, &info};
            const uint64_t deadlinesBefore = vdsys_thread_suspension_deadlines_reached();
            std::vector<double> suspensions;
            auto ours = [&] {
                // The suspension's share: every other thread stopped, then let go.
                const auto start = std::chrono::steady_clock::now();
                vdcrash_log_writer_threads_t suspended;
                vdcrash_log_writer_suspend_threads(&suspended, vd_mach_thread_self());
                suspensions.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                vdcrash_log_writer_resume_threads(&suspended);
                ok = vdcrash_async_thread_state_current(writeLiveReport, &write) == VDCRASH_ESUCCESS && ok;
            };
            bool peerFinished = peerRuns;
            auto peer = [&] {
                if (peerFinished) peerFinished = runEuStack();
            };
            // The suspension alone is timed apart from the report's whole.
            std::vector<double> reports;
            AlternationMedians m = alternate(rounds, [&] { reports.push_back(seconds(ours) - suspensions.back()); }, peer);
            const uint64_t deadlines = vdsys_thread_suspension_deadlines_reached() - deadlinesBefore;
            std::printf("%4d threads %-22s ours %8.2f ms (a suspension alone %.2f ms)", count, nameOf(kind),
                        median(reports) * 1e3, median(suspensions) * 1e3);
            if (peerFinished)
                std::printf("   eu-stack %8.2f ms   ratio eu-stack/ours %.1f", m.peer * 1e3,
                            median(reports) > 0 ? m.peer / median(reports) : 0);
            else if (peerRuns)
                std::printf("   eu-stack over %.0f s, stopped", kPeerLimitSeconds);
            std::printf("   (suspension deadline reached %llu times in %d rounds)\n",
                        static_cast<unsigned long long>(deadlines), rounds);
            std::printf("  spread: ours %.2f..%.2f ms", *std::min_element(reports.begin(), reports.end()) * 1e3,
                        *std::max_element(reports.begin(), reports.end()) * 1e3);
            if (peerFinished) std::printf(", eu-stack %.2f..%.2f ms", m.peerMin * 1e3, m.peerMax * 1e3);
            std::printf("\n");
            vdcrash_log_writer_free(&writer);
            stopping = true;
            for (std::thread& t : threads) t.join();
        }
    }
    printMachineLoad();
    close(fd);
    return ok ? 0 : 1;
}
