#pragma once
// One process-wide handler for each fatal signal the reporter monitors. The handler runs on a
// private alternate stack and passes each signal along a chain of callbacks: the callbacks that
// were registered (newest first), then one entry per registration that hands the signal to the
// action that was installed before ours. Signal numbers here are the host's.

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "sdk/crashreporter/VuderuCrashAsyncLinkedList.h"

#include <csignal>
#include <memory>
#include <ucontext.h>

// The forward handle given to each callback: the function that continues the chain and its
// context (the current node).
struct VuderuCrashSignalHandlerCallback {
    bool (*callback)(int signo, siginfo_t* info, ucontext_t* uap, void* context);
    void* context;
};

// A chain callback; returns whether it handled the signal. To let later callbacks run, it calls
// VuderuCrashSignalHandlerForward with `next`, which is null for the last callback.
typedef bool (*VuderuCrashSignalHandlerCallbackFunc)(int signo, siginfo_t* info, ucontext_t* uap, void* context,
                                                     VuderuCrashSignalHandlerCallback* next);

struct vdcrash_signal_user_callback {
    VuderuCrashSignalHandlerCallbackFunc callback;
    void* context;
};

struct vdcrash_signal_handler_action {
    int signo;
    struct sigaction action;
};

// Continues the chain; NO with a null handle.
bool VuderuCrashSignalHandlerForward(VuderuCrashSignalHandlerCallback* next, int signo, siginfo_t* info,
                                     ucontext_t* uap);

// The sa_sigaction entry installed for every registered signal. When no callback handles the
// signal, the action that was installed before ours runs next, as it would have without us (under
// its mask, in its SA_SIGINFO or plain form; once only with SA_RESETHAND); it may end the process
// or leave the handler with siglongjmp. If it returns from a signal sent by a process or from a
// trap, the interrupted code goes on, as it would have without us; if it returns from a fault (which
// would only fault again), or there was none, the signal takes its default action.
void vuderu_crash_signal_handler(int signo, siginfo_t* info, void* uapVoid);

// What the action installed before ours does with a signal; async-signal-safe.
enum class vdcrash_previous_disposition { none, ignore, handler };
vdcrash_previous_disposition vdcrash_signal_previous_disposition(int signo);

// How a delivered signal came about (from its si_code); async-signal-safe.
enum class vdcrash_signal_origin {
    // Raised by the processor at an instruction that runs again once the handler returns.
    fault,
    // Raised by the processor after an instruction the thread resumes past: on x86-64 every
    // SIGTRAP the kernel raises (int3, a single step, a hardware breakpoint).
    trap,
    // Sent by a process: kill, raise, tgkill, sigqueue, abort, a timer.
    sent,
};
vdcrash_signal_origin vdcrash_signal_origin_of(int signo, const siginfo_t* info);


class VuderuCrashSignalHandler : public NSObject {
public:
    // The one shared instance; null only when its alternate stack could not be allocated.
    static std::shared_ptr<VuderuCrashSignalHandler> sharedHandler();

    // Installs our handler for the signal (once) and puts {callback, context} at the head of the
    // chain.
    bool registerHandlerForSignalCallbackContextError(int signo, VuderuCrashSignalHandlerCallbackFunc callback,
                                                      void* context, NSErrorPtr* error);
    // Installs our handler for one signal and records the action it replaces.
    bool registerHandlerWithSignalError(int signo, NSErrorPtr* error);

    // Forgets every callback and every recorded previous action; the installed handlers stay.
    static void resetHandlers();

    VuderuCrashSignalHandler();
    ~VuderuCrashSignalHandler() override;
    bool hasStack() const { return sigstk_.ss_sp != nullptr; }

private:
    stack_t sigstk_{};
};
