#include "platform/file_system_kind.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace tallybird {

FileSystemKind FileSystemKindOf(const std::filesystem::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) {
        return FileSystemKind::Local;
    }
    // f_type is signed on some architectures: CIFS's magic is compared as
    // the 32-bit value it is.
    switch (static_cast<unsigned int>(info.f_type)) {
    case NFS_SUPER_MAGIC:
        return FileSystemKind::Nfs;
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
        return FileSystemKind::Smb;
    case FUSE_SUPER_MAGIC: // also fuseblk: sshfs, gvfs, rclone, ntfs-3g alike
        return FileSystemKind::Fuse;
    case V9FS_MAGIC:
        return FileSystemKind::NineP;
    default:
        return FileSystemKind::Local;
    }
}

const char* FileSystemKindName(FileSystemKind kind) {
    switch (kind) {
    case FileSystemKind::Local:
        break;
    case FileSystemKind::Nfs:
        return "nfs";
    case FileSystemKind::Smb:
        return "smb";
    case FileSystemKind::Fuse:
        return "fuse";
    case FileSystemKind::NineP:
        return "9p";
    }
    return "local";
}

} // namespace tallybird
