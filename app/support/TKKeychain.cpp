/*
 * Wraps the keychain's item calls for generic-password items keyed by service and account. Every
 * operation starts from queryForServiceAccount. Each variant without an error parameter passes
 * nullptr to its Error counterpart, which checks the arguments, calls the SecItem functions and
 * reports a failure through fail, with the OSStatus or TKKeychainErrorBadArguments as the code.
 * Setting a password alternates add and update for a bounded number of rounds. A process-wide
 * accessibility setting, guarded by a mutex, is applied to every item written.
 */
#include "app/support/TKKeychain.h"

#include "platform/foundation/NSException.h"
#include "platform/security/SecItem.h"

#include <mutex>

const std::string kTKKeychainErrorDomain = "com.brennald.tkkeychain";

namespace {
// The setting is read by whichever thread stores a password; a lock keeps a concurrent change
// from tearing the string.
std::mutex accessibilityLock;
// A function-local static, built on first use and touched only under accessibilityLock by
// accessibilityType and setAccessibilityType.
std::optional<std::string>& accessibilitySetting() {
    static std::optional<std::string> setting;
    return setting;
}

// Rounds of add-or-change a replace makes while other writers keep adding and deleting the item.
constexpr int kReplaceRounds = 8;

// Wraps the code in an error of kTKKeychainErrorDomain and hands it, with the caller's pointer, to
// NSErrorSet.
void fail(NSErrorPtr* error, long code) { NSErrorSet(error, NSError::errorWithDomain(kTKKeychainErrorDomain, code)); }
} // namespace

Value::Dictionary TKKeychain::queryForServiceAccount(const std::optional<std::string>& service, const std::optional<std::string>& account) {
    // The class is always set; leaving out service or account widens the match, and with both
    // nullopt the query matches every generic password.
    Value::Dictionary query{{kSecClass, kSecClassGenericPassword}};
    if (service) query[kSecAttrService] = *service;
    if (account) query[kSecAttrAccount] = *account;
    return query;
}

std::optional<TKKeychain::Accounts> TKKeychain::allAccounts() { return allAccounts(nullptr); }

// Listing all accounts is the per-service listing with no service.
std::optional<TKKeychain::Accounts> TKKeychain::allAccounts(NSErrorPtr* error) { return accountsForServiceError(std::nullopt, error); }

std::optional<TKKeychain::Accounts> TKKeychain::accountsForService(const std::optional<std::string>& service) {
    return accountsForServiceError(service, nullptr);
}

std::optional<TKKeychain::Accounts> TKKeychain::accountsForServiceError(const std::optional<std::string>& service, NSErrorPtr* error) {
    Value::Dictionary query = queryForServiceAccount(service, std::nullopt);
    // Asks for the attributes of every match, never the password data.
    query[kSecReturnAttributes] = true;
    query[kSecMatchLimit] = kSecMatchLimitAll;
    Value result;
    OSStatus status = SecItemCopyMatching(query, &result);
    // Any non-success status, including the one for no match, returns nullopt with that status as
    // the error rather than an empty list.
    if (status != errSecSuccess) {
        fail(error, status);
        return std::nullopt;
    }
    Accounts accounts;
    // A non-array result or non-dictionary elements are skipped, so a success can still return an
    // empty list.
    if (result.isArray()) {
        for (const auto& item : result.array()) {
            if (item.isDictionary()) accounts.push_back(item.dictionary());
        }
    }
    return accounts;
}

std::optional<std::string> TKKeychain::passwordForServiceAccount(const std::optional<std::string>& service,
                                                                 const std::optional<std::string>& account) {
    return passwordForServiceAccountError(service, account, nullptr);
}

std::optional<std::string> TKKeychain::passwordForServiceAccountError(const std::optional<std::string>& service,
                                                                      const std::optional<std::string>& account, NSErrorPtr* error) {
    NSDataPtr data = passwordDataForServiceAccountError(service, account, error);
    // A failed read and empty bytes both become nullopt; other bytes are copied as they are into
    // the string.
    if (!data || data->length() == 0) return std::nullopt;
    return std::string(data->stringView());
}

NSDataPtr TKKeychain::passwordDataForServiceAccount(const std::optional<std::string>& service, const std::optional<std::string>& account) {
    return passwordDataForServiceAccountError(service, account, nullptr);
}

NSDataPtr TKKeychain::passwordDataForServiceAccountError(const std::optional<std::string>& service,
                                                         const std::optional<std::string>& account, NSErrorPtr* error) {
    // Both names are needed here: either one missing fails with TKKeychainErrorBadArguments before
    // the keychain is queried.
    if (!service || !account) {
        fail(error, TKKeychainErrorBadArguments);
        return nullptr;
    }
    Value::Dictionary query = queryForServiceAccount(service, account);
    query[kSecReturnData] = true;
    query[kSecMatchLimit] = kSecMatchLimitOne;
    Value result;
    OSStatus status = SecItemCopyMatching(query, &result);
    if (status != errSecSuccess) {
        fail(error, status);
        return nullptr;
    }
    // A success without a data result gives an empty NSData rather than null, which
    // passwordForServiceAccountError then turns into nullopt.
    return result.isData() ? std::make_shared<NSData>(result.data()) : NSData::data();
}

bool TKKeychain::deletePasswordForServiceAccount(const std::optional<std::string>& service, const std::optional<std::string>& account) {
    return deletePasswordForServiceAccountError(service, account, nullptr);
}

bool TKKeychain::deletePasswordForServiceAccountError(const std::optional<std::string>& service,
                                                      const std::optional<std::string>& account, NSErrorPtr* error) {
    if (!service || !account) {
        fail(error, TKKeychainErrorBadArguments);
        return false;
    }
    // Deletes only the exact service and account; a missing item reports its status and returns
    // false.
    OSStatus status = SecItemDelete(queryForServiceAccount(service, account));
    if (status != errSecSuccess) fail(error, status);
    return status == errSecSuccess;
}

bool TKKeychain::setPasswordForServiceAccount(const std::optional<std::string>& password, const std::optional<std::string>& service,
                                              const std::optional<std::string>& account) {
    return setPasswordForServiceAccountError(password, service, account, nullptr);
}

bool TKKeychain::setPasswordForServiceAccountError(const std::optional<std::string>& password, const std::optional<std::string>& service,
                                                   const std::optional<std::string>& account, NSErrorPtr* error) {
    // A nullopt password becomes a null NSDataPtr, which the data variant rejects as bad
    // arguments.
    NSDataPtr data = password ? NSData::dataWithString(*password) : nullptr;
    return setPasswordDataForServiceAccountError(data, service, account, error);
}

bool TKKeychain::setPasswordDataForServiceAccount(const NSDataPtr& password, const std::optional<std::string>& service,
                                                  const std::optional<std::string>& account) {
    return setPasswordDataForServiceAccountError(password, service, account, nullptr);
}

bool TKKeychain::setPasswordDataForServiceAccountError(const NSDataPtr& password, const std::optional<std::string>& service,
                                                       const std::optional<std::string>& account, NSErrorPtr* error) {
    if (!password || !service || !account) {
        fail(error, TKKeychainErrorBadArguments);
        return false;
    }
    // The replace never leaves the key without a password, whoever else writes it: each step is
    // one change of the keychain's store, and the key holds the old password until the step that
    // puts the new one. A new item is added; one that is there has its password (and the
    // accessibility, when one is set) changed in place. A writer that deletes the item between
    // the two steps only sends the replace round once more.
    Value::Dictionary query = queryForServiceAccount(service, account);
    // attributes, the query plus the data, is what an add writes; change holds only what an update
    // alters.
    Value::Dictionary attributes = query;
    attributes[kSecValueData] = password->vector();
    Value::Dictionary change{{kSecValueData, password->vector()}};
    if (auto accessibility = accessibilityType()) {
        attributes[kSecAttrAccessible] = *accessibility;
        change[kSecAttrAccessible] = *accessibility;
    }
    // Starting at the duplicate status enters the loop. With the item there, the add gives a
    // duplicate and the update succeeds in round one. If another writer deletes the item in
    // between, the update gives not-found and the next round adds it. Any other status ends the
    // loop at once, and after kReplaceRounds rounds the last status is returned.
    OSStatus status = errSecDuplicateItem;
    for (int round = 0; round < kReplaceRounds && (status == errSecDuplicateItem || status == errSecItemNotFound); ++round) {
        status = SecItemAdd(attributes, nullptr);
        if (status == errSecDuplicateItem) status = SecItemUpdate(query, change);
    }
    if (status != errSecSuccess) fail(error, status);
    return status == errSecSuccess;
}

std::optional<std::string> TKKeychain::accessibilityType() {
    // Returns a copy taken under the lock, so a later change cannot alter the caller's value.
    std::lock_guard<std::mutex> guard(accessibilityLock);
    return accessibilitySetting();
}

void TKKeychain::setAccessibilityType(const std::string& accessibilityType) {
    // An empty string raises before the lock is taken; nothing here sets the value back to
    // nullopt.
    if (accessibilityType.empty()) NSException::raise(NSInvalidArgumentException, "Invalid parameter not satisfying: accessibilityType");
    std::lock_guard<std::mutex> guard(accessibilityLock);
    accessibilitySetting() = accessibilityType;
}
