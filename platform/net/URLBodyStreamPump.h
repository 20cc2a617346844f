#pragma once
// A request's body stream read on a thread of its own, ahead of the transfer that sends it.
//
// A caller's stream may take its time, or never answer (a pipe nobody writes, a stream that waits
// for another thread): read on the loader's thread it would hold every exchange of that loader and
// every time-out with it. Here the loader only takes what has been read; when nothing has, the
// exchange waits for the stream's wake-up like any silence, and its own time-out still ends it. A
// read that never returns keeps only this thread; the transfer stops the pump and goes on.

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSStream.h"
#include "platform/foundation/ThreadSafety.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class URLBodyStreamPump : public std::enable_shared_from_this<URLBodyStreamPump> {
public:
    // take(): nothing read yet; `wake` is called once bytes, the end or a failure are there.
    static constexpr long kNotYet = -2;
    // What is read ahead of the sender at most.
    static constexpr std::size_t kReadAhead = 1024 * 1024;

    // Starts reading `stream` on a thread of its own, opening it there first if it is not open. `wake` runs on that thread,
    // after a take() that found nothing, once there is something to take.
    static std::shared_ptr<URLBodyStreamPump> start(std::shared_ptr<NSInputStream> stream, std::function<void()> wake);

    // Up to `length` bytes read so far (their count), 0 at the stream's end, -1 once it failed
    // (error() says why), or kNotYet.
    long take(std::uint8_t* buffer, std::size_t length);
    NSErrorPtr error();
    // Nothing more is taken: the reader ends after the read it may be in, and wakes nobody.
    void stop();

    URLBodyStreamPump(std::shared_ptr<NSInputStream> stream, std::function<void()> wake);

private:
    void run();

    const std::shared_ptr<NSInputStream> stream_;
    const std::function<void()> wake_;
    Mutex mutex_;
    std::condition_variable_any roomOrStop_;
    // The pieces read and not yet taken, the first one from `taken_` on; `buffered_` bytes in all.
    std::deque<std::vector<std::uint8_t>> pieces_ TD_GUARDED_BY(mutex_);
    std::size_t taken_ TD_GUARDED_BY(mutex_) = 0;
    std::size_t buffered_ TD_GUARDED_BY(mutex_) = 0;
    std::vector<std::vector<std::uint8_t>> spare_ TD_GUARDED_BY(mutex_);  // taken pieces, to be filled again
    bool ended_ TD_GUARDED_BY(mutex_) = false;
    NSErrorPtr error_ TD_GUARDED_BY(mutex_);
    bool failed_ TD_GUARDED_BY(mutex_) = false;
    bool starved_ TD_GUARDED_BY(mutex_) = false;  // a take() found nothing; wake once there is
    bool stopped_ TD_GUARDED_BY(mutex_) = false;
};
