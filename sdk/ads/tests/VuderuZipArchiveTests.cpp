/*
 * Tests VuderuZipArchive's extraction and writing on a DeviceTest fixture, where host() maps a
 * device path such as "/out" to its real location and Python helpers build the archives. Most
 * tests follow the same order: open with UnzipOpenFile, set a delegate, call UnzipFileToOverWrite
 * into "/out", then UnzipCloseFile. Together they check where entries land, which entries are
 * refused and how each refusal is reported, limits on unpacked size, reading back archives the
 * class wrote with and without a password, and cleanup of temporaries left by a killed extraction.
 * Refusals go to the delegate's ErrorMessage, or to the log with a "VuderuZipArchive: " prefix
 * when no delegate is set.
 */
#include "platform/foundation/ExtractionSafety.h"
#include "platform/foundation/WholeFile.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/ZipArchives.h"
#include "sdk/ads/VuderuZipArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records every error message and every overwrite question, and answers each question with allow,
// which is unset (no answer) unless a test assigns it.
class RecordingDelegate : public VuderuZipArchiveDelegate {
public:
    void ErrorMessage(const std::string& message) override { messages.push_back(message); }
    std::optional<bool> OverWriteOperation(const std::string& path) override {
        asked.push_back(path);
        return allow;
    }
    std::vector<std::string> messages;
    std::vector<std::string> asked;
    std::optional<bool> allow;
};

using zip_archives::ArchiveEntry;

class ZipArchiveTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        archive_ = std::make_shared<VuderuZipArchive>();
        delegate_ = std::make_shared<RecordingDelegate>();
        makeDirectory("/tmp");
        makeDirectory("/out");
    }

    // Runs a Python script through a file at the host path of /tmp/script.py and returns its exit
    // status, optionally capturing what it prints.
    int python(const std::string& script, const std::string& arguments, std::string* output = nullptr) const {
        return zip_archives::runPython(host("/tmp/script.py"), script, arguments, output);
    }

    // An archive of entries dated 2014-03-05 10:19:50, made by Python.
    void makeArchive(const std::string& devicePath, const std::vector<ArchiveEntry>& entries) const {
        ASSERT_TRUE(zip_archives::makeArchive(host(devicePath), entries, host("/tmp/script.py")));
    }

    // Uses lstat so a symbolic link counts as existing even when its target is missing, and it is
    // never followed.
    bool hostExists(const std::string& path) const {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0;
    }

    // The delegate is set before opening so open failures are reported too; if opening fails there
    // is nothing to close, and closing is expected to succeed whatever the extraction returned.
    bool extract(const std::string& archivePath, bool overwrite) {
        archive_->setDelegate(delegate_);
        if (!archive_->UnzipOpenFile(archivePath)) return false;
        bool result = archive_->UnzipFileToOverWrite("/out", overwrite);
        EXPECT_TRUE(archive_->UnzipCloseFile());
        return result;
    }

    std::shared_ptr<VuderuZipArchive> archive_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

} // namespace

// "img\a.png" must land as /out/img/a.png and "dir/" must become a directory; the modification
// time is read back in local time, and tm_mon 2 is March because tm_mon counts from zero.
TEST_F(ZipArchiveTest, ExtractsEntriesWithTheirDatesAndBackslashFolders) {
    makeArchive("/tmp/a.zip", {{"img\\a.png", "png bytes", false}, {"dir/", "", false}, {"top.txt", "top", false}});
    ASSERT_TRUE(extract("/tmp/a.zip", true));
    EXPECT_EQ(readFile("/out/img/a.png"), "png bytes");
    EXPECT_EQ(readFile("/out/top.txt"), "top");
    struct stat st{};
    ASSERT_EQ(::stat(host("/out/dir").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(::stat(host("/out/top.txt").c_str(), &st), 0);
    std::tm date{};
    time_t modified = st.st_mtime;
    localtime_r(&modified, &date);
    EXPECT_EQ(date.tm_year + 1900, 2014);
    EXPECT_EQ(date.tm_mon, 2);
    EXPECT_EQ(date.tm_mday, 5);
    EXPECT_EQ(date.tm_hour, 10);
    EXPECT_EQ(date.tm_min, 19);
    EXPECT_TRUE(delegate_->messages.empty());
    // The count of 3 includes the directory entry.
    EXPECT_NE(std::find(log_->lines().begin(), log_->lines().end(), "3 entries in the zip file"), log_->lines().end());
}

TEST_F(ZipArchiveTest, ExistingFilesAndTheOverwriteQuestion) {
    makeArchive("/tmp/a.zip", {{"f.txt", "new", false}});
    // Each case replaces an "old" f.txt with the archive's "new" one and records which content
    // survives and how many questions the delegate was asked.
    struct Case {
        const char* what;
        bool overwrite;
        bool withDelegate;
        std::optional<bool> allow;
        const char* expected;
        std::size_t asked;
    } cases[] = {
        // Without overwriting, a file is kept only when the delegate says so: with no delegate
        // OverWrite allows every replacement.
        {"overwrite on", true, true, false, "new", 0},
        {"no delegate still replaces", false, false, std::nullopt, "new", 0},
        {"delegate does not answer", false, true, std::nullopt, "new", 1},
        {"delegate refuses", false, true, false, "old", 1},
        {"delegate allows", false, true, true, "new", 1},
    };
    // Logged only when a refusal kept the file, so it must appear exactly in the cases that expect
    // "old".
    const std::string keptLine = "VuderuZipArchive: kept \"/out/f.txt\": the delegate did not allow replacing it";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log_->clear();
        writeFile("/out/f.txt", "old");
        // A fresh delegate per case keeps asked counting only this case's questions; when no
        // delegate is set it is never asked, so asked stays empty.
        delegate_ = std::make_shared<RecordingDelegate>();
        delegate_->allow = c.allow;
        ASSERT_TRUE(archive_->UnzipOpenFile("/tmp/a.zip"));
        // The delegate is set after opening, so it takes effect for the extraction that follows.
        archive_->setDelegate(c.withDelegate ? delegate_ : nullptr);
        EXPECT_TRUE(archive_->UnzipFileToOverWrite("/out", c.overwrite));
        archive_->UnzipCloseFile();
        EXPECT_EQ(readFile("/out/f.txt"), c.expected);
        EXPECT_EQ(delegate_->asked.size(), c.asked);
        if (c.asked) {
            EXPECT_EQ(delegate_->asked[0], "/out/f.txt");
        }
        EXPECT_EQ(log_->contains(keptLine), std::string(c.expected) == "old");
    }
}

// The entries refused are told to the delegate, or logged when there is none.
TEST_F(ZipArchiveTest, RefusedEntriesAreLoggedWithoutADelegate) {
    // One entry stays inside the destination and one climbs out of it through "..".
    makeArchive("/tmp/hostile.zip", {{"good.txt", "good", false}, {"../evil.txt", "evil", false}});
    for (bool withDelegate : {false, true}) {
        SCOPED_TRACE(withDelegate ? "delegate" : "no delegate");
        log_->clear();
        delegate_->messages.clear();
        ASSERT_TRUE(archive_->UnzipOpenFile("/tmp/hostile.zip"));
        archive_->setDelegate(withDelegate ? delegate_ : nullptr);
        // Extraction reports failure when any entry is refused, yet good.txt is still written.
        EXPECT_FALSE(archive_->UnzipFileToOverWrite("/out", false));
        archive_->UnzipCloseFile();
        EXPECT_EQ(readFile("/out/good.txt"), "good");
        const std::string refused = "Refused \"../evil.txt\": it leads outside \"/out\"";
        // Each refusal is reported exactly once: to the log with the class prefix, or to the
        // delegate without it.
        EXPECT_EQ(log_->contains("VuderuZipArchive: " + refused), !withDelegate);
        EXPECT_EQ(delegate_->messages, withDelegate ? std::vector<std::string>{refused} : std::vector<std::string>{});
    }
}

TEST_F(ZipArchiveTest, EscapingEntriesAreRefusedAndTheRestExtracted) {
    makeDirectory("/outside");
    // A link already inside the destination that points outside it; entries named through it must
    // not be written past it.
    ASSERT_EQ(::symlink(host("/outside").c_str(), host("/out/planted").c_str()), 0);
    struct Case {
        std::string name;
        const char* mustNotExist;
    } cases[] = {
        {"../evil.txt", "/evil.txt"},
        {"..\\evil.txt", "/evil.txt"},
        {"a/../../evil.txt", "/evil.txt"},
        {"/evil.txt", "/out/evil.txt"},
        {"planted/evil.txt", "/outside/evil.txt"},
        {"planted", "/outside/planted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_->messages.clear();
        // The hostile entry sits between two good ones, so both the entry before it and the entry
        // after it must still be extracted.
        makeArchive("/tmp/hostile.zip", {{"good.txt", "good", false}, {c.name, "evil", false}, {"after.txt", "after", false}});
        EXPECT_FALSE(extract("/tmp/hostile.zip", true));
        // The checked path is where the entry would end up if it were followed; for "/evil.txt",
        // /out/evil.txt must not appear either, so an absolute name is refused rather than
        // stripped.
        EXPECT_FALSE(hostExists(host(c.mustNotExist)));
        EXPECT_EQ(readFile("/out/good.txt"), "good");
        EXPECT_EQ(readFile("/out/after.txt"), "after");
        // Exactly one refusal per archive, and its text starts with the refused name.
        ASSERT_EQ(delegate_->messages.size(), 1u);
        EXPECT_EQ(delegate_->messages[0].rfind("Refused \"", 0), 0u) << delegate_->messages[0];
    }
    // A link the archive carries is no way out either: it lands as a plain file.
    makeArchive("/tmp/link.zip", {{"l", host("/outside"), true}, {"l/evil.txt", "evil", false}});
    // Extraction reports failure, and the entry named l/evil.txt does not reach /outside through
    // l.
    EXPECT_FALSE(extract("/tmp/link.zip", true));
    EXPECT_FALSE(hostExists(host("/outside/evil.txt")));
}

// Two archives made by the helper, selected by name, must fail without writing a or c and with at
// least one message.
TEST_F(ZipArchiveTest, OverlappingAndOverInflatingEntriesAreNotWritten) {
    for (const char* how : {"same header twice", "inflates"}) {
        SCOPED_TRACE(how);
        delegate_->messages.clear();
        ASSERT_TRUE(zip_archives::craftHostileArchive(host("/tmp/crafted.zip"), how, host("/tmp/script.py")));
        EXPECT_FALSE(extract("/tmp/crafted.zip", true));
        EXPECT_FALSE(hostExists(host("/out/a")));
        EXPECT_FALSE(hostExists(host("/out/c")));
        EXPECT_FALSE(delegate_->messages.empty());
    }
}

// The archive is under 64 KiB on disk; each limit case sets a byte and ratio limit, and
// zipBombOutcome predicts which entries fit.
TEST_F(ZipArchiveTest, ExtractionStopsAtItsLimitInBytesAndRatio) {
    ASSERT_TRUE(zip_archives::makeZipBomb(host("/tmp/bomb.zip"), host("/tmp/script.py")));
    struct stat archived{};
    ASSERT_EQ(::stat(host("/tmp/bomb.zip").c_str(), &archived), 0);
    const auto size = static_cast<std::uint64_t>(archived.st_size);
    ASSERT_LT(size, 64u << 10);
    for (const auto& c : zip_archives::zipBombLimitCases()) {
        SCOPED_TRACE(c.what);
        delegate_->messages.clear();
        // The destination is emptied each round so files from an earlier case are not counted.
        std::filesystem::remove_all(host("/out"));
        makeDirectory("/out");
        archive_->setExtractionLimits(c.bytes, c.ratio);
        const auto outcome = zip_archives::zipBombOutcome(size, c.bytes, c.ratio);
        // Checks that the table's expectation for b agrees with the predicted outcome before the
        // extraction is tested.
        ASSERT_EQ(outcome.b, c.b);
        // Extraction returns true only when every entry fit.
        EXPECT_EQ(extract("/tmp/bomb.zip", true), outcome.whole());
        zip_archives::expectZipBombExtracted(host("/out"), outcome);
        if (!outcome.b) {
            ASSERT_FALSE(delegate_->messages.empty());
            // When b is left out, the first message names it and the limit it would pass.
            EXPECT_EQ(delegate_->messages.front().rfind("Refused \"b\": it would unpack past the limit of ", 0), 0u);
        }
    }
}

TEST_F(ZipArchiveTest, EmptyArchivesAndClosing) {
    // Writes an archive that holds only the standard 22-byte end record with zero entries, so
    // opening it fails.
    std::ofstream(host("/tmp/empty.zip"), std::ios::binary) << std::string("PK\5\6", 4) << std::string(18, '\0');
    archive_->setDelegate(delegate_);
    // A missing file also fails, and extracting with nothing open fails; these three failures
    // leave exactly these two messages, in this order.
    EXPECT_FALSE(archive_->UnzipOpenFile("/tmp/empty.zip"));
    EXPECT_FALSE(archive_->UnzipOpenFile("/tmp/missing.zip"));
    EXPECT_FALSE(archive_->UnzipFileToOverWrite("/out", true));
    EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"Failed", "Error occurs"}));
    // Closing when nothing is open succeeds, even twice, while finishing or adding to an archive
    // that was never created fails.
    EXPECT_TRUE(archive_->UnzipCloseFile());
    EXPECT_TRUE(archive_->UnzipCloseFile());
    EXPECT_FALSE(archive_->CloseZipFile2());
    EXPECT_FALSE(archive_->addFileToZipNewname("/tmp/empty.zip", "x"));
}

TEST_F(ZipArchiveTest, WrittenArchivesReadBackWithAndWithoutPassword) {
    writeFile("/in/one.txt", "first file");
    writeFile("/in/two.bin", std::string(10000, 'z'));
    // An empty password writes a plain archive; otherwise every entry must carry the encryption
    // flag.
    for (const std::string password : {"", "s3cret"}) {
        SCOPED_TRACE(password);
        removeHostTree(host("/out"));
        // Creating again replaces /tmp/w.zip for each round.
        ASSERT_TRUE(password.empty() ? archive_->CreateZipFile2("/tmp/w.zip") : archive_->CreateZipFile2Password("/tmp/w.zip", password));
        bool added = archive_->addFileToZipNewname("/in/one.txt", "one.txt");
        // When the add is refused with the log line below, the archive is still closed and the
        // round ends without a read-back.
        if (!password.empty() && !added) {
            // A minizip built without encryption (Debian's) would store the entry in the clear,
            // marked encrypted: the entry is refused instead.
            EXPECT_NE(std::find(log_->lines().begin(), log_->lines().end(),
                                "VuderuZipArchive: cannot encrypt \"one.txt\": the zip library was built without encryption"),
                      log_->lines().end());
            EXPECT_TRUE(archive_->CloseZipFile2());
            continue;
        }
        EXPECT_TRUE(added);
        EXPECT_TRUE(archive_->addFileToZipNewname("/in/two.bin", "sub/two.bin"));
        // A missing source is refused without spoiling the entries already added.
        EXPECT_FALSE(archive_->addFileToZipNewname("/in/missing", "missing"));
        ASSERT_TRUE(archive_->CloseZipFile2());

        std::string output;
        // Python's zipfile reads the archive independently and decrypts only the traditional zip
        // encryption; flag_bits & 1 is the per-entry encryption bit, checked for every entry.
        ASSERT_EQ(python("import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1])\n"
                         "pwd = sys.argv[2].encode() or None\n"
                         "print(sorted(z.namelist()), z.read('one.txt', pwd=pwd).decode(), len(z.read('sub/two.bin', pwd=pwd)),"
                         " all(i.flag_bits & 1 for i in z.infolist()) if pwd else 'plain')",
                         "'" + host("/tmp/w.zip") + "' '" + password + "'", &output),
                  0);
        EXPECT_EQ(output, "['one.txt', 'sub/two.bin'] first file 10000 " + std::string(password.empty() ? "plain" : "True") + "\n");

        // Reads back with the same password it was written with.
        ASSERT_TRUE(password.empty() ? archive_->UnzipOpenFile("/tmp/w.zip") : archive_->UnzipOpenFilePassword("/tmp/w.zip", password));
        EXPECT_TRUE(archive_->UnzipFileToOverWrite("/out", true));
        archive_->UnzipCloseFile();
        EXPECT_EQ(readFile("/out/one.txt"), "first file");
        EXPECT_EQ(readFile("/out/sub/two.bin"), std::string(10000, 'z'));
    }
    // A password does not stand in the way of entries stored in the clear.
    ASSERT_TRUE(archive_->CreateZipFile2("/tmp/w.zip"));
    ASSERT_TRUE(archive_->addFileToZipNewname("/in/one.txt", "one.txt"));
    ASSERT_TRUE(archive_->CloseZipFile2());
    // A password given for an archive whose entries are all plain is not an error.
    ASSERT_TRUE(archive_->UnzipOpenFilePassword("/tmp/w.zip", "unused"));
    // /plain was never made beforehand, so extraction creates its destination.
    EXPECT_TRUE(archive_->UnzipFileToOverWrite("/plain", true));
    EXPECT_EQ(readFile("/plain/one.txt"), "first file");
}

// Date1980 must be 1 January 1980 at midnight in local time, not in UTC.
TEST_F(ZipArchiveTest, Date1980IsLocalMidnight) {
    time_t seconds = static_cast<time_t>(VuderuZipArchive::Date1980()->timeIntervalSince1970());
    std::tm date{};
    localtime_r(&seconds, &date);
    EXPECT_EQ(date.tm_year + 1900, 1980);
    EXPECT_EQ(date.tm_mon, 0);
    EXPECT_EQ(date.tm_mday, 1);
    EXPECT_EQ(date.tm_hour, 0);
}

// An extraction killed half-way through an entry leaves the entry's hidden temporary; the next
// extraction into the destination takes it, whether or not it writes into that folder. A file of
// the same shape that no writer marked, and a running writer's temporary, stay.
TEST_F(ZipArchiveTest, TheNextExtractionIntoAFolderTakesWhatAKilledOneLeftThere) {
    // The entry is 256 KiB and the extraction is killed 64 KiB into writing it.
    constexpr std::size_t kEntryBytes = 256 << 10, kKilledAt = 64 << 10;
    struct Case {
        const char* what;
        std::string sub;         // the folder of the entry the kill stops half-way
        bool sameBundleAgain;    // the next bundle is the same one, or one with a file at the top only
    };
    const Case cases[] = {
        {"at the top", "", true},
        {"in a folder", "/img", true},
        {"in a folder, then a bundle that does not write there", "/img", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(host("/out"));
        const std::string folder = "/out" + c.sub;
        makeDirectory(folder);
        // A file shaped like a dead writer's temporary for closeX.png but written by the test
        // without any writer's mark, so it must survive the cleanup.
        const std::string usersFile = zip_archives::deadWritersTemporaryName("closeX.png");
        writeFile(folder + "/" + usersFile, "the user's");
        // A writer begun and still open during the case; its temporary belongs to a running writer
        // and must stay.
        WholeFileWriter live;
        ASSERT_EQ(live.begin(folder + "/live.png"), 0);
        // The entry's name relative to /out, so it lands in the folder under test.
        const std::string big = c.sub.empty() ? "closeX.png" : c.sub.substr(1) + "/closeX.png";
        makeArchive("/tmp/bundle.zip", {{"a.png", "a"}, {big, std::string(kEntryBytes, '\0')}});
        ASSERT_TRUE(zip_archives::extractKilledHalfWay([this] { extract("/tmp/bundle.zip", true); }, kKilledAt));
        // Three temporaries: the user's file, the live writer's and the one the killed extraction
        // left.
        ASSERT_EQ(zip_archives::temporariesIn(host(folder)).size(), 3u) << "the killed extraction left no temporary";

        // The third case extracts a bundle that writes only at the top, so nothing is written into
        // /out/img, yet that folder's leftover must still go.
        if (!c.sameBundleAgain) makeArchive("/tmp/bundle.zip", {{"b.png", "b"}});
        EXPECT_TRUE(extract("/tmp/bundle.zip", true));
        // Sorted to compare against temporariesIn, leaving just the two that must stay.
        std::vector<std::string> expected = {usersFile, live.temporaryName()};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(zip_archives::temporariesIn(host(folder)), expected);
        EXPECT_EQ(readFile(folder + "/" + usersFile), "the user's");
        if (c.sameBundleAgain) {
            // The full size shows the second run wrote the whole entry, not the killed half.
            EXPECT_EQ(readFile("/out/" + big).size(), kEntryBytes);
        } else {
            EXPECT_EQ(readFile("/out/b.png"), "b");
        }
    }
}
