/*
 * Builds zip archives for the unzipping tests by writing Python scripts to a host path and running
 * them with python3 through the shell. It also works out and checks what an extraction of the bomb
 * leaves under given limits. Entry names and data go into each script as hex, so any bytes survive
 * the script text. zipBombOutcome turns the limits into ExtractionBudget blocks so that
 * expectZipBombExtracted can compare the folder with the prediction. The child-process helpers
 * kill or abandon writers part-way through, so the tests find the partial files and temporaries
 * they leave.
 */
#include "platform/testsupport/ZipArchives.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/ShellCommand.h"

#include "platform/foundation/ExtractionSafety.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zip_archives {
namespace {

// Run as script, archive path, how. It writes the entries, then reads back the central directory
// using the count, size and offset held in the record found last. It edits size fields in both the
// raw bytes and the directory copy, then rewrites the file with a fresh end record whose count and
// size follow the edits. For "same header twice", the copied 47-byte first record keeps "a"'s
// offset but takes the one-byte name "c". An unknown `how` exits nonzero, so craftHostileArchive
// returns false.
const char* kHostileScript = R"(import struct, sys, zipfile
path, how = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(path, 'w')
if how == 'inflates':
    z.writestr(zipfile.ZipInfo('a'), b'\0' * 100000, compress_type=zipfile.ZIP_DEFLATED)
else:
    z.writestr(zipfile.ZipInfo('a'), b'A' * 5000, compress_type=zipfile.ZIP_STORED)
    z.writestr(zipfile.ZipInfo('b'), b'B' * 5000, compress_type=zipfile.ZIP_STORED)
z.close()
raw = bytearray(open(path, 'rb').read())
end = raw.rfind(b'PK\5\6')
count, cd_size, cd_offset = struct.unpack('<HII', raw[end + 10:end + 20])
cd = raw[cd_offset:cd_offset + cd_size]
if how == 'same header twice':
    record = bytearray(cd[:46 + 1]); record[46:47] = b'c'
    cd += record
    count += 1
elif how == 'reaches into the next':
    for at in (18, 22):
        struct.pack_into('<I', raw, at, 5040)
        struct.pack_into('<I', cd, 20 if at == 18 else 24, 5040)
elif how == 'inflates':
    struct.pack_into('<I', raw, 22, 1000)
    struct.pack_into('<I', cd, 24, 1000)
else:
    sys.exit('unknown: ' + how)
out = raw[:cd_offset] + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, len(cd), cd_offset, 0)
open(path, 'wb').write(out)
)";

// Single quotes make the shell pass a path containing blanks or $ as one word, with nothing
// expanded.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

} // namespace

// Each byte splits into its high and low four bits, so 0x3A gives "3a". Empty input gives "",
// which bytes.fromhex reads back as empty.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

int runPython(const std::string& scriptHostPath, const std::string& script, const std::string& arguments, std::string* output) {
    // The temporary stream is flushed and closed at the end of this statement, so the script is on
    // disk before python3 starts.
    std::ofstream(scriptHostPath) << script;
    // PYTHONIOENCODING keeps the script's printed output in UTF-8 whatever the shell's locale is.
    // The shell's status is returned, and callers treat 0 as success.
    return runShellCommand("PYTHONIOENCODING=utf-8 python3 " + quoted(scriptHostPath) + " " + arguments, output);
}

bool makeArchive(const std::string& archiveHostPath, const std::vector<ArchiveEntry>& entries, const std::string& scriptHostPath) {
    // add marks every entry as made on Unix (create_system 3), so the mode in the high half of
    // external_attr applies. A link gets the symbolic-link mode 0o120777 and stores its target as
    // data.
    std::string script = "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                         "def add(name, data, link, mode):\n"
                         "    zi = zipfile.ZipInfo(name, (2014, 3, 5, 10, 19, 50))\n"
                         "    zi.create_system = 3\n"
                         "    zi.compress_type = zipfile.ZIP_DEFLATED\n"
                         "    if link: zi.external_attr = 0o120777 << 16\n"
                         "    elif mode: zi.external_attr = mode << 16\n"
                         "    z.writestr(zi, data)\n";
    for (const ArchiveEntry& e : entries) {
        // Names pass through hex and decode(), so any UTF-8 name, quotes included, reaches zipfile
        // unchanged: "é" becomes bytes.fromhex('c3a9').decode().
        script += "add(bytes.fromhex('" + hex(e.name) + "').decode(), bytes.fromhex('" + hex(e.data) + "'), " +
                  (e.link ? "True" : "False") + ", " + std::to_string(e.mode) + ")\n";
    }
    script += "z.close()\n";
    // The archive path becomes the script's sys.argv[1].
    return runPython(scriptHostPath, script, quoted(archiveHostPath)) == 0;
}

bool craftHostileArchive(const std::string& archiveHostPath, const std::string& how, const std::string& scriptHostPath) {
    return runPython(scriptHostPath, kHostileScript, quoted(archiveHostPath) + " " + quoted(how)) == 0;
}

bool makeZipBomb(const std::string& archiveHostPath, const std::string& scriptHostPath) {
    // Zeros deflate to almost nothing, so "a" and "b" unpack to 2.1 MB from a small archive. The
    // 300 empty entries each cost a block of budget while adding no bytes.
    const char* script = "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                         "z.writestr('a', b'\\0' * 100000)\nz.writestr('b', b'\\0' * 2000000)\nz.writestr('c', b'word')\n"
                         "for i in range(300): z.writestr('e/%d' % i, b'')\nz.close()\n";
    return runPython(scriptHostPath, script, quoted(archiveHostPath)) == 0;
}

ZipBombOutcome zipBombOutcome(std::uint64_t archiveBytes, std::uint64_t maximumBytes, std::uint64_t maximumRatio) {
    constexpr std::uint64_t kBlocksOfA = 25, kBlocksOfB = 489, kBlocksOfC = 1;
    // With a ratio, the limit is the archive size times the ratio, raised to at least
    // kRatioFloorBytes and capped at maximumBytes. A ratio of 0 leaves only the byte limit.
    const std::uint64_t limit =
        maximumRatio ? std::min(maximumBytes, std::max(archiveBytes * maximumRatio, ExtractionBudget::kRatioFloorBytes)) : maximumBytes;
    const std::uint64_t blocks = limit / ExtractionBudget::kBlockBytes;
    // "b" counts as fitting only when the blocks cover "a", "b" and "c" together. With 600 blocks,
    // "b" fits and 600−25−1−489 = 85 empty files follow. With 300 blocks, "b" is left out and
    // 300−26 = 274 empty files follow.
    const bool b = blocks >= kBlocksOfA + kBlocksOfB + kBlocksOfC;
    const std::uint64_t left = blocks - kBlocksOfA - kBlocksOfC - (b ? kBlocksOfB : 0);
    // Never more than the bomb's 300 empty files.
    return {b, static_cast<std::size_t>(std::min<std::uint64_t>(300, left))};
}

std::vector<ZipBombLimits> zipBombLimitCases() {
    return {
        {"a byte limit below the bomb", 1 << 20, 0, false},
        {"a ratio below the bomb", 64 << 20, 50, false},
        {"limits above it all", 64 << 20, 1000, true},
    };
}

// lstat rather than stat, so an entry extracted as a link counts as present even when its target
// does not exist.
void expectZipBombExtracted(const std::string& folderHostPath, const ZipBombOutcome& outcome) {
    auto exists = [&](const std::string& name) {
        struct stat st{};
        return ::lstat((folderHostPath + "/" + name).c_str(), &st) == 0;
    };
    EXPECT_TRUE(exists("a"));
    EXPECT_EQ(exists("b"), outcome.b);
    EXPECT_TRUE(exists("c"));
    std::size_t empty = 0;
    for (int i = 0; i < 300; ++i) empty += exists("e/" + std::to_string(i)) ? 1 : 0;
    // The count must equal the prediction exactly: too many empty files fails just as too few
    // does.
    EXPECT_EQ(empty, outcome.emptyFiles);
}

bool extractKilledHalfWay(const std::function<void()>& extract, std::size_t bytes) {
    // The child arms the kill before extracting and returns 1 when it cannot. A normal exit, a
    // failure to arm, or a failed wait (-1) all give false.
    const int status = runInChildProcessForWaitStatus([&] {
        if (!killWhenAFileGrowsPast(bytes)) return 1;
        extract();
        return 0;
    });
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A missing folder gives an empty list. Sorting makes the result independent of readdir order.
std::vector<std::string> temporariesIn(const std::string& folderHostPath) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(folderHostPath.c_str());
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        if (std::string(entry->d_name).rfind(".tdpart-", 0) == 0) found.emplace_back(entry->d_name);
    }
    if (dir) ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

std::string deadWritersMarkedTemporary(const std::string& finalPath) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "";
    // The child begins a writer, sends the temporary's name through the pipe, then calls _exit.
    // The writer's destructor therefore never runs, and the temporary stays behind as a killed
    // process would leave it.
    const int status = runInChildProcess([&] {
        WholeFileWriter writer;
        if (writer.begin(finalPath) != 0) return 1;
        const std::string& name = writer.temporaryName();
        if (::write(pipeEnds[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) return 2;
        ::_exit(0); // no destructor, as a kill
    });
    ::close(pipeEnds[1]);
    char buffer[NAME_MAX + 1];
    // The parent reads only when the child exited 0. NAME_MAX + 1 bytes hold any single file name.
    const ssize_t n = status == 0 ? ::read(pipeEnds[0], buffer, sizeof buffer) : -1;
    ::close(pipeEnds[0]);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string deadWritersTemporaryName(const std::string& finalName) {
    // A child that does nothing is started and reaped, so its pid has just been released. pid 4321
    // and "x" give ".tdpart-4321.0-1-x".
    const pid_t reaped = startChildProcess([] { return 0; });
    waitForChildProcess(reaped);
    return ".tdpart-" + std::to_string(reaped) + ".0-1-" + finalName;
}

} // namespace zip_archives
