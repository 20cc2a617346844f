#include "platform/foundation/PropertyListStore.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PlatformClock.h"
#include "platform/foundation/RegularFile.h"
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
// before it gives up with NSFileLockingError.
constexpr double kLockWaitSeconds = PropertyListStore::kLockWaitSeconds;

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
    // A file with other names (a hard link) may be a file outside the device: its mode stays.
    if (::fstat(fd, &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && st.st_nlink == 1) &&
        (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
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

// The lock is polled this often while another process holds it: a holder's turn is short, and a
// waiter that looked seldom would lose every release to the process letting it go.
constexpr auto kLockPoll = std::chrono::microseconds(500);

// Processes waiting for a store's lock mark the lock file with a shared record lock on its first
// byte (record locks and flock are apart): a process that finds the mark queues behind them rather
// than taking the lock the moment it is free, so the one letting it go cannot take it back for
// ever. A mark the file system does not offer is simply not seen.
struct flock waitingMark(short type) {
    struct flock mark{};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_start = 0;
    mark.l_len = 1;
    return mark;
}
bool othersWaiting(int fd) {
    struct flock mark = waitingMark(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &mark) == 0 && mark.l_type != F_UNLCK;
}
void markWaiting(int fd) {
    struct flock mark = waitingMark(F_RDLCK);
    ::fcntl(fd, F_OFD_SETLK, &mark);
}

// An exclusive flock on the store's lock file for the life of the object. The file is made when
// missing (never through a link); what stands at its path is opened without blocking and must be
// a regular file: a folder, a FIFO, a socket, a device or a file this process may not open is
// refused (unavailable(), with the reason) and left as it is. Another holder is waited for until
// `pastDeadline` says the access's bound is reached; then busy().
class FileLock {
public:
    FileLock(const std::string& hostPath, const std::function<bool()>& pastDeadline) {
        // Made exclusively, so nothing already there is opened for writing or blocked on.
        int made = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode);
        if (made >= 0) ::close(made);
        file_ = NSOpenRegularFileAt(AT_FDCWD, hostPath, O_NOFOLLOW);
        if (!file_) {
            reason_ = NSRegularFileErrorText(file_, hostPath);
            return;
        }
        // A lock file with other names (a hard link) may be a file outside the device: it is
        // neither changed nor locked, and the access fails.
        if (file_.st.st_nlink != 1) {
            reason_ = hostPath + ": the lock file has other names (a hard link)";
            return;
        }
        const int fd = file_.fd.get();
        if ((file_.st.st_mode & 077) != 0 && file_.st.st_uid == ::geteuid()) ::fchmod(fd, file_.st.st_mode & 0700);
        if (!othersWaiting(fd) && tryLock()) return;
        if (!reason_.empty()) return;
        markWaiting(fd);
        do {
            if (pastDeadline()) {
                busy_ = true;
                return;
            }
            std::this_thread::sleep_for(kLockPoll);
        } while (!tryLock() && reason_.empty());
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Held until the object goes (its descriptor closes).
    bool locked() const { return file_ && !busy_ && reason_.empty(); }
    // Another process held the lock past the wait.
    bool busy() const { return busy_; }
    // Why the lock could not be taken at all, or empty.
    const std::string& reason() const { return reason_; }

private:
    // True when taken; false when held elsewhere, or (reason_ set) when flock itself fails.
    bool tryLock() {
        while (::flock(file_.fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) reason_ = std::string("flock: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    NSRegularFile file_;
    std::string reason_;
    bool busy_ = false;
};

NSErrorPtr lockingError(const std::string& path) {
    NSLog("PropertyListStore: %@ is locked by another process; gave up after %d seconds", path, static_cast<int>(kLockWaitSeconds));
    return NSError::errorWithDomain(NSCocoaErrorDomain, NSFileLockingError,
                                    {{NSLocalizedDescriptionKey, "The file \"" + NSString::lastPathComponent(path) +
                                                                     "\" is locked by another process."},
                                     {NSFilePathErrorKey, path}});
}

NSErrorPtr unlockableError(const std::string& path, const std::string& reason) {
    NSLog("PropertyListStore: cannot lock %@, so it is not used: %@", path, reason);
    return NSError::errorWithDomain(NSCocoaErrorDomain, NSFileLockingError,
                                    {{NSLocalizedDescriptionKey, "The file \"" + NSString::lastPathComponent(path) +
                                                                     "\" could not be locked."},
                                     {NSFilePathErrorKey, path}});
}
} // namespace

PropertyListStore::PropertyListStore(std::string devicePath, NSPropertyListFormat format)
    : path_(std::move(devicePath)), format_(format) {
    // Writes of a process killed half-way leave their temporaries beside the store; the store's
    // folder is shared (Library, Preferences, Keychains), and only its own temporaries go.
    NSSweepStoreTemporaryFiles(path_);
}

bool PropertyListStore::beginTurn(std::uint64_t& ticket, const std::function<bool()>& pastDeadline) {
    std::unique_lock<std::mutex> guard(turnMutex_);
    ticket = nextTicket_++;
    turns_.push_back(ticket);
    // The platform's clock is looked at between waits as well as real time.
    constexpr auto kClockLook = std::chrono::milliseconds(10);
    while (turns_.front() != ticket) {
        if (pastDeadline()) {
            turns_.erase(std::find(turns_.begin(), turns_.end(), ticket));
            return false;
        }
        turnChanged_.wait_for(guard, kClockLook);
    }
    return true;
}

void PropertyListStore::endTurn(std::uint64_t ticket) {
    {
        std::lock_guard<std::mutex> guard(turnMutex_);
        turns_.erase(std::find(turns_.begin(), turns_.end(), ticket));
    }
    turnChanged_.notify_all();
}

class PropertyListStore::Access {
public:
    Access(PropertyListStore& store, NSErrorPtr* error) : store_(store) {
        // The bound holds in real time and on the platform's clock alike: a script's clock follows
        // the wait of its main thread; a clock that stands still does not hold it.
        const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLockWaitSeconds);
        const double clockDeadline = PlatformClock::monotonic() + kLockWaitSeconds;
        std::optional<PlatformClock::BlockedWait> blocked;
        const std::function<bool()> pastDeadline = [&] {
            if (!blocked) blocked.emplace(clockDeadline);
            return std::chrono::steady_clock::now() >= realDeadline || PlatformClock::monotonic() >= clockDeadline;
        };
        if (!store.beginTurn(ticket_, pastDeadline)) {
            NSErrorSet(error, lockingError(store.path_));
            return;
        }
        turn_ = true;
        host_ = NSString::fileSystemRepresentation(store.path_);
        std::string folder = NSString::stringByDeletingLastPathComponent(host_);
        makeHostFolders(folder);
        tightenHostItem(folder, true);
        tightenHostItem(host_, false);
        fileLock_.emplace(lockPath(host_), pastDeadline);
        if (fileLock_->locked()) return;
        NSErrorSet(error, fileLock_->busy() ? lockingError(store.path_) : unlockableError(store.path_, fileLock_->reason()));
        fileLock_.reset();
    }
    ~Access() {
        fileLock_.reset();
        if (turn_) store_.endTurn(ticket_);
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    bool held() const { return fileLock_.has_value(); }

private:
    PropertyListStore& store_;
    std::uint64_t ticket_ = 0;
    bool turn_ = false;
    std::string host_;
    std::optional<FileLock> fileLock_;
};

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
    Access access(*this, error);
    if (!access.held()) return std::nullopt;
    return load(error);
}

bool PropertyListStore::update(const std::function<bool(Value::Dictionary&)>& change, NSErrorPtr* error) {
    Access access(*this, error);
    if (!access.held()) return false;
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
        NSErrorSet(error, NSError::errorWithDomain(NSCocoaErrorDomain, NSFileReadTooLargeError,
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
