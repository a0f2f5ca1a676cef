/*
 * Checks ScannerFiles, which keeps three files per scanner in a data folder, named TBM plus the
 * serial in eight digits: a .err marker, a .tbf saved session copy and a .reg note that
 * registration is due. Each change returns a FileResult that is empty on success and otherwise
 * names the file and, for removals, the system's reason. Reads must neither block on nor believe
 * damaged, oversized or non-regular files, and writes must replace what stands at a name rather
 * than write through it.
 */
#include "model/scanner_files.h"

#include "support/hostile_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <utility>

namespace tallybird::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSerial = 66051;

// A copy with one list entry and one organisation entry set, so a round trip compares more than
// empty defaults.
SessionFileData Sample() {
    SessionFileData data;
    data.timeStamp = 1765350000;
    data.list.values[0] = 985000000000001.0;
    data.list.attributes[0] = 3;
    data.list.count = 1;
    data.organisations.entries[1] = Bytes{'V', 'e', 't', 's'};
    return data;
}

// Keeps only the permission bits, so the checks can ask for owner read and write and nothing else.
fs::perms Access(const fs::path& file) {
    return fs::status(file).permissions() & fs::perms::all;
}

class ScannerFilesTest : public testing::Test {
protected:
    TempDir dir;
    ScannerFiles files{dir.Path(), kSerial};
};

TEST_F(ScannerFilesTest, TheMarkerIsReplacedWholeAndCleared) {
    // No file gives no value; WriteMarker returns an empty result on success, hence ASSERT_FALSE.
    EXPECT_FALSE(files.ReadMarker());
    ASSERT_FALSE(files.WriteMarker("ClearScan"));
    ASSERT_FALSE(files.WriteMarker("ok"));
    EXPECT_EQ(files.ReadMarker(), "ok") << "nothing of the older, longer marker is left";
    EXPECT_EQ(ReadFile(dir / "TBM00066051.err"), (Bytes{'o', 'k'}));
    EXPECT_EQ(Access(files.MarkerFile()), fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_FALSE(files.ClearMarker());
    EXPECT_FALSE(files.MarkerPresent());
    EXPECT_FALSE(files.ReadMarker());
    EXPECT_FALSE(files.ClearMarker()) << "no marker is nothing to clear";
}

TEST_F(ScannerFilesTest, TheSavedCopyAndTheRegistrationNoteComeAndGo) {
    ASSERT_FALSE(files.SaveCopy(Sample()));
    EXPECT_EQ(files.ReadSavedCopy(), Sample());
    EXPECT_EQ(Access(dir / "TBM00066051.tbf"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(files.DeleteSavedCopy());
    EXPECT_FALSE(files.SavedCopyPresent());
    EXPECT_FALSE(files.DeleteSavedCopy()) << "no copy left is not a failure";

    EXPECT_FALSE(files.RegistrationDue());
    ASSERT_FALSE(files.MarkRegistrationDue());
    EXPECT_TRUE(files.RegistrationDue());
    EXPECT_TRUE(fs::is_regular_file(dir / "TBM00066051.reg"));
    EXPECT_FALSE(files.ClearRegistrationDue());
    EXPECT_FALSE(files.RegistrationDue());
}

// A copy of the wrong size, or larger than any copy can be, is rebuilt from
// the scanner; a marker larger than any marker has no words.
TEST_F(ScannerFilesTest, DamagedOrOversizedFilesAreNotBelieved) {
    const Bytes whole = EncodeSessionFile(Sample());
    struct Case {
        const char* name;
        std::uintmax_t size;
        bool read;
    };
    for (const Case& c : {Case{"whole", whole.size(), true}, Case{"empty", 0, false},
                          Case{"one byte short", whole.size() - 1, false},
                          Case{"one byte long", whole.size() + 1, false},
                          Case{"larger than any copy, sparse", kSessionFileMaxSize + 1, false}}) {
        SCOPED_TRACE(c.name);
        WriteFile(files.SessionFile(), whole);
        fs::resize_file(files.SessionFile(), c.size);
        // Presence only means a file stands at the name, at any size including 0; ReadSavedCopy
        // accepts only the exact encoded size.
        EXPECT_TRUE(files.SavedCopyPresent());
        EXPECT_EQ(files.ReadSavedCopy().has_value(), c.read);
    }

    // An oversized marker reads as an empty string, not as no value, so it stays distinct from an
    // absent marker.
    WriteTextFile(files.MarkerFile(), std::string(kMarkerFileMaxSize + 1, 'R'));
    EXPECT_EQ(files.ReadMarker(), std::string()) << "a file is there, without words";
}

TEST_F(ScannerFilesTest, OnlyTheLeftoversOfThisScannersSavesAreRemoved) {
    // Leftovers are hidden regular files named after this scanner's .err or .tbf file with a
    // six-character suffix of letters and digits; each kept name breaks one of those rules.
    const std::vector<std::string> leftovers{".TBM00066051.err.a1B2c3", ".TBM00066051.tbf.Zz9y8X",
                                             ".TBM00066051.tbf.q0q0q0"};
    const std::vector<std::string> kept{
        "TBM00066051.err",         "TBM00066051.tbf", "TBLREG.tbf",
        ".TBM00066052.tbf.a1B2c3", // another scanner's
        ".TBM00066051.tbf.abc",    // not a name the writer gives
        "TBM00066051.tbf.a1B2c3",  // not hidden
        ".TBM00066051.reg.a1B2c3", // the registration note is not one of them
    };
    for (const auto& name : leftovers) {
        WriteTextFile(dir / name, "half a save");
    }
    for (const auto& name : kept) {
        WriteTextFile(dir / name, "keep");
    }
    fs::create_directory(dir / ".TBM00066051.err.folder"); // not a regular file

    std::vector<std::pair<std::string, int>> removed;
    for (const InterruptedSave& save : files.RemoveInterruptedSaves()) {
        removed.emplace_back(save.fileName, save.removed);
    }
    // One entry per target file with the count removed, .err before .tbf; with nothing left, the
    // second call returns an empty list.
    EXPECT_EQ(removed, (std::vector<std::pair<std::string, int>>{{"TBM00066051.err", 1},
                                                                 {"TBM00066051.tbf", 2}}));
    for (const auto& name : leftovers) {
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    EXPECT_TRUE(fs::is_directory(dir / ".TBM00066051.err.folder"));
    EXPECT_TRUE(files.RemoveInterruptedSaves().empty());
}

// Every change that cannot be made says which file, and a removal the
// system's reason; nothing that stood at the name is lost.
TEST_F(ScannerFilesTest, AChangeThatCannotBeMadeSaysWhichFileAndWhy) {
    using FilePath = fs::path (ScannerFiles::*)() const;
    // A change, the accessor for the file it touches, and whether it is a removal, whose failure
    // must also carry a reason.
    struct Case {
        const char* name;
        FilePath file;
        std::function<FileResult(const ScannerFiles&)> change;
        bool removal;
    };
    const std::vector<Case> cases{
        {"marker written", &ScannerFiles::MarkerFile,
         [](const ScannerFiles& f) { return f.WriteMarker("ReWrite"); }, false},
        {"copy saved", &ScannerFiles::SessionFile,
         [](const ScannerFiles& f) { return f.SaveCopy(Sample()); }, false},
        {"registration noted", &ScannerFiles::RegistrationDueFile,
         [](const ScannerFiles& f) { return f.MarkRegistrationDue(); }, false},
        {"marker cleared", &ScannerFiles::MarkerFile,
         [](const ScannerFiles& f) { return f.ClearMarker(); }, true},
        {"copy deleted", &ScannerFiles::SessionFile,
         [](const ScannerFiles& f) { return f.DeleteSavedCopy(); }, true},
        {"registration note cleared", &ScannerFiles::RegistrationDueFile,
         [](const ScannerFiles& f) { return f.ClearRegistrationDue(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const ScannerFiles blocked{folder.Path(), kSerial};
        // Calls the chosen accessor through the member pointer on this case's ScannerFiles.
        const fs::path file = (blocked.*c.file)();
        // A folder holding a file of its own can be neither replaced nor
        // removed.
        ASSERT_TRUE(PlaceHostileFile(HostileFile::Directory, file));
        // The failure must name the blocked path, keep the folder and its content, and leave that
        // folder as the only entry.
        const FileResult failure = c.change(blocked);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->file, file);
        if (c.removal) {
            EXPECT_FALSE(failure->reason.empty());
        }
        EXPECT_TRUE(fs::exists(file / "inside"));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1)
            << "no temporary file left";

        // Only writes are tried in a missing folder, because removing an absent file counts as
        // success, as the earlier tests show.
        if (!c.removal) {
            const ScannerFiles nowhere{folder / "missing", kSerial};
            const FileResult lost = c.change(nowhere);
            ASSERT_TRUE(lost) << "a data folder that is gone";
            EXPECT_EQ(lost->file, (nowhere.*c.file)());
        }
    }
}

// Whatever a careless or hostile hand put at a file's name reads as no file,
// without blocking; every write but one over a folder replaces it with a
// regular file of the program's own, never writing through a link.
class ScannerFilesHostileTest : public testing::TestWithParam<HostileFile> {
protected:
    TempDir dir;
    ScannerFiles files{dir.Path(), kSerial};
};

TEST_P(ScannerFilesHostileTest, ReadsAsAbsentAndIsReplacedByAWrite) {
    const HostileFile kind = GetParam();
    for (const fs::path& file :
         {files.MarkerFile(), files.SessionFile(), files.RegistrationDueFile()}) {
        if (!PlaceHostileFile(kind, file)) {
            GTEST_SKIP() << "this process cannot make one";
        }
    }
    // Gives 1 if any of the three reads finds a marker, a copy or a due registration; read is
    // empty if the call does not finish within five seconds.
    const auto read = ExitCodeWithin(std::chrono::seconds(5), [this] {
        return files.ReadMarker() || files.ReadSavedCopy() || files.RegistrationDue() ? 1 : 0;
    });
    ASSERT_TRUE(read) << "a read blocked";
    EXPECT_EQ(*read, 0) << "read as a file of the program's";

    // Writes are expected to fail only over a directory; over a pipe, device or link they succeed
    // and their values read back.
    const bool replaced = kind != HostileFile::Directory;
    EXPECT_EQ(!files.WriteMarker("ReWrite"), replaced);
    EXPECT_EQ(!files.SaveCopy(Sample()), replaced);
    EXPECT_EQ(!files.MarkRegistrationDue(), replaced);
    if (replaced) {
        EXPECT_EQ(files.ReadMarker(), "ReWrite");
        EXPECT_EQ(files.ReadSavedCopy(), Sample());
        EXPECT_TRUE(files.RegistrationDue());
    }
    for (const fs::path& file :
         {files.MarkerFile(), files.SessionFile(), files.RegistrationDueFile()}) {
        // DanglingTarget is where the dangling link pointed; if it exists, a write followed the
        // link instead of replacing it.
        EXPECT_FALSE(fs::exists(fs::symlink_status(DanglingTarget(file))))
            << "written through a link: " << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScannerFilesHostileTest,
                         testing::Values(HostileFile::Directory, HostileFile::Fifo,
                                         HostileFile::DanglingSymlink,
                                         HostileFile::SymlinkToDevZero, HostileFile::CharDevice),
                         [](const testing::TestParamInfo<HostileFile>& instance) {
                             // Names each instance after its kind, so a failure shows which file
                             // was placed.
                             return Name(instance.param);
                         });

} // namespace
} // namespace tallybird::test
