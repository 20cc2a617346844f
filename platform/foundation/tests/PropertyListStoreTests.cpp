#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PropertyListStore.h"
#include "platform/foundation/StoreFile.h"
#include "platform/foundation/tests/BinaryPropertyListBytes.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/UnixSocketFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PropertyListStoreTest : public DeviceTest {};

const std::string kStorePath = "/var/mobile/Library/Preferences/store.plist";

using binary_plist::bigEndian;
using binary_plist::bplist;

// A dictionary whose only value is a UTF-16 string holding U+0000.
std::string listWithNulInString() {
    const char utf16[] = {'\x63', 0, 'a', 0, 0, 0, 'b'};
    return bplist({"\xD1\x01\x02", "\x51k", std::string(utf16, sizeof utf16)});
}

std::string listNestedDeep(std::size_t depth) {
    std::vector<std::string> objects;
    for (std::size_t i = 0; i < depth; ++i) objects.push_back("\xA1" + bigEndian(i + 1, 2));
    objects.push_back("\xA0");
    return bplist(objects, 0, 2);
}

TEST_F(PropertyListStoreTest, HostileFilesAreMovedAsideAndTheStoreGoesOn) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string deepXML = "<plist>";
    for (int i = 0; i < 30000; ++i) deepXML += "<array>";
    const Case cases[] = {
        {"U+0000 in a UTF-16 string", listWithNulInString()},
        {"binary list nested 30,000 deep", listNestedDeep(30000)},
        {"XML nested 30,000 deep", deepXML},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(kStorePath, c.bytes);
        log_->clear();
        PropertyListStore store(kStorePath, NSPropertyListBinaryFormat_v1_0);
        EXPECT_TRUE(store.read().empty());
        EXPECT_EQ(readFile(kStorePath + ".corrupt"), c.bytes);
        EXPECT_TRUE(log_->contains("is not a property list of a dictionary; moved to " + kStorePath + ".corrupt"));
        ASSERT_TRUE(store.update([](Value::Dictionary& d) {
            d["after"] = "kept";
            return true;
        }));
        EXPECT_EQ(Value(store.read())["after"].stringValue(), "kept");
        ::unlink(host(kStorePath).c_str());
        ::unlink(host(kStorePath + ".corrupt").c_str());
    }
}

// A store file far larger than any store (a sparse file of 8 GB costs no disk) is refused by its
// size, never read: it is set aside as damaged, with a log line, and the store goes on; a keyed
// archive of that size reads as nothing.
TEST_F(PropertyListStoreTest, AHugeFileIsSetAsideUnreadAndTheStoreGoesOn) {
    constexpr off_t kHuge = 8LL << 30;
    writeFile(kStorePath, "");
    ASSERT_EQ(::truncate(host(kStorePath).c_str(), kHuge), 0);
    log_->clear();
    PropertyListStore store(kStorePath, NSPropertyListBinaryFormat_v1_0);
    EXPECT_TRUE(store.read().empty());
    struct stat aside{};
    ASSERT_EQ(::stat(host(kStorePath + ".corrupt").c_str(), &aside), 0);
    EXPECT_EQ(aside.st_size, kHuge);
    EXPECT_TRUE(log_->contains(kStorePath + " is too large for a store; moved to " + kStorePath + ".corrupt"));
    ASSERT_TRUE(store.update([](Value::Dictionary& d) {
        d["after"] = "kept";
        return true;
    }));
    EXPECT_EQ(Value(store.read())["after"].stringValue(), "kept");

    writeFile("/var/mobile/archive.info", "");
    ASSERT_EQ(::truncate(host("/var/mobile/archive.info").c_str(), kHuge), 0);
    EXPECT_TRUE(NSKeyedUnarchiver::unarchiveObjectWithFile("/var/mobile/archive.info").isNull());
    EXPECT_TRUE(log_->contains("/var/mobile/archive.info is too large for an archive; ignored"));
    NSErrorPtr error;
    EXPECT_FALSE(NSDataWithContentsOfStoreFile("/var/mobile/archive.info", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileReadTooLargeError);
}

// A change that meets an empty file, or one that is set aside as damaged, is written.
TEST_F(PropertyListStoreTest, AChangeIsWrittenOverAnEmptyOrSetAsideFile) {
    for (const std::string& bytes : {std::string(), std::string("not a property list"), listWithNulInString()}) {
        SCOPED_TRACE(bytes);
        writeFile(kStorePath, bytes);
        PropertyListStore store(kStorePath, NSPropertyListBinaryFormat_v1_0);
        EXPECT_TRUE(store.update([](Value::Dictionary& d) {
            d["k"] = "v";
            return true;
        }));
        EXPECT_EQ(store.read(), (Value::Dictionary{{"k", "v"}}));
        if (!bytes.empty()) {
            EXPECT_EQ(readFile(kStorePath + ".corrupt"), bytes);
            ::unlink(host(kStorePath + ".corrupt").c_str());
        }
    }
}

// A FIFO, or anything else that is not a regular file, is refused at once: nothing waits for a
// writer. The reads run in a child with an alarm, so that a hang fails the test instead.
TEST_F(PropertyListStoreTest, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
    constexpr unsigned kWatchdogSeconds = 30;
    ASSERT_EQ(::mkfifo(host(kStorePath).c_str(), 0644), 0);
    makeDirectory("/tmp/folder.archive");
    ASSERT_EQ(::mkfifo(host("/tmp/fifo.archive").c_str(), 0644), 0);
    int status = runInChildProcess([&] {
        ::alarm(kWatchdogSeconds);
        PropertyListStore store(kStorePath, NSPropertyListBinaryFormat_v1_0);
        NSErrorPtr error;
        if (store.contents(&error) || !error || error->code() != NSFileReadUnknownError) return 1;
        if (!store.read().empty()) return 2;
        if (store.update([](Value::Dictionary& d) {
                d["k"] = 1;
                return true;
            }))
            return 3;
        if (NSPropertyListSerialization::propertyListWithContentsOfFile(kStorePath)) return 4;
        for (const char* path : {"/tmp/fifo.archive", "/tmp/folder.archive"}) {
            if (!NSKeyedUnarchiver::unarchiveObjectWithFile(path).isNull()) return 5;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    struct stat st{};
    ASSERT_EQ(::lstat(host(kStorePath).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is neither replaced nor moved";
}

TEST_F(PropertyListStoreTest, AStoreThatCannotBeReadIsNeverOverwritten) {
    const std::string path = "/var/mobile/Library/Preferences/store.plist";
    PropertyListStore store(path, NSPropertyListBinaryFormat_v1_0);
    ASSERT_TRUE(store.update([](Value::Dictionary& d) {
        d["kept"] = "value";
        return true;
    }));
    const std::string before = readFile(path);
    ASSERT_EQ(::chmod(host(path).c_str(), 0), 0);

    // Without root's override the file cannot be read; the change must fail, not replace it.
    int status = runInChildProcess(
        [&] {
            PropertyListStore child(path, NSPropertyListBinaryFormat_v1_0);
            NSErrorPtr error;
            bool written = child.update(
                [](Value::Dictionary& d) {
                    d["other"] = 1;
                    return true;
                },
                &error);
            if (written) return 1;
            if (!error || error->code() != NSFileReadNoPermissionError) return 2;
            return 0;
        },
        true);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(::chmod(host(path).c_str(), 0644), 0);
    EXPECT_EQ(readFile(path), before);
    Value::Dictionary contents = store.read();
    EXPECT_EQ(Value(contents)["kept"].stringValue(), "value");
    EXPECT_EQ(contents.count("other"), 0u);
}

const std::string kStoreFolder = "/var/mobile/Library/Preferences";
const std::string kStoreLock = kStoreFolder + "/.store.plist.lock";

mode_t permissionsOf(const std::string& hostPath) {
    struct stat st{};
    return ::lstat(hostPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool setValue(PropertyListStore& store, const std::string& key, const Value& value, NSErrorPtr* error = nullptr) {
    return store.update(
        [&](Value::Dictionary& d) {
            d[key] = value;
            return true;
        },
        error);
}

// A store is its owner's alone: made so, and a store an earlier build left readable by all is
// tightened when it is next used, its contents kept.
TEST_F(PropertyListStoreTest, AStoreIsPrivateToItsOwnerAndAnEarlierBuildsStoreIsTightened) {
    const struct {
        const char* name;
        bool earlierBuild;
        bool readOnly;
    } cases[] = {{"made by a change", false, false}, {"left by an earlier build, read", true, true}, {"left by an earlier build, changed", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(host("/var/mobile/Library"));
        if (c.earlierBuild) {
            PropertyListStore earlier(kStorePath, NSPropertyListBinaryFormat_v1_0);
            ASSERT_TRUE(setValue(earlier, "kept", "value"));
            ASSERT_EQ(::chmod(host(kStorePath).c_str(), 0644), 0);
            ASSERT_EQ(::chmod(host(kStoreLock).c_str(), 0644), 0);
            ASSERT_EQ(::chmod(host(kStoreFolder).c_str(), 0755), 0);
        }
        PropertyListStore store(kStorePath, NSPropertyListBinaryFormat_v1_0);
        if (c.readOnly) {
            EXPECT_EQ(Value(store.read())["kept"].stringValue(), "value");
        } else {
            ASSERT_TRUE(setValue(store, "new", 1));
        }
        EXPECT_EQ(permissionsOf(host(kStorePath)), 0600u);
        EXPECT_EQ(permissionsOf(host(kStoreLock)), 0600u);
        EXPECT_EQ(permissionsOf(host(kStoreFolder)), 0700u);
        if (!c.earlierBuild) {
            EXPECT_EQ(permissionsOf(host("/var/mobile/Library")), 0700u) << "a folder the store made";
        }
    }
}

// Another process holding the lock stalls nothing: every access gives up after a bounded wait with
// NSFileLockingError and a log line, the defaults go on from what they have, and everything works
// again once the lock is let go.
TEST_F(PropertyListStoreTest, ALockHeldByAnotherProcessIsWaitedForABoundedTime) {
    PropertyListStore store(kStorePath, NSPropertyListBinaryFormat_v1_0);
    ASSERT_TRUE(setValue(store, "kept", "value"));
    const std::string defaultsPath = kStoreFolder + "/com.example.app.plist";
    {
        HeldFileLock held(host(kStoreLock));
        HeldFileLock heldDefaults(host(kStoreFolder + "/.com.example.app.plist.lock"));
        ASSERT_TRUE(held.held() && heldDefaults.held());
        NSErrorPtr readError, writeError;
        EXPECT_FALSE(store.contents(&readError));
        ASSERT_TRUE(readError);
        EXPECT_EQ(readError->code(), NSFileLockingError);
        EXPECT_FALSE(setValue(store, "other", 1, &writeError));
        ASSERT_TRUE(writeError);
        EXPECT_EQ(writeError->code(), NSFileLockingError);
        EXPECT_TRUE(log_->contains("PropertyListStore: " + kStorePath + " is locked by another process"));

        NSUserDefaults defaults(defaultsPath);
        defaults.setObjectForKey(Value("later"), "key");
        EXPECT_EQ(defaults.objectForKey("key").stringValue(), "later");
        EXPECT_FALSE(defaults.synchronize());
    }
    EXPECT_EQ(store.read(), (Value::Dictionary{{"kept", "value"}}));
    EXPECT_TRUE(setValue(store, "other", 1));
    NSUserDefaults defaults(defaultsPath);
    EXPECT_TRUE(defaults.synchronize());
}

// A store never works without its lock: whatever stands at the lock's path that is not a lock
// file this process can open fails every access at once, with NSFileLockingError and a log line,
// the store unchanged and the item left as it was (never opened for writing, nor made private).
TEST_F(PropertyListStoreTest, ALockThatCannotBeTakenFailsEveryAccessAndIsLeftAsItIs) {
    constexpr unsigned kWatchdogSeconds = 30;
    const std::string lock = host(kStoreLock);
    const struct {
        const char* name;
        std::function<void()> place;
        bool withoutFilePrivileges;
    } cases[] = {
        {"a socket", [&] { ::close(bindUnixSocketAt(lock)); }, false},
        {"a folder", [&] { ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0); }, false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, false},
        {"a link to a device", [&] { ASSERT_EQ(::symlink("/dev/null", lock.c_str()), 0); }, false},
        {"a lock file that may not be opened", [&] { ASSERT_EQ(::chmod(lock.c_str(), 0), 0); }, true},
        {"a hard link to a file elsewhere (outside the device, as far as the store can tell)",
         [&] {
             const std::string elsewhere = host("/tmp/elsewhere");
             std::filesystem::create_directories(host("/tmp"));
             std::filesystem::remove(elsewhere);
             ::close(::open(elsewhere.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
             ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
             ASSERT_EQ(::link(elsewhere.c_str(), lock.c_str()), 0);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(host("/var/mobile/Library"));
        PropertyListStore earlier(kStorePath, NSPropertyListBinaryFormat_v1_0);
        ASSERT_TRUE(setValue(earlier, "kept", "value"));
        const std::string before = readFile(kStorePath);
        if (!c.withoutFilePrivileges) {
            ASSERT_EQ(::unlink(lock.c_str()), 0);
        }
        c.place();
        struct stat placed{};
        ASSERT_EQ(::lstat(lock.c_str(), &placed), 0);
        int status = runInChildProcess(
            [&] {
                ::alarm(kWatchdogSeconds);
                PropertyListStore store(kStorePath, NSPropertyListBinaryFormat_v1_0);
                NSErrorPtr readError, writeError;
                if (store.contents(&readError) || !readError || readError->code() != NSFileLockingError) return 1;
                if (setValue(store, "other", 1, &writeError) || !writeError || writeError->code() != NSFileLockingError) return 2;
                return log_->contains("PropertyListStore: cannot lock " + kStorePath) ? 0 : 3;
            },
            c.withoutFilePrivileges);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(readFile(kStorePath), before);
        struct stat after{};
        ASSERT_EQ(::lstat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, placed.st_mode) << "the item at the lock's path is left as it was";
        ::chmod(lock.c_str(), 0600);
    }
}

// A change that would make the store larger than its reader takes is refused before it is
// written: the store stays as it was and is never set aside as damaged.
TEST_F(PropertyListStoreTest, AChangePastTheReadersLimitIsRefusedAndTheStoreStays) {
    PropertyListStore store(kStorePath, NSPropertyListBinaryFormat_v1_0);
    ASSERT_TRUE(setValue(store, "kept", "value"));
    const std::string before = readFile(kStorePath);
    NSErrorPtr error;
    EXPECT_FALSE(setValue(store, "huge", Value(Value::Data(kNSStoreFileMaxLength, 'x')), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileReadTooLargeError);
    EXPECT_TRUE(log_->contains("past a store's limit"));
    EXPECT_EQ(readFile(kStorePath), before);
    EXPECT_EQ(store.read(), (Value::Dictionary{{"kept", "value"}}));
    EXPECT_FALSE(std::filesystem::exists(host(kStorePath + ".corrupt")));

    // The defaults refuse such a value and go on saving the others.
    const std::string defaultsPath = kStoreFolder + "/com.example.app.plist";
    {
        NSUserDefaults defaults(defaultsPath);
        defaults.setObjectForKey(Value("value"), "kept");
        defaults.setObjectForKey(Value(Value::Data(kNSStoreFileMaxLength, 'x')), "huge");
        EXPECT_TRUE(defaults.objectForKey("huge").isNull());
        EXPECT_TRUE(log_->contains("NSUserDefaults: the value for key huge would make " + defaultsPath + " too large; it is not set"));
        defaults.setObjectForKey(Value("later"), "after");
    }
    NSUserDefaults reread(defaultsPath);
    EXPECT_EQ(reread.objectForKey("kept").stringValue(), "value");
    EXPECT_EQ(reread.objectForKey("after").stringValue(), "later");
    EXPECT_TRUE(reread.objectForKey("huge").isNull());
}

// Each damaged store set aside keeps a name of its own: a later one never replaces an earlier.
TEST_F(PropertyListStoreTest, EachDamagedCopyIsKeptUnderANameOfItsOwn) {
    PropertyListStore store(kStorePath, NSPropertyListBinaryFormat_v1_0);
    const std::vector<std::pair<std::string, std::string>> copies = {
        {".corrupt", "first damage"}, {".corrupt-2", "second damage"}, {".corrupt-3", "third damage"}};
    for (const auto& [suffix, bytes] : copies) {
        writeFile(kStorePath, bytes);
        EXPECT_TRUE(store.read().empty());
        EXPECT_TRUE(log_->contains("moved to " + kStorePath + suffix));
    }
    for (const auto& [suffix, bytes] : copies) EXPECT_EQ(readFile(kStorePath + suffix), bytes) << suffix;
}

} // namespace
