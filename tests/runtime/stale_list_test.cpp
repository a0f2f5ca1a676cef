/*
 * Checks the stale-list verdict and the file that remembers the notice day. JudgeStaleLists looks
 * only at the scanner seen last and calls its list stale once its age reaches the given days. A
 * notice is due only when none was given on today's date. StaleNoticeDay keeps that date in a file
 * across runs, and in memory when the file cannot be written.
 */
#include "runtime/stale_list.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace tallybird {
namespace {

constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kNow = 1'765'600'000;

TEST(StaleList, OnlyTheScannerSeenLastAndOnlyOnceADay) {
    // Seen last, list 8 days old; an older scanner no longer in use.
    const ScannerListDate inUse{66051, kNow - 8 * kDay, kNow - kDay};
    const ScannerListDate retired{66052, kNow - 400 * kDay, kNow - 300 * kDay};
    // The fields after the scanners are the stale-days setting, the day of the last notice, the
    // expected serial, the whole days and the notice flag; an empty optional means none is
    // expected.
    struct Case {
        const char* what;
        std::vector<ScannerListDate> scanners;
        int staleDays;
        const char* lastNotice;
        std::optional<std::int64_t> stale; // the serial called stale
        std::optional<std::int64_t> days;
        bool due;
    };
    // With 7 stale days, an age of 8 days gives 8, exactly 7 days counts as stale and one second
    // less does not; a list date of 0 is stale with no day count, and a future date never is.
    const Case cases[] = {
        {"no scanner seen yet", {}, 7, "", {}, {}, false},
        {"stale, no notice yet", {retired, inUse}, 7, "", 66051, 8, true},
        {"stale, notice given yesterday", {inUse}, 7, "2025-12-12", 66051, 8, true},
        {"stale, notice given today", {inUse}, 7, "2025-12-13", 66051, 8, false},
        {"0 means never", {inUse}, 0, "", {}, {}, false},
        {"within the days", {inUse}, 9, "", {}, {}, false},
        {"exactly the days", {{66051, kNow - 7 * kDay, kNow}}, 7, "", 66051, 7, true},
        {"a second short of them", {{66051, kNow - 7 * kDay + 1, kNow}}, 7, "", {}, {}, false},
        {"the one seen last is current, an old one is not",
         {retired, {66053, kNow - kDay, kNow}},
         7,
         "",
         {},
         {},
         false},
        {"never brought up to date here", {{66051, 0, kNow}}, 7, "", 66051, {}, true},
        {"a list dated after this computer's clock",
         {{66051, kNow + kDay, kNow}},
         1,
         "",
         {},
         {},
         false},
    };
    for (const Case& c : cases) {
        const StaleListVerdict verdict =
            JudgeStaleLists(c.scanners, kNow, c.staleDays, "2025-12-13", c.lastNotice);
        // Serials are compared, so a verdict naming the wrong scanner fails even when its days and
        // notice match.
        EXPECT_EQ(verdict.stale ? std::optional(verdict.stale->wireSerial) : std::nullopt, c.stale)
            << c.what;
        EXPECT_EQ(verdict.days, c.days) << c.what;
        EXPECT_EQ(verdict.noticeDue, c.due) << c.what;
    }
}

TEST(StaleList, ScannersAreListedSeenLastFirst) {
    // Sorted on the last-seen field, largest first: 30, 20, 10 gives serials 2, 3, 1.
    const auto listed = MostRecentlySeenFirst({{1, 0, 10}, {2, 0, 30}, {3, 0, 20}});
    ASSERT_EQ(listed.size(), 3U);
    EXPECT_EQ(listed[0].wireSerial, 2);
    EXPECT_EQ(listed[1].wireSerial, 3);
    EXPECT_EQ(listed[2].wireSerial, 1);
}

// A restart on the same day finds the notice given; a damaged file gives no
// day, and a file that cannot be written still keeps the day for this run.
TEST(StaleList, TheNoticeDayOutlivesARestart) {
    test::TempDir dir;
    const auto file = dir / "state" / "Tallybird" / "stale-list-notice";
    {
        StaleNoticeDay day(file);
        EXPECT_EQ(day.Last(), "");
        EXPECT_TRUE(day.Remember("2025-12-13"));
    }
    EXPECT_EQ(StaleNoticeDay(file).Last(), "2025-12-13");

    // Text that is not a date reads back as no day at all.
    test::WriteTextFile(file, "yesterday\n");
    EXPECT_EQ(StaleNoticeDay(file).Last(), "");

    // A folder in the file's place: nothing can be written there.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    StaleNoticeDay blocked(file);
    EXPECT_FALSE(blocked.Remember("2025-12-14"));
    EXPECT_EQ(blocked.Last(), "2025-12-14");
}

} // namespace
} // namespace tallybird
