/*
 * Reads a request body stream on a detached thread into a bounded queue of pieces that the sender
 * drains with take(). run() waits while the bytes read but not yet taken reach kReadAhead, reads
 * one piece outside the lock, then records the bytes, the end or a failure under mutex_. It calls
 * wake_ only when a take() has returned kNotYet since the last read. take() copies across pieces,
 * keeps emptied ones in spare_ for reuse and signals room. stop() makes the reader end at its next
 * check, dropping any piece it was reading.
 */
#include "platform/net/URLBodyStreamPump.h"

#include "platform/foundation/OwnThreads.h"

#include <algorithm>
#include <cstring>

namespace {
// One read's size: with kReadAhead at 1 MiB, spare_ keeps at most 4 pieces.
constexpr std::size_t kBodyStreamPumpPiece = 256 * 1024;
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
    for (;;) {
        {
            // Waits for the sender to take what is read ahead, or for the transfer to end.
            MutexLock lock(mutex_);
            while (!stopped_ && buffered_ >= kReadAhead) roomOrStop_.wait(mutex_);
            if (stopped_) return;
        }
        std::vector<std::uint8_t> piece;
        {
            // A piece the sender has taken is filled again: no allocation (and no fresh pages) per read.
            MutexLock lock(mutex_);
            if (!spare_.empty()) {
                piece = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        piece.resize(kBodyStreamPumpPiece);
        // Outside the lock, so take() and stop() never wait on a slow or silent stream.
        long n = stream_->read(piece.data(), piece.size());
        bool wake = false;
        {
            MutexLock lock(mutex_);
            // A stop during the read drops what it returned, and nobody is woken.
            if (stopped_) return;
            if (n > 0) {
                piece.resize(static_cast<std::size_t>(n));
                buffered_ += piece.size();
                pieces_.push_back(std::move(piece));
            } else if (n == 0) {
                ended_ = true;
            } else {
                failed_ = true;
                error_ = stream_->streamError();
            }
            // starved_ is cleared under the lock, so each kNotYet gets one wake; wake_ runs
            // unlocked, so it may call take() again.
            wake = starved_;
            starved_ = false;
        }
        if (wake) wake_();
        // The end and a failure end the thread; take() reports them only once every buffered byte
        // is taken.
        if (n <= 0) return;
    }
}

long URLBodyStreamPump::take(std::uint8_t* buffer, std::size_t length) {
    MutexLock lock(mutex_);
    if (buffered_ > 0) {
        std::size_t count = 0;
        while (count < length && !pieces_.empty()) {
            const auto& first = pieces_.front();
            // With a 256 KiB front piece, taken_ at 100 KiB and 64 KiB asked, 64 KiB is copied and
            // taken_ becomes 164 KiB.
            const std::size_t n = std::min(first.size() - taken_, length - count);
            std::memcpy(buffer + count, first.data() + taken_, n);
            count += n;
            taken_ += n;
            if (taken_ == first.size()) {
                if (spare_.size() < kReadAhead / kBodyStreamPumpPiece) spare_.push_back(std::move(pieces_.front()));
                pieces_.pop_front();
                taken_ = 0;
            }
        }
        buffered_ -= count;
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
