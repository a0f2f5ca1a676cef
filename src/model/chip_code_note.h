#pragma once

#include "platform/iso_country_names.h"

#include <optional>
#include <string>
#include <string_view>

namespace tallybird {

// What the note on a read's code says. Only a 15-digit decimal read is an
// ISO 11784 number (a 3-digit code and a 12-digit national number); every
// other read is shown as received and its note says what kind of read it is.
enum class ChipCodeNoteKind {
    Country,            // 001..899, a country of ISO 3166 (named when the system's data know it)
    UnassignedCountry,  // 001..899, but no country has the code
    SharedManufacturer, // 900
    Manufacturer,       // 901..998 (named when our table knows the manufacturer)
    TestChip,           // 999
    InvalidCode,        // 000
    OutsideIso,         // a decimal read that is no 15-digit ISO number: 16 digits (1000..1023)
    HexadecimalRead,    // ten hexadecimal digits
    ThreeGroupRead,     // three groups joined by "*"
    UnrecognisedRead,   // any other text
};

struct ChipCodeNote {
    ChipCodeNoteKind kind = ChipCodeNoteKind::UnrecognisedRead;
    // The country's name (in the user's language where translated) or the
    // manufacturer's; empty when none is known or the kind has none.
    std::string name;
    // The whole note, UTF-8: the English wording with the name put in.
    std::string text;

    bool operator==(const ChipCodeNote&) const = default;
};

// The note on the code of a chip text as the scanner sent it (see
// ClassifyChipText), with the countries of `countries`.
ChipCodeNote NoteForChipText(std::string_view chipText, const IsoCountryNames& countries);

// The same with the system's country names (SystemCountryNames()).
ChipCodeNote NoteForChipText(std::string_view chipText);

// The English wording of a note: "%1" stands for the name where the note
// has one (`named`). A window translating the note starts from this text.
std::string_view ChipCodeNoteWording(ChipCodeNoteKind kind, bool named);

// The manufacturer a code 901..998 was allocated to, where our own table
// knows it: a hint from public allocation lists, never a registry's answer.
std::optional<std::string_view> ManufacturerOfCode(unsigned code);

} // namespace tallybird
