#pragma once

#include "model/session_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallybird {

// A write or a removal that did not happen: the file, and the system's
// reason when it gave one (the atomic writer gives none: a write that fails
// leaves the old file as it was and no temporary file behind).
struct FileFailure {
    std::filesystem::path file;
    std::string reason;
};
// Nothing when the change was made, or why not.
using FileResult = std::optional<FileFailure>;

// The temporary files that saves of one file left when they were cut off.
struct InterruptedSave {
    std::string fileName; // the file they belong to ("TBM00066051.err")
    int removed = 0;
};

// One scanner's files in the data folder, named by its wire serial: the
// marker a session leaves for the next one ("ReWrite", "ClearScan", "ok"),
// the saved copy of the scanner's list (the session file), and the note that
// its registration has not yet been accepted. Every file is replaced whole
// through a temporary file, only for the user (0600), never written through a
// symbolic link; every read is size-checked before a byte of it is read.
// Failures come back as values; what they mean is the session's to say.
class ScannerFiles {
public:
    ScannerFiles(std::filesystem::path dataFolder, std::int64_t scannerSerial);

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path MarkerFile() const;
    std::filesystem::path SessionFile() const;
    std::filesystem::path RegistrationDueFile() const;

    // Removes the temporary files that saves of the marker and of the session
    // file left when they were cut off (a kill, a power cut). These files are
    // written by this scanner's session alone, so nothing of another writer
    // goes. One entry per file that had any.
    std::vector<InterruptedSave> RemoveInterruptedSaves() const;

    // Anything at the marker's name, of whatever kind: a marker of an older
    // session, which a failing session leaves as it is.
    bool MarkerPresent() const;
    // The marker's words; nothing when no regular file has its name (a
    // folder or a pipe in its place is left alone and reads as no marker).
    // A regular file that cannot be read, or is larger than any marker,
    // gives empty words.
    std::optional<std::string> ReadMarker() const;
    // Replaces the marker whole, an older longer one included.
    FileResult WriteMarker(const std::string& words) const;
    FileResult ClearMarker() const;

    // Anything at the session file's name.
    bool SavedCopyPresent() const;
    // Nothing when the file is absent, not a regular file, unreadable,
    // larger than the largest session file, or not of the layout's size:
    // such a copy is rebuilt from the scanner.
    std::optional<SessionFileData> ReadSavedCopy() const;
    FileResult SaveCopy(const SessionFileData& data) const;
    // Nothing when no copy is left (there was none, or it went); the reason
    // when one stays.
    FileResult DeleteSavedCopy() const;

    // The registration is due while a regular file has its name.
    bool RegistrationDue() const;
    FileResult MarkRegistrationDue() const;
    FileResult ClearRegistrationDue() const;

private:
    std::filesystem::path folder_;
    std::int64_t serial_;
};

} // namespace tallybird
