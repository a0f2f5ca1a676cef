#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tallybird {
namespace {

// Sets the process's time zone for one test and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(LocalTimeTest, LocalDays) {
    EXPECT_EQ(LocalDayStart("2026-02-31"), std::nullopt);
    EXPECT_EQ(LocalDayStart("2026-1-05"), std::nullopt);
    EXPECT_EQ(LocalDayStart("yesterday"), std::nullopt);
    const auto day = LocalDayStart("2026-12-07");
    ASSERT_TRUE(day);
    EXPECT_EQ(IsoLocalTime(*day).substr(0, 19), "2026-12-07T00:00:00");
    EXPECT_EQ(LocalDayStart("2026-12-07", 1), LocalDayStart("2026-12-08"));
    EXPECT_EQ(LocalDayStart("2026-12-31", 1), LocalDayStart("2027-01-01"));
}

TEST(LocalTimeTest, IsoTimesCarryTheZonesOffsetOfThatMoment) {
    // 2026-12-07 13:05:00 and 2026-07-07 12:05:00 UTC.
    const std::int64_t winter = 1796648700;
    const std::int64_t summer = 1783425900;
    const struct {
        const char* zone;
        std::int64_t at;
        const char* expected;
    } cases[] = {
        {"Europe/Paris", winter, "2026-12-07T14:05:00+01:00"},
        {"Europe/Paris", summer, "2026-07-07T14:05:00+02:00"},
        {"America/St_Johns", winter, "2026-12-07T09:35:00-03:30"},
        {"UTC", winter, "2026-12-07T13:05:00+00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const TimeZone zone(c.zone);
        EXPECT_EQ(IsoLocalTime(c.at), c.expected);
        EXPECT_EQ(LocalTimeAt(c.at).tm_hour, std::stoi(std::string(c.expected).substr(11, 2)));
    }
}

} // namespace
} // namespace tallybird
