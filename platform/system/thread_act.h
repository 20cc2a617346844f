#pragma once
// The Mach calls that list, suspend and resume the threads of the own task.
//
// Linux has no call that stops another thread of the own process and reads its registers short
// of tracing it, so suspension goes through a reserved real-time signal: thread_suspend signals
// the thread, whose handler stores its machine context in a slot of a fixed table, acknowledges
// and waits on a futex until thread_resume wakes it. The acknowledgement wait is bounded: a
// thread that does not answer in time (it is stuck in the kernel, say) is left running,
// thread_suspend fails for it and thread_get_state has no registers for it. A thread whose mask
// blocks the signal, or that sleeps in sigwait, is not signalled at all and fails at once.
//
// Everything here is async-signal-safe: system calls, atomics and static storage only.

#include "platform/system/thread_status.h"

#include <cstdint>

typedef thread_t* thread_act_array_t;

// The real-time signal reserved for suspension, claimed where no handler of the host holds one
// (platform/foundation/PrivateSignals.h); the host's own signals of that number go on to the
// host's handler. -1 when none could be installed.
int vdsys_thread_suspend_signal();
// Claims the suspension signal and installs its handler; enabling the crash reporter calls it, so
// that the crash path installs nothing. Idempotent.
void vdsys_thread_suspension_prepare();

// Every thread of the task (the kernel's thread ids), in an array from vm_allocate that the caller
// releases with vm_deallocate(task, list, count * sizeof(thread_t)). At most 1,024 are listed:
// past that the newest are left out, but never the calling thread.
kern_return_t task_threads(task_t task, thread_act_array_t* threads, mach_msg_type_number_t* count);
// The same, and when the list is cut short, `kept` (a thread of the task, or 0) is listed too,
// should it still run: a report names the thread it is about whatever the number of threads.
kern_return_t vdsys_task_threads_including(task_t task, thread_t kept, thread_act_array_t* threads,
                                           mach_msg_type_number_t* count);
// Stops a thread of the own task other than the calling one. KERN_OPERATION_TIMED_OUT when it did
// not answer in time, KERN_INVALID_ARGUMENT for the calling thread or one that is gone.
kern_return_t thread_suspend(thread_t thread);
// Stops several threads of the own task: every one is signalled first, then their answers are
// awaited against one deadline, so that threads that do not answer cost it once between them;
// threads not yet signalled when it passes (on a processor busy with many threads) are left
// running and fail with KERN_OPERATION_TIMED_OUT.
// results[i] (when results is not null) is what thread_suspend would give for threads[i].
void vdsys_threads_suspend(const thread_t* threads, mach_msg_type_number_t count, kern_return_t* results);
// How many suspensions (of one thread or several) reached their deadline with a thread that had
// not answered.
uint64_t vdsys_thread_suspension_deadlines_reached();
// Lets a suspended thread go on; KERN_FAILURE when it was not suspended.
kern_return_t thread_resume(thread_t thread);
