#include "platform/local_time.h"

#include <cstdio>

namespace tallybird {

std::tm LocalTimeNow() {
    return LocalTimeAt(static_cast<std::int64_t>(std::time(nullptr)));
}

std::tm LocalTimeAt(std::int64_t secondsSince1970) {
    const auto at = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    localtime_r(&at, &local);
    return local;
}

std::string IsoLocalTime(std::int64_t secondsSince1970) {
    const std::tm local = LocalTimeAt(secondsSince1970);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

std::optional<std::int64_t> LocalDayStart(const std::string& date, int laterDays) {
    int year = 0;
    int month = 0;
    int day = 0;
    char end = 0;
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' ||
        std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3 || month < 1 ||
        month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_isdst = -1;
    std::tm check = local;
    // mktime rolls 31 February over into March: such a date is no date.
    if (std::mktime(&check) == static_cast<std::time_t>(-1) || check.tm_mday != day) {
        return std::nullopt;
    }
    local.tm_mday = day + laterDays;
    const std::time_t at = std::mktime(&local);
    if (at == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(at);
}

} // namespace tallybird
