#include "app/support/TKZipArchive.h"
#include "app/support/tests/TKZipArchiveTestSupport.h"
#include "platform/foundation/DeviceRoot.h"
#include "platform/testsupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tkzip_test;

class TKZipArchiveLeftOutTest : public TKZipArchiveTest {
protected:
    std::string logText() const {
        std::string text;
        for (const auto& line : log_->lines()) text += line + "\n";
        return text;
    }
};

const char* kListNamesScript = "import zipfile, sys\nprint(' '.join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))";

// Whatever the folder zip cannot put in the archive whole is logged and reported, a folder it
// cannot read included, and the rest is written. Root reads past permissions: each case runs in a
// child that has given up that privilege.
TEST_F(TKZipArchiveLeftOutTest, EveryItemTheFolderZipLeavesOutIsLoggedAndReported) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> leftOut;
        std::string logged;
        std::string archived;
        std::string archive = "/tmp/tree.zip";
    };
    const Case cases[] = {
        {"a sub-folder that cannot be read",
         [&] {
             writeFile("/tmp/tree/locked/inner/deep", "deep");
             writeFile("/tmp/tree/locked/secret", "secret");
             ::chmod(host("/tmp/tree/locked").c_str(), 0);
         },
         {"locked/"},
         "[TKZipArchive] Skipped \"/tmp/tree/locked\": Permission denied",
         "open sub/kept"},
        {"a sub-folder that can be listed but not entered",
         [&] {
             writeFile("/tmp/tree/listed/secret", "secret");
             ::chmod(host("/tmp/tree/listed").c_str(), 0444);
         },
         {"listed/secret"},
         "[TKZipArchive] Skipped \"/tmp/tree/listed/secret\": Permission denied",
         "open sub/kept"},
        {"a file that cannot be read",
         [&] {
             writeFile("/tmp/tree/sub/secret", "secret");
             ::chmod(host("/tmp/tree/sub/secret").c_str(), 0);
         },
         {"sub/secret"},
         "[TKZipArchive] Skipped \"/tmp/tree/sub/secret\": Permission denied",
         "open sub/kept"},
        {"a file that shrinks as it is read (it claims a page and holds a line)",
         [&] {
             writeFile("/tmp/tree/sub/online", "");
             DeviceRoot::mount("/tmp/tree/sub/online", "/sys/devices/system/cpu/online");
         },
         {"sub/online"},
         "[TKZipArchive] \"/tmp/tree/sub/online\" shrank while it was read",
         "open sub/kept sub/online"},
        {"the archive written inside the folder it holds (neither an entry nor missing)",
         [] {},
         {},
         "\": the archive being written",
         "open sub/kept",
         "/tmp/tree/self.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(host("/tmp/tree"));
        writeFile("/tmp/tree/open", "open");
        writeFile("/tmp/tree/sub/kept", "kept");
        c.prepare();
        int status = runInChildProcess(
            [&] {
                log_->clear();
                std::vector<std::string> leftOut;
                if (!TKZipArchive::createZipFileAtPathWithContentsOfDirectory(c.archive, "/tmp/tree", &leftOut)) return 1;
                if (leftOut != c.leftOut) return 2;
                return log_->contains(c.logged) ? 0 : 3;
            },
            true);
        EXPECT_EQ(status, 0);
        DeviceRoot::mount("/tmp/tree/sub/online", "");
        std::string names;
        ASSERT_EQ(python(kListNamesScript, "'" + host(c.archive) + "'", &names), 0);
        EXPECT_EQ(names, c.archived + "\n");
    }
}

// An entry whose name no zip entry can carry is refused alone: the entries before and after it are
// written and the archive closes whole.
TEST_F(TKZipArchiveLeftOutTest, ARefusedNameIsSkippedAndTheEntriesAfterItAreWritten) {
    writeFile("/tmp/file", "file bytes");
    const std::string longName(65536, 'n');
    const std::string nulName("a\0b", 3);
    const auto data = NSData::dataWithString("data bytes");
    TKZipArchive archive("/tmp/names.zip");
    ASSERT_TRUE(archive.open());
    EXPECT_TRUE(archive.writeDataFilename(data.get(), "before"));
    for (const std::string& refused : {longName, nulName}) {
        EXPECT_FALSE(archive.writeDataFilename(data.get(), refused));
        EXPECT_FALSE(archive.writeFileAtPathWithFileName("/tmp/file", refused));
    }
    EXPECT_TRUE(log_->contains("its name is longer than a zip entry's 65,535 bytes"));
    EXPECT_TRUE(log_->contains("its name holds a NUL byte"));
    EXPECT_TRUE(archive.writeDataFilename(data.get(), "after"));
    EXPECT_TRUE(archive.writeFileAtPathWithFileName("/tmp/file", "file"));
    ASSERT_TRUE(archive.close());
    std::string names;
    ASSERT_EQ(python(kListNamesScript, "'" + host("/tmp/names.zip") + "'", &names), 0);
    EXPECT_EQ(names, "after before file\n");
}

// A destination that cannot be written fails with a line saying which and why.
TEST_F(TKZipArchiveLeftOutTest, ADestinationThatCannotBeWrittenSaysWhy) {
    writeFile("/tmp/folder/file", "x");
    makeDirectory("/tmp/taken.zip");
    const struct {
        const char* destination;
        const char* why;
    } cases[] = {
        {"/tmp/missing/out.zip", "No such file or directory"},
        {"/tmp/taken.zip", "[TKZipArchive] Cannot write \"/tmp/taken.zip\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        log_->clear();
        EXPECT_FALSE(TKZipArchive::createZipFileAtPathWithContentsOfDirectory(c.destination, "/tmp/folder"));
        EXPECT_TRUE(log_->contains(std::string("[TKZipArchive] Cannot write \"") + c.destination + "\": ")) << logText();
        EXPECT_TRUE(log_->contains(c.why)) << logText();
        // The incremental writer is refused as it opens, before anything is written.
        log_->clear();
        EXPECT_FALSE(TKZipArchive(c.destination).open());
        EXPECT_TRUE(log_->contains(c.why)) << logText();
    }
}

// A full disk is said as such, in the log and in the error the caller (the app's alert) gets.
TEST_F(TKZipArchiveLeftOutTest, AnArchiveOnAFullDiskSaysTheDiskIsFull) {
    if (!canMountPrivately()) GTEST_SKIP() << "no mount namespace for a small file system";
    writeFile("/tmp/folder/file", std::string(64 << 10, 'x'));
    int status = runInChildProcess([&] {
        if (!mountFullDisk(host("/tmp/full"))) return 80;
        NSErrorPtr error;
        std::vector<std::string> leftOut;
        if (TKZipArchive::createZipFileAtPathWithContentsOfDirectory("/tmp/full/out.zip", "/tmp/folder", &leftOut, &error)) return 1;
        if (!error || error->code() != NSFileWriteOutOfSpaceError) return 2;
        return log_->contains("[TKZipArchive] Cannot write \"/tmp/full/out.zip\": a write to the archive failed: No space left on device") ? 0
                                                                                                                                            : 3;
    });
    EXPECT_EQ(status, 0);
}

// A writer killed half-way leaves its temporary beside the archive; the next archive begun in that
// folder sweeps it, while a file of the user's that merely looks like one stays.
TEST_F(TKZipArchiveLeftOutTest, AKilledWritersTemporaryIsSweptByTheNextArchive) {
    writeFile("/tmp/out/.tdpart-1.1-1-users.zip", "the user's");
    auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(host("/tmp/out"))) names.push_back(item.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    int status = runInChildProcessForWaitStatus([] {
        TKZipArchive archive("/tmp/out/killed.zip");
        if (!archive.open()) return 1;
        auto data = NSData::dataWithString("half");
        archive.writeDataFilename(data.get(), "half");
        ::kill(::getpid(), SIGKILL);
        return 2;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(temporaries().size(), 2u) << "the killed writer's temporary is there";
    TKZipArchive archive("/tmp/out/next.zip");
    ASSERT_TRUE(archive.open());
    ASSERT_TRUE(archive.close());
    EXPECT_EQ(temporaries(), (std::vector<std::string>{".tdpart-1.1-1-users.zip", "next.zip"}));
}

// The system's zip library cannot decrypt: an encrypted entry is refused as such, with or without
// a password, never as data that fails its checksum; the entries in the clear are written.
TEST_F(TKZipArchiveLeftOutTest, EncryptedEntriesAreRefusedAsUnsupported) {
    makeArchive("/tmp/mixed.zip", {{"clear", "clear bytes"}, {"locked", "locked bytes"}});
    // The entry "locked" marked encrypted in its local and central records (general purpose bit 0).
    ASSERT_EQ(python("import sys\n"
                     "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                     "for sig, at in ((b'PK\\x03\\x04', 6), (b'PK\\x01\\x02', 8)):\n"
                     "    i = b.find(sig, b.find(sig) + 1)\n"
                     "    b[i + at] |= 1\n"
                     "open(sys.argv[1], 'wb').write(bytes(b))\n",
                     "'" + host("/tmp/mixed.zip") + "'"),
              0);
    for (const char* password : {"", "secret"}) {
        SCOPED_TRACE(std::string("password \"") + password + "\"");
        std::filesystem::remove_all(host("/out"));
        log_->clear();
        NSErrorPtr error;
        EXPECT_FALSE(TKZipArchive::unzipFileAtPathToDestinationOverwritePasswordError("/tmp/mixed.zip", "/out", true, password, &error));
        ASSERT_TRUE(error) << "the caller is told why";
        EXPECT_EQ(error->localizedDescription(), "encrypted archives are not supported");
        EXPECT_TRUE(log_->contains("Refused \"locked\": encrypted archives are not supported")) << logText();
        EXPECT_FALSE(log_->contains("checksum"));
        EXPECT_EQ(readFile("/out/clear"), "clear bytes");
        EXPECT_FALSE(std::filesystem::exists(host("/out/locked")));
    }
}

} // namespace
