#include "platform/foundation/InterProcessLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr mode_t kInterProcessLockFileMode = 0644;
}

InterProcessLock::InterProcessLock(const std::string& hostPath, Kind kind, Mode mode) {
    fd_ = kind == Kind::Folder ? ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                               : ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kInterProcessLockFileMode);
    if (fd_ < 0) return;
    int locked;
    while ((locked = ::flock(fd_, mode == Mode::Wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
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
