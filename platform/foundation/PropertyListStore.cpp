#include "platform/foundation/PropertyListStore.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/foundation/StoreFile.h"
#include "platform/foundation/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
const std::string kLockSuffix = ".lock";

// The lock file beside the store, hidden as the platform's bookkeeping files are.
std::string lockPath(const std::string& hostPath) {
    return NSString::stringByDeletingLastPathComponent(hostPath) + "/." + NSString::lastPathComponent(hostPath) + kLockSuffix;
}
const std::string kCorruptSuffix = ".corrupt";
// Damaged copies kept aside: ".corrupt", then ".corrupt-2", ".corrupt-3", ... up to this many.
constexpr int kMaxCorruptCopies = 1000;
// A store holds what the device owns (secrets among it): its file and folders are its owner's alone.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// How long a store waits for another holder of its lock, in real time and on the platform's clock,
// before it gives up with NSFileLockingError; and how often it looks again meanwhile.
constexpr double kLockWaitSeconds = PropertyListStore::kLockWaitSeconds;
constexpr auto kLockFirstPoll = std::chrono::milliseconds(2);
constexpr auto kLockLongestPoll = std::chrono::milliseconds(50);

void makeHostFolders(const std::string& hostFolder) {
    for (std::size_t i = 1; i <= hostFolder.size(); ++i) {
        if (i == hostFolder.size() || hostFolder[i] == '/') ::mkdir(hostFolder.substr(0, i).c_str(), kFolderMode);
    }
}

// Takes group and other permissions from what an earlier build left readable by all: the item
// itself, never a link's target; an item this process cannot open keeps its mode.
void tightenHostItem(const std::string& hostPath, bool folder) {
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && (st.st_mode & 077) != 0 &&
        st.st_uid == ::geteuid()) {
        ::fchmod(fd, st.st_mode & 0700);
    }
    ::close(fd);
}

// Moves `from` to `to` unless something is there already.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link claims the name or fails when it is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// An exclusive flock on the store's lock file for the life of the object. Without a lock file
// (a read-only folder) the store still works within the process. Another holder is waited for
// kLockWaitSeconds at most, on real time as well as on the platform's clock (a script's clock
// follows the wait; a clock that stands still does not hold it); then locked() is false.
class FileLock {
public:
    explicit FileLock(const std::string& hostPath) {
        fd_ = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd_ < 0) return;
        struct stat st{};
        if (::fstat(fd_, &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::fchmod(fd_, st.st_mode & 0700);
        if (tryLock()) return;
        const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLockWaitSeconds);
        const double clockDeadline = PlatformClock::monotonic() + kLockWaitSeconds;
        const PlatformClock::BlockedWait blocked(clockDeadline);
        auto poll = kLockFirstPoll;
        while (!tryLock()) {
            if (std::chrono::steady_clock::now() >= realDeadline || PlatformClock::monotonic() >= clockDeadline) {
                ::close(fd_);
                fd_ = -1;
                busy_ = true;
                return;
            }
            std::this_thread::sleep_for(poll);
            poll = std::min(poll * 2, kLockLongestPoll);
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when another process held the lock past the wait.
    bool locked() const { return !busy_; }

private:
    bool tryLock() {
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            // Locks the file system does not offer cannot be waited for: the process's own lock serves.
            return errno != EWOULDBLOCK;
        }
        return true;
    }

    int fd_ = -1;
    bool busy_ = false;
};

NSErrorPtr lockingError(const std::string& path) {
    NSLog("PropertyListStore: %@ is locked by another process; gave up after %d seconds", path, static_cast<int>(kLockWaitSeconds));
    return NSError::errorWithDomain(NSCocoaErrorDomain, NSFileLockingError,
                                    {{NSLocalizedDescriptionKey, "The file \"" + NSString::lastPathComponent(path) +
                                                                     "\" is locked by another process."},
                                     {NSFilePathErrorKey, path}});
}
} // namespace

PropertyListStore::PropertyListStore(std::string devicePath, NSPropertyListFormat format)
    : path_(std::move(devicePath)), format_(format) {
    // Writes of a process killed half-way leave their temporaries beside the store; the store's
    // folder is shared (Library, Preferences, Keychains), and only its own temporaries go.
    NSSweepStoreTemporaryFiles(path_);
}

std::optional<std::string> PropertyListStore::lock(std::unique_lock<std::timed_mutex>& guard, NSErrorPtr* error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLockWaitSeconds);
    guard = std::unique_lock<std::timed_mutex>(lock_, std::defer_lock);
    if (!guard.try_lock_until(deadline)) {
        NSErrorSet(error, lockingError(path_));
        return std::nullopt;
    }
    std::string host = NSString::fileSystemRepresentation(path_);
    std::string folder = NSString::stringByDeletingLastPathComponent(host);
    makeHostFolders(folder);
    tightenHostItem(folder, true);
    tightenHostItem(host, false);
    return host;
}

std::optional<Value::Dictionary> PropertyListStore::load(NSErrorPtr* readError) {
    NSErrorPtr error;
    NSDataPtr data = NSDataWithContentsOfStoreFile(path_, &error);
    // A damaged store is kept for whoever wants to look, under a name no earlier copy has; one that
    // cannot be moved aside stays, unread and never written over.
    const auto moveAside = [this, readError](const std::string& why) -> std::optional<Value::Dictionary> {
        std::string host = NSString::fileSystemRepresentation(path_);
        for (int copy = 1; copy <= kMaxCorruptCopies; ++copy) {
            std::string suffix = kCorruptSuffix + (copy == 1 ? std::string() : "-" + std::to_string(copy));
            if (renameWithoutReplacing(host, host + suffix)) {
                NSLog("PropertyListStore: %@ %@; moved to %@", path_, why, path_ + suffix);
                return Value::Dictionary{};
            }
            if (errno != EEXIST) break;
        }
        NSLog("PropertyListStore: %@ %@ and cannot be moved aside: %s", path_, why, std::strerror(errno));
        NSErrorSet(readError, NSError::errorWithDomain(NSCocoaErrorDomain, NSFileReadCorruptFileError, {{NSFilePathErrorKey, path_}}));
        return std::nullopt;
    };
    if (!data) {
        if (!error || error->code() == NSFileReadNoSuchFileError) return Value::Dictionary{};
        // Far larger than any store: damaged, and never read into memory.
        if (error->code() == NSFileReadTooLargeError) return moveAside("is too large for a store");
        NSLog("PropertyListStore: cannot read %@: %@", path_, error->localizedDescription());
        NSErrorSet(readError, error);
        return std::nullopt;
    }
    if (data->length() == 0) return Value::Dictionary{};
    auto plist = NSPropertyListSerialization::propertyListWithData(*data, NSPropertyListMutableContainersAndLeaves, nullptr, &error);
    if (plist && plist->isDictionary()) return std::move(plist->dictionary());
    return moveAside("is not a property list of a dictionary");
}

Value::Dictionary PropertyListStore::read() { return contents().value_or(Value::Dictionary{}); }

std::optional<Value::Dictionary> PropertyListStore::contents(NSErrorPtr* error) {
    std::unique_lock<std::timed_mutex> guard;
    auto host = lock(guard, error);
    if (!host) return std::nullopt;
    FileLock fileLock(lockPath(*host));
    if (!fileLock.locked()) {
        NSErrorSet(error, lockingError(path_));
        return std::nullopt;
    }
    return load(error);
}

bool PropertyListStore::update(const std::function<bool(Value::Dictionary&)>& change, NSErrorPtr* error) {
    std::unique_lock<std::timed_mutex> guard;
    auto host = lock(guard, error);
    if (!host) return false;
    FileLock fileLock(lockPath(*host));
    if (!fileLock.locked()) {
        NSErrorSet(error, lockingError(path_));
        return false;
    }
    NSErrorPtr readFailure;
    std::optional<Value::Dictionary> loaded = load(&readFailure);
    if (!loaded) {
        // Writing the change over a store that could not be read would lose everything else in it.
        NSErrorSet(error, readFailure);
        return false;
    }
    Value::Dictionary contents = std::move(*loaded);
    if (!change(contents)) return true;
    NSErrorPtr failure;
    NSDataPtr data = NSPropertyListSerialization::dataWithPropertyList(Value(std::move(contents)), format_, 0, &failure);
    if (data && data->length() > kNSStoreFileMaxLength) {
        // The reader would set the whole store aside as damaged: the change is refused instead.
        NSLog("PropertyListStore: a change would make %@ %lu bytes, past a store's limit of %lu; refused", path_,
              static_cast<unsigned long>(data->length()), static_cast<unsigned long>(kNSStoreFileMaxLength));
        NSErrorSet(error, NSError::errorWithDomain(NSCocoaErrorDomain, NSFileWriteOutOfSpaceError,
                                                   {{NSLocalizedDescriptionKey, "The change would make the store larger than a store may be."},
                                                    {NSFilePathErrorKey, path_}}));
        return false;
    }
    // A value no property list can hold (text that is not UTF-8, say) fails here, with the
    // serializer's NSPropertyListWriteInvalidError.
    int e = data ? 0 : EINVAL;
    if (data) {
        WholeFileWriter writer;
        e = writer.begin(path_, kFileMode);
        if (!e) e = NSWriteAll(writer.fd(), data->bytes(), data->length());
        if (!e) e = writer.commit(WholeFileWriter::Sync::Durable);
        if (e) failure = NSFileErrorWithErrno(e, path_, true);
    }
    if (e) {
        NSLog("PropertyListStore: cannot write %@: %@", path_, failure ? failure->localizedDescription() : std::string());
        NSErrorSet(error, failure);
        return false;
    }
    return true;
}
