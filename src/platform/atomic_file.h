#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tallybird {

// Who may read a file the program writes. The data folder holds the owner's
// name and address and every chip read: its files are only for the user,
// whatever the umask and whatever mode an older copy had.
enum class FileAccess {
    OwnerOnly, // 0600
    Ordinary,  // a replaced regular file keeps its mode; a new one 0666 less the umask
};

// Writes the whole file through a temporary file in the same folder that is
// renamed over the old one, so a crash or a full disk never leaves a
// half-written file behind. Whatever has the name is replaced, never written
// through: a symbolic link is replaced by the file, its target left alone.
// The file's mode is set by `access`. False when anything failed (a directory
// has the name, the folder is missing or full); the old file is then
// untouched and no temporary file is left.
bool WriteFileAtomically(const std::filesystem::path& file, ByteView contents,
                         FileAccess access = FileAccess::OwnerOnly);

// Removes the temporary files that writes of `file` left behind when the
// program was killed half-way (only regular files named as the writer names
// them). For a caller that alone writes `file`: another writer's temporary
// file would go too. Returns how many were removed.
int RemoveLeftoverTemporaries(const std::filesystem::path& file);

// Larger than any file the program keeps (the largest, a session file with
// every organisation text at its longest, is under 19 MB): the limit of a
// read that names none.
inline constexpr std::uintmax_t kDefaultReadLimit = std::uintmax_t{32} << 20; // 32 MiB

// What ReadFileUpTo found.
struct FileRead {
    // The whole file; nothing when it is absent, unreadable, not a regular
    // file or too large.
    std::optional<Bytes> contents;
    // The file is larger than the limit: damaged, and not read at all.
    bool tooLarge = false;
};

// The whole file when it holds at most `maxBytes`. The size is taken from
// the opened file before anything is read, so a huge (or sparse) file costs
// neither memory nor time; a file that grows while it is read is refused
// too. Only a regular file is read (a directory, a FIFO, a device are
// unreadable). Never blocks; a symbolic link to a regular file is read. A
// refused size is logged.
FileRead ReadFileUpTo(const std::filesystem::path& file, std::uintmax_t maxBytes);

// ReadFileUpTo's contents: nothing when the file cannot be read or holds
// more than `maxBytes`.
std::optional<Bytes> ReadWholeFile(const std::filesystem::path& file,
                                   std::uintmax_t maxBytes = kDefaultReadLimit);

// The head of a file, with what the opened file says of itself.
struct FileStart {
    Bytes bytes;              // its first bytes, as many as were asked for
    std::uintmax_t size = 0;  // its whole size
    std::int64_t written = 0; // when it was last written, seconds since 1970
};

// The first `count` bytes of a regular file, its size and the time it was
// last written, all from the one opened file; nothing when it is absent,
// unreadable, not a regular file or shorter than `count`. A glance at a
// large file's header that never reads the rest, and never blocks.
std::optional<FileStart> ReadFileStart(const std::filesystem::path& file, std::size_t count);

} // namespace tallybird
