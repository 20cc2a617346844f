#include "platform/net/URLBodyStreamPump.h"

#include "platform/foundation/OwnThreads.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kBodyStreamPumpPiece = 64 * 1024;
}

URLBodyStreamPump::URLBodyStreamPump(std::shared_ptr<NSInputStream> stream, std::function<void()> wake)
    : stream_(std::move(stream)), wake_(std::move(wake)) {}

std::shared_ptr<URLBodyStreamPump> URLBodyStreamPump::start(std::shared_ptr<NSInputStream> stream, std::function<void()> wake) {
    auto pump = std::make_shared<URLBodyStreamPump>(std::move(stream), std::move(wake));
    // The thread keeps the pump (and the stream) for as long as its last read lasts.
    vdsys_start_own_thread([pump] { pump->run(); }).detach();
    return pump;
}

void URLBodyStreamPump::run() {
    if (stream_->streamStatus() == NSStreamStatusNotOpen) stream_->open();
    std::vector<std::uint8_t> piece(kBodyStreamPumpPiece);
    for (;;) {
        {
            // Waits for the sender to take what is read ahead, or for the transfer to end.
            MutexLock lock(mutex_);
            while (!stopped_ && buffered_.size() - taken_ >= kReadAhead) roomOrStop_.wait(mutex_);
            if (stopped_) return;
        }
        long n = stream_->read(piece.data(), piece.size());
        bool wake = false;
        {
            MutexLock lock(mutex_);
            if (stopped_) return;
            if (n > 0) {
                if (taken_ > 0) {
                    buffered_.erase(buffered_.begin(), buffered_.begin() + static_cast<std::ptrdiff_t>(taken_));
                    taken_ = 0;
                }
                buffered_.insert(buffered_.end(), piece.begin(), piece.begin() + n);
            } else if (n == 0) {
                ended_ = true;
            } else {
                failed_ = true;
                error_ = stream_->streamError();
            }
            wake = starved_;
            starved_ = false;
        }
        if (wake) wake_();
        if (n <= 0) return;
    }
}

long URLBodyStreamPump::take(std::uint8_t* buffer, std::size_t length) {
    MutexLock lock(mutex_);
    const std::size_t available = buffered_.size() - taken_;
    if (available > 0) {
        const std::size_t count = std::min(available, length);
        std::memcpy(buffer, buffered_.data() + taken_, count);
        taken_ += count;
        if (taken_ == buffered_.size()) {
            buffered_.clear();
            taken_ = 0;
        }
        roomOrStop_.notify_one();
        return static_cast<long>(count);
    }
    if (failed_) return -1;
    if (ended_) return 0;
    starved_ = true;
    return kNotYet;
}

NSErrorPtr URLBodyStreamPump::error() {
    MutexLock lock(mutex_);
    return error_;
}

void URLBodyStreamPump::stop() {
    MutexLock lock(mutex_);
    stopped_ = true;
    starved_ = false;
    roomOrStop_.notify_one();
}
