#pragma once

#include <filesystem>

namespace tallybird {

// The file systems whose locks and shared memory a program cannot trust to
// reach every other program using a file: a network file system (another
// computer may hold the same file) or one served by a user-space program.
// SQLite's write-ahead log needs both, so the chip history keeps a rollback
// journal on these.
enum class FileSystemKind { Local, Nfs, Smb, Fuse, NineP };

// The kind of the file system that holds `path` (a folder or a file). A
// path that cannot be looked at, or a file system not named above, is Local.
FileSystemKind FileSystemKindOf(const std::filesystem::path& path);

// Its name for the log: "local", "nfs", "smb", "fuse" or "9p".
const char* FileSystemKindName(FileSystemKind kind);

} // namespace tallybird
