#include "model/list_dates.h"

#include "model/scanner_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>

namespace tallybird::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kStamp = 1'765'000'000; // the service's time of the list's last change

// Sets when a file was last written, as a session long ago would have.
void WrittenAt(const fs::path& file, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

class ListDatesTest : public testing::Test {
protected:
    // A scanner's copy of its list with `stamp`, written at `written`, and
    // a marker written at `markerWritten` when that is not 0.
    void Scanner(std::int64_t serial, double stamp, std::int64_t written,
                 std::int64_t markerWritten = 0) {
        const ScannerFiles files(dir.Path(), serial);
        SessionFileData data;
        data.timeStamp = stamp;
        ASSERT_FALSE(files.SaveCopy(data));
        WrittenAt(files.SessionFile(), written);
        if (markerWritten != 0) {
            ASSERT_FALSE(files.WriteMarker("ok"));
            WrittenAt(files.MarkerFile(), markerWritten);
        }
    }

    TempDir dir;
};

TEST_F(ListDatesTest, AnOrderlyEndDatesTheListByItsCopyAMarkerOnlyByTheStamp) {
    // In order: up to date when its copy was written, even though the
    // service had no change for it since the stamp.
    Scanner(66051, kStamp, kStamp + 9 * kDay);
    // The last session failed after writing the copy (a rebuild from the
    // scanner, say): only the stamp is a time the list was known current.
    Scanner(66052, kStamp, kStamp + 9 * kDay, kStamp + 10 * kDay);
    // The service's clock ahead of this computer's: the later of the two.
    Scanner(66053, kStamp + 2 * kDay, kStamp + kDay);
    // A scanner reset (stamp 0) whose last session failed: never current.
    Scanner(66054, 0, kStamp, kStamp + kDay);
    // A stamp no session writes (not a number): the copy's time alone.
    Scanner(66055, std::numeric_limits<double>::quiet_NaN(), kStamp + 3 * kDay);

    const std::vector<ScannerListDate> expected{
        {66051, kStamp + 9 * kDay, kStamp + 9 * kDay}, {66052, kStamp, kStamp + 10 * kDay},
        {66053, kStamp + 2 * kDay, kStamp + kDay},     {66054, 0, kStamp + kDay},
        {66055, kStamp + 3 * kDay, kStamp + 3 * kDay},
    };
    EXPECT_EQ(ReadScannerListDates(dir.Path()), expected);
}

TEST_F(ListDatesTest, OnlyWholeCopiesUnderTheirOwnNamesCount) {
    Scanner(66051, kStamp, kStamp);
    WriteFile(dir / "TBM00066052.tbf", Bytes(64, 0x41));            // cut short: rebuilt next time
    fs::create_directory(dir / "TBM00066053.tbf");                  // not a file
    fs::copy_file(dir / "TBM00066051.tbf", dir / "TBM0006605.tbf"); // seven digits
    fs::copy_file(dir / "TBM00066051.tbf", dir / "TBM00066051.tbf.tmp-1");
    fs::copy_file(dir / "TBM00066051.tbf", dir / "TBMabcdefgh.tbf");
    WriteFile(dir / "TBM00066056.err", Bytes{'o', 'k'}); // a marker alone: no list here yet
    // A pipe in a copy's place is never opened for reading: it would block.
    ASSERT_EQ(::mkfifo((dir / "TBM00066057.tbf").c_str(), 0600), 0);

    const auto dates = ReadScannerListDates(dir.Path());
    ASSERT_EQ(dates.size(), 1U);
    EXPECT_EQ(dates[0].wireSerial, 66051);

    EXPECT_TRUE(ReadScannerListDates(dir / "absent").empty());
}

} // namespace
} // namespace tallybird::test
