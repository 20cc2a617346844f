#pragma once
// A dictionary kept in a property-list file of the device and shared between processes: the
// user defaults and the keychain stand on it. Every access re-reads the file under a lock
// (flock on ".<file>.lock" beside it, plus a mutex of the process), so what another process wrote
// is seen; every change is written whole, in one step, or not at all.
//
// What a store holds is its owner's alone: the file and its lock are made 0600, the folders it
// makes 0700, and a store left readable by others (by an earlier build) is tightened when it is
// next used. No other process can stall a store: its lock is waited for kLockWaitSeconds at most,
// then the access fails with NSFileLockingError (and a log line). A store never works without its
// lock: a lock file that cannot be made or opened, or is not a regular file (a folder, a FIFO, a
// socket, a device), fails every access at once with NSFileLockingError (and a log line), and what
// stands there is left as it is. Waiters take turns: the threads of a process one after another,
// in the order they came, and a process that has just let the lock go waits behind the processes
// already waiting for it, so writers that contend all get through within the bound.

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/Value.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class PropertyListStore {
public:
    explicit PropertyListStore(std::string devicePath, NSPropertyListFormat format = NSPropertyListBinaryFormat_v1_0);

    // How long an access waits for another holder of the store's lock, in real time and on the
    // platform's clock alike.
    static constexpr double kLockWaitSeconds = 3;

    const std::string& path() const { return path_; }

    // The file's dictionary; empty when the file does not exist. A file that is not a property
    // list of a dictionary is moved aside to "<file>.corrupt" (or "<file>.corrupt-N", the first
    // name no earlier damaged copy holds) and logged, so that nothing written later destroys it,
    // and reads as empty.
    Value::Dictionary read();
    // The same, but nullopt (and the error) when the file exists and cannot be read: a folder,
    // a FIFO or another file that is not a regular one, one without permission, one whose lock
    // another process holds past the wait (NSFileLockingError).
    std::optional<Value::Dictionary> contents(NSErrorPtr* error = nullptr);

    // Runs `change` on the file's current dictionary with the lock held; when it returns true
    // the dictionary is written back. False (and the error) when the file could not be read or
    // written: a store that exists but cannot be read is never overwritten by the change alone,
    // and a change that would make the file larger than a store may be (kNSStoreFileMaxLength,
    // past which its reader sets it aside) is refused with NSFileReadTooLargeError (the size its
    // reader would refuse), the file unchanged. A full disk is NSFileWriteOutOfSpaceError, the
    // file unchanged too.
    bool update(const std::function<bool(Value::Dictionary&)>& change, NSErrorPtr* error = nullptr);

private:
    // One access: the process's turn, the store's folder made and tightened, the file lock held.
    class Access;
    // The process's turn at the store: first come, first served, given up once `pastDeadline`.
    bool beginTurn(std::uint64_t& ticket, const std::function<bool()>& pastDeadline);
    void endTurn(std::uint64_t ticket);
    // nullopt (and the error) when the file exists but cannot be read.
    std::optional<Value::Dictionary> load(NSErrorPtr* error = nullptr);

    std::string path_;
    NSPropertyListFormat format_;
    std::mutex turnMutex_;
    std::condition_variable turnChanged_;
    // Under turnMutex_: tickets of the threads waiting for, or holding (the first), the turn.
    std::deque<std::uint64_t> turns_;
    std::uint64_t nextTicket_ = 0;
};
