// The unzip operation of TKZipArchive, over the platform's zip extraction: every entry is written
// beneath a descriptor of the destination, never through a symbolic link, within the unzip's
// budget, and an archive whose entries overlap is refused before anything is written.
#include "app/support/TKZipArchive.h"

#include "platform/foundation/NSLog.h"
#include "platform/foundation/ZipExtraction.h"

#include <atomic>
#include <cstring>
#include <optional>

namespace {

// Builds an error in the archive's own domain, with the description under the
// localized-description key; the codes used here are the header's -1 and -2.
NSErrorPtr zipError(long code, const char* description) {
    return NSError::errorWithDomain(TKZipArchiveErrorDomain, code, {{NSLocalizedDescriptionKey, std::string(description)}});
}

// The extraction's reasons for refusing an encrypted entry.
constexpr const char* kEncryptedUnsupported = "encrypted archives are not supported";
// These reasons are found as substrings of the extraction's problem lines, so they must match its
// wording exactly, or an encrypted entry fails without the reason reaching `error`.
constexpr const char* kEncryptedWithoutPassword = "it is encrypted and no password was given";

// The bounds of every unzip; the tests lower them.
std::atomic<std::uint64_t> gUnzipMaximumBytes{TKZipArchive::kUnzipMaximumBytes};
// Each unzip reads both values once, when it builds its ExtractionBudget, so a change through
// setUnzipLimits only reaches unzips begun after it.
std::atomic<std::uint64_t> gUnzipMaximumRatio{TKZipArchive::kUnzipMaximumRatio};

// Opens the archive for reading and checks its layout; the error to give when it cannot be read.
std::optional<ZipArchiveFile> openArchive(const std::string& path, NSErrorPtr* error) {
    // Only NoEntries gives code -2 below; every other failure of the open is reported as -1.
    ZipArchiveFile::OpenFailure failure = ZipArchiveFile::OpenFailure::None;
    auto archive = ZipArchiveFile::open(path, &failure);
    if (!archive) {
        NSErrorSet(error, failure == ZipArchiveFile::OpenFailure::NoEntries
                              ? zipError(TKZipArchiveErrorFirstEntry, "failed to open first file in zip file")
                              : zipError(TKZipArchiveErrorOpenArchive, "failed to open zip file"));
        return std::nullopt;
    }
    // The layout is checked before any entry is read, so an archive whose entries overlap, or
    // whose records cannot be read, is refused with nothing written.
    ZipEntryLayout layout = archive->layout();
    if (layout != ZipEntryLayout::Separate) {
        NSLog("[TKZipArchive] Refused \"%@\": %s", path,
              layout == ZipEntryLayout::Overlapping ? "its entries overlap one another" : "its records cannot be read");
        NSErrorSet(error, zipError(TKZipArchiveErrorOpenArchive, "failed to open zip file"));
        return std::nullopt;
    }
    return archive;
}

} // namespace

// A ratio of 0 turns off the ratio bound; the byte bound still holds.
void TKZipArchive::setUnzipLimits(std::uint64_t maximumBytes, std::uint64_t maximumRatio) {
    gUnzipMaximumBytes = maximumBytes;
    gUnzipMaximumRatio = maximumRatio;
}

bool TKZipArchive::unzipFileAtPathToDestination(const std::string& path, const std::string& destination) {
    return unzipFileAtPathToDestinationDelegate(path, destination, nullptr);
}

bool TKZipArchive::unzipFileAtPathToDestinationDelegate(const std::string& path, const std::string& destination,
                                                        const std::shared_ptr<TKZipArchiveDelegate>& delegate) {
    // The short forms overwrite, give no password and take no error.
    return unzipFileAtPathToDestinationOverwritePasswordErrorDelegate(path, destination, true, "", nullptr, delegate);
}

bool TKZipArchive::unzipFileAtPathToDestinationOverwritePasswordError(const std::string& path, const std::string& destination, bool overwrite,
                                                                      const std::string& password, NSErrorPtr* error) {
    return unzipFileAtPathToDestinationOverwritePasswordErrorDelegate(path, destination, overwrite, password, error, nullptr);
}

bool TKZipArchive::unzipFileAtPathToDestinationOverwritePasswordErrorDelegate(const std::string& path, const std::string& destination,
                                                                              bool overwrite, const std::string& password, NSErrorPtr* error,
                                                                              const std::shared_ptr<TKZipArchiveDelegate>& delegate) {
    auto archive = openArchive(path, error);
    if (!archive) return false;
    unzFile zip = archive->zip();
    // The archive's size on disk, not the sum of its entries: it is the total of every progress
    // event.
    const auto fileSize = static_cast<std::int64_t>(archive->size());
    unz_global_info64 globalInfo;
    // Zeroed first, because unzGetGlobalInfo64's result is not checked: a failed read leaves
    // number_entry 0, and totalFiles with it.
    std::memset(&globalInfo, 0, sizeof globalInfo);
    unzGetGlobalInfo64(zip, &globalInfo);
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        NSErrorSet(error, zipError(TKZipArchiveErrorFirstEntry, "failed to open first file in zip file"));
        return false;
    }
    int errnum = 0;
    // A destination that cannot be opened is only logged: `error` is left as the caller passed it.
    auto destinationFolder = ZipExtraction::openDestination(destination, &errnum);
    if (!destinationFolder) {
        NSLog("[TKZipArchive] Error: %@", NSFileErrorWithErrno(errnum, destination, true)->localizedDescription());
        return false;
    }

    if (delegate) {
        delegate->zipArchiveWillUnzipArchiveAtPathZipInfo(path, globalInfo);
        // The delegate hears of the archive before any entry, with progress (0, fileSize).
        delegate->zipArchiveProgressEventTotal(0, fileSize);
    }
    const auto totalFiles = static_cast<std::int64_t>(globalInfo.number_entry);
    std::int64_t currentPosition = 0;
    ZipExtraction::Hooks hooks;
    // An encrypted entry stops the unzip for a reason the caller can do nothing about but know.
    const char* encrypted = nullptr;
    // Every problem line is logged; `encrypted` keeps the first encrypted reason seen and is never
    // replaced after that.
    hooks.problem = [&encrypted](ZipExtraction::Problem, const std::string& line) {
        NSLog("[TKZipArchive] %@", line);
        for (const char* reason : {kEncryptedUnsupported, kEncryptedWithoutPassword}) {
            if (!encrypted && line.find(reason) != std::string::npos) encrypted = reason;
        }
    };
    // An item already there is kept when asked to: no did-unzip call, and the index stays.
    hooks.keepExisting = [overwrite](const ZipExtractionEntry&, const std::string&) { return !overwrite; };
    if (delegate) {
        hooks.willExtract = [&](std::int64_t index, const unz_file_info64& info) {
            // The running sum grows before the delegate is told: entries of 100 and 250 compressed
            // bytes report 100, then 350, out of fileSize.
            currentPosition += static_cast<std::int64_t>(info.compressed_size);
            delegate->zipArchiveWillUnzipFileAtIndexTotalFilesArchivePathFileInfo(index, totalFiles, path, info);
            delegate->zipArchiveProgressEventTotal(currentPosition, fileSize);
        };
        // The lambdas capture locals by reference; that holds because extractAll finishes before
        // this function returns.
        hooks.didExtract = [&](std::int64_t index, const unz_file_info64& info) {
            delegate->zipArchiveDidUnzipFileAtIndexTotalFilesArchivePathFileInfo(index, totalFiles, path, info);
        };
    }
    // The budget weighs what is written against the archive's size, with the current limits; links
    // and permissions are restored beneath the destination's descriptor.
    ZipExtraction extraction(zip, std::move(*destinationFolder), destination,
                             ExtractionBudget(archive->size(), gUnzipMaximumBytes, gUnzipMaximumRatio),
                             {.symbolicLinks = true, .permissions = true, .password = password}, std::move(hooks));
    // Only a complete extraction succeeds; any partial result is a failure.
    const bool success = extraction.extractAll() == ZipExtraction::Result::Complete;
    archive->close();
    // Only an encrypted entry sets `error` here; other failed extractions leave it untouched and
    // are told by the log.
    if (!success && encrypted) NSErrorSet(error, zipError(TKZipArchiveErrorOpenArchive, encrypted));

    if (success && delegate) delegate->zipArchiveDidUnzipArchiveAtPathZipInfoUnzippedPath(path, globalInfo, destination);
    // The closing (size, size) progress is sent even when the unzip failed.
    if (delegate) delegate->zipArchiveProgressEventTotal(fileSize, fileSize);
    return success;
}
