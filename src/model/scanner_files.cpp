/*
 * Names and manages one scanner's files in the data folder: the marker, the saved session copy and
 * the registration-due note. Each path is built from the folder and the wire serial. Writes go
 * through WriteFileAtomically and removals through std::filesystem::remove with an error code;
 * both report a FileResult that is empty on success. Reads are capped by kMarkerFileMaxSize or
 * kSessionFileMaxSize. Presence checks use the non-throwing filesystem queries, so an error while
 * checking reads as absent.
 */
#include "model/scanner_files.h"

#include "base/single_byte_text.h"
#include "platform/atomic_file.h"

#include <system_error>
#include <utility>

namespace tallybird {
namespace {

// The atomic writer gives no reason, so this failure carries only the file.
FileResult Written(const std::filesystem::path& file, ByteView contents) {
    if (!WriteFileAtomically(file, contents)) {
        return FileFailure{file, {}};
    }
    return {};
}

// A file that is not there counts as removed.
FileResult Removed(const std::filesystem::path& file) {
    std::error_code ec;
    // For a file that does not exist, remove returns false without setting an error, so that case
    // reaches the empty result.
    std::filesystem::remove(file, ec);
    if (ec) {
        return FileFailure{file, ec.message()};
    }
    return {};
}

bool Present(const std::filesystem::path& file) {
    std::error_code ec;
    // An error while checking, such as a folder that cannot be searched, reads as not present.
    return std::filesystem::exists(file, ec);
}

bool IsRegularFile(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

} // namespace

ScannerFiles::ScannerFiles(std::filesystem::path dataFolder, std::int64_t scannerSerial)
    : folder_(std::move(dataFolder)), serial_(scannerSerial) {}

std::filesystem::path ScannerFiles::MarkerFile() const {
    return folder_ / ErrorMarkerFileName(serial_);
}

std::filesystem::path ScannerFiles::SessionFile() const {
    return folder_ / SessionFileName(serial_);
}

std::filesystem::path ScannerFiles::RegistrationDueFile() const {
    return folder_ / RegistrationDueFileName(serial_);
}

std::vector<InterruptedSave> ScannerFiles::RemoveInterruptedSaves() const {
    std::vector<InterruptedSave> removed;
    // Only the marker and the session file are swept; the registration-due file is left alone.
    for (const auto& file : {MarkerFile(), SessionFile()}) {
        // A file with no leftovers adds no entry, so an empty result means nothing was removed.
        if (const int count = RemoveLeftoverTemporaries(file); count > 0) {
            removed.push_back({file.filename().string(), count});
        }
    }
    return removed;
}

bool ScannerFiles::MarkerPresent() const {
    return Present(MarkerFile());
}

std::optional<std::string> ScannerFiles::ReadMarker() const {
    const auto file = MarkerFile();
    // This check comes before the read, so a folder or pipe at the marker's name gives no marker
    // rather than empty words.
    if (!IsRegularFile(file)) {
        return std::nullopt;
    }
    const auto bytes = ReadWholeFile(file, kMarkerFileMaxSize);
    // A regular file that fails the read or exceeds 64 bytes gives empty words, not nothing.
    return bytes ? FromSingleByte(*bytes) : std::string();
}

FileResult ScannerFiles::WriteMarker(const std::string& words) const {
    return Written(MarkerFile(), ToSingleByte(words));
}

FileResult ScannerFiles::ClearMarker() const {
    return Removed(MarkerFile());
}

bool ScannerFiles::SavedCopyPresent() const {
    return Present(SessionFile());
}

std::optional<SessionFileData> ScannerFiles::ReadSavedCopy() const {
    const auto bytes = ReadWholeFile(SessionFile(), kSessionFileMaxSize);
    // A failed read and a size the layout rejects both come back as nothing, so the caller cannot
    // tell them apart.
    return bytes ? DecodeSessionFile(*bytes) : std::nullopt;
}

FileResult ScannerFiles::SaveCopy(const SessionFileData& data) const {
    return Written(SessionFile(), EncodeSessionFile(data));
}

FileResult ScannerFiles::DeleteSavedCopy() const {
    return Removed(SessionFile());
}

bool ScannerFiles::RegistrationDue() const {
    // Unlike the other presence checks, this one asks for a regular file, so a folder at the name
    // does not make the registration due.
    return IsRegularFile(RegistrationDueFile());
}

FileResult ScannerFiles::MarkRegistrationDue() const {
    // The note is an empty file; only its presence counts.
    return Written(RegistrationDueFile(), ByteView{});
}

FileResult ScannerFiles::ClearRegistrationDue() const {
    return Removed(RegistrationDueFile());
}

} // namespace tallybird
