#pragma once

#include "model/list_dates.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallybird {

// What the look at the scanners' lists decides.
struct StaleListVerdict {
    // The scanner seen last, when its list of missing animals has gone
    // `StaleListDays` or more without being brought up to date.
    std::optional<ScannerListDate> stale;
    // Whole days since then; nothing when its list was never brought up to
    // date here.
    std::optional<std::int64_t> days;
    // The user is to be told: a stale list, and no notice yet today.
    bool noticeDue = false;
};

// `now` in seconds since 1970; `today` and `lastNoticeDay` are local days
// ("2026-12-13"), `lastNoticeDay` empty when no notice was ever given.
// `staleDays` 0 never calls a list stale. Only the scanner seen last counts:
// a scanner no longer in use does not call for a notice every day.
StaleListVerdict JudgeStaleLists(const std::vector<ScannerListDate>& scanners, std::int64_t now,
                                 int staleDays, const std::string& today,
                                 const std::string& lastNoticeDay);

// The scanners to list for the user: seen last first.
std::vector<ScannerListDate> MostRecentlySeenFirst(std::vector<ScannerListDate> scanners);

// The local day of a moment, "2026-12-13".
std::string LocalDayOf(std::int64_t secondsSince1970);

// The day the last stale-list notice was given, kept in a small file of the
// state folder so that a restart on the same day does not repeat it; kept in
// memory as well, so a file that cannot be written still never lets the
// notice come twice in one run of a day.
class StaleNoticeDay {
public:
    explicit StaleNoticeDay(std::filesystem::path file);

    // $XDG_STATE_HOME/Tallybird/stale-list-notice.
    static std::filesystem::path DefaultFile();

    // Empty when no notice is known to have been given.
    std::string Last() const;
    // False when the file could not be written (the day is kept in memory).
    bool Remember(const std::string& day);

private:
    std::filesystem::path file_;
    std::string inMemory_;
};

} // namespace tallybird
