/*
 * Checks where the data folder is placed and what it holds. ResolveDataFolder returns a Tallybird
 * folder under the given home. It creates that folder and, only on the run that creates it, copies
 * registration and session files from the installation folder, and only when a regular
 * registration file is there. The folder is made private to its owner and its regular files
 * owner-only. TightenDataFolder repeats that tightening for files made later, taking away only
 * others' access.
 */
#include "platform/data_folder.h"
#include "support/hostile_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>

namespace tallybird {
namespace {

class DataFolderTest : public testing::Test {
protected:
    // Each test works in its own temporary tree: the home's share folder and an installation
    // folder.
    test::TempDir dir;
    std::filesystem::path home = dir / "share";
    std::filesystem::path install = dir / "install";

    // Only the installation folder exists beforehand, so the first call must create the data
    // folder itself.
    void SetUp() override { std::filesystem::create_directories(install); }
};

TEST_F(DataFolderTest, FirstRunCopiesAnOlderInstallationsFilesOnce) {
    test::WriteTextFile(install / "TBLREG.tbf", "reg");
    test::WriteTextFile(install / "TBM00012345.tbf", "list");
    // A text file that is neither a registration record nor a session file, so it must not be
    // copied.
    test::WriteTextFile(install / "readme.txt", "not data");

    const auto folder = ResolveDataFolder(home, install);
    EXPECT_EQ(folder, home / "Tallybird");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::exists(folder / "TBLREG.tbf"));
    EXPECT_TRUE(std::filesystem::exists(folder / "TBM00012345.tbf"));
    EXPECT_FALSE(std::filesystem::exists(folder / "readme.txt"));

    // Files that appear later in the installation folder are not copied again.
    test::WriteTextFile(install / "TBM00099999.tbf", "new");
    test::WriteTextFile(install / "TBLREG.tbf", "changed");
    // The folder already exists, so the new session file and the changed registration file both
    // stay uncopied.
    EXPECT_EQ(ResolveDataFolder(home, install), folder);
    EXPECT_FALSE(std::filesystem::exists(folder / "TBM00099999.tbf"));
    const Bytes reg = test::ReadFile(folder / "TBLREG.tbf");
    EXPECT_EQ(std::string(reg.begin(), reg.end()), "reg");
}

TEST_F(DataFolderTest, OnlyRegularFilesAreCopiedAndNothingBlocks) {
    test::WriteTextFile(install / "TBLREG.tbf", "reg");
    ASSERT_TRUE(test::PlaceHostileFile(test::HostileFile::Fifo, install / "TBM00000001.tbf"));
    ASSERT_TRUE(
        test::PlaceHostileFile(test::HostileFile::SymlinkToDevZero, install / "TBM00000002.tbf"));
    ASSERT_TRUE(test::PlaceHostileFile(test::HostileFile::Directory, install / "TBM00000003.tbf"));

    // Running the resolve under a five-second limit turns an open that blocks on the FIFO or the
    // device link into a failure rather than a hang.
    const auto resolve = [&] { return ResolveDataFolder(home, install).empty() ? 1 : 0; };
    EXPECT_EQ(test::ExitCodeWithin(std::chrono::seconds(5), resolve), 0);
    std::set<std::string> copied;
    for (const auto& entry : std::filesystem::directory_iterator(home / "Tallybird")) {
        copied.insert(entry.path().filename().string());
    }
    // Only the regular registration file arrives. The FIFO, the link to a device and the directory
    // are all passed over.
    EXPECT_EQ(copied, std::set<std::string>{"TBLREG.tbf"});
}

TEST_F(DataFolderTest, ADirectoryNamedLikeTheRegistrationRecordIsNoOlderInstallation) {
    ASSERT_TRUE(test::PlaceHostileFile(test::HostileFile::Directory, install / "TBLREG.tbf"));
    test::WriteTextFile(install / "TBM00012345.tbf", "list");
    const auto folder = ResolveDataFolder(home, install);
    // A directory in place of the record counts as no record, so the new folder stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(DataFolderTest, NothingIsCopiedWithoutARegistrationRecord) {
    test::WriteTextFile(install / "TBM00012345.tbf", "list");
    // Without a registration record, the session file is not copied, though the folder is still
    // created.
    const auto folder = ResolveDataFolder(home, install);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(folder / "TBM00012345.tbf"));
}

unsigned ModeOf(const std::filesystem::path& file) {
    struct stat info {};
    // lstat reports a link's own mode rather than its target's, so checking the folder's entries
    // never reads through the link.
    return ::lstat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
}

// The registration record holds the owner's name and address and the
// history every chip read: the folder is the user's alone whatever the
// umask, and an older one that other accounts could read is made private.
TEST_F(DataFolderTest, TheFolderAndItsFilesAreOnlyForTheUser) {
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        // The umask is restored at the end of each pass. The second pass uses 0, which would
        // otherwise leave new files open to everyone.
        const mode_t old = ::umask(mask);
        test::TempDir fresh;
        test::WriteTextFile(install / "TBLREG.tbf", "reg");
        const auto created = ResolveDataFolder(fresh / "share", install);
        EXPECT_EQ(ModeOf(created), 0700u);
        EXPECT_EQ(ModeOf(created / "TBLREG.tbf"), 0600u) << "copied from the installation";

        // An existing folder as an older version (or SQLite) left it.
        test::TempDir older;
        const auto folder = older / "share" / "Tallybird";
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        for (const char* name : {"TBLREG.tbf", "TBM00066051.tbf", "history.sqlite",
                                 "history.sqlite-journal", "history.sqlite-wal"}) {
            test::WriteTextFile(folder / name, "data");
            std::filesystem::permissions(folder / name, std::filesystem::perms(0644));
        }
        test::WriteTextFile(older / "outside.txt", "not ours");
        std::filesystem::permissions(older / "outside.txt", std::filesystem::perms(0644));
        // A link inside the folder whose target lies outside must not make the tightening change
        // the target.
        std::filesystem::create_symlink(older / "outside.txt", folder / "link.tbf");
        std::filesystem::create_directory(folder / "updates");
        std::filesystem::permissions(folder / "updates", std::filesystem::perms(0700));

        EXPECT_EQ(ResolveDataFolder(older / "share", install), folder);
        EXPECT_EQ(ModeOf(folder), 0700u);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // Every regular file is tightened, whatever its name, including the SQLite files.
            // Links are skipped here because their mode is not the point of the check.
            if (entry.is_regular_file() && !entry.is_symlink()) {
                EXPECT_EQ(ModeOf(entry.path()), 0600u) << entry.path().filename();
            }
        }
        EXPECT_EQ(ModeOf(older / "outside.txt"), 0644u) << "a link's target is left alone";
        EXPECT_EQ(ModeOf(folder / "updates"), 0700u);

        // A file made later (SQLite's, with the umask's mode) is made
        // private by the next call.
        test::WriteTextFile(folder / "history.sqlite-shm", "shm");
        std::filesystem::permissions(folder / "history.sqlite-shm", std::filesystem::perms(0666));
        // TightenDataFolder returns true for a folder that exists; for an absent folder it returns
        // false.
        EXPECT_TRUE(TightenDataFolder(folder));
        EXPECT_EQ(ModeOf(folder / "history.sqlite-shm"), 0600u);
        ::umask(old);
    }
    EXPECT_FALSE(TightenDataFolder(dir / "absent"));

    // What the owner made read-only stays read-only: only others lose access.
    test::TempDir readOnly;
    test::WriteTextFile(readOnly / "TBLREG.tbf", "reg");
    std::filesystem::permissions(readOnly / "TBLREG.tbf", std::filesystem::perms(0444));
    // The owner made the folder read-only. Tightening keeps that and removes only the group and
    // other bits, so 0555 becomes 0500 and 0444 becomes 0400.
    std::filesystem::permissions(readOnly.Path(), std::filesystem::perms(0555));
    TightenDataFolder(readOnly.Path());
    EXPECT_EQ(ModeOf(readOnly.Path()), 0500u);
    EXPECT_EQ(ModeOf(readOnly / "TBLREG.tbf"), 0400u);
    // Write permission is restored so the temporary folder can delete its entries when it is
    // destroyed.
    std::filesystem::permissions(readOnly.Path(), std::filesystem::perms(0700));
}

TEST_F(DataFolderTest, WithoutAHomeTheFolderLiesBesideTheProgramUncreated) {
    // With an empty home, the path lies beside the installation folder and the call creates
    // nothing there.
    EXPECT_EQ(ResolveDataFolder({}, install), install / "Tallybird");
    EXPECT_FALSE(std::filesystem::exists(install / "Tallybird"));
}

} // namespace
} // namespace tallybird
