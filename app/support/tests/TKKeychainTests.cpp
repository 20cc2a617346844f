#include "app/support/TKKeychain.h"
#include "platform/foundation/NSException.h"
#include "platform/foundation/PropertyListStore.h"
#include "platform/foundation/StoreFile.h"
#include "platform/security/SecItem.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/DeviceTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

class TKKeychainTest : public DeviceTest {};

TEST_F(TKKeychainTest, StoresReadsAndReplacesPasswords) {
    NSErrorPtr error;
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccountError("s3cr\xC3\xA9t", "mail", "ann", &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(TKKeychain::passwordForServiceAccount("mail", "ann"), "s3cr\xC3\xA9t");

    // Storing again replaces the item rather than adding a second one.
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("second", "mail", "ann"));
    EXPECT_EQ(TKKeychain::passwordForServiceAccount("mail", "ann"), "second");
    auto accounts = TKKeychain::accountsForService("mail");
    ASSERT_TRUE(accounts);
    ASSERT_EQ(accounts->size(), 1u);
    EXPECT_EQ(accounts->front().at(kSecAttrAccount).stringValue(), "ann");
    EXPECT_EQ(accounts->front().at(kSecAttrService).stringValue(), "mail");

    auto bytes = NSData::dataWithBytes("\x00\x01\xFF", 3);
    ASSERT_TRUE(TKKeychain::setPasswordDataForServiceAccount(bytes, "mail", "bob"));
    auto read = TKKeychain::passwordDataForServiceAccount("mail", "bob");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->vector(), bytes->vector());

    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("web", "site", "ann"));
    auto all = TKKeychain::allAccounts(&error);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 3u);
    EXPECT_EQ(TKKeychain::accountsForService("mail")->size(), 2u);

    ASSERT_TRUE(TKKeychain::deletePasswordForServiceAccountError("mail", "ann", &error));
    EXPECT_FALSE(TKKeychain::passwordForServiceAccount("mail", "ann"));
    EXPECT_EQ(TKKeychain::passwordForServiceAccount("site", "ann"), "web");
}

TEST_F(TKKeychainTest, EmptyBytesReadAsNoPasswordButAsEmptyData) {
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("", "svc", "acct"));
    NSErrorPtr error;
    EXPECT_FALSE(TKKeychain::passwordForServiceAccountError("svc", "acct", &error));
    EXPECT_FALSE(error);
    auto data = TKKeychain::passwordDataForServiceAccount("svc", "acct");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->length(), 0u);
}

TEST_F(TKKeychainTest, FailuresCarryTheKeychainStatusOrMissingArgumentCode) {
    struct Case {
        const char* name;
        std::function<bool(NSErrorPtr*)> call;
        long code;
    };
    const auto none = std::nullopt;
    const Case cases[] = {
        {"delete without account", [&](NSErrorPtr* e) { return TKKeychain::deletePasswordForServiceAccountError("svc", none, e); },
         TKKeychainErrorBadArguments},
        {"delete without service", [&](NSErrorPtr* e) { return TKKeychain::deletePasswordForServiceAccountError(none, "acct", e); },
         TKKeychainErrorBadArguments},
        {"delete of a missing item", [](NSErrorPtr* e) { return TKKeychain::deletePasswordForServiceAccountError("svc", "nobody", e); },
         errSecItemNotFound},
        {"read without account", [&](NSErrorPtr* e) { return TKKeychain::passwordForServiceAccountError("svc", none, e).has_value(); },
         TKKeychainErrorBadArguments},
        {"read of a missing item", [](NSErrorPtr* e) { return TKKeychain::passwordDataForServiceAccountError("svc", "nobody", e) != nullptr; },
         errSecItemNotFound},
        {"store without password", [&](NSErrorPtr* e) { return TKKeychain::setPasswordForServiceAccountError(none, "svc", "acct", e); },
         TKKeychainErrorBadArguments},
        {"store without data", [](NSErrorPtr* e) { return TKKeychain::setPasswordDataForServiceAccountError(nullptr, "svc", "acct", e); },
         TKKeychainErrorBadArguments},
        {"store without service", [&](NSErrorPtr* e) { return TKKeychain::setPasswordForServiceAccountError("pw", none, "acct", e); },
         TKKeychainErrorBadArguments},
        {"accounts of an unknown service", [](NSErrorPtr* e) { return TKKeychain::accountsForServiceError("nothing", e).has_value(); },
         errSecItemNotFound},
        {"accounts of an empty keychain", [](NSErrorPtr* e) { return TKKeychain::allAccounts(e).has_value(); }, errSecItemNotFound},
        // Names no store can hold are the caller's argument, not the keychain's I/O.
        {"store for a service that is not UTF-8",
         [](NSErrorPtr* e) { return TKKeychain::setPasswordForServiceAccountError("pw", "\xFF\xFE", "acct", e); }, errSecParam},
        {"store for an account holding a NUL",
         [](NSErrorPtr* e) { return TKKeychain::setPasswordForServiceAccountError("pw", "svc", std::string("a\0b", 3), e); },
         errSecParam},
        // Such a name is the caller's argument when asked for too: no item can have it.
        {"read for a service that is not UTF-8",
         [](NSErrorPtr* e) { return TKKeychain::passwordForServiceAccountError("\xFF\xFE", "acct", e).has_value(); }, errSecParam},
        {"read for an account holding a NUL",
         [](NSErrorPtr* e) { return TKKeychain::passwordDataForServiceAccountError("svc", std::string("a\0b", 3), e) != nullptr; },
         errSecParam},
        {"delete for a service holding a NUL",
         [](NSErrorPtr* e) { return TKKeychain::deletePasswordForServiceAccountError(std::string("s\0", 2), "acct", e); }, errSecParam},
        {"delete for an account that is not UTF-8",
         [](NSErrorPtr* e) { return TKKeychain::deletePasswordForServiceAccountError("svc", "\xC0", e); }, errSecParam},
        {"read for an account larger than the store may be",
         [](NSErrorPtr* e) {
             return TKKeychain::passwordForServiceAccountError("svc", std::string(kNSStoreFileMaxLength + 1, 'a'), e).has_value();
         },
         errSecParam},
    };
    for (const auto& c : cases) {
        NSErrorPtr error;
        EXPECT_FALSE(c.call(&error)) << c.name;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->domain(), "com.brennald.tkkeychain") << c.name;
        EXPECT_EQ(error->code(), c.code) << c.name;
        EXPECT_TRUE(error->userInfo().empty()) << c.name;
        // The short forms give the same answer without an error.
        EXPECT_FALSE(c.call(nullptr)) << c.name;
    }
    EXPECT_FALSE(TKKeychain::deletePasswordForServiceAccount("svc", none));
    EXPECT_FALSE(TKKeychain::passwordForServiceAccount(none, "acct"));
    EXPECT_FALSE(TKKeychain::allAccounts());
}

// An empty service or account is a name like any other: it reaches its own item only, never every
// item of the keychain or of a service.
TEST_F(TKKeychainTest, EmptyNamesReachOnlyTheirOwnItem) {
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("a", "svc", "ann"));
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("b", "svc", "bob"));
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("c", "other", "ann"));
    const struct {
        const char* service;
        const char* account;
    } cases[] = {{"svc", ""}, {"", "ann"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("service \"") + c.service + "\", account \"" + c.account + "\"");
        NSErrorPtr error;
        EXPECT_FALSE(TKKeychain::deletePasswordForServiceAccountError(c.service, c.account, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), errSecItemNotFound);
        EXPECT_FALSE(TKKeychain::passwordForServiceAccount(c.service, c.account));
        EXPECT_EQ(TKKeychain::allAccounts()->size(), 3u);

        ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("empty", c.service, c.account));
        EXPECT_EQ(TKKeychain::passwordForServiceAccount(c.service, c.account), "empty");
        EXPECT_EQ(TKKeychain::allAccounts()->size(), 4u) << "stored beside the others";
        EXPECT_TRUE(TKKeychain::deletePasswordForServiceAccount(c.service, c.account));
        EXPECT_EQ(TKKeychain::allAccounts()->size(), 3u);
    }
    EXPECT_EQ(TKKeychain::passwordForServiceAccount("svc", "ann"), "a");
}

TEST_F(TKKeychainTest, AccessibilityIsGivenToNewItemsOnceSet) {
    auto accessibilityOf = [](const std::string& account) {
        Value result;
        SecItemCopyMatching({{kSecClass, kSecClassGenericPassword}, {kSecAttrAccount, account}, {kSecReturnAttributes, true}}, &result);
        return result[kSecAttrAccessible].stringValue();
    };
    EXPECT_FALSE(TKKeychain::accessibilityType());
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("pw", "svc", "before"));
    EXPECT_EQ(accessibilityOf("before"), kSecAttrAccessibleWhenUnlocked);

    TKKeychain::setAccessibilityType(kSecAttrAccessibleAfterFirstUnlock);
    EXPECT_EQ(TKKeychain::accessibilityType(), kSecAttrAccessibleAfterFirstUnlock);
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("pw", "svc", "after"));
    EXPECT_EQ(accessibilityOf("after"), kSecAttrAccessibleAfterFirstUnlock);

    EXPECT_THROW(TKKeychain::setAccessibilityType(""), NSException);
    EXPECT_EQ(TKKeychain::accessibilityType(), kSecAttrAccessibleAfterFirstUnlock);

    // A value the keychain does not know is the keychain's error, not a silent store, and the
    // password stored before stays.
    TKKeychain::setAccessibilityType("bogus");
    NSErrorPtr error;
    EXPECT_FALSE(TKKeychain::setPasswordForServiceAccountError("new", "svc", "after", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), errSecParam);
    EXPECT_EQ(TKKeychain::passwordForServiceAccount("svc", "after"), "pw");
    EXPECT_EQ(accessibilityOf("after"), kSecAttrAccessibleAfterFirstUnlock);
}

// A keychain whose store cannot be read is no empty keychain: every call fails as I/O, and none
// answers "item not found" for items that may well be there.
TEST_F(TKKeychainTest, AStoreThatCannotBeReadFailsAsIONotAsAMissingItem) {
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("pw", "svc", "acct"));
    ASSERT_EQ(::chmod(host(SecKeychainStorePath).c_str(), 0), 0);
    int status = runInChildProcess(
        [] {
            NSErrorPtr read, accounts, set;
            if (TKKeychain::passwordForServiceAccountError("svc", "acct", &read) || !read || read->code() != errSecIO) return 1;
            if (TKKeychain::allAccounts(&accounts) || !accounts || accounts->code() != errSecIO) return 2;
            if (TKKeychain::setPasswordForServiceAccountError("new", "svc", "acct", &set) || !set || set->code() != errSecIO) return 3;
            return 0;
        },
        true);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(::chmod(host(SecKeychainStorePath).c_str(), 0600), 0);
    EXPECT_EQ(TKKeychain::passwordForServiceAccount("svc", "acct"), "pw");
}

// A password that would take the store past what its reader takes is refused before anything is
// written: every other secret stays, and the store is never set aside as damaged.
TEST_F(TKKeychainTest, APasswordTooLargeForTheStoreIsRefusedAndEveryOtherSecretStays) {
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("api key", "analytics", "key"));
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("old", "mail", "ann"));
    const auto huge = std::make_shared<NSData>(std::vector<std::uint8_t>(kNSStoreFileMaxLength + 1, 'x'));
    for (const char* account : {"ann", "new account"}) {
        SCOPED_TRACE(account);
        NSErrorPtr error;
        EXPECT_FALSE(TKKeychain::setPasswordDataForServiceAccountError(huge, "mail", account, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), errSecDataTooLarge);
    }
    EXPECT_EQ(TKKeychain::passwordForServiceAccount("analytics", "key"), "api key");
    EXPECT_EQ(TKKeychain::passwordForServiceAccount("mail", "ann"), "old");
    EXPECT_FALSE(TKKeychain::passwordForServiceAccount("mail", "new account"));
    EXPECT_FALSE(std::filesystem::exists(host(SecKeychainStorePath + ".corrupt")));
}

// A full disk is the keychain's I/O, said as such in the log; the password already there stays.
TEST_F(TKKeychainTest, ASetOnAFullDiskFailsAsIOAndTheLogSaysWhy) {
    if (!canMountPrivately()) GTEST_SKIP() << "no mount namespace for a small file system";
    int status = runInChildProcess([&] {
        // The store is made on the small file system, which is then filled.
        const std::string folder = host("/var/mobile/Library/Keychains");
        if (!mountFullDisk(folder)) return 80;
        ::unlink((folder + "/filler").c_str());
        if (!TKKeychain::setPasswordForServiceAccount("old", "svc", "acct")) return 81;
        fillUp(folder + "/filler");
        NSErrorPtr error;
        if (TKKeychain::setPasswordForServiceAccountError(std::string(4096, 'n'), "svc", "acct", &error) || !error) return 1;
        if (error->code() != errSecIO) return 2;
        if (!log_->contains("No space left on device")) return 3;
        return TKKeychain::passwordForServiceAccount("svc", "acct") == "old" ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

// Another process holding the store's lock stalls no call past the store's wait: each fails as
// the keychain's I/O (never "item not found" for an item that may be there), and works again once
// the lock is let go.
TEST_F(TKKeychainTest, ALockHeldByAnotherProcessFailsEachCallAsIOAfterABoundedWait) {
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("pw", "svc", "acct"));
    const std::string lockFile = host("/var/mobile/Library/Keychains/.keychain.plist.lock");
    {
        HeldFileLock held(lockFile);
        ASSERT_TRUE(held.held());
        NSErrorPtr readError, setError;
        EXPECT_FALSE(TKKeychain::passwordForServiceAccountError("svc", "acct", &readError));
        ASSERT_TRUE(readError);
        EXPECT_EQ(readError->code(), errSecIO);
        EXPECT_FALSE(TKKeychain::setPasswordForServiceAccountError("new", "svc", "acct", &setError));
        ASSERT_TRUE(setError);
        EXPECT_EQ(setError->code(), errSecIO);
        EXPECT_TRUE(log_->contains("is locked by another process"));
    }
    EXPECT_EQ(TKKeychain::passwordForServiceAccount("svc", "acct"), "pw");
    EXPECT_TRUE(TKKeychain::setPasswordForServiceAccount("new", "svc", "acct"));
}

// A replace is one change of the keychain's store: a process killed in the middle of any write it
// makes leaves the key with its old password or its new one, never none. Each case kills the
// writer as a store file grows past a size: in the write of a store without the item, of one
// with it, or at its very start or end.
TEST_F(TKKeychainTest, AReplaceKilledAtAnyMomentLeavesTheOldPasswordOrTheNew) {
    const std::string store = host(SecKeychainStorePath);
    auto storeSize = [&] {
        struct stat st{};
        return ::stat(store.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    };
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("other secret", "mail", "bob"));
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("old-password", "mail", "ann"));
    const std::size_t withItem = storeSize();
    ASSERT_TRUE(TKKeychain::deletePasswordForServiceAccount("mail", "ann"));
    const std::size_t withoutItem = storeSize();
    ASSERT_LT(withoutItem, withItem);
    const struct {
        const char* moment;
        std::size_t fileLimit;
    } cases[] = {
        {"as the first byte is written", 0},
        {"half-way through a store without the item", withoutItem / 2},
        {"after a store without the item, within one with it", (withoutItem + withItem) / 2},
        {"at the last byte of a store with the item", withItem - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("old-password", "mail", "ann"));
        int status = runInChildProcessForWaitStatus([&] {
            if (!killWhenAFileGrowsPast(c.fileLimit)) return 2;
            for (int i = 0; i < 100; ++i) TKKeychain::setPasswordForServiceAccount("new-password", "mail", "ann");
            return 0;
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not stopped half-way: " << status;
        NSErrorPtr error;
        auto password = TKKeychain::passwordForServiceAccountError("mail", "ann", &error);
        EXPECT_EQ(password, "old-password") << (error ? error->code() : 0);
        EXPECT_EQ(TKKeychain::passwordForServiceAccount("mail", "bob"), "other secret");
    }
}

// Writers of one key, threads and processes at once, each succeed; a reader meanwhile always finds
// a password, the one before or one of theirs.
TEST_F(TKKeychainTest, ConcurrentWritersOfOneKeyAllSucceedAndItNeverGoesMissing) {
    constexpr int kSets = 40;
    ASSERT_TRUE(TKKeychain::setPasswordForServiceAccount("first", "svc", "shared"));
    auto setMany = [](const std::string& who) {
        int failures = 0;
        for (int i = 0; i < kSets; ++i) {
            if (!TKKeychain::setPasswordForServiceAccount(who + "-" + std::to_string(i), "svc", "shared")) ++failures;
        }
        return failures;
    };
    std::vector<pid_t> children;
    // Writers in several processes, and many threads in this one, each setting again as soon as
    // its last set is done: none may be starved past the store's wait.
    for (const char* who : {"process-a", "process-b", "process-c", "process-d"})
        children.push_back(startChildProcess([&, who] { return setMany(who) == 0 ? 0 : 1; }));
    const char* const threadNames[] = {"thread-a", "thread-b", "thread-c", "thread-d", "thread-e", "thread-f", "thread-g", "thread-h"};
    std::atomic<int> threadFailures{0};
    std::atomic<int> running{static_cast<int>(std::size(threadNames))};
    std::vector<std::thread> threads;
    for (const char* who : threadNames) {
        threads.emplace_back([&, who] {
            threadFailures += setMany(who);
            --running;
        });
    }
    int missing = 0, reads = 0;
    while (running > 0 || reads < kSets) {
        NSErrorPtr error;
        if (!TKKeychain::passwordForServiceAccountError("svc", "shared", &error)) ++missing;
        ++reads;
    }
    for (auto& thread : threads) thread.join();
    for (pid_t child : children) EXPECT_EQ(waitForChildProcess(child), 0);
    EXPECT_EQ(threadFailures, 0);
    EXPECT_EQ(missing, 0) << "of " << reads << " reads";
    EXPECT_EQ(TKKeychain::accountsForService("svc")->size(), 1u);
}

} // namespace
