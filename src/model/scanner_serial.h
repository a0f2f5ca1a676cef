#pragma once

#include <cstdint>

namespace tallybird {

// People see a scanner's serial number as the number it answers "SN" with
// plus this offset: in the About window, the log, the history and the
// notices. File names keep the number as the scanner sends it.
inline constexpr std::int64_t kDisplayedSerialOffset = 60539;

constexpr std::int64_t DisplayedSerial(std::int64_t wireSerial) {
    return wireSerial + kDisplayedSerialOffset;
}

} // namespace tallybird
