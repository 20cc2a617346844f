#pragma once
// An exclusive lock between processes on a file or folder of the host (flock), tried once without
// waiting or, for a short step that every process must take in turn, waited for: held while the object lives, or until the process ends (keepUntilExit), and released by
// the system however the process ends. Two opens in one process exclude each other too.

#include <string>

class InterProcessLock {
public:
    enum class Outcome { Held, HeldElsewhere, Unavailable };
    enum class Kind { Folder, File };
    enum class Mode { TryOnce, Wait };
    static constexpr double kMaxWaitSeconds = 3;

    InterProcessLock() = default;
    // A folder is locked as it stands; a file is made when missing (never through a link).
    // Waiting ends once the lock is held, cannot be had at all, or after kMaxWaitSeconds of real
    // time (HeldElsewhere).
    InterProcessLock(const std::string& hostPath, Kind kind, Mode mode = Mode::TryOnce);
    ~InterProcessLock() { release(); }
    InterProcessLock(InterProcessLock&& other) noexcept : fd_(other.fd_), outcome_(other.outcome_) { other.fd_ = -1; }
    InterProcessLock& operator=(InterProcessLock&& other) noexcept;
    InterProcessLock(const InterProcessLock&) = delete;
    InterProcessLock& operator=(const InterProcessLock&) = delete;

    // Held: this object has it. HeldElsewhere: another process (or open) has it. Unavailable: the
    // path could not be opened or locked at all (a read-only or missing folder).
    Outcome outcome() const { return outcome_; }
    bool held() const { return outcome_ == Outcome::Held; }
    // Lets the lock go now.
    void release();
    // Keeps the lock, on purpose, until the process ends.
    void keepUntilExit() { fd_ = -1; }

private:
    int fd_ = -1;
    Outcome outcome_ = Outcome::Unavailable;
};
