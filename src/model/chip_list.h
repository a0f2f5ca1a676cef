#pragma once

#include "model/lost_list.h"
#include "platform/local_time.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallybird {

// What the chip history knew of a chip before this session: how many times
// it was read, and when last (seconds since 1970). A fact about a number,
// never about an animal.
struct SeenBefore {
    std::int64_t reads = 0;
    std::optional<std::int64_t> last;
    bool operator==(const SeenBefore&) const = default;
};

// The chip list of one session: the rows shown, the bare chip number of each
// row, and the lines that join the export text (what Copy and Save give).
struct ChipList {
    std::vector<std::string> rows;
    std::vector<std::string> rowChipNumbers;
    std::string sessionLines; // each line ends in CR LF
    // One per row when the history answered; empty when it was not asked or
    // could not be read. Never part of the export text.
    std::vector<SeenBefore> rowSeen = {};
    // Rows whose chip was read before this session.
    std::size_t chipsSeenBefore = 0;
};

// Rows and lines go by the text's length: 10 (hexadecimal), 11 (three
// groups) or 15 (decimal) characters; any other text gets neither. A text
// holding "*" is a three-group text whatever its length. Decimal and
// hexadecimal chips that the list holds are marked "Yes".
ChipList BuildChipList(const std::vector<std::string>& scannedTexts, const LostList& list,
                       const LocalClock& now);

// "dd/mm/yy hh:mm:ss" of a count of seconds since 1 January 1970, read as is
// (no time-zone conversion).
std::string LastUpdateText(double seconds);

// A time stamp in seconds as the whole number the scanner takes; nothing for a
// value outside 0 .. 2^32 - 1, which its four bytes cannot carry.
std::optional<std::uint32_t> ScannerStamp(double seconds);

} // namespace tallybird
