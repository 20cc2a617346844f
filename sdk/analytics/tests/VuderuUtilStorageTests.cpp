/*
 * Exercises the analytics utility's storage helpers and device facts inside a test device: where
 * the data directory is made and how it is flagged for backup, how damaged, missing or oversized
 * archives read back, the vendor identifier, disk figures and the MAC-derived identifier. Most
 * tests use a fixture whose teardown resets the shared settings store and the log switches that
 * tests here change, so no test inherits another's settings. One test runs without a device and
 * checks that paths then map to nothing on the host, so writes fail. The memory test runs its body
 * in a child process, because an address-space limit applies to the whole process.
 */
#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSString.h"
#include "platform/system/DeviceProfile.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/uikit/UIDevice.h"
#include "sdk/analytics/VuderuGlobalVariableStorage.h"
#include "sdk/analytics/VuderuUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

class VuderuUtilStorageTest : public DeviceTest {
protected:
    // Puts back what tests here change, such as the MAC switch on the shared settings and the
    // error display and log level, before the device test's own teardown runs.
    void TearDown() override {
        VuderuGlobalVariableStorage::cleanup();
        VuderuUtil::setShowErrorInLogEnabled(false);
        VuderuUtil::setLogLevel(1);
        DeviceTest::TearDown();
    }
};

// Work a test leaves running (a save behind, a queue that drains late) meets no device once the
// test has ended, and none before a device is set: it can create nothing on the host.
TEST(VuderuWithoutDeviceTest, WorkAfterItsDeviceIsGoneCreatesNothingOnTheHost) {
    // The same path taken literally on the host, outside any device folder.
    const std::string hostFolder = "/var/mobile/Library/Application Support/VuderuFiles";
    struct stat st {};
    // Recorded first: only when the host lacked the folder can its absence afterwards show that
    // nothing was created.
    const bool hostHadIt = ::stat(hostFolder.c_str(), &st) == 0;
    for (const char* when : {"before a device is set", "after the test's device is gone"}) {
        SCOPED_TRACE(when);
        // The second pass gives a temporary device a root, checks that the directory is made
        // there, then clears the root with "", as when a test's device is gone.
        if (std::string(when).starts_with("after")) {
            TemporaryFolder device;
            DeviceRoot::setRoot(device.path());
            EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(VuderuUtil::filePathDirectory()));
            DeviceRoot::setRoot("");
        }
        std::string directory = VuderuUtil::filePathDirectory();
        // With no root set, a device path has no host path, so the file calls below must fail.
        EXPECT_EQ(DeviceRoot::hostPath(directory), "");
        EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(directory));
        errno = 0;
        EXPECT_FALSE(NSData::dataWithBytes("x", 1)->writeToFile(directory + "/late.archive", true));
        EXPECT_FALSE(NSFileManager::defaultManager()->createDirectoryAtPath("/var/mobile/Library/Late", true, nullptr, nullptr));
        // A folder that was already on the host proves nothing either way, so the check is
        // skipped.
        if (!hostHadIt) {
            EXPECT_NE(::stat(hostFolder.c_str(), &st), 0);
        }
    }
}

TEST_F(VuderuUtilStorageTest, TheDataDirectoryIsMadeInApplicationSupport) {
    std::string directory = VuderuUtil::filePathDirectory();
    EXPECT_EQ(directory, "/var/mobile/Library/Application Support/VuderuFiles");
    bool isDirectory = false;
    EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(directory, &isDirectory));
    EXPECT_TRUE(isDirectory);
    char value = 0;
    // The backup flag is checked only where the attribute can be read back as one byte; a file
    // system without it skips the check.
    if (::getxattr(host(directory).c_str(), "user.com.apple.MobileBackup", &value, 1) == 1) {
        EXPECT_EQ(value, 1);
    }
    EXPECT_EQ(VuderuUtil::oldFilePathDirectoryUptilAgentVersion109(), "/var/mobile/Library/VuderuFiles");
    EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath("/var/mobile/Library/VuderuFiles"));
    // A path that does not exist cannot take the attribute, so the call answers false.
    EXPECT_FALSE(VuderuUtil::addSkipBackupAttributeToItemAtURL(NSURL::fileURLWithPath("/no/such/file")));
}

TEST_F(VuderuUtilStorageTest, ADamagedArchiveIsDeletedAndReported) {
    VuderuUtil::setShowErrorInLogEnabled(true);
    VuderuUtil::setLogLevel(2);
    // A short file the unarchiver rejects: reading it must give null, delete it and log both the
    // exception and the damage line.
    writeFile("/tmp/damaged.archive", "TDKA\x01\x09");
    EXPECT_TRUE(VuderuUtil::safeUnarchiveObjectWithFile("/tmp/damaged.archive").isNull());
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath("/tmp/damaged.archive"));
    EXPECT_TRUE(log_->contains("Vuderu: Caught Exception in Vuderu Analytics Code"));
    EXPECT_TRUE(log_->contains("Vuderu: Name:NSInvalidUnarchiveOperationException"));
    // Said whatever the log level: the store (the sender's index, the settings) starts empty.
    EXPECT_TRUE(log_->contains("Vuderu: /tmp/damaged.archive is damaged ("));
    // An empty path and an absent file also give null, and neither case throws.
    EXPECT_TRUE(VuderuUtil::safeUnarchiveObjectWithFile("").isNull());
    EXPECT_TRUE(VuderuUtil::safeUnarchiveObjectWithFile("/tmp/missing.archive").isNull());
    NSKeyedArchiver::archiveRootObjectToFile(Value("kept"), "/tmp/good.archive");
    EXPECT_EQ(VuderuUtil::safeUnarchiveObjectWithFile("/tmp/good.archive"), Value("kept"));
}

// An archive too large to rebuild in the memory there is goes like a damaged one.
TEST_F(VuderuUtilStorageTest, AnArchiveThatRunsOutOfMemoryIsDeletedLikeADamagedOne) {
    if (!addressSpaceCanBeLimited()) GTEST_SKIP() << "the address space cannot be limited under this sanitizer";
    // 8 << 20 is 8,388,608 elements against an allowance of 128 << 20, 134,217,728 bytes.
    constexpr std::uint32_t kElements = 8 << 20;
    constexpr std::size_t kAllowance = 128 << 20;
    std::string archive = "TDKA\x01\x08";
    // The count goes in most significant byte first: 0x00800000 gives the bytes 00 80 00 00, and
    // that many zero bytes follow.
    for (int shift = 24; shift >= 0; shift -= 8) archive += static_cast<char>((kElements >> shift) & 0xFF);
    archive.append(kElements, '\0');
    writeFile("/tmp/huge.archive", archive);
    // Exit codes name the step that failed: 3 for the limit, 1 for a non-null result, 2 for a file
    // left behind.
    int status = runInChildProcess([] {
        if (!limitAddressSpace(kAllowance)) return 3;
        VuderuUtil::setShowErrorInLogEnabled(true);
        VuderuUtil::setLogLevel(2);
        if (!VuderuUtil::safeUnarchiveObjectWithFile("/tmp/huge.archive").isNull()) return 1;
        return NSFileManager::defaultManager()->fileExistsAtPath("/tmp/huge.archive") ? 2 : 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(VuderuUtilStorageTest, TheVendorIdentifierIsTheDevices) {
    auto identifier = UIDevice::currentDevice()->identifierForVendor();
    ASSERT_TRUE(identifier);
    EXPECT_EQ(VuderuUtil::getIdentifierForVendor(), identifier->UUIDString());
}

TEST_F(VuderuUtilStorageTest, DiskFiguresComeFromTheDocumentsFileSystem) {
    // With its Documents folder, and on a device that has none yet (the nearest folder answers).
    for (bool withDocuments : {true, false}) {
        SCOPED_TRACE(withDocuments);
        auto documents = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).back();
        // Removing the parent of Documents also removes Documents, so the second pass reads the
        // figures through the nearest folder that remains; that is why the pass with Documents
        // runs first.
        if (!withDocuments) NSFileManager::defaultManager()->removeItemAtPath(NSString::stringByDeletingLastPathComponent(documents), nullptr);
        std::uint64_t size = VuderuUtil::getDiskSize();
        std::uint64_t free = VuderuUtil::getFreeDiskspace();
        EXPECT_GT(size, 0u);
        EXPECT_GT(free, 0u);
        EXPECT_LE(free, size);
    }
}

TEST_F(VuderuUtilStorageTest, TheMacAddressIsUsedOnlyWhenAllowed) {
    auto mac = VuderuUtil::MACString();
    auto uid = VuderuUtil::getMACUID();
    if (mac) {
        // 17 characters fit six two-digit hex bytes with five separators, and the identifier must
        // equal the hash of exactly that string.
        EXPECT_EQ(mac->size(), 17u);
        ASSERT_TRUE(uid);
        EXPECT_EQ(uid->vector(), VuderuUtil::hashData(*NSData::dataWithString(*mac))->vector());
    } else {
        EXPECT_EQ(uid, nullptr);
    }
    // Once the MAC is disabled, both calls give nothing whatever the hardware has.
    VuderuGlobalVariableStorage::sharedInstance()->setMacAddressEnabled(false);
    EXPECT_EQ(VuderuUtil::MACString(), std::nullopt);
    EXPECT_EQ(VuderuUtil::getMACUID(), nullptr);
}

} // namespace
