#include "model/list_dates.h"

#include "model/scanner_files.h"
#include "model/session_file.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

namespace tallybird {
namespace {

// The serial of a session file's name: "TBM" + eight digits + ".tbf".
std::optional<std::int64_t> SerialOfSessionFile(const std::string& name) {
    constexpr std::size_t kDigits = 8;
    if (name.size() != 3 + kDigits + 4 || name.compare(0, 3, "TBM") != 0 ||
        name.compare(3 + kDigits, 4, ".tbf") != 0) {
        return std::nullopt;
    }
    std::int64_t serial = 0;
    for (std::size_t i = 3; i < 3 + kDigits; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::nullopt;
        }
        serial = serial * 10 + (name[i] - '0');
    }
    return serial;
}

// The stamp at the head of the copy as whole seconds; 0 for one that no
// session could have written (not a four-byte stamp of the service's clock).
std::int64_t StampSeconds(const Bytes& head) {
    double stamp = 0;
    std::memcpy(&stamp, head.data(), sizeof stamp);
    if (!std::isfinite(stamp) || stamp < 1 || stamp > 4'294'967'295.0) {
        return 0;
    }
    return static_cast<std::int64_t>(stamp);
}

// When the marker was written; 0 when there is none (or it is no file).
std::int64_t MarkerWritten(const std::filesystem::path& marker) {
    const auto start = ReadFileStart(marker, 0);
    return start ? start->written : 0;
}

} // namespace

std::vector<ScannerListDate> ReadScannerListDates(const std::filesystem::path& dataFolder) {
    std::vector<ScannerListDate> dates;
    std::error_code ec;
    std::filesystem::directory_iterator entries(dataFolder, ec);
    if (ec) {
        return dates;
    }
    for (const auto& entry : entries) {
        const auto serial = SerialOfSessionFile(entry.path().filename().string());
        if (!serial) {
            continue;
        }
        const ScannerFiles files(dataFolder, *serial);
        const auto copy = ReadFileStart(files.SessionFile(), sizeof(double));
        if (!copy || copy->size < kSessionFileFixedSize + 2 * std::size_t{kOrganisationEntries} ||
            copy->size > kSessionFileMaxSize) {
            continue;
        }
        const std::int64_t stamp = StampSeconds(copy->bytes);
        ScannerListDate date{*serial, stamp, copy->written};
        if (files.MarkerPresent()) {
            date.seen = std::max(date.seen, MarkerWritten(files.MarkerFile()));
        } else {
            date.upToDate = std::max(stamp, copy->written);
        }
        dates.push_back(date);
    }
    std::sort(dates.begin(), dates.end(), [](const ScannerListDate& a, const ScannerListDate& b) {
        return a.wireSerial < b.wireSerial;
    });
    return dates;
}

} // namespace tallybird
