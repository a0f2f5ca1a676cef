/*
 * Decides whether the missing-animal list of the most recently seen scanner is too old, and
 * whether today's notice about it is still due. It also records in a file the day that notice was
 * last given. JudgeStaleLists compares a day string from LocalDayOf with the one from
 * StaleNoticeDay::Last. Remember stores that day both in memory and on disk.
 */
#include "runtime/stale_list.h"

#include "base/single_byte_text.h"
#include "platform/atomic_file.h"
#include "platform/local_time.h"
#include "platform/xdg_folders.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <utility>

namespace tallybird {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
// "2026-12-13" and room to spare: a larger file is not a day.
constexpr std::uintmax_t kNoticeFileMaxSize = 32;

bool IsDayText(const std::string& text) {
    // Only the shape is checked: ten characters, dashes at positions 4 and 7, digits elsewhere.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

} // namespace

StaleListVerdict JudgeStaleLists(const std::vector<ScannerListDate>& scanners, std::int64_t now,
                                 int staleDays, const std::string& today,
                                 const std::string& lastNoticeDay) {
    StaleListVerdict verdict;
    if (staleDays <= 0 || scanners.empty()) {
        return verdict;
    }
    const auto last = std::max_element(
        scanners.begin(), scanners.end(), [](const ScannerListDate& a, const ScannerListDate& b) {
            // A tie on seen goes to the larger wireSerial, so the choice does not depend on the
            // input order.
            return a.seen != b.seen ? a.seen < b.seen : a.wireSerial < b.wireSerial;
        });
    if (last->upToDate > 0) {
        // For example, staleDays 30 and an age of 31 days (2,678,400 s) reach the 2,592,000 s
        // limit, so days becomes 31. An upToDate of 0 or less counts as stale, and days keeps its
        // initial value.
        const std::int64_t age = now - last->upToDate;
        if (age < std::int64_t{staleDays} * kSecondsPerDay) {
            return verdict; // up to date, or stamped after this computer's clock
        }
        verdict.days = age / kSecondsPerDay;
    }
    verdict.stale = *last;
    // Whole day strings are compared, so the notice is due at most once per local day.
    verdict.noticeDue = today != lastNoticeDay;
    return verdict;
}

std::vector<ScannerListDate> MostRecentlySeenFirst(std::vector<ScannerListDate> scanners) {
    std::stable_sort(
        scanners.begin(), scanners.end(),
        [](const ScannerListDate& a, const ScannerListDate& b) { return a.seen > b.seen; });
    return scanners;
}

std::string LocalDayOf(std::int64_t secondsSince1970) {
    const std::tm local = LocalTimeAt(secondsSince1970);
    char text[16];
    if (std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0) {
        return {};
    }
    return text;
}

StaleNoticeDay::StaleNoticeDay(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path StaleNoticeDay::DefaultFile() {
    return XdgHome("XDG_STATE_HOME", ".local/state") / "Tallybird" / "stale-list-notice";
}

std::string StaleNoticeDay::Last() const {
    const auto bytes = ReadWholeFile(file_, kNoticeFileMaxSize);
    std::string kept = bytes ? FromSingleByte(*bytes) : std::string();
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r' || kept.back() == ' ')) {
        kept.pop_back();
    }
    if (!IsDayText(kept)) {
        kept.clear(); // a damaged file gives no day
    }
    // YYYY-MM-DD sorts as text in date order, so the later of file and memory wins. A day whose
    // write failed still counts for this process.
    return std::max(kept, inMemory_);
}

bool StaleNoticeDay::Remember(const std::string& day) {
    // Memory is set before the write, so a failed write still prevents a second notice today.
    // Directory errors are ignored, and only the write's result is returned.
    inMemory_ = day;
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    return WriteFileAtomically(file_, ToSingleByte(day + "\n"));
}

} // namespace tallybird
