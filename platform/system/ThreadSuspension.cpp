// Thread suspension for the Mach stand-in on Linux: a reserved real-time signal, a fixed table of
// slots and futex waits (see thread_act.h).
#include "platform/system/thread_act.h"

#include "platform/foundation/PrivateSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <mutex>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Threads that can be suspended at once; the writer suspends every thread of the task.
constexpr int kSlots = 1024;
// task_threads lists at most this many threads (gathered on the stack first).
constexpr mach_msg_type_number_t kListedThreads = 1024;
// How long a suspension waits for the threads it asked to answer (all of them together).
constexpr long kAcknowledgementNanoseconds = 250L * 1000 * 1000;

// A slot's state is its futex word.
enum : uint32_t {
    kIdle = 0,
    kRequested = 1,  // signalled, not yet answered
    kStopped = 2,    // the handler stored the registers and waits
    kResumed = 3,    // thread_resume let it go
    kAbandoned = 4,  // it did not answer in time; its handler, should it still run, returns at once
};

struct Slot {
    std::atomic<int32_t> tid{0};
    std::atomic<uint32_t> state{kIdle};
    x86_thread_state64_t registers{};
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word");
Slot slots[kSlots];
// The claimed signal; 0 until prepared, -1 when none could be installed.
std::atomic<int> suspendSignal{0};
std::mutex suspendSignalClaim;

int32_t ownThread() { return static_cast<int32_t>(syscall(SYS_gettid)); }

uint32_t* word(Slot& slot) { return reinterpret_cast<uint32_t*>(&slot.state); }

long futexWait(Slot& slot, uint32_t expected, const struct timespec* timeout) {
    return syscall(SYS_futex, word(slot), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void futexWake(Slot& slot) { syscall(SYS_futex, word(slot), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

Slot* findSlot(int32_t tid) {
    for (Slot& slot : slots)
        if (slot.tid.load(std::memory_order_acquire) == tid) return &slot;
    return nullptr;
}

void release(Slot& slot) {
    slot.state.store(kIdle, std::memory_order_release);
    slot.tid.store(0, std::memory_order_release);
    futexWake(slot);
}

void storeRegisters(x86_thread_state64_t* r, const ucontext_t* context) {
#if defined(__x86_64__)
    const greg_t* g = context->uc_mcontext.gregs;
    auto reg = [g](int n) { return static_cast<uint64_t>(g[n]); };
    r->rax = reg(REG_RAX), r->rbx = reg(REG_RBX), r->rcx = reg(REG_RCX), r->rdx = reg(REG_RDX);
    r->rdi = reg(REG_RDI), r->rsi = reg(REG_RSI), r->rbp = reg(REG_RBP), r->rsp = reg(REG_RSP);
    r->r8 = reg(REG_R8), r->r9 = reg(REG_R9), r->r10 = reg(REG_R10), r->r11 = reg(REG_R11);
    r->r12 = reg(REG_R12), r->r13 = reg(REG_R13), r->r14 = reg(REG_R14), r->r15 = reg(REG_R15);
    r->rip = reg(REG_RIP), r->rflags = reg(REG_EFL);
    uint64_t segments = reg(REG_CSGSFS);  // cs, gs, fs as 16-bit fields
    r->cs = segments & 0xFFFF;
    r->gs = (segments >> 16) & 0xFFFF;
    r->fs = (segments >> 32) & 0xFFFF;
#else
    (void)r;
    (void)context;
#endif
}

// Runs on the thread being suspended: answers with its registers, then waits to be resumed.
void suspensionHandler(int signo, siginfo_t* info, void* uap) {
    int savedErrno = errno;
    if (!vdsys_private_signal_is_own(info)) {
        // The host's own signal of this number.
        vdsys_private_signal_forward(signo, info, uap);
        errno = savedErrno;
        return;
    }
    Slot* slot = findSlot(ownThread());
    if (slot) {
        storeRegisters(&slot->registers, static_cast<const ucontext_t*>(uap));
        uint32_t expected = kRequested;
        if (slot->state.compare_exchange_strong(expected, kStopped, std::memory_order_acq_rel)) {
            futexWake(*slot);
            while (slot->state.load(std::memory_order_acquire) == kStopped) futexWait(*slot, kStopped, nullptr);
        }
        release(*slot);
    }
    errno = savedErrno;
}

struct timespec now() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

// The moment a batch of requests stops waiting for answers.
struct timespec deadlineFromNow() {
    struct timespec t = now();
    t.tv_sec += kAcknowledgementNanoseconds / 1000000000L;
    t.tv_nsec += kAcknowledgementNanoseconds % 1000000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

long nanosecondsUntil(const struct timespec& deadline) {
    struct timespec t = now();
    return (deadline.tv_sec - t.tv_sec) * 1000000000L + (deadline.tv_nsec - t.tv_nsec);
}

// Batches whose deadline passed with a request still unanswered.
std::atomic<uint64_t> deadlinesReached{0};

// Waits until the thread answered or the deadline passed; YES when it answered. `reached` is set
// when this wait ran into the deadline.
bool awaitAcknowledgement(Slot& slot, const struct timespec& deadline, bool* reached) {
    for (;;) {
        if (slot.state.load(std::memory_order_acquire) != kRequested) return true;
        long left = nanosecondsUntil(deadline);
        if (left <= 0) break;
        struct timespec timeout = {left / 1000000000L, left % 1000000000L};
        futexWait(slot, kRequested, &timeout);
    }
    uint32_t expected = kRequested;
    if (slot.state.compare_exchange_strong(expected, kAbandoned, std::memory_order_acq_rel)) {
        *reached = true;
        return false;
    }
    return true;
}

// A thread resumed a moment ago may still be leaving its handler: waits (until the deadline) until
// it gave its slot back.
bool awaitRelease(Slot& slot, int32_t tid, const struct timespec& deadline) {
    while (slot.tid.load(std::memory_order_acquire) == tid) {
        if (slot.state.load(std::memory_order_acquire) != kResumed) return false;
        long left = nanosecondsUntil(deadline);
        if (left <= 0) return false;
        struct timespec timeout = {left / 1000000000L, left % 1000000000L};
        futexWait(slot, kResumed, &timeout);
    }
    return true;
}

// Reads a small file of /proc/self/task/<tid>/ into `text` (NUL-terminated); its length, or -1.
long readTaskFile(int32_t tid, const char* name, char* text, long capacity) {
    char path[64] = "/proc/self/task/";
    long at = 16;
    char digits[12];
    int n = 0;
    for (uint32_t v = static_cast<uint32_t>(tid); n == 0 || v; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    while (n) path[at++] = digits[--n];
    path[at++] = '/';
    for (const char* c = name; *c && at < 62; ++c) path[at++] = *c;
    path[at] = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    long length = read(fd, text, static_cast<size_t>(capacity - 1));
    close(fd);
    if (length < 0) return -1;
    text[length] = 0;
    return length;
}

// The thread's "SigBlk" mask from its status; NO when it cannot be read.
bool blockedMask(int32_t tid, uint64_t* mask) {
    char text[4096];
    long length = readTaskFile(tid, "status", text, sizeof text);
    if (length <= 0) return false;
    const char key[] = "\nSigBlk:";
    for (long i = 0; i + 8 < length; ++i) {
        bool match = true;
        for (int k = 0; k < 8 && match; ++k) match = text[i + k] == key[k];
        if (!match) continue;
        uint64_t value = 0;
        int digits = 0;
        for (long j = i + 8; j < length; ++j) {
            char c = text[j];
            if (c == ' ' || c == '\t') continue;
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) break;
            value = value << 4 | static_cast<uint64_t>(d);
            ++digits;
        }
        *mask = value;
        return digits > 0;
    }
    return false;
}

#if defined(__x86_64__)
constexpr long kSigTimedWaitCall = 128;  // rt_sigtimedwait
#elif defined(__aarch64__)
constexpr long kSigTimedWaitCall = 137;
#else
constexpr long kSigTimedWaitCall = -2;
#endif

// Whether the thread sleeps in sigwait, sigwaitinfo or sigtimedwait: one that waits for every
// signal would take the suspension signal as its own (while it waits, its mask no longer shows the
// signals it waits for).
bool waitsForSignals(int32_t tid) {
    char text[128];
    if (readTaskFile(tid, "syscall", text, sizeof text) <= 0 || text[0] < '0' || text[0] > '9') return false;
    long call = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) call = call * 10 + (*c - '0');
    return call == kSigTimedWaitCall;
}

// The C library's own first real-time signal, which a program cannot block: a thread that blocks
// it blocks every signal for a moment, inside the library (starting or ending, say).
constexpr int kLibraryInternalSignal = 32;

// Whether signalling the thread would be in vain, or worse: it blocks the signal (it would never
// answer, and a signalfd or a later sigwait of the host's would take it), or waits for signals. A
// thread the C library holds for a moment is signalled: it answers as soon as it is let go.
bool wouldNotAnswer(int32_t tid, int signo) {
    uint64_t mask = 0;
    if (blockedMask(tid, &mask) && signo >= 1 && signo <= 64 && ((mask >> (signo - 1)) & 1) &&
        !((mask >> (kLibraryInternalSignal - 1)) & 1))
        return true;
    return waitsForSignals(tid);
}

// Asks one thread to stop; the slot it waits in, or null with `result` set.
Slot* requestSuspension(thread_t thread, int signo, const struct timespec& deadline, kern_return_t* result) {
    int32_t tid = static_cast<int32_t>(thread);
    if (tid <= 0 || tid == ownThread()) {
        *result = KERN_INVALID_ARGUMENT;
        return nullptr;
    }
    if (Slot* earlier = findSlot(tid); earlier && !awaitRelease(*earlier, tid, deadline)) {
        *result = KERN_FAILURE;  // already suspended, or an earlier request is still pending
        return nullptr;
    }
    if (wouldNotAnswer(tid, signo)) {
        *result = KERN_OPERATION_TIMED_OUT;
        return nullptr;
    }
    Slot* slot = nullptr;
    for (Slot& candidate : slots) {
        int32_t free = 0;
        if (candidate.tid.compare_exchange_strong(free, tid, std::memory_order_acq_rel)) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) {
        *result = KERN_RESOURCE_SHORTAGE;
        return nullptr;
    }
    slot->state.store(kRequested, std::memory_order_release);
    if (vdsys_private_signal_send(signo, tid) != 0) {
        release(*slot);
        *result = KERN_INVALID_ARGUMENT;
        return nullptr;
    }
    return slot;
}

// Reads the numeric entries of /proc/self/task into `out` (at most `capacity`); the number of
// threads seen.
mach_msg_type_number_t readThreadIds(int dir, thread_t* out, mach_msg_type_number_t capacity) {
    mach_msg_type_number_t count = 0;
    alignas(8) char buffer[4096];
    for (;;) {
        long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            auto* entry = reinterpret_cast<struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] < '0' || name[0] > '9') continue;
            thread_t id = 0;
            for (; *name >= '0' && *name <= '9'; ++name) id = id * 10 + static_cast<thread_t>(*name - '0');
            if (count < capacity) out[count] = id;
            ++count;
        }
    }
    return count;
}

} // namespace

int vdsys_thread_suspend_signal() {
    vdsys_thread_suspension_prepare();
    return suspendSignal.load(std::memory_order_acquire);
}

void vdsys_thread_suspension_prepare() {
    if (suspendSignal.load(std::memory_order_acquire) != 0) return;
    std::lock_guard<std::mutex> guard(suspendSignalClaim);
    if (suspendSignal.load(std::memory_order_acquire) != 0) return;
    // Interrupted system calls restart where the kernel allows it; the platform's waits retry
    // the others.
    const int claimed = vdsys_private_signal_claim(SIGRTMAX - 3, suspensionHandler);
    suspendSignal.store(claimed > 0 ? claimed : -1, std::memory_order_release);
}

kern_return_t task_threads(task_t task, thread_act_array_t* threads, mach_msg_type_number_t* count) {
    return vdsys_task_threads_including(task, 0, threads, count);
}

kern_return_t vdsys_task_threads_including(task_t task, thread_t kept, thread_act_array_t* threads,
                                           mach_msg_type_number_t* count) {
    if (task != mach_task_self() || !threads || !count) return KERN_INVALID_ARGUMENT;
    int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return KERN_FAILURE;
    thread_t ids[kListedThreads];
    mach_msg_type_number_t seen = readThreadIds(dir, ids, kListedThreads);
    close(dir);
    mach_msg_type_number_t listed = seen < kListedThreads ? seen : kListedThreads;
    if (seen > listed) {
        // Cut short, the newest threads left out: the calling thread, and the one asked for when
        // it still runs, take the last places, the others keeping their order.
        const thread_t own = static_cast<thread_t>(ownThread());
        const bool keepsAsked = kept > 0 && kept != own && syscall(SYS_tgkill, getpid(), kept, 0) == 0;
        mach_msg_type_number_t others = 0;
        for (mach_msg_type_number_t i = 0; i < listed; ++i)
            if (ids[i] != own && !(keepsAsked && ids[i] == kept)) ids[others++] = ids[i];
        mach_msg_type_number_t places = listed - 1 - (keepsAsked ? 1 : 0);
        if (others > places) others = places;
        if (keepsAsked) ids[others++] = kept;
        ids[others++] = own;
        listed = others;
    }
    vm_address_t list = 0;
    // Exactly the listed size, which is what the caller gives back.
    if (listed == 0 || vm_allocate(task, &list, listed * sizeof(thread_t), VM_FLAGS_ANYWHERE) != KERN_SUCCESS)
        return KERN_RESOURCE_SHORTAGE;
    for (mach_msg_type_number_t i = 0; i < listed; ++i) reinterpret_cast<thread_t*>(list)[i] = ids[i];
    *threads = reinterpret_cast<thread_act_array_t>(list);
    *count = listed;
    return KERN_SUCCESS;
}

kern_return_t thread_suspend(thread_t thread) {
    kern_return_t result = KERN_FAILURE;
    vdsys_threads_suspend(&thread, 1, &result);
    return result;
}

void vdsys_threads_suspend(const thread_t* threads, mach_msg_type_number_t count, kern_return_t* results) {
    const int signo = vdsys_thread_suspend_signal();
    const struct timespec deadline = deadlineFromNow();
    // Every thread is asked first; their answers are then awaited against the one deadline, so
    // that threads that do not answer cost it once between them.
    constexpr mach_msg_type_number_t kBatch = 256;
    for (mach_msg_type_number_t first = 0; first < count; first += kBatch) {
        const mach_msg_type_number_t end = count - first < kBatch ? count : first + kBatch;
        Slot* asked[kBatch];
        kern_return_t answered[kBatch];
        bool reached = false;
        for (mach_msg_type_number_t i = first; i < end; ++i) {
            answered[i - first] = KERN_FAILURE;
            asked[i - first] = nullptr;
            if (signo <= 0) continue;
            // Asking costs each thread a moment of a busy processor (its facts read, the signal
            // sent): past the deadline no thread is asked, as none would be waited for, and the
            // suspension ends there whatever the number of threads.
            if (nanosecondsUntil(deadline) <= 0) {
                answered[i - first] = KERN_OPERATION_TIMED_OUT;
                reached = true;
                continue;
            }
            asked[i - first] = requestSuspension(threads[i], signo, deadline, &answered[i - first]);
        }
        for (mach_msg_type_number_t i = first; i < end; ++i) {
            if (Slot* slot = asked[i - first])
                answered[i - first] = awaitAcknowledgement(*slot, deadline, &reached) ? KERN_SUCCESS : KERN_OPERATION_TIMED_OUT;
            if (results) results[i] = answered[i - first];
        }
        if (reached) deadlinesReached.fetch_add(1, std::memory_order_relaxed);
    }
}

uint64_t vdsys_thread_suspension_deadlines_reached() { return deadlinesReached.load(std::memory_order_relaxed); }

kern_return_t thread_resume(thread_t thread) {
    Slot* slot = findSlot(static_cast<int32_t>(thread));
    if (!slot) return KERN_FAILURE;
    uint32_t expected = kStopped;
    if (!slot->state.compare_exchange_strong(expected, kResumed, std::memory_order_acq_rel)) return KERN_FAILURE;
    futexWake(*slot);
    return KERN_SUCCESS;
}

kern_return_t thread_get_state(thread_t thread, thread_state_flavor_t flavor, uint32_t* state,
                               mach_msg_type_number_t* count) {
    if (flavor != x86_THREAD_STATE64 || !state || !count || *count < x86_THREAD_STATE64_COUNT) return KERN_FAILURE;
    Slot* slot = findSlot(static_cast<int32_t>(thread));
    if (!slot || slot->state.load(std::memory_order_acquire) != kStopped) return KERN_FAILURE;
    const auto* source = reinterpret_cast<const uint32_t*>(&slot->registers);
    for (mach_msg_type_number_t i = 0; i < x86_THREAD_STATE64_COUNT; ++i) state[i] = source[i];
    *count = x86_THREAD_STATE64_COUNT;
    return KERN_SUCCESS;
}
