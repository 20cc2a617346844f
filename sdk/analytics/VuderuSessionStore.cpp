// The session's files (the current session, the saved session records), its creation over a
// session left from the previous run, and the hand-over of reports to the sender.

#include "platform/foundation/InterProcessLock.h"
#include "platform/foundation/StoreFile.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/ThreadSafety.h"
#include "sdk/analytics/VuderuDataSender.h"
#include "sdk/analytics/VuderuGlobalVariableStorage.h"
#include "sdk/analytics/VuderuHTTPResponse.h"
#include "sdk/analytics/VuderuImpl.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuSession.h"
#include "sdk/analytics/VuderuUtil.h"
#include "sdk/crashreporter/VuderuCrashReport.h"
#include "sdk/crashreporter/VuderuCrashReporter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> gMaxSessions{VuderuSession::kDefaultMaxSessions};

Mutex gCurrentSessionLock;
std::function<void()> gFileStepObserver;
std::shared_ptr<VuderuImpl> gCurrentSession TD_GUARDED_BY(gCurrentSessionLock);

// This launch's name for its current-session file, made at its first use in each process, and
// the lock on that file's lock file that tells other launches the session is still being written.
Mutex gLaunchFileLock;
std::string gLaunchName TD_GUARDED_BY(gLaunchFileLock);
pid_t gLaunchProcess TD_GUARDED_BY(gLaunchFileLock) = 0;
InterProcessLock gLaunchOwnerLock TD_GUARDED_BY(gLaunchFileLock);

constexpr const char* kLaunchNameInfix = ".launch-";
constexpr const char* kArchiveSuffix = ".archive";
constexpr const char* kOwnerLockSuffix = ".lock";

// "<data directory>/.<name><key hash>_<agent version>"
std::string sessionFileStem(const char* name) {
    auto keyHash = static_cast<std::int32_t>(static_cast<std::uint32_t>(NSString::hash(VuderuImpl::instance()->apiKey())));
    return NSString::stringWithFormat("%@/.%@%d_%@", VuderuUtil::filePathDirectory(), name, keyHash, VuderuSession::getAgentVersion());
}

std::string sessionFilePath(const char* name) { return sessionFileStem(name) + kArchiveSuffix; }

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether a regular file stands at the path (not a folder, a link or anything else).
bool isRegularFile(const std::string& path, bool* missing = nullptr) {
    struct stat info {};
    const bool found = ::lstat(NSString::fileSystemRepresentation(path).c_str(), &info) == 0;
    if (missing) *missing = !found && errno == ENOENT;
    return found && S_ISREG(info.st_mode);
}

// Removes a file a launch wrote; whatever else stands at the path is not ours and stays.
void removeRegularFile(const std::string& path) {
    if (isRegularFile(path)) ::unlink(NSString::fileSystemRepresentation(path).c_str());
}

InterProcessLock ownerLockOf(const std::string& sessionPath) {
    return InterProcessLock(NSString::fileSystemRepresentation(sessionPath + kOwnerLockSuffix), InterProcessLock::Kind::File);
}

void archiveToFile(const Value& root, const std::string& path) {
    if (NSKeyedArchiver::archiveRootObjectToFile(root, path)) {
        VuderuUtil::addSkipBackupAttributeToItemAtURL(NSURL::fileURLWithPath(path));
    } else {
        NSLog("VuderuSession: sessions could not be stored at %@ (is the disk full?)", path);
    }
}

// Whether `needle` stands somewhere in `haystack`.
bool bytesContain(const Value::Data& haystack, const std::uint8_t* needle, std::size_t length) {
    if (length == 0 || haystack.size() < length) return false;
    return std::search(haystack.begin(), haystack.end(), needle, needle + length) != haystack.end();
}

// The saved-sessions file holds the session records and, after a set-up took the sessions ended
// launches left, one marker naming each current-session file it took: the two are written in one
// step, so that a set-up cut short after it never takes those sessions again.
const std::string kTakenSessionMarker = "vuderuTakenSession:";

std::string takenSessionMarker(const NSData& currentFile) {
    return kTakenSessionMarker + std::to_string(VuderuUtil::dataChecksum(currentFile)) + ":" + std::to_string(currentFile.length());
}

bool isTakenSessionMarker(const Value& element) { return element.isString() && element.string().rfind(kTakenSessionMarker, 0) == 0; }

Value::Array savedSessionFileElements() {
    Value saved = VuderuUtil::safeUnarchiveObjectWithFile(VuderuSession::sessionsFilePath());
    return saved.isArray() ? saved.array() : Value::Array();
}

// Whether a saved record already carries these bytes (a crash report taken by a set-up that was
// cut short before it purged the report).
bool savedRecordCarries(const Value::Array& saved, const NSData& bytes) {
    for (const Value& element : saved)
        if (element.isData() && bytesContain(element.data(), bytes.bytes(), bytes.length())) return true;
    return false;
}

// The crash reports earlier runs left (queued by the reporter, or pending when it was not
// enabled), each with the session of the process that crashed: the left-over session when that
// process wrote it, otherwise a session of its own (the process crashed before it had written its
// session, and the left-over one, if any, is an older run's). A report a saved record already
// carries is only purged. Returns the sessions of their own and the reports' paths.
struct TakenCrashReports {
    std::vector<std::shared_ptr<VuderuSession>> ownSessions;
    std::vector<std::string> paths;
};

TakenCrashReports takeCrashReports(const std::vector<VuderuSession*>& leftOvers, const Value::Array& saved, const std::string& apiKey) {
    TakenCrashReports taken;
    auto storage = VuderuGlobalVariableStorage::sharedInstance();
    if (!storage->crashReportingEnabled()) return taken;
    auto reporter = std::dynamic_pointer_cast<VuderuCrashReporter>(storage->vuderuCrashReporter());
    if (!reporter) return taken;
    for (const std::string& path : reporter->pendingCrashReportPaths()) {
        taken.paths.push_back(path);
        NSErrorPtr error;
        NSDataPtr data = VuderuCrashReporter::loadCrashReportDataAtPathError(path, &error);
        if (!data) VuderuLog("VuderuSession: Could not load crash report data: %@", error ? error->description() : std::string("nil"));
        if (data && savedRecordCarries(saved, *data)) continue;
        auto report = data ? VuderuCrashReport::initWithData(*data, nullptr) : nullptr;
        const auto& process = report ? report->processInfo() : nullptr;
        // What cannot be read for its process goes with a left-over session, as it always did;
        // a left-over session carries one crash, its process's.
        VuderuSession* leftOver = nullptr;
        for (VuderuSession* candidate : leftOvers) {
            if (!candidate->crashReportData() &&
                (!process || candidate->processID() == 0 || static_cast<std::uint64_t>(candidate->processID()) == process->processID())) {
                leftOver = candidate;
                break;
            }
        }
        if (leftOver || (leftOvers.empty() && !data)) {
            if (leftOver) {
                leftOver->setCrashed(true);
                if (data) leftOver->setCrashReportData(data);
            }
            continue;
        }
        if (!data) continue;
        std::shared_ptr<NSDate> start;
        if (process) start = process->processStartTime();
        if (!start && report && report->systemInfo()) start = report->systemInfo()->timestamp();
        auto own = std::make_shared<VuderuSession>(apiKey, storage->appVersion(), start ? start : NSDate::date());
        own->setCrashed(true);
        own->setCrashReportData(data);
        taken.ownSessions.push_back(std::move(own));
    }
    return taken;
}

// A current-session file an ended launch left, and the lock on it while it is taken.
struct LeftSessionFile {
    std::string path;
    InterProcessLock ownerLock;
};

// The current-session files a set-up takes: this launch's own, an earlier build's (one name per
// device), and each of the other launches' whose owner lock is free (the launch has ended). The
// lock files of ended launches whose session is gone are removed. Anything other than a regular
// file at one of these names is no launch's: it is said in the log and left alone.
std::vector<LeftSessionFile> leftSessionFiles(const std::string& ownPath) {
    std::vector<LeftSessionFile> files;
    const std::string stem = sessionFileStem("vuderuCurrent");
    const std::string directory = NSString::stringByDeletingLastPathComponent(stem);
    const std::string earlierName = NSString::lastPathComponent(stem) + kArchiveSuffix;
    const std::string launchPrefix = NSString::lastPathComponent(stem) + kLaunchNameInfix;
    const std::string lockSuffix = std::string(kArchiveSuffix) + kOwnerLockSuffix;
    auto names = NSFileManager::defaultManager()->contentsOfDirectoryAtPath(directory, nullptr);
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
        const bool launchName = name.rfind(launchPrefix, 0) == 0;
        const std::string path = NSString::stringByAppendingPathComponent(directory, name);
        if (launchName && endsWith(name, lockSuffix)) {
            const std::string sessionPath = path.substr(0, path.size() - std::string_view(kOwnerLockSuffix).size());
            bool missing = false;
            if (sessionPath == ownPath || isRegularFile(sessionPath, &missing) || !missing) continue;
            InterProcessLock stale = ownerLockOf(sessionPath);
            if (stale.held()) removeRegularFile(path);
            continue;
        }
        if (name != earlierName && !(launchName && endsWith(name, kArchiveSuffix))) continue;
        if (!isRegularFile(path)) {
            NSLog("VuderuSession: a session could not be stored or taken at %@: it is not a file, and it is left alone", path);
            continue;
        }
        if (path == ownPath) {
            files.push_back({path, InterProcessLock()});
            continue;
        }
        InterProcessLock ownerLock = ownerLockOf(path);
        if (ownerLock.outcome() == InterProcessLock::Outcome::HeldElsewhere) continue;
        files.push_back({path, std::move(ownerLock)});
    }
    return files;
}

} // namespace

void VuderuSession::setupCurrentSessionWithKey(const std::optional<std::string>& apiKey) {
    MutexLock lock(gCurrentSessionLock);
    gCurrentSession = VuderuImpl::instance();
    gCurrentSession->setupForApiKey(apiKey);
}

std::shared_ptr<VuderuImpl> VuderuSession::currentSession() {
    MutexLock lock(gCurrentSessionLock);
    return gCurrentSession;
}

void VuderuSession::cleanup() {
    VuderuImpl::cleanup();
    {
        MutexLock lock(gCurrentSessionLock);
        gCurrentSession.reset();
    }
    {
        // As at a process's end: the session file stays for the next launch to take.
        MutexLock lock(gLaunchFileLock);
        gLaunchName.clear();
        gLaunchOwnerLock.release();
    }
    VuderuDataSender::cleanup();
}

void VuderuSession::setFileStepObserverForTesting(std::function<void()> observer) { gFileStepObserver = std::move(observer); }

void VuderuSession::fileStepDone() {
    if (gFileStepObserver) gFileStepObserver();
}

std::string VuderuSession::sessionsFilePath() { return sessionFilePath("vuderuStored"); }

std::string VuderuSession::currentSessionFilePath() {
    std::string name;
    {
        MutexLock lock(gLaunchFileLock);
        // A forked process is a launch of its own; the lock it inherited stays its parent's.
        if (gLaunchName.empty() || gLaunchProcess != ::getpid()) {
            gLaunchName = VuderuUtil::generateCFUUID();
            gLaunchProcess = ::getpid();
            gLaunchOwnerLock.release();
        }
        name = gLaunchName;
    }
    return sessionFileStem("vuderuCurrent") + kLaunchNameInfix + name + kArchiveSuffix;
}

void VuderuSession::removeCurrentSessionFile() { removeRegularFile(currentSessionFilePath()); }

void VuderuSession::saveToDisk() {
    serializationVersion_ = kSerializationVersion;
    const std::string path = currentSessionFilePath();
    {
        // The owner lock is taken before the file is first written, under the store lock, so that
        // no other launch's set-up finds the file without it.
        VuderuStoreLock storeLock;
        MutexLock lock(gLaunchFileLock);
        if (!gLaunchOwnerLock.held()) gLaunchOwnerLock = ownerLockOf(path);
    }
    archiveToFile(Value(self<VuderuSession>()), path);
}

void VuderuSession::setMaxSessions(int maxSessions) { gMaxSessions = maxSessions; }

int VuderuSession::maxSessions() { return gMaxSessions; }

Value::Array VuderuSession::savedSessions() {
    Value::Array records = savedSessionFileElements();
    records.erase(std::remove_if(records.begin(), records.end(), isTakenSessionMarker), records.end());
    return records;
}

void VuderuSession::setSavedSessions(const Value::Array& sessions) { archiveToFile(Value(sessions), sessionsFilePath()); }

Value::Array VuderuSession::removeOldSessionsIfNecessary(Value::Array sessions) {
    const auto limit = static_cast<std::size_t>(std::max(0, maxSessions()));
    if (sessions.size() <= limit) return sessions;
    const std::size_t excess = sessions.size() - limit;
    VuderuLog("VuderuSession: Max sessions allowed[%d] exceeded", maxSessions());
    VuderuLog("VuderuSession: Removing [%lu] sessions from saved sessions", static_cast<unsigned long>(excess));
    sessions.erase(sessions.begin(), sessions.begin() + static_cast<std::ptrdiff_t>(excess));
    return sessions;
}

void VuderuSession::addToSavedSessions(VuderuSession& session) {
    VuderuLog("VuderuSession: Add session with startTime[%@] to saved sessions", session.startTime());
    VuderuStoreLock storeLock;
    Value::Array elements = savedSessionFileElements();
    Value::Array sessions;
    Value::Array markers;
    for (Value& element : elements) (isTakenSessionMarker(element) ? markers : sessions).push_back(std::move(element));
    if (NSDataPtr record = session.data()) sessions.emplace_back(record->vector());
    sessions = removeOldSessionsIfNecessary(std::move(sessions));
    sessions.insert(sessions.end(), markers.begin(), markers.end());
    setSavedSessions(sessions);
}

std::shared_ptr<VuderuSession> VuderuSession::sessionWithApiKeyStartTime(const std::string& apiKey, const std::shared_ptr<NSDate>& startTime) {
    // Launches that start at once take the sessions ended launches left in turn, under the store
    // lock: each left session is taken by one of them. Whatever a kill leaves of this, the next
    // set-up takes each session and crash once: the left sessions, the crashes' own sessions and
    // the markers of the taken current-session files are saved in one write; the current-session
    // files and the crash reports go after it.
    VuderuStoreLock storeLock;
    std::vector<LeftSessionFile> files = leftSessionFiles(currentSessionFilePath());
    Value::Array saved = savedSessionFileElements();
    std::vector<std::string> markers;
    std::vector<std::shared_ptr<VuderuSession>> leftOvers;
    bool alreadyTaken = false;
    for (const LeftSessionFile& file : files) {
        NSDataPtr bytes = NSDataWithContentsOfStoreFile(file.path);
        if (!bytes) continue;
        const std::string marker = takenSessionMarker(*bytes);
        markers.push_back(marker);
        if (std::any_of(saved.begin(), saved.end(), [&](const Value& element) { return element.isString() && element.string() == marker; })) {
            alreadyTaken = true;
            continue;
        }
        if (auto leftOver = fromArchive(VuderuUtil::safeUnarchiveObjectWithFile(file.path))) leftOvers.push_back(std::move(leftOver));
    }
    std::vector<VuderuSession*> leftOverPointers;
    for (const auto& leftOver : leftOvers) leftOverPointers.push_back(leftOver.get());
    TakenCrashReports crashes = takeCrashReports(leftOverPointers, saved, apiKey);
    Value::Array records;
    for (Value& element : saved)
        if (!isTakenSessionMarker(element)) records.push_back(std::move(element));
    for (const auto& leftOver : leftOvers) {
        VuderuLog("VuderuSession: Add session with startTime[%@] to saved sessions", leftOver->startTime());
        if (NSDataPtr record = leftOver->data()) records.emplace_back(record->vector());
        VuderuLog("VuderuSession: Add crashed former session");
    }
    for (const auto& own : crashes.ownSessions) {
        VuderuLog("VuderuSession: Add session with startTime[%@] to saved sessions", own->startTime());
        if (NSDataPtr record = own->data()) records.emplace_back(record->vector());
    }
    if (!leftOvers.empty() || !crashes.ownSessions.empty() || alreadyTaken) {
        records = removeOldSessionsIfNecessary(std::move(records));
        for (const std::string& marker : markers) records.emplace_back(marker);
        setSavedSessions(records);
        fileStepDone();
    }
    for (LeftSessionFile& file : files) {
        removeRegularFile(file.path);
        if (file.ownerLock.held()) {
            removeRegularFile(file.path + kOwnerLockSuffix);
            file.ownerLock.release();
        }
    }
    fileStepDone();
    // Purged once saved: a launch ended before this finds them carried and only purges them.
    for (const std::string& path : crashes.paths) {
        VuderuCrashReporter::purgeCrashReportAtPathError(path, nullptr);
        fileStepDone();
    }
    auto session = std::make_shared<VuderuSession>(apiKey, VuderuGlobalVariableStorage::sharedInstance()->appVersion(), startTime);
    session->saveToDisk();
    fileStepDone();
    VuderuLog("VuderuSession: Created active session with API[%@]", apiKey);
    return session;
}

bool VuderuSession::sendSessionsToServerIncludingCurrentSession(bool includeCurrent) {
    auto storage = VuderuGlobalVariableStorage::sharedInstance();
    // The saved sessions are read, handed to the sender and emptied in one step for the other
    // launches; the markers of taken session files stay.
    VuderuStoreLock storeLock;
    auto emptySavedSessions = [] {
        Value::Array markers = savedSessionFileElements();
        std::erase_if(markers, [](const Value& element) { return !isTakenSessionMarker(element); });
        setSavedSessions(markers);
    };
    if (VuderuUtil::hasUserOptedOut() && !storage->optOutSessionPending()) {
        VuderuLog("VuderuSession: User is opted out, not sending session report");
        emptySavedSessions();
        return false;
    }
    try {
        VuderuLog("VuderuSession: Sending sessions to server, include current %@", std::string(includeCurrent ? "YES" : "NO"));
        Value::Array sessions = savedSessions();
        // A report stored by a run that ended before it emptied the saved sessions already
        // carries them: they go with that report only.
        if (auto sender = VuderuDataSender::instance()) {
            sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                          [&](const Value& record) { return record.isData() && sender->storedReportCarries(record.data()); }),
                           sessions.end());
        }
        if (includeCurrent) {
            if (NSDataPtr record = data()) sessions.emplace_back(record->vector());
        }
        if (auto savedResponse = storage->savedResponseUrl()) {
            VuderuHTTPResponse::readFromURL(*savedResponse);
            return false;
        }
        storage->setOptOutSessionPending(false);
        NSDataPtr report = dataForSessions(sessions);
        auto sender = VuderuDataSender::instance();
        if (sender) sender->sendSessionsData(report);
        VuderuLog("VuderuSession: Scheduled send %lu session(s).", static_cast<unsigned long>(sessions.size()));
        emptySavedSessions();
        fileStepDone();
        fileStepDone();
        return sender != nullptr;
    } catch (...) {
        VuderuUtil::handleException(std::current_exception());
    }
    return false;
}
