#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tallybird {

// When one scanner's list of missing animals was last brought up to date,
// as its files in the data folder tell.
struct ScannerListDate {
    std::int64_t wireSerial = 0;
    // Seconds since 1970; 0 when no session is known to have brought it up
    // to date (a scanner reset and never updated since, or a damaged file).
    std::int64_t upToDate = 0;
    // Seconds since 1970: the last time a session of this scanner wrote one
    // of its files, which is when the program last saw it.
    std::int64_t seen = 0;

    bool operator==(const ScannerListDate&) const = default;
};

// Every scanner with a copy of its list in the data folder ("TBM" + eight
// digits + ".tbf"), by serial. The copy is written at the end of every
// session that talked with the service, and its stamp is the service's time
// of the list's last change. With no marker beside it the last session
// ended in order, so the list was up to date when the copy was written (or
// at the stamp, should the service's clock be ahead of this computer's);
// a marker means the last session did not, and only the stamp can be
// trusted. Reads a few bytes of each file, never the whole list; a copy
// whose size does not fit the layout is left out, as a session rebuilds it.
std::vector<ScannerListDate> ReadScannerListDates(const std::filesystem::path& dataFolder);

} // namespace tallybird
