#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallybird {

// What a chip text received from the scanner holds: the decimal chip number
// (15 digits, 16 for codes 1000..1023), ten hexadecimal digits (a record
// marked hexadecimal), three decimal groups joined by "*", or anything else.
enum class ChipKind { Decimal = 0, Hexadecimal = 1, ThreeGroup = 2, Other = 3 };

ChipKind ClassifyChipText(std::string_view text);
// "decimal", "hexadecimal", "three-group", "other".
const char* ChipKindName(ChipKind kind);

// A country or manufacturer code (0..1023) and a 38-bit national number.
struct ChipCode {
    unsigned country = 0;
    std::uint64_t national = 0;
    bool operator==(const ChipCode&) const = default;
    // The number as one integer: country * 10^12 + national.
    std::int64_t Key() const;
};

// The chip number a decimal or hexadecimal text stands for; nothing for a
// three-group text or any other.
std::optional<ChipCode> ChipCodeOfText(std::string_view text);

// How the history shows a chip number: 15 digits ("985141000123456"), the
// code apart ("985 141000123456"), or code and national number in
// hexadecimal ("3D9.20D4432440").
enum class ChipFormat { Digits, Grouped, DotHex };

std::string FormatChipCode(const ChipCode& code, ChipFormat format);
// The ISO 11784 number of a read of 15 decimal digits (a 3-digit code and a
// 12-digit national number); nothing for any other text.
std::optional<ChipCode> IsoChipOfText(std::string_view text);

// The text as shown in a format. Only a 15-digit ISO read is a chip number
// the formats apply to; a hexadecimal, three-group or 16-digit read, or
// anything else, is shown exactly as the scanner sent it, so it never looks
// like an ISO number no registry knows.
std::string FormatChipText(std::string_view text, ChipFormat format);

// The text under which the history keeps the reads of the chip a search
// names: the 15 digits of an ISO number given in any format, the 16 digits
// of a code 1000..1023, a hexadecimal record text in capitals. Nothing when
// the search names no whole chip.
std::optional<std::string> ChipTextOfQuery(std::string_view query);

// The chip a search text names in any of the three formats or as a
// hexadecimal record text (surrounding spaces ignored); nothing when it names
// no whole chip number.
std::optional<ChipCode> ParseChipQuery(std::string_view query);

// The setting's words: "Digits", "Grouped", "DotHex"; anything else reads as
// Digits.
ChipFormat ChipFormatFromName(std::string_view name);
const char* ChipFormatName(ChipFormat format);

// Whether the main window's list gives the text a row: 10 or 15 characters,
// or a three-group text of exactly 11.
bool ShownInChipList(std::string_view text);

} // namespace tallybird
