// The reporter's crash-time side: the signal callback, the uncaught exception hook and writing the
// pending report file. Async-signal-safe throughout, apart from the exception hook's recording.
#include "sdk/crashreporter/VuderuCrashReporterContext.h"

#include "platform/system/SignalTranslation.h"
#include "sdk/crashreporter/VuderuCrashFrameWalker.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

const int vdcrash_monitored_signals[6] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

namespace {

constexpr mode_t kReportFileMode = 0644;

int32_t ownThread() { return static_cast<int32_t>(syscall(SYS_gettid)); }

// One crash at a time: the first thread to get here writes the report. Another thread that
// crashes meanwhile waits, leaving the file to the first: for the process to end, or for the
// claim to be given up when a host's handler may survive the first crash.
bool claimCrash(vdcrash_reporter_context_t* context) {
    const int32_t self = ownThread();
    for (;;) {
        int32_t expected = 0;
        if (context->crashing_thread.compare_exchange_strong(expected, self)) return true;
        if (expected == self) return false;
        // Returns at once when the claim changed meanwhile; EINTR while the thread is suspended.
        syscall(SYS_futex, reinterpret_cast<int32_t*>(&context->crashing_thread), FUTEX_WAIT_PRIVATE, expected, nullptr,
                nullptr, 0);
    }
}

void releaseCrash(vdcrash_reporter_context_t* context) {
    context->crashing_thread.store(0);
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&context->crashing_thread), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr,
            nullptr, 0);
}

void resetMonitoredSignals() {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    fallback.sa_flags = 0;
    for (int signo : vdcrash_monitored_signals) sigaction(signo, &fallback, nullptr);
}

} // namespace

bool vdcrash_reporter_reserve_report_space(const vdcrash_reporter_context_t* context) {
    int fd = open(context->reserved_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kReportFileMode);
    if (fd < 0) return false;
    struct stat status {};
    bool reserved = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && posix_fallocate(fd, 0, VDCRASH_REPORT_SIZE_LIMIT) == 0;
    close(fd);
    return reserved;
}

vdcrash_error_t vdcrash_reporter_write_report(vdcrash_reporter_context_t* context, thread_t crashed_thread,
                                              const vdcrash_log_writer_crash_info_t* crash_info,
                                              const vdcrash_async_thread_state_t* current_state) {
    // Into the space reserved at enable (or a new file of that name), and under the pending
    // report's name only once whole: a report that cannot be written leaves the one before it.
    // The other threads stay suspended until the report stands under its name, so that none of
    // them (a session set-up taking reports, say) ever sees it half-way.
    int fd = open(context->reserved_path, O_RDWR | O_CREAT | O_CLOEXEC, kReportFileMode);
    if (fd < 0) return VDCRASH_EINTERNAL;
    vdcrash_log_writer_threads_t threads;
    vdcrash_log_writer_suspend_threads(&threads, crashed_thread);
    vdcrash_error_t result = vdcrash_log_writer_write_to_fd(&context->writer, crashed_thread, &context->image_list, fd,
                                                            crash_info, current_state, &threads);
    vdcrash_log_writer_close(&context->writer);
    bool closed = close(fd) == 0;
    if (result == VDCRASH_ESUCCESS && !closed) result = VDCRASH_EINTERNAL;
    if (result == VDCRASH_ESUCCESS && rename(context->reserved_path, context->report_path) != 0) result = VDCRASH_EINTERNAL;
    if (result != VDCRASH_ESUCCESS) unlink(context->reserved_path);
    vdcrash_log_writer_resume_threads(&threads);
    return result;
}

void vdcrash_reporter_find_abort(vdcrash_reporter_context_t* context) {
    // The library's own abort, not a stand-in the executable's linking may give its address to.
    void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    void* address = library ? dlsym(library, "abort") : nullptr;
    if (library) dlclose(library);
    Dl_info found {};
    void* entry = nullptr;
    if (!address || !dladdr1(address, &found, &entry, RTLD_DL_SYMENT) || !entry) return;
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    if (symbol->st_size == 0) return;
    context->abort_start = reinterpret_cast<uint64_t>(address);
    context->abort_end = context->abort_start + symbol->st_size;
}

namespace {

// Whether a SIGABRT comes from abort(): the C library's abort is among the interrupted thread's
// innermost frames. abort() goes on to the default action when the host's handler returns, or
// when the signal is ignored.
bool raisedByAbort(vdcrash_reporter_context_t* ctx, int signo, const ucontext_t* uap) {
    if (signo != SIGABRT || !uap || ctx->abort_start == 0) return false;
    constexpr int kFramesLookedAt = 8;
    vdcrash_async_thread_state_t state;
    vdcrash_async_thread_state_mcontext_init(&state, &uap->uc_mcontext);
    vdframe_cursor_t cursor;
    vdframe_cursor_init(&cursor, mach_task_self(), &state, &ctx->image_list);
    bool found = false;
    for (int frame = 0; frame < kFramesLookedAt && !found; ++frame) {
        if (vdframe_cursor_next(&cursor) != VDFRAME_ESUCCESS) break;
        vdcrash_greg_t pc = 0;
        if (vdframe_cursor_get_reg(&cursor, VDCRASH_REG_IP, &pc) != VDFRAME_ESUCCESS) break;
        // A return address may lie just past a call that ends the function.
        found = pc > ctx->abort_start && pc <= ctx->abort_end;
    }
    vdframe_cursor_free(&cursor);
    return found;
}

} // namespace

bool vdcrash_reporter_signal_callback(int signo, siginfo_t* info, ucontext_t* uap, void* context,
                                      VuderuCrashSignalHandlerCallback*) {
    auto* ctx = static_cast<vdcrash_reporter_context_t*>(context);
    // The reporter adds a report and changes nothing else: a signal the process survives without
    // it leaves no report. One sent by a process (kill, raise, sigqueue) that the host ignores is
    // dropped, as the kernel would have dropped it; one sent, or a trap that resumes past its
    // instruction, that the host catches goes to the host's handler unreported (the chain calls it
    // once this returns, and the process goes on when it returns). A fault, a trap the host
    // ignores (the kernel ends the process for it), a signal whose action is the default one and
    // SIGABRT from abort() (which takes the default action after the host's handler) are reported
    // before the host's handler runs.
    const vdcrash_signal_origin origin = vdcrash_signal_origin_of(signo, info);
    const vdcrash_previous_disposition disposition = vdcrash_signal_previous_disposition(signo);
    if (origin != vdcrash_signal_origin::fault && disposition != vdcrash_previous_disposition::none &&
        !raisedByAbort(ctx, signo, uap)) {
        if (disposition == vdcrash_previous_disposition::handler) return false;
        if (origin == vdcrash_signal_origin::sent) return true;
    }
    // A fault inside the reporter comes back here on this thread and ends the process: the chain
    // raises it again with the default action.
    if (!claimCrash(ctx)) return false;

    vdcrash_async_thread_state_t state;
    vdcrash_async_thread_state_mcontext_init(&state, &uap->uc_mcontext);
    vdsys_signal_info hostSignal;
    vdsys_signal_info_from_host(signo, info, &hostSignal);
    vdcrash_log_signal_info_t signal = {hostSignal.signo, hostSignal.code, hostSignal.address};
    vdcrash_log_writer_crash_info_t crashInfo = {&signal, nullptr};
    vdcrash_error_t result = vdcrash_reporter_write_report(ctx, vd_mach_thread_self(), &crashInfo, &state);
    if (result == VDCRASH_ESUCCESS && ctx->signal_callback) ctx->signal_callback(info, uap, ctx->callback_context);
    if (vdcrash_signal_previous_disposition(signo) == vdcrash_previous_disposition::handler) {
        // The host's handler for the signal runs next (the signal handler calls it once the chain
        // returns) and may survive the fault, with siglongjmp say: the reporter stays ready for
        // the next crash, its handlers installed and its claim given up. The exception it wrote
        // is done with (its text is left allocated: nothing here may free).
        ctx->writer.uncaught_exception.has_exception = false;
        ctx->exception_recorded.store(false);
        releaseCrash(ctx);
        return false;
    }
    // Only now: a thread that faults while the report is written must reach claimCrash and wait,
    // not end the process half-way through the file.
    resetMonitoredSignals();
    return false;
}

namespace {

// Records the exception unless another thread's is already recorded; that thread ends the process.
void recordUncaughtException(const NSException& exception) {
    vdcrash_reporter_context_t& ctx = vdcrash_reporter_context();
    bool expected = false;
    if (ctx.exception_recorded.compare_exchange_strong(expected, true))
        vdcrash_log_writer_set_exception(&ctx.writer, exception);
    else
        for (;;) pause();
}

std::terminate_handler previousTerminateHandler = nullptr;

std::string currentExceptionTypeName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return "unknown";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
}

[[noreturn]] void terminateWithCxxException() {
    if (std::exception_ptr escaping = std::current_exception()) {
        try {
            std::rethrow_exception(escaping);
        } catch (const NSException&) {
            // The uncaught exception handler records it.
        } catch (const std::exception& exception) {
            recordUncaughtException(NSException(currentExceptionTypeName(), exception.what()));
        } catch (...) {
            recordUncaughtException(NSException(currentExceptionTypeName(), ""));
        }
    }
    if (previousTerminateHandler) previousTerminateHandler();
    abort();
}

} // namespace

void vdcrash_reporter_uncaught_exception_handler(const NSException& exception) {
    // Two exceptions escaping at once: the first is recorded, the other thread waits for the end.
    recordUncaughtException(exception);
    abort();
}

void vdcrash_reporter_install_terminate_handler() {
    static std::once_flag installed;
    std::call_once(installed, [] { previousTerminateHandler = std::set_terminate(terminateWithCxxException); });
}
