#include "sdk/crashreporter/VuderuCrashSignalHandler.h"

#include "sdk/crashreporter/VuderuCrashReporterError.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

using vdcrash::async::async_list;

namespace {

constexpr size_t kAlternateStackSize = 65536;
// What the handler may use at most: writing a report stays well below the alternate stack's size
// (its buffers are fixed; a thread's frames and symbols are copied into space prepared with the
// writer, not onto the stack). A signal that arrives on a smaller alternate stack, one another
// library gave its thread, is handled on a reserve stack of this size instead.
constexpr size_t kHandlerStackNeed = kAlternateStackSize;
constexpr size_t kReserveStackSize = 4 * kAlternateStackSize;

using callback_list = async_list<vdcrash_signal_user_callback>;
using action_list = async_list<vdcrash_signal_handler_action>;

// The process-wide handler context: what the signal handler walks. It lives to process exit.
struct HandlerContext {
    callback_list callbacks;
    action_list previousActions;
};
HandlerContext& handlerContext() {
    static HandlerContext* context = new HandlerContext();
    return *context;
}
pthread_mutex_t registrationMutex = PTHREAD_MUTEX_INITIALIZER;

class RegistrationLock {
public:
    RegistrationLock() { pthread_mutex_lock(&registrationMutex); }
    ~RegistrationLock() { pthread_mutex_unlock(&registrationMutex); }
    RegistrationLock(const RegistrationLock&) = delete;
    RegistrationLock& operator=(const RegistrationLock&) = delete;
};

// One step of the chain: calls the callback after `context` (the head when it is null).
bool iterateChain(int signo, siginfo_t* info, ucontext_t* uap, void* context) {
    callback_list& list = handlerContext().callbacks;
    list.set_reading(true);
    auto* current = static_cast<callback_list::node*>(context);
    callback_list::node* n = list.next(current);
    if (!n) {
        list.set_reading(false);
        return false;
    }
    VuderuCrashSignalHandlerCallback forward = {iterateChain, n};
    VuderuCrashSignalHandlerCallback* next = n->next() ? &forward : nullptr;
    vdcrash_signal_user_callback entry = n->value();
    bool handled = entry.callback(signo, info, uap, entry.context, next);
    list.set_reading(false);
    return handled;
}

// A signal the processor raised, a fault or a trap, which the kernel never lets a process ignore.
// The same signals sent by a process (kill, raise) carry a code of 0 or below.
bool raisedByTheProcessor(int signo, const siginfo_t* info) {
    bool fault = signo == SIGSEGV || signo == SIGBUS || signo == SIGILL || signo == SIGFPE || signo == SIGTRAP;
    return fault && info && info->si_code > 0;
}

// A previous action with SA_RESETHAND runs once, as the kernel would have reset it on entry; from
// then on the signal takes its default action.
std::atomic<bool> previousActionSpent[_NSIG];

// The action installed before ours for the signal; NO when none is recorded.
bool findPreviousAction(int signo, struct sigaction* found) {
    if (signo <= 0 || signo >= _NSIG) return false;
    action_list& list = handlerContext().previousActions;
    list.set_reading(true);
    bool seen = false;
    for (auto* n = list.next(nullptr); n; n = list.next(n)) {
        if (n->value().signo == signo) {
            *found = n->value().action;
            seen = true;
            break;
        }
    }
    list.set_reading(false);
    if (seen && previousActionSpent[signo].load(std::memory_order_acquire)) {
        found->sa_handler = SIG_DFL;
        found->sa_flags = 0;
    }
    return seen;
}

// Calls a previous action's handler with the mask it asked for: its sa_mask and, without
// SA_NODEFER, the signal itself. The mask it found is back when it returns; one that leaves with
// siglongjmp restores its own.
void callPreviousHandler(const struct sigaction& previous, int signo, siginfo_t* info, void* uap) {
    if (previous.sa_flags & SA_RESETHAND) previousActionSpent[signo].store(true, std::memory_order_release);
    sigset_t blocked = previous.sa_mask;
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signo);
    if (!(previous.sa_flags & SA_NODEFER)) sigaddset(&blocked, signo);
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &blocked, &saved);
    if (previous.sa_flags & SA_NODEFER) pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    if (previous.sa_flags & SA_SIGINFO)
        previous.sa_sigaction(signo, info, uap);
    else
        previous.sa_handler(signo);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

bool within(const char* address, const char* base, size_t size) { return address >= base && address < base + size; }

// Calls `function(argument)` with the stack pointer at `top`, and returns on the stack it came from.
void callOnStack(char* top, void (*function)(void*), void* argument);

// The reserve stack's range; set once it is made.
char* reserveStackTop = nullptr;

struct PreviousHandlerCall {
    const struct sigaction* previous;
    int signo;
    siginfo_t* info;
    void* uap;
    // Where the interrupted stack's part for the host's handler begins.
    char* top;
    // The lowest address in use on the thread's alternate stack (our frames, the kernel's frame for
    // the signal); null when none is.
    char* alternateInUse;
};

int32_t currentThreadId() { return static_cast<int32_t>(syscall(SYS_gettid)); }

// While a host's handler runs on the interrupted stack and ours waits on the alternate stack, the
// part of the alternate stack in use is left out of the thread's alternate stack: a signal the
// handler lets in (its own with SA_NODEFER, another one, a fault) nests below our frames, as the
// kernel nests signals on a stack it knows is in use, instead of starting again at its top over
// them. A handler that leaves with siglongjmp leaves the stack shrunk; the next signal on the
// thread finds it so (it interrupts no host handler) and gives the thread its whole stack back.
struct ShrunkAlternateStack {
    std::atomic<int32_t> thread{0};
    stack_t original{};
    // Where the outermost host handler began on the interrupted stack.
    char* handlerTop = nullptr;
};
constexpr int kShrunkAlternateStacks = 256;
ShrunkAlternateStack shrunkAlternateStacks[kShrunkAlternateStacks];
// The least alternate stack worth giving: below it the thread gets none while the handler runs.
constexpr size_t kLeastShrunkStack = 16384;
// How far below the handler's frame address its callees' frames may reach before the switch.
constexpr size_t kSwitchFramesReach = 2048;

ShrunkAlternateStack* shrunkAlternateStackOf(int32_t thread) {
    for (auto& record : shrunkAlternateStacks)
        if (record.thread.load(std::memory_order_acquire) == thread) return &record;
    return nullptr;
}

ShrunkAlternateStack* claimShrunkAlternateStack(int32_t thread) {
    for (auto& record : shrunkAlternateStacks) {
        int32_t expected = 0;
        if (record.thread.compare_exchange_strong(expected, thread)) return &record;
    }
    return nullptr;
}

void callPreviousHandlerOnStack(void* call) {
    auto* c = static_cast<PreviousHandlerCall*>(call);
    stack_t before{};
    bool shrunk = false;
    ShrunkAlternateStack* outermost = nullptr;
    if (c->alternateInUse && sigaltstack(nullptr, &before) == 0 && !(before.ss_flags & SS_DISABLE) && before.ss_sp &&
        within(c->alternateInUse, static_cast<char*>(before.ss_sp), before.ss_size)) {
        const int32_t self = currentThreadId();
        ShrunkAlternateStack* record = shrunkAlternateStackOf(self);
        if (!record && (record = claimShrunkAlternateStack(self))) {
            record->original = before;
            record->handlerTop = c->top;
            outermost = record;
        }
        if (record) {
            stack_t part{};
            part.ss_sp = before.ss_sp;
            part.ss_size = static_cast<size_t>(c->alternateInUse - static_cast<char*>(before.ss_sp));
            part.ss_flags = 0;
            shrunk = part.ss_size >= kLeastShrunkStack && sigaltstack(&part, nullptr) == 0;
            if (!shrunk) {
                part.ss_flags = SS_DISABLE;
                shrunk = sigaltstack(&part, nullptr) == 0;
            }
        }
    }
    callPreviousHandler(*c->previous, c->signo, c->info, c->uap);
    if (shrunk) sigaltstack(&before, nullptr);
    if (outermost) outermost->thread.store(0, std::memory_order_release);
}

// The interrupted code's stack pointer, and the red zone beneath it that the code may still use.
#if defined(__x86_64__)
constexpr size_t kRedZone = 128;
#else
constexpr size_t kRedZone = 0;
#endif
char* interruptedStackPointer(const void* uap) {
    const auto* context = static_cast<const ucontext_t*>(uap);
#if defined(__x86_64__)
    return reinterpret_cast<char*>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return reinterpret_cast<char*>(context->uc_mcontext.sp);
#else
    (void)context;
    return nullptr;
#endif
}

// Whether the kernel could place a signal frame below `top`: it writes there through a system
// call, which grows a stack as a fault would and fails, instead of faulting, at a guard page.
bool roomForASignalFrame(char* top) {
    constexpr long kFrameSize = 4096;
    for (char* at = top - 16; at >= top - kFrameSize; at -= kFrameSize / 2) {
        auto* slot = reinterpret_cast<struct timespec*>(reinterpret_cast<uintptr_t>(at) & ~static_cast<uintptr_t>(15));
        if (syscall(SYS_clock_gettime, CLOCK_MONOTONIC, slot) != 0) return false;
    }
    return true;
}

// Runs the previous action's handler on the stack its flags name, as the kernel would have: with
// SA_ONSTACK on the alternate stack, where this handler runs; without it on the interrupted stack,
// below its stack pointer, when this handler runs on another one. NO when the interrupted stack
// has no room left for it (an overflow): the kernel would have ended the process there.
bool runPreviousHandler(const struct sigaction& previous, int signo, siginfo_t* info, void* uap) {
    char* interrupted = uap ? interruptedStackPointer(uap) : nullptr;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    stack_t alternate{};
    const bool hasAlternate = sigaltstack(nullptr, &alternate) == 0 && !(alternate.ss_flags & SS_DISABLE) && alternate.ss_sp;
    const char* alternateBase = hasAlternate ? static_cast<const char*>(alternate.ss_sp) : nullptr;
    const bool onAlternate = hasAlternate && within(here, alternateBase, alternate.ss_size);
    const bool onReserve = reserveStackTop && within(here, reserveStackTop - kReserveStackSize, kReserveStackSize);
    // Code that ran on the alternate stack already: the kernel stays on it.
    const bool interruptedOnAlternate =
        hasAlternate && interrupted > alternateBase && interrupted <= alternateBase + alternate.ss_size;
    if ((previous.sa_flags & SA_ONSTACK) || !interrupted || !(onAlternate || onReserve) || interruptedOnAlternate) {
        callPreviousHandler(previous, signo, info, uap);
        return true;
    }
    char* top = interrupted - kRedZone;
    if (!roomForASignalFrame(top)) return false;
    char* inUse = nullptr;
    if (hasAlternate) {
        const auto base = reinterpret_cast<uintptr_t>(alternateBase);
        uintptr_t lowest = 0;
        for (const void* used : {static_cast<const void*>(here), static_cast<const void*>(info), static_cast<const void*>(uap)}) {
            const auto at = reinterpret_cast<uintptr_t>(used);
            if (at >= base + kSwitchFramesReach && at < base + alternate.ss_size && (!lowest || at < lowest)) lowest = at;
        }
        if (lowest) inUse = reinterpret_cast<char*>((lowest - kSwitchFramesReach) & ~static_cast<uintptr_t>(15));
    }
    PreviousHandlerCall call = {&previous, signo, info, uap, top, inUse};
    callOnStack(top, callPreviousHandlerOnStack, &call);
    return true;
}

// Stands behind the registered callbacks: hands the signal to the action that was installed
// before ours.
bool previousActionCallback(int signo, siginfo_t* info, ucontext_t* uap, void*, VuderuCrashSignalHandlerCallback* next) {
    if (next && VuderuCrashSignalHandlerForward(next, signo, info, uap)) return true;
    struct sigaction previous {};
    if (!findPreviousAction(signo, &previous)) return false;
    // The dispositions come first: an action may carry SA_SIGINFO with SIG_DFL or SIG_IGN in the
    // handler slot, and calling those would jump to address 0 or 1. The kernel ignores no signal
    // of its own making: it makes the action the default one, which ends the process (a fault
    // ignored would only fault again).
    if (previous.sa_handler == SIG_IGN) return !raisedByTheProcessor(signo, info);
    if (previous.sa_handler == SIG_DFL) return false;
    return runPreviousHandler(previous, signo, info, uap);
}

// The reserve stack, made when the handler is: one signal at a time runs on it.
struct ReserveStack {
    char* top = nullptr;
    // The thread running on it; 0 when free.
    std::atomic<int32_t> owner{0};
};
ReserveStack& reserveStack() {
    static ReserveStack* reserve = [] {
        auto* made = new ReserveStack();
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // A guard page below it: a handler that outgrows it faults instead of writing over memory.
        void* mapped = mmap(nullptr, kReserveStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            mprotect(mapped, page, PROT_NONE);
            made->top = static_cast<char*>(mapped) + page + kReserveStackSize;
            reserveStackTop = made->top;
        }
        return made;
    }();
    return *reserve;
}

// Whether the signal runs on an alternate stack too small for the handler.
bool onASmallAlternateStack() {
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) && current.ss_size < kHandlerStackNeed;
}

struct SignalCall {
    int signo;
    siginfo_t* info;
    void* uap;
};

void handleSignal(int signo, siginfo_t* info, void* uapVoid);

void handleSignalCall(void* call) {
    auto* c = static_cast<SignalCall*>(call);
    handleSignal(c->signo, c->info, c->uap);
}

__attribute__((noinline)) void callOnStack(char* top, void (*function)(void*), void* argument) {
#if defined(__x86_64__)
    __asm__ volatile(
        "movq %%rsp, %%rbx\n\t"
        "movq %0, %%rsp\n\t"
        "andq $-16, %%rsp\n\t"
        "movq %2, %%rdi\n\t"
        "callq *%1\n\t"
        "movq %%rbx, %%rsp\n\t"
        :
        : "r"(top), "r"(function), "r"(argument)
        : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1", "xmm2",
          "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#elif defined(__aarch64__)
    __asm__ volatile(
        "mov x19, sp\n\t"
        "and x9, %0, #~15\n\t"
        "mov sp, x9\n\t"
        "mov x0, %2\n\t"
        "blr %1\n\t"
        "mov sp, x19\n\t"
        :
        : "r"(top), "r"(function), "r"(argument)
        : "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x16",
          "x17", "x19", "x30", "memory", "cc", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19",
          "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31");
#else
    (void)top;
    function(argument);
#endif
}

} // namespace

bool VuderuCrashSignalHandlerForward(VuderuCrashSignalHandlerCallback* next, int signo, siginfo_t* info,
                                     ucontext_t* uap) {
    if (!next) return false;
    return next->callback(signo, info, uap, next->context);
}

// Takes the reserve stack for the calling thread. A thread that holds it while not running on it
// left a handler with siglongjmp (a host's handler that survived the fault): it is free again.
bool takeReserveStack(ReserveStack& reserve, int32_t self) {
    int32_t expected = 0;
    if (reserve.owner.compare_exchange_strong(expected, self)) return true;
    if (expected != self) return false;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return !(here < reserve.top && here >= reserve.top - kReserveStackSize);
}

namespace {

void handleOnAStack(int signo, siginfo_t* info, void* uapVoid, bool nested);

// Whether a signal interrupts a host's handler that runs while the thread's alternate stack is
// shrunk (nested in it), rather than code a handler left with siglongjmp.
bool interruptsAShrunkStacksHandler(const ShrunkAlternateStack& record, const void* uap) {
    char* interrupted = uap ? interruptedStackPointer(uap) : nullptr;
    if (!interrupted) return true;
    constexpr size_t kStackSpan = size_t(1) << 30;
    if (interrupted < record.handlerTop && static_cast<size_t>(record.handlerTop - interrupted) < kStackSpan) return true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp &&
        within(interrupted, static_cast<char*>(current.ss_sp), current.ss_size))
        return true;
    const ReserveStack& reserve = reserveStack();
    return reserve.top && within(interrupted, reserve.top - kReserveStackSize, kReserveStackSize);
}

struct RestoringCall {
    ShrunkAlternateStack* record;
    SignalCall signal;
};

// Runs on the reserve stack, off the shrunk alternate stack, where the whole one may be set again
// (the kernel's frame for this signal stays where it is, in the shrunk part).
void restoreAlternateStackAndHandle(void* call) {
    auto* c = static_cast<RestoringCall*>(call);
    sigaltstack(&c->record->original, nullptr);
    c->record->thread.store(0, std::memory_order_release);
    handleSignal(c->signal.signo, c->signal.info, c->signal.uap);
}

} // namespace

void vuderu_crash_signal_handler(int signo, siginfo_t* info, void* uapVoid) {
    bool nested = false;
    if (ShrunkAlternateStack* record = shrunkAlternateStackOf(currentThreadId())) {
        nested = interruptsAShrunkStacksHandler(*record, uapVoid);
        ReserveStack& reserve = reserveStack();
        if (!nested && reserve.top && takeReserveStack(reserve, currentThreadId())) {
            RestoringCall call = {record, {signo, info, uapVoid}};
            callOnStack(reserve.top, restoreAlternateStackAndHandle, &call);
            reserve.owner.store(0);
            return;
        }
    }
    handleOnAStack(signo, info, uapVoid, nested);
}

namespace {

void handleOnAStack(int signo, siginfo_t* info, void* uapVoid, bool nested) {
    ReserveStack& reserve = reserveStack();
    const auto self = currentThreadId();
    // Nested in a host's handler that an outer signal on the reserve stack called: its frames
    // are still there.
    const bool reserveHeld = nested && reserve.owner.load() == self;
    if (reserve.top && !reserveHeld && onASmallAlternateStack()) {
        if (takeReserveStack(reserve, self)) {
            SignalCall call = {signo, info, uapVoid};
            callOnStack(reserve.top, handleSignalCall, &call);
            reserve.owner.store(0);
            return;
        }
    }
    handleSignal(signo, info, uapVoid);
}

} // namespace

vdcrash_signal_origin vdcrash_signal_origin_of(int signo, const siginfo_t* info) {
    // A process's signal carries a code at or below 0 (SI_USER, SI_QUEUE, SI_TKILL, ...); the
    // kernel's own a positive one (SI_KERNEL for a fault without a code of its own, int3's too).
    if (!info || info->si_code <= 0) return vdcrash_signal_origin::sent;
#if defined(__x86_64__) || defined(__i386__)
    if (signo == SIGTRAP) return vdcrash_signal_origin::trap;
#else
    (void)signo;
#endif
    return vdcrash_signal_origin::fault;
}

vdcrash_previous_disposition vdcrash_signal_previous_disposition(int signo) {
    struct sigaction previous {};
    if (!findPreviousAction(signo, &previous) || previous.sa_handler == SIG_DFL) return vdcrash_previous_disposition::none;
    if (previous.sa_handler == SIG_IGN) return vdcrash_previous_disposition::ignore;
    return vdcrash_previous_disposition::handler;
}

namespace {

void handleSignal(int signo, siginfo_t* info, void* uapVoid) {
    // The interrupted code may be between a failing call and its look at errno.
    const int savedErrno = errno;
    if (iterateChain(signo, info, static_cast<ucontext_t*>(uapVoid), nullptr)) {
        errno = savedErrno;
        return;
    }
    // Nothing handled it: the host's own handler for it runs now, as it would have without us (a
    // callback such as the reporter's has had its turn). It may end the process, or leave with
    // siglongjmp; the chain has counted itself out of the lists by then.
    struct sigaction previous {};
    if (findPreviousAction(signo, &previous) && previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL) {
        errno = savedErrno;
        // A signal sent by a process, or a trap, is done with once the handler returns: the
        // interrupted code goes on, as it would have without us.
        if (runPreviousHandler(previous, signo, info, uapVoid) &&
            vdcrash_signal_origin_of(signo, info) != vdcrash_signal_origin::fault)
            return;
    }
    // A fault's handler returned (it would only fault again), or there was none: the signal takes
    // its default action. Were our handler still installed, the re-raised signal would come
    // straight back here, forever.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signo, &fallback, nullptr);
    raise(signo);
    errno = savedErrno;
}

} // namespace

VuderuCrashSignalHandler::VuderuCrashSignalHandler() {
    // Made now: the handler allocates nothing.
    reserveStack();
    sigstk_.ss_sp = std::malloc(kAlternateStackSize);
    sigstk_.ss_size = sigstk_.ss_sp ? kAlternateStackSize : 0;
    sigstk_.ss_flags = 0;
}

VuderuCrashSignalHandler::~VuderuCrashSignalHandler() {
    // The stack may still be the thread's alternate stack; it lives as long as the process.
}

std::shared_ptr<VuderuCrashSignalHandler> VuderuCrashSignalHandler::sharedHandler() {
    static std::shared_ptr<VuderuCrashSignalHandler> shared = [] {
        auto handler = std::make_shared<VuderuCrashSignalHandler>();
        return handler->hasStack() ? handler : nullptr;
    }();
    return shared;
}

bool VuderuCrashSignalHandler::registerHandlerForSignalCallbackContextError(
    int signo, VuderuCrashSignalHandlerCallbackFunc callback, void* context, NSErrorPtr* error) {
    if (!registerHandlerWithSignalError(signo, error)) return false;
    handlerContext().callbacks.nasync_prepend({callback, context});
    return true;
}

bool VuderuCrashSignalHandler::registerHandlerWithSignalError(int signo, NSErrorPtr* error) {
    RegistrationLock guard;
    // A thread whose alternate stack is large enough for the handler keeps it: it may be the
    // host's, or one the platform gave the thread as it started.
    stack_t current{};
    const bool keepsItsOwn = sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp &&
                             current.ss_size >= kHandlerStackNeed;
    if (!keepsItsOwn && sigaltstack(&sigstk_, nullptr) != 0) {
        vdcrash_populate_posix_error(error, errno, "Could not initialize alternative signal stack");
        return false;
    }
    HandlerContext& ctx = handlerContext();
    ctx.callbacks.nasync_append({previousActionCallback, nullptr});

    bool installed = false;
    ctx.previousActions.set_reading(true);
    for (auto* n = ctx.previousActions.next(nullptr); n; n = ctx.previousActions.next(n)) {
        if (n->value().signo == signo) {
            installed = true;
            break;
        }
    }
    ctx.previousActions.set_reading(false);
    if (installed) return true;

    struct sigaction action {};
    action.sa_sigaction = vuderu_crash_signal_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    vdcrash_signal_handler_action previous{};
    previous.signo = signo;
    if (sigaction(signo, &action, &previous.action) != 0) {
        vdcrash_populate_posix_error(error, errno, "Failed to register signal handler");
        return false;
    }
    ctx.previousActions.nasync_append(previous);
    return true;
}

void VuderuCrashSignalHandler::resetHandlers() {
    RegistrationLock guard;
    HandlerContext& ctx = handlerContext();
    while (auto* n = ctx.previousActions.next(nullptr)) ctx.previousActions.nasync_remove_node(n);
    while (auto* n = ctx.callbacks.next(nullptr)) ctx.callbacks.nasync_remove_node(n);
    for (auto& spent : previousActionSpent) spent.store(false);
}
