#include "platform/foundation/InterProcessLock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr mode_t kInterProcessLockFileMode = 0644;
constexpr auto kWaitPoll = std::chrono::microseconds(500);
}

InterProcessLock::InterProcessLock(const std::string& hostPath, Kind kind, Mode mode) {
    fd_ = kind == Kind::Folder ? ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                               : ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kInterProcessLockFileMode);
    if (fd_ < 0) return;
    // A wait polls rather than blocks, so that it ends: a process that holds the lock for good (one
    // stopped, or not ours) costs each step kMaxWaitSeconds of real time at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kMaxWaitSeconds);
    int locked;
    while ((locked = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || mode != Mode::Wait || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kWaitPoll);
    }
    if (locked == 0) {
        outcome_ = Outcome::Held;
        return;
    }
    outcome_ = errno == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Unavailable;
    ::close(fd_);
    fd_ = -1;
}

InterProcessLock& InterProcessLock::operator=(InterProcessLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        outcome_ = other.outcome_;
        other.fd_ = -1;
    }
    return *this;
}

void InterProcessLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (outcome_ == Outcome::Held) outcome_ = Outcome::Unavailable;
}
