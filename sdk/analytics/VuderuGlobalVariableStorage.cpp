/*
 * Holds the SDK's process-wide settings behind one mutex: plain properties, launch options, origin
 * sets, and two persistent maps (globals and cookies). The persistent maps are loaded from archive
 * files named after the API key's hash and the agent version. Setting the API key strips its
 * spaces and then reloads both maps from that key's files. Saving copies the maps under the lock
 * and writes them outside it. The shared instance is built on first use, and cleanup empties its
 * slot.
 */
#include "sdk/analytics/VuderuGlobalVariableStorage.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/SharedInstance.h"
#include "sdk/analytics/VuderuConstants.h"
#include "sdk/analytics/VuderuLog.h"
#include "sdk/analytics/VuderuUtil.h"

namespace {

const char* const kOriginName = "originName";
const char* const kOriginParameters = "parameters";
const char* const kOriginVersion = "vuderuOriginVersion";

} // namespace

std::shared_ptr<VuderuGlobalVariableStorage> VuderuGlobalVariableStorage::sharedInstance() {
    return SharedInstance<VuderuGlobalVariableStorage>::slot().getOrMake([] { return std::make_shared<VuderuGlobalVariableStorage>(); });
}

void VuderuGlobalVariableStorage::cleanup() { SharedInstance<VuderuGlobalVariableStorage>::slot().take(); }

VuderuGlobalVariableStorage::VuderuGlobalVariableStorage()
    : appVersion_(NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion").stringValue()) {}

std::string VuderuGlobalVariableStorage::apiKey() const {
    MutexLock guard(lock_);
    return apiKey_;
}

void VuderuGlobalVariableStorage::setApiKey(const std::string& apiKey) {
    // Removes every space character anywhere in the key, not only at the ends: " ab c " becomes
    // "abc". Tabs and newlines stay.
    std::string trimmed = NSString::stringByReplacingOccurrencesOfString(apiKey, " ", "");
    VuderuLog("Vuderu: Trim white space and use apiKey[%@]", trimmed);
    {
        // The lock is released before initPersistentMap, which names its files through apiKey()
        // and takes the lock itself.
        MutexLock guard(lock_);
        apiKey_ = trimmed;
    }
    // Both maps are replaced by the contents of the new key's files, so values held under a
    // previous key are no longer visible.
    initPersistentMap();
}

// The plain properties' accessors, each a read or a replacement under the store's lock.
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, std::string, appVersion, setAppVersion)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_,
                    int, pauseSecondsBeforeStartingNewSession, setPauseSecondsBeforeStartingNewSession)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, bool, sessionReportsOnCloseEnabled, setSessionReportsOnCloseEnabled)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, bool, sessionReportsOnPauseEnabled, setSessionReportsOnPauseEnabled)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, bool, backgroundSessionEnabled, setBackgroundSessionEnabled)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, bool, crashReportingEnabled, setCrashReportingEnabled)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, bool, eventLoggingEnabled, setEventLoggingEnabled)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, bool, udidEnabled, setUdidEnabled)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, bool, macAddressEnabled, setMacAddressEnabled)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, bool, optOutSessionPending, setOptOutSessionPending)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, bool, startSessionCalled, setStartSessionCalled)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, int, age, setAge)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, std::optional<std::string>, gender, setGender)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, std::optional<std::string>, userID, setUserID)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, std::shared_ptr<NSObject>, location, setLocation)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, std::shared_ptr<NSDate>, pauseTime, setPauseTime)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, std::shared_ptr<NSDate>, lastPageViewDate, setLastPageViewDate)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, std::optional<std::string>, savedResponseUrl, setSavedResponseUrl)
TD_LOCKED_ACCESSORS(VuderuGlobalVariableStorage, lock_, std::shared_ptr<NSObject>, vuderuCrashReporter, setVuderuCrashReporter)

Value::Dictionary VuderuGlobalVariableStorage::launchOptions() const {
    MutexLock guard(lock_);
    // Returns a copy, so callers never hold a reference into the locked state.
    return launchOptions_;
}

void VuderuGlobalVariableStorage::setLaunchOptionForKey(const std::string& key, Value::Array values) {
    MutexLock guard(lock_);
    // Replaces the whole array stored under that key instead of appending to it.
    launchOptions_[key] = Value(std::move(values));
}

Value::Array VuderuGlobalVariableStorage::originSets() const {
    MutexLock guard(lock_);
    return originSets_;
}

void VuderuGlobalVariableStorage::recordOriginOriginVersionWithParameters(const std::string& originName,
                                                                          const std::string& originVersion, const Value& parameters) {
    VuderuLog("VuderuGlobalVariableStorage: Attempting to record orgin new set with name: %@ and parameters: %@", originName,
              parameters);
    // Parameters that are not a dictionary count as zero. The added version entry takes one slot,
    // so with a limit of N at most N-1 parameters pass.
    std::size_t given = parameters.isDictionary() ? parameters.dictionary().size() : 0;
    if (given + 1 > static_cast<std::size_t>(MAX_ORIGIN_SETS)) {
        VuderuLog("VuderuGlobalVariableStorage: Attempting to record more than 10 parameters for orgin set with name: %@ and "
                  "parameters: %@",
                  originName, parameters);
        return;
    }
    // The name is checked only after the count, so an over-long parameter set with an empty name
    // logs the count message.
    if (originName.empty()) {
        VuderuLogAbove(0, "VuderuGlobalVariableStorage: Not logging Event eventName[%@] due to invalid eventName", originName);
        return;
    }
    // The version goes in first, so a caller parameter with the same key overrides it.
    Value::Dictionary originParameters{{kOriginVersion, Value(originVersion)}};
    if (parameters.isDictionary()) {
        for (const auto& [key, value] : parameters.dictionary()) originParameters[key] = value;
    }
    Value set(Value::Dictionary{{kOriginName, Value(originName)}, {kOriginParameters, Value(std::move(originParameters))}});
    MutexLock guard(lock_);
    // The first set with the same name is dropped, and the new set is appended at the end, so the
    // latest record of a name is always last.
    for (auto it = originSets_.begin(); it != originSets_.end(); ++it) {
        if ((*it)[kOriginName] == Value(originName)) {
            originSets_.erase(it);
            break;
        }
    }
    originSets_.push_back(std::move(set));
}

void VuderuGlobalVariableStorage::initPersistentMap() {
    auto load = [](const std::optional<std::string>& path) {
        Value stored = VuderuUtil::safeUnarchiveObjectWithFile(path.value_or(""));
        // Content that is not a dictionary is logged and treated as empty; a missing or empty file
        // yields an empty map without a log.
        if (!stored.isDictionary() && !stored.isNull()) NSLog("Vuderu: the settings file %@ held no dictionary; it starts empty", *path);
        return stored.isDictionary() ? stored.dictionary() : Value::Dictionary();
    };
    // Both files are read before the lock is taken; only the swap of the maps happens under it.
    Value::Dictionary globals = load(persistentGlobalsFilePath());
    Value::Dictionary cookies = load(persistentCookiesFilePath());
    MutexLock guard(lock_);
    persistentGlobalsMap_ = std::move(globals);
    persistentCookiesMap_ = std::move(cookies);
}

std::optional<std::string> VuderuGlobalVariableStorage::getPersistentFilePath(const std::string& name) {
    std::optional<std::string> path;
    try {
        // The hash is cut to its low 32 bits and read as signed so that %d prints it; low bits
        // 0xFFFFFFFF print as -1.
        auto keyHash = static_cast<std::int32_t>(static_cast<std::uint32_t>(NSString::hash(apiKey())));
        // Yields a hidden file in the SDK directory, one per key hash and agent version, so
        // different keys never share a file.
        path = NSString::stringWithFormat("%@/.%@%d_%@.archive", VuderuUtil::filePathDirectory(), name, keyHash, VuderuAgentVersion);
        auto manager = NSFileManager::defaultManager();
        // A missing file is created holding an empty dictionary archive, so a later load finds a
        // dictionary rather than nothing.
        if (!manager->fileExistsAtPath(*path)) {
            manager->createFileAtPath(*path, nullptr, nullptr);
            NSKeyedArchiver::archiveRootObjectToFile(Value(Value::Dictionary()), *path);
        }
        // The skip-backup attribute is set again on every call, including for files that already
        // existed.
        VuderuUtil::addSkipBackupAttributeToItemAtURL(NSURL::fileURLWithPath(*path));
        VuderuLog("%s: %@", "-[VuderuGlobalVariableStorage getPersistentFilePath:]", *path);
    } catch (const NSException& exception) {
        VuderuLog("%s: exception %@", "-[VuderuGlobalVariableStorage getPersistentFilePath:]",
                  NSString::stringWithFormat("%@: %@", exception.name(), exception.reason()));
    }
    return path;
}

// Each call recomputes the path from the current key and may create the file.
std::optional<std::string> VuderuGlobalVariableStorage::persistentGlobalsFilePath() { return getPersistentFilePath("vuderuPropertiesData"); }
std::optional<std::string> VuderuGlobalVariableStorage::persistentCookiesFilePath() { return getPersistentFilePath("vuderuCkData"); }

bool VuderuGlobalVariableStorage::writeDictionaryToFile(const Value::Dictionary& dictionary, const std::optional<std::string>& path) {
    bool written = false;
    try {
        // A nil path yields false without any write attempt, and an archiver exception also yields
        // false.
        written = path && NSKeyedArchiver::archiveRootObjectToFile(Value(dictionary), *path);
    } catch (const NSException&) {
        written = false;
    }
    // Failure is only logged; the maps in memory are unchanged.
    if (!written) {
        VuderuLog("%s: map not saved to disk at path[%@]", "-[VuderuGlobalVariableStorage writeDictionary:toFile:]",
                  path.value_or("(null)"));
    }
    return written;
}

void VuderuGlobalVariableStorage::savePersistentGlobalsToDisk() {
    std::optional<Value::Dictionary> globals, cookies;
    {
        // Copying under the lock and writing after its release keeps file I/O out of the lock; the
        // files receive this snapshot even if the maps change meanwhile.
        MutexLock guard(lock_);
        globals = persistentGlobalsMap_;
        cookies = persistentCookiesMap_;
    }
    // Before a key is set there are no maps, and no files to name after it.
    if (globals) writeDictionaryToFile(*globals, persistentGlobalsFilePath());
    if (cookies) writeDictionaryToFile(*cookies, persistentCookiesFilePath());
}
