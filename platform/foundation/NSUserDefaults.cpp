/*
 * Keeps the user defaults as a persistent domain that mirrors a binary property list file and a
 * registration domain that is never written, all guarded by one mutex. Reads look in the
 * persistent domain first, then in the registration domain. Each change is queued in unsaved_, and
 * saveUnsaved passes the queue through the store's update callback, laying it over the stored
 * dictionary; persistent_ then becomes that merged result. Changes that cannot be saved stay
 * queued for the next change or synchronize(), while a value that makes the file too large is
 * rolled back.
 */
#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/SharedInstance.h"

#include <unistd.h>

namespace {
const std::string kPreferencesFolder = "/var/mobile/Library/Preferences";
const std::string kPreferencesExtension = "plist";

// A null Value means removal, so this one routine serves both when the queue is replayed onto the
// file's contents and when persistent_ is patched directly.
void applyChange(Value::Dictionary& contents, const std::string& key, const Value& value) {
    if (value.isNull()) {
        contents.erase(key);
    } else {
        contents[key] = value;
    }
}

// The domain's name when the bundle has no identifier: the executable's name.
std::string processName() {
    char buffer[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length n.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "tandrel";
    return NSString::lastPathComponent(std::string(buffer, static_cast<std::size_t>(n)));
}
} // namespace

NSUserDefaults::NSUserDefaults(const std::string& devicePath) : store_(devicePath, NSPropertyListBinaryFormat_v1_0) {
    persistent_ = store_.read();
}

std::string NSUserDefaults::standardUserDefaultsPath() {
    std::string domain = NSBundle::mainBundle()->bundleIdentifier();
    if (domain.empty()) domain = processName();
    // A bundle identifier "demo.app" gives "/var/mobile/Library/Preferences/demo.app.plist".
    return NSString::stringByAppendingPathComponent(kPreferencesFolder, domain + "." + kPreferencesExtension);
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    // The path is computed only when the slot is empty and a new instance is made.
    return SharedInstance<NSUserDefaults>::slot().getOrMake([] { return std::make_shared<NSUserDefaults>(standardUserDefaultsPath()); });
}

void NSUserDefaults::resetStandardUserDefaults() {
    SharedInstance<NSUserDefaults>::slot().take();
}

Value NSUserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> guard(lock_);
    // The persistent value shadows a registered one for the same key.
    if (auto it = persistent_.find(key); it != persistent_.end()) return it->second;
    if (auto it = registration_.find(key); it != registration_.end()) return it->second;
    return Value();
}

void NSUserDefaults::setObjectForKey(const Value& value, const std::string& key) {
    // A null value is a removal, so it skips validation; the check runs before the lock is taken.
    if (!value.isNull() && !NSPropertyListSerialization::propertyListIsValidForFormat(value, NSPropertyListBinaryFormat_v1_0)) {
        NSLog("Attempt to set a non-property-list object %@ as an NSUserDefaults/CFPreferences value for key %@", value, key);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // This is the previously queued value, not the persisted one, so a refusal can restore the
    // queue exactly as it was.
    const std::optional<Value> before = unsaved_.count(key) ? std::optional<Value>(unsaved_[key]) : std::nullopt;
    unsaved_[key] = value;
    NSErrorPtr error;
    if (saveUnsaved(&error)) return;
    if (error && error->code() == NSFileReadTooLargeError) {
        // A value that would make the file larger than its reader takes is refused, not kept to
        // fail every later save with it.
        NSLog("NSUserDefaults: the value for key %@ would make %@ too large; it is not set", key, store_.path());
        if (before) {
            unsaved_[key] = *before;
        } else {
            unsaved_.erase(key);
        }
        // This retries whatever else was queued, without the refused value; its result is ignored,
        // so a failure leaves those changes queued.
        saveUnsaved(nullptr);
        return;
    }
    // For any other failure the change stays in unsaved_, and patching persistent_ lets reads see
    // it right away.
    applyChange(persistent_, key, value);
}

// Callers must already hold lock_, because this touches unsaved_ and persistent_ without locking.
bool NSUserDefaults::saveUnsaved(NSErrorPtr* error) {
    Value::Dictionary latest;
    bool saved = store_.update(
        [&](Value::Dictionary& contents) {
            for (const auto& [key, value] : unsaved_) applyChange(contents, key, value);
            latest = contents;
            // latest is copied even when nothing is queued, so a successful call with an empty
            // queue still refreshes persistent_ from the stored contents.
            return !unsaved_.empty();
        },
        error);
    if (!saved) return false;
    // The queue is cleared only after success, so a failed update keeps every change for a later
    // attempt.
    unsaved_.clear();
    persistent_ = std::move(latest);
    return true;
}

void NSUserDefaults::removeObjectForKey(const std::string& key) { setObjectForKey(Value(), key); }

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (v.isString()) return v.string();
    if (v.isNumber()) return v.stringValue();
    return std::nullopt;
}

bool NSUserDefaults::boolForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (v.isNumber()) return v.boolValue();
    if (!v.isString()) return false;
    // Preferences read "YES" and "true" in any case as YES, any other text by its number.
    std::string word = NSString::lowercaseString(NSString::stringByTrimmingWhitespace(v.string()));
    if (word == "yes" || word == "true") return true;
    return v.integerValue() != 0;
}

std::int64_t NSUserDefaults::integerForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.isNumber() || v.isString() ? v.integerValue() : 0;
}

double NSUserDefaults::doubleForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.isNumber() || v.isString() ? v.doubleValue() : 0;
}

NSDataPtr NSUserDefaults::dataForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.isData() ? std::make_shared<NSData>(v.data()) : nullptr;
}

std::optional<Value::Array> NSUserDefaults::arrayForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (!v.isArray()) return std::nullopt;
    return v.array();
}

std::optional<Value::Dictionary> NSUserDefaults::dictionaryForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (!v.isDictionary()) return std::nullopt;
    return v.dictionary();
}

std::optional<std::vector<std::string>> NSUserDefaults::stringArrayForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (!v.isArray()) return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& item : v.array()) {
        // One non-string element makes the whole result nullopt; the array is not filtered.
        if (!item.isString()) return std::nullopt;
        strings.push_back(item.string());
    }
    return strings;
}

void NSUserDefaults::registerDefaults(const Value::Dictionary& registrationDictionary) {
    std::lock_guard<std::mutex> guard(lock_);
    // A later registration of a key overwrites the earlier one, and none of it reaches the file.
    for (const auto& [key, value] : registrationDictionary) registration_[key] = value;
}

bool NSUserDefaults::synchronize() {
    std::lock_guard<std::mutex> guard(lock_);
    NSErrorPtr error;
    if (saveUnsaved(&error)) return true;
    NSLog("NSUserDefaults: cannot synchronize %@: %@; changes of this process are kept in memory", path(),
          error ? error->localizedDescription() : std::string("unknown error"));
    return false;
}

Value::Dictionary NSUserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> guard(lock_);
    Value::Dictionary all = registration_;
    // Persistent entries overwrite registered ones, matching the lookup order of objectForKey.
    for (const auto& [key, value] : persistent_) all[key] = value;
    return all;
}
