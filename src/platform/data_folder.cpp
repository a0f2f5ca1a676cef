#include "platform/data_folder.h"

#include "platform/atomic_file.h"
#include "platform/xdg_folders.h"

#include <QLoggingCategory>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace tallybird {
namespace {

Q_LOGGING_CATEGORY(lcFiles, "tallybird.files")

constexpr const char* kRegistrationFileName = "TBLREG.tbf";

bool HasTbfExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".tbf";
}

void CopyOlderInstallationFiles(const std::filesystem::path& installFolder,
                                const std::filesystem::path& dataFolder) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(installFolder / kRegistrationFileName, ec)) {
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(installFolder, ec)) {
        if (!HasTbfExtension(entry.path())) {
            continue;
        }
        // Only regular files are read, and each copy is whole or absent.
        if (const auto bytes = ReadWholeFile(entry.path())) {
            WriteFileAtomically(dataFolder / entry.path().filename(), *bytes,
                                FileAccess::OwnerOnly);
        }
    }
}

} // namespace

std::filesystem::path ResolveDataFolder(const std::filesystem::path& dataHome,
                                        const std::filesystem::path& installFolder) {
    if (dataHome.empty()) {
        return installFolder / "Tallybird";
    }
    std::filesystem::path folder = dataHome / "Tallybird";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(dataHome, ec);
        // Private from the start: no moment in which another account may
        // enter it.
        ::mkdir(folder.c_str(), 0700);
        CopyOlderInstallationFiles(installFolder, folder);
    }
    TightenDataFolder(folder);
    return folder;
}

bool TightenDataFolder(const std::filesystem::path& folder) {
    bool allPrivate = true;
    const auto tighten = [&](const std::filesystem::path& path, mode_t mode) {
        if (::chmod(path.c_str(), mode) != 0) {
            allPrivate = false;
            qCWarning(lcFiles).noquote()
                << "cannot make" << path.c_str() << "private:" << std::strerror(errno);
        }
    };
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    // Only the bits for others go: an owner who made the folder or a file
    // read-only keeps it so. The folder first: once it is the user's alone
    // nobody else can swap its files.
    if ((info.st_mode & 077) != 0) {
        tighten(folder, info.st_mode & 0700);
    }
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        // lstat: a link is not followed, so nothing outside the folder changes.
        if (::lstat(entries->path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            (info.st_mode & 0177) != 0) {
            tighten(entries->path(), info.st_mode & 0600);
        }
    }
    return allPrivate && !ec;
}

std::filesystem::path DefaultDataHome() {
    return XdgHome("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path InstallFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

} // namespace tallybird
