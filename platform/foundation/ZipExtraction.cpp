/*
 * Unpacks a zip archive into a destination folder, reading with minizip and writing only through
 * ExtractionDestination. ZipArchiveFile opens the archive through the descriptor it checked.
 * ZipExtraction::extractAll walks the entries in order, describes each one, charges its size to
 * the budget and hands it to the folder, file or link path. Files go through WholeFileWriter so
 * that each appears whole. Folder dates and permissions are collected in folders_ and applied once
 * every entry is done. Problems reach the caller through hooks_.problem. A refused entry marks the
 * result EntryRefused and the walk goes on, while an entry minizip cannot open stops it.
 */
#include "platform/foundation/ZipExtraction.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/WholeFile.h"
#include "platform/foundation/ZipRecords.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each unzReadCurrentFile call fills at most this many bytes of buffer_, which the constructor
// sizes to match.
constexpr unsigned kExtractionReadBufferSize = 4096;
// The upper 16 bits of external_fa are read as a Unix mode; this mask keeps its file type, which
// is compared with the link type below.
constexpr uLong kEntryFileTypeMask = 0xF000;
constexpr uLong kEntrySymbolicLinkType = 0xA000;
constexpr mode_t kExtractedPermissionMask = 01777; // never set-user-ID or set-group-ID from an archive
// The mode each file is begun with; archived permissions replace it only through fchmod in
// extractFile.
constexpr mode_t kExtractedFileMode = 0666;
// readLinkTarget gives up as soon as a target grows past this length.
constexpr std::size_t kMaximumLinkTarget = PATH_MAX;
// Bit 0 of the entry's general purpose flag, which the zip format uses to mark encryption.
constexpr uLong kEncryptedEntryFlag = 1;

// minizip cannot open an archive that is nothing but its end record (it never looks for the record
// at offset 0), yet that is a valid archive without entries.
bool isArchiveWithoutEntries(int fd, std::uint64_t size) {
    using namespace ZipRecords;
    // A file shorter than the record, or longer than a record plus the longest comment, cannot be
    // an archive that is only its end record.
    if (size < kEndSize || size > kEndSize + kMaximumComment) return false;
    unsigned char record[kEndSize];
    if (!readAt(fd, record, kEndSize, 0)) return false;
    // The signature must match, the counts at offsets 8 and 10 must both be zero, and the comment
    // length at offset 20 must cover exactly the rest of the file, so the record ends at the
    // file's end.
    return read(record, 4) == kEndSignature && read(record + 8, 2) == 0 && read(record + 10, 2) == 0 &&
           read(record + 20, 2) == size - kEndSize;
}

ZipExtractionEntry describeCurrentEntry(unzFile zip, const unz_file_info64& info) {
    ZipExtractionEntry entry;
    entry.info = info;
    // One byte more than the name and zero-filled, so the name copied in is always terminated.
    std::vector<char> nameBuffer(info.size_filename + 1, 0);
    unzGetCurrentFileInfo64(zip, nullptr, nameBuffer.data(), static_cast<uLong>(nameBuffer.size()), nullptr, 0, nullptr, 0);
    entry.name = nameBuffer.data();
    // Both separators are checked here because the backslashes are replaced only on the next line.
    entry.isFolder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    entry.isSymbolicLink = ((info.external_fa >> 16) & kEntryFileTypeMask) == kEntrySymbolicLinkType;
    std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
    // Absent for a name that leads outside the destination; extract then refuses the entry as
    // leading outside.
    entry.components = extractionComponentsOfName(entry.name);
    // Only the destination itself may be named by nothing, and only by a folder entry.
    if (entry.components && entry.components->empty() && !entry.isFolder) entry.components.reset();
    return entry;
}

} // namespace

void ZipArchiveFile::Closer::operator()(void* zip) const {
    if (zip) unzClose(zip);
}

// The fail lambda stores the reason only when the caller passed a pointer, and yields nullopt for
// the return.
std::optional<ZipArchiveFile> ZipArchiveFile::open(const std::string& devicePath, OpenFailure* failure) {
    auto fail = [failure](OpenFailure why) {
        if (failure) *failure = why;
        return std::nullopt;
    };
    NSRegularFile opened = NSOpenRegularFile(devicePath);
    if (!opened) return fail(OpenFailure::NotRegular);
    ZipArchiveFile archive;
    // The checked descriptor moves into the archive and closes with it.
    archive.file_ = ScopedDescriptor(opened.fd.release());
    archive.size_ = static_cast<std::uint64_t>(opened.st.st_size);
    // minizip reads the very file checked here, whatever is put at the path meanwhile.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(archive.file_.get());
    archive.zip_.reset(unzOpen64(byDescriptor.c_str()));
    if (!archive.zip_) {
        // When minizip refuses the file, a valid archive without entries is told apart from an
        // unreadable one.
        return fail(isArchiveWithoutEntries(archive.file_.get(), archive.size_) ? OpenFailure::NoEntries : OpenFailure::Unreadable);
    }
    // Success also resets the reason, so a caller's variable never keeps an earlier failure.
    if (failure) *failure = OpenFailure::None;
    return archive;
}

bool ZipArchiveFile::close() {
    // zip_ is released before unzClose, so the Closer cannot close the handle a second time;
    // nothing open counts as success.
    void* zip = zip_.release();
    file_ = ScopedDescriptor();
    return !zip || unzClose(zip) == UNZ_OK;
}

// Keeps the permission and sticky bits of the archived mode: for example, 0104755 becomes 0755,
// with set-user-ID dropped.
mode_t ZipExtractionEntry::permissions() const { return static_cast<mode_t>((info.external_fa >> 16) & kExtractedPermissionMask); }

std::optional<double> ZipExtractionEntry::modificationDate() const {
    // A zero DOS date means the entry has no date, and the file or folder then keeps whatever date
    // it gets.
    if (info.dosDate == 0) return std::nullopt;
    std::tm date{};
    date.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    date.tm_min = static_cast<int>(info.tmu_date.tm_min);
    date.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    date.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    date.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    // minizip gives the full year, while std::tm counts years from 1900.
    date.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    // mktime reads the fields as local time and decides on daylight saving itself.
    date.tm_isdst = -1;
    return static_cast<double>(std::mktime(&date));
}

ZipExtraction::ZipExtraction(unzFile zip, ExtractionDestination destination, std::string destinationPath, ExtractionBudget budget,
                             Options options, Hooks hooks)
    : zip_(zip), destination_(std::move(destination)), destinationPath_(std::move(destinationPath)), budget_(budget),
      options_(std::move(options)), hooks_(std::move(hooks)), buffer_(kExtractionReadBufferSize, 0) {}

std::optional<ExtractionDestination> ZipExtraction::openDestination(const std::string& devicePath, int* errnum) {
    // The result is ignored: a folder that could not be made shows as open's failure, through
    // errnum.
    NSFileManager::defaultManager()->createDirectoryAtPath(devicePath, true, nullptr, nullptr);
    return ExtractionDestination::open(NSString::fileSystemRepresentation(devicePath), errnum);
}

ZipExtraction::Opened ZipExtraction::openCurrentEntry(unz_file_info64* info) {
    // Zeroed so that a failed query leaves no earlier entry's fields for the caller to read.
    std::memset(info, 0, sizeof *info);
    if (unzGetCurrentFileInfo64(zip_, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return Opened::Failed;
    if ((info->flag & kEncryptedEntryFlag) == 0) return unzOpenCurrentFile(zip_) == UNZ_OK ? Opened::Entry : Opened::Failed;
    // An encrypted entry read without its password is noise that fails its checksum at the end: it
    // is refused up front instead. A library built without decryption refuses every password:
    // that is told as it is, whether or not one was given.
    const int opened = unzOpenCurrentFilePassword(zip_, options_.password.c_str());
    if (opened == UNZ_PARAMERROR) return Opened::EncryptionUnsupported;
    if (options_.password.empty()) {
        // The entry is closed here because extractAll does not close a refused entry before moving
        // on.
        if (opened == UNZ_OK) unzCloseCurrentFile(zip_);
        return Opened::NoPassword;
    }
    return opened == UNZ_OK ? Opened::Entry : Opened::Failed;
}

ZipExtraction::Result ZipExtraction::extractAll() {
    // What a killed extraction left anywhere in the folder goes first, whatever this one writes.
    destination_.sweepBeneath();
    Result result = Result::Complete;
    std::int64_t index = 0;
    // Failing to reach a first entry stops the extraction at once, and the loop never runs.
    int next = unzGoToFirstFile(zip_);
    if (next != UNZ_OK) result = Result::Stopped;
    while (next == UNZ_OK) {
        unz_file_info64 info;
        const Opened opened = openCurrentEntry(&info);
        // An entry that cannot be opened ends the whole walk, and later entries are not visited.
        if (opened == Opened::Failed) {
            result = Result::Stopped;
            break;
        }
        const ZipExtractionEntry entry = describeCurrentEntry(zip_, info);
        // Refused encrypted entries get neither hook and do not advance the index.
        if (opened != Opened::Entry) {
            refuse(entry, opened == Opened::NoPassword ? "it is encrypted and no password was given" : "encrypted archives are not supported");
            result = Result::EntryRefused;
            next = unzGoToNextFile(zip_);
            continue;
        }
        if (hooks_.willExtract) hooks_.willExtract(index, info);
        // Only a file entry inside the destination can be kept, and only when the hook exists, an
        // item already stands at its place and the hook, given the item's device path, agrees.
        const bool kept = !entry.isFolder && entry.components && hooks_.keepExisting && destination_.itemExists(*entry.components) &&
                          hooks_.keepExisting(entry, devicePath(*entry.components));
        if (!kept) {
            if (!extract(entry)) result = Result::EntryRefused;
        }
        unzCloseCurrentFile(zip_);
        next = unzGoToNextFile(zip_);
        // A kept entry gets willExtract but no didExtract, and its index is reused: if entry A is
        // kept and then B is written, the calls are willExtract(0, A), willExtract(0, B),
        // didExtract(0, B).
        if (kept) continue;
        if (hooks_.didExtract) hooks_.didExtract(index, info);
        ++index;
    }
    // Runs after every entry, so the files written into folders do not move their dates and
    // read-only folders never block later entries.
    setFolderAttributes();
    return result;
}

bool ZipExtraction::extract(const ZipExtractionEntry& entry) {
    if (!entry.components) return refuse(entry, "it leads outside \"" + destinationPath_ + "\"");
    // Charged before anything is made; the writer holds each file to the size charged.
    if (!budget_.charge(entry.isFolder ? 0 : entry.info.uncompressed_size)) {
        return refuse(entry, "it would unpack past the limit of " + std::to_string(budget_.limit()) + " bytes");
    }
    if (entry.isFolder) return extractFolder(entry);
    // Without the option, a link entry is written as a regular file that holds the target text.
    return options_.symbolicLinks && entry.isSymbolicLink ? extractLink(entry) : extractFile(entry);
}

bool ZipExtraction::extractFolder(const ZipExtractionEntry& entry) {
    const auto& components = *entry.components;
    ExtractionRefusal refusal = ExtractionRefusal::None;
    int errnum = 0;
    // Every component is made, down to the folder itself.
    if (!destination_.folder(components, components.size(), true, &refusal, &errnum).valid()) {
        if (refusal == ExtractionRefusal::SymbolicLink) return refuse(entry, "a symbolic link stands in its way");
        return fail(Problem::WriteFailed, "Failed to make the folder \"" + devicePath(components) + "\": " + std::strerror(errnum));
    }
    // The destination itself is never recorded, so its own date and permissions are left as they
    // are.
    if (components.empty()) return true;
    Folder folder{components, entry.modificationDate(), std::nullopt};
    if (options_.permissions && entry.hasMode()) folder.permissions = entry.permissions();
    folders_.push_back(std::move(folder));
    return true;
}

bool ZipExtraction::extractFile(const ZipExtractionEntry& entry) {
    const auto& components = *entry.components;
    ExtractionRefusal refusal = ExtractionRefusal::None;
    int errnum = 0;
    // Written beside its place and presented whole: whatever stops the copy takes the piece
    // written with it, and what stood at the place stays.
    WholeFileWriter out;
    if (!destination_.beginFile(components, kExtractedFileMode, out, &refusal, &errnum)) {
        if (refusal == ExtractionRefusal::SymbolicLink) return refuse(entry, "a symbolic link stands in its way");
        return fail(Problem::WriteFailed, "Failed to write \"" + devicePath(components) + "\": " + NSWholeFileErrorText(errnum));
    }
    // The lambda always returns false, so each `discard() || ...` removes the temporary, then
    // reports and returns that report's false.
    auto discard = [&] {
        out.discard();
        return false;
    };
    std::uint64_t written = 0;
    while (true) {
        const int readBytes = unzReadCurrentFile(zip_, buffer_.data(), kExtractionReadBufferSize);
        if (readBytes < 0) return discard() || fail(Problem::ReadFailed, "Failed to read \"" + entry.name + "\" from the archive");
        if (readBytes == 0) break;
        written += static_cast<std::uint64_t>(readBytes);
        // Checked before the bytes are written: with a declared size of 10000, reads of 4096 bytes
        // reach 12288 on the third read, and that read is refused unwritten.
        if (written > entry.info.uncompressed_size) return discard() || refuse(entry, "it inflates past its declared size");
        if (int e = NSWriteAll(out.fd(), buffer_.data(), static_cast<std::size_t>(readBytes))) {
            return discard() || fail(Problem::WriteFailed, "Failed to write \"" + devicePath(components) + "\": " + std::strerror(e));
        }
    }
    // minizip stops at the declared size; data that goes on, or that is damaged (or read with a
    // wrong password), shows as a checksum error once all of it was read.
    if (unzCloseCurrentFile(zip_) == UNZ_CRCERROR) return discard() || refuse(entry, "its data does not match its checksum");
    // Set on the temporary before commit, so the presented file carries the date; a failure is
    // reported, yet the file is still committed.
    if (auto date = entry.modificationDate()) {
        timespec times[2] = {timespecFromSeconds(*date), timespecFromSeconds(*date)};
        if (::futimens(out.fd(), times) != 0) fail(Problem::AttributeFailed, "Failed to set attributes - whilst setting modification date");
    }
    if (options_.permissions && entry.hasMode() && ::fchmod(out.fd(), entry.permissions()) != 0) {
        fail(Problem::AttributeFailed, "Failed to set attributes - whilst setting permissions");
    }
    // Sync::None: the file survives a kill but not a power loss.
    if (int e = out.commit(WholeFileWriter::Sync::None)) {
        return fail(Problem::WriteFailed, "Failed to write \"" + devicePath(components) + "\": " + NSWholeFileErrorText(e));
    }
    return true;
}

// Yields nullopt on a read error or once the target is too long; an empty entry gives an empty
// target.
std::optional<std::string> ZipExtraction::readLinkTarget() {
    std::string target;
    while (true) {
        const int readBytes = unzReadCurrentFile(zip_, buffer_.data(), kExtractionReadBufferSize);
        if (readBytes < 0) return std::nullopt;
        if (readBytes == 0) return target;
        target.append(buffer_.data(), static_cast<std::size_t>(readBytes));
        if (target.size() > kMaximumLinkTarget) return std::nullopt;
    }
}

bool ZipExtraction::extractLink(const ZipExtractionEntry& entry) {
    const auto& components = *entry.components;
    auto target = readLinkTarget();
    // Closed before anything is judged, so the checksum is known even when the read already
    // failed.
    const bool damaged = unzCloseCurrentFile(zip_) == UNZ_CRCERROR;
    if (!target) return fail(Problem::ReadFailed, "Failed to read \"" + entry.name + "\" from the archive");
    if (damaged) return refuse(entry, "its data does not match its checksum");
    // The target is judged from the link's own place among the components.
    if (!extractionLinkTargetStaysInside(components, *target)) {
        return fail(Problem::Refused, "Refused link \"" + entry.name + "\" to \"" + *target + "\": it leads outside \"" + destinationPath_ + "\"");
    }
    ExtractionRefusal refusal = ExtractionRefusal::None;
    if (int e = destination_.createSymbolicLink(components, *target, &refusal)) {
        if (refusal == ExtractionRefusal::SymbolicLink) return refuse(entry, "a symbolic link stands in its way");
        return fail(Problem::WriteFailed, "Failed to create symbolic link at \"" + devicePath(components) + "\" to \"" + *target +
                                              "\": " + std::strerror(e));
    }
    return true;
}

void ZipExtraction::setFolderAttributes() const {
    // Dates first, then permissions, so that a read-only folder could still be filled and dated.
    for (const Folder& folder : folders_) {
        if (!folder.date) continue;
        // Only the date is passed here; permissions follow in the second pass.
        if (int e = destination_.setFolderAttributes(folder.components, folder.date, std::nullopt)) {
            fail(Problem::AttributeFailed,
                 "Failed to set the modification date of the folder \"" + devicePath(folder.components) + "\": " + std::strerror(e));
        }
    }
    for (const Folder& folder : folders_) {
        if (folder.permissions && destination_.setFolderAttributes(folder.components, std::nullopt, folder.permissions) != 0) {
            fail(Problem::AttributeFailed, "Failed to set attributes - whilst setting permissions");
        }
    }
}

// Always false, so extract's paths can return it directly.
bool ZipExtraction::refuse(const ZipExtractionEntry& entry, const std::string& why) const {
    return fail(Problem::Refused, "Refused \"" + entry.name + "\": " + why);
}

// The hook is optional; without it, problems go unreported and only the false return remains.
bool ZipExtraction::fail(Problem problem, const std::string& line) const {
    if (hooks_.problem) hooks_.problem(problem, line);
    return false;
}

std::string ZipExtraction::devicePath(const std::vector<std::string>& components) const {
    return NSString::stringByAppendingPathComponent(destinationPath_, NSString::componentsJoinedByString(components, "/"));
}
