#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tallybird {

// One list record as the scanner stores it: country code bits 9..2 (255 when
// they are 0 but the number is not), country bits 1..0 with national bits
// 37..32, national bits 31..0 most significant first, the attribute byte.
using ListRecord = std::array<std::uint8_t, 7>;

// The record of a chip number value (0 gives the cleared record: six zero
// bytes and the attribute).
ListRecord ListRecordOf(double chipValue, std::uint8_t attribute);

// A record whose first six bytes are 0xFF reads as the end of the list: as
// erased flash to the scanner (with attribute 255), and as the read-back's
// end mark to the program. Chip 003274877906943 is the one number with
// such a record.
bool ReadsAsListEnd(const ListRecord& record);

// One "WR": three address bytes and exactly seven data bytes.
struct WriteCommand {
    std::uint32_t address;
    std::array<std::uint8_t, 7> data;

    bool operator==(const WriteCommand&) const = default;
};

// The writes that put a record into slot `slot`: one when it lies inside a
// 256-byte page, two when it crosses a page boundary (its bytes split over
// both pages, the rest of each write 255 filler). Only the last one's result
// counts.
std::vector<WriteCommand> ListRecordWrites(std::int32_t slot, const ListRecord& record);

} // namespace tallybird
