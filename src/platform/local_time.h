#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace tallybird {

// Every turn of a moment into the user's local calendar goes through here,
// so the time zone and summer time are handled in one place.

// Local wall-clock time; a session's chip list asks it afresh for every
// line, and tests pass a fixed one.
using LocalClock = std::function<std::tm()>;
std::tm LocalTimeNow();

// The local calendar time of a moment given in seconds since 1970.
std::tm LocalTimeAt(std::int64_t secondsSince1970);

// ISO 8601 local time with its offset: "2026-12-07T14:05:00+01:00".
std::string IsoLocalTime(std::int64_t secondsSince1970);

// Local midnight at the start of "YYYY-MM-DD", or of the day `laterDays`
// after it; nothing for another text.
std::optional<std::int64_t> LocalDayStart(const std::string& date, int laterDays = 0);

} // namespace tallybird
