#pragma once
// The threads known to have an alternate signal stack because they got it as they started (see
// ThreadAlternateSignalStacks.h): those started through pthread_create since the library was
// loaded, and the thread that loaded it. They are never signalled for one. A thread whose start
// routine has returned stays known while it ends, until it is gone: it needs no stack any more.
// Atomics only, so that a forked child may empty it and a thread's start and end never wait.

#include <cstdint>

void vdsys_known_thread_stack_remember(int32_t tid);
// The thread's start routine returned: it is ending, and known until it is gone.
void vdsys_known_thread_stack_ending(int32_t tid);
bool vdsys_known_thread_stack_has(int32_t tid);
// In a forked child, whose one thread runs under a new id: forgets the parent's threads.
void vdsys_known_thread_stacks_forget_all();
