#pragma once
// A live report of the calling thread written to a descriptor, as the crash reporter writes one:
// handed to vdcrash_async_thread_state_current, which captures the thread's state and calls back.

#include "platform/system/thread_act.h"
#include "sdk/crashreporter/VuderuCrashLogWriter.h"

struct LiveReportWrite {
    vdcrash_log_writer_t* writer;
    vdcrash_async_image_list_t* images;
    int fd;
    const vdcrash_log_writer_crash_info_t* info;
};

inline vdcrash_error_t writeLiveReport(vdcrash_async_thread_state_t* state, void* context) {
    auto* w = static_cast<LiveReportWrite*>(context);
    return vdcrash_log_writer_write_to_fd(w->writer, vd_mach_thread_self(), w->images, w->fd, w->info, state);
}
