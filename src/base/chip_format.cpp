/*
 * Turns chip number texts into a country code and national number, and back again. Scanner texts
 * are sorted by shape in ClassifyChipText, and only the decimal and ten-hex-digit kinds convert,
 * through ReadDecimal or ReadHex and then the range check in Checked. Search queries go through
 * ParseChipQuery, which accepts the dot-hex, spaced and plain-digit forms. ChipTextOfQuery builds
 * on it to produce the text the history stores reads under. Every function is stateless and takes
 * string views.
 */
#include "base/chip_format.h"

#include "base/chip_number.h"

#include <algorithm>
#include <cstdio>

namespace tallybird {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for any character that is not a hex digit; AllHex relies on this to reject a text.
int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// An empty text counts as not all digits, so a missing code or national part fails.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, IsDigit);
}

bool AllHex(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return HexValue(c) >= 0; });
}

// Callers pass at most 16 digits, which fits in 64 bits without wrapping.
std::uint64_t ReadDecimal(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// Four bits per digit, most significant first: "3D9" gives 985. Callers pass at most ten digits,
// which is 40 bits.
std::uint64_t ReadHex(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        value = (value << 4) | static_cast<unsigned>(HexValue(c));
    }
    return value;
}

// Rejects codes above 1023 and national numbers above kMaxNationalNumber, whichever form the
// number was parsed from.
std::optional<ChipCode> Checked(std::uint64_t country, std::uint64_t national) {
    if (country > 1023 || national > kMaxNationalNumber) {
        return std::nullopt;
    }
    return ChipCode{static_cast<unsigned>(country), national};
}

// The code before the last twelve digits, the national number after them.
std::optional<ChipCode> FromDecimal(std::string_view code, std::string_view national) {
    // The code may be one to four digits, and the national part must be exactly twelve. For
    // example, "985141000123456" splits into code 985 and national number 141000123456.
    if (!AllDigits(code) || code.size() > 4 || national.size() != 12 || !AllDigits(national)) {
        return std::nullopt;
    }
    return Checked(ReadDecimal(code), ReadDecimal(national));
}

// Only spaces and tabs are stripped; any other whitespace stays and makes the digit checks fail.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

// Code 985 and national number 141000123456 give 985141000123456.
std::int64_t ChipCode::Key() const {
    return static_cast<std::int64_t>(country) * 1000000000000LL +
           static_cast<std::int64_t>(national);
}

// The star is tested first, so any text holding one is three-group whatever else it holds. A
// ten-character all-digit text passes the hex test and is classed hexadecimal.
ChipKind ClassifyChipText(std::string_view text) {
    if (text.find('*') != std::string_view::npos) {
        return ChipKind::ThreeGroup;
    }
    if ((text.size() == 15 || text.size() == 16) && AllDigits(text)) {
        return ChipKind::Decimal;
    }
    if (text.size() == 10 && AllHex(text)) {
        return ChipKind::Hexadecimal;
    }
    return ChipKind::Other;
}

const char* ChipKindName(ChipKind kind) {
    switch (kind) {
    case ChipKind::Decimal:
        return "decimal";
    case ChipKind::Hexadecimal:
        return "hexadecimal";
    case ChipKind::ThreeGroup:
        return "three-group";
    case ChipKind::Other:
        break;
    }
    return "other";
}

std::optional<ChipCode> ChipCodeOfText(std::string_view text) {
    switch (ClassifyChipText(text)) {
    case ChipKind::Decimal:
        // Sixteen digits leave a four-digit code, which Checked holds to 1023 or below.
        return FromDecimal(text.substr(0, text.size() - 12), text.substr(text.size() - 12));
    case ChipKind::Hexadecimal: {
        // Five bytes, most significant first: the top two bits of the first
        // are the code (the record's high code byte is not in the text).
        const std::uint64_t bits = ReadHex(text);
        // The ten digits make 40 bits, so shifting by 38 leaves a code from 0 to 3; "FFFFFFFFFF"
        // gives code 3.
        return Checked(bits >> 38, bits & kMaxNationalNumber);
    }
    case ChipKind::ThreeGroup:
    case ChipKind::Other:
        break;
    }
    return std::nullopt;
}

// `%03u` pads the code to three places but still prints a four-digit code in full. Digits is the
// format that falls through to the unspaced layout.
std::string FormatChipCode(const ChipCode& code, ChipFormat format) {
    char text[40];
    const auto national = static_cast<unsigned long long>(code.national);
    switch (format) {
    case ChipFormat::Grouped:
        std::snprintf(text, sizeof text, "%03u %012llu", code.country, national);
        return text;
    case ChipFormat::DotHex:
        std::snprintf(text, sizeof text, "%03X.%010llX", code.country, national);
        return text;
    case ChipFormat::Digits:
        break;
    }
    std::snprintf(text, sizeof text, "%03u%012llu", code.country, national);
    return text;
}

// Exactly 15 digits, so a 16-digit read with a code of 1000 or more is not an ISO number here.
std::optional<ChipCode> IsoChipOfText(std::string_view text) {
    if (text.size() != 15 || !AllDigits(text)) {
        return std::nullopt;
    }
    return FromDecimal(text.substr(0, 3), text.substr(3));
}

// Any text that is not a 15-digit ISO read comes back unchanged, whatever the format.
std::string FormatChipText(std::string_view text, ChipFormat format) {
    if (const auto code = IsoChipOfText(text)) {
        return FormatChipCode(*code, format);
    }
    return std::string(text);
}

std::optional<std::string> ChipTextOfQuery(std::string_view query) {
    const std::string_view text = Trimmed(query);
    // Ten hex digits are kept as a record text, only upper-cased, before any parsing. A ten-digit
    // all-decimal query therefore stays as typed and is not turned into a decimal number.
    if (text.size() == 10 && AllHex(text)) {
        std::string upper(text);
        std::ranges::transform(upper, upper.begin(), [](char c) {
            return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
        });
        return upper;
    }
    const auto code = ParseChipQuery(text);
    if (!code) {
        return std::nullopt;
    }
    // Codes from 1000 to 1023 come out as 16 digits, which matches how such reads are stored.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%03u%012llu", code->country,
                  static_cast<unsigned long long>(code->national));
    return std::string(digits);
}

std::optional<ChipCode> ParseChipQuery(std::string_view query) {
    const std::string_view text = Trimmed(query);
    // The dot form is tried first and reads both parts as hex: a code of up to three digits and a
    // national number of up to ten. Checked then bounds their values.
    if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        const std::string_view code = text.substr(0, dot);
        const std::string_view national = text.substr(dot + 1);
        if (code.empty() || code.size() > 3 || !AllHex(code) || national.empty() ||
            national.size() > 10 || !AllHex(national)) {
            return std::nullopt;
        }
        return Checked(ReadHex(code), ReadHex(national));
    }
    // The first space separates the decimal code from a national part, which is trimmed again so
    // extra spaces between the two are accepted: "985  141000123456" parses.
    if (const auto space = text.find(' '); space != std::string_view::npos) {
        return FromDecimal(text.substr(0, space), Trimmed(text.substr(space)));
    }
    if (text.size() == 10 && AllHex(text)) {
        return ChipCodeOfText(text);
    }
    // Thirteen to sixteen digits give a one- to four-digit code: "1141000123456" is code 1.
    if (text.size() >= 13 && text.size() <= 16 && AllDigits(text)) {
        return FromDecimal(text.substr(0, text.size() - 12), text.substr(text.size() - 12));
    }
    return std::nullopt;
}

ChipFormat ChipFormatFromName(std::string_view name) {
    // The match is exact and case-sensitive, so "grouped" reads as Digits.
    if (name == "Grouped") {
        return ChipFormat::Grouped;
    }
    if (name == "DotHex") {
        return ChipFormat::DotHex;
    }
    return ChipFormat::Digits;
}

const char* ChipFormatName(ChipFormat format) {
    switch (format) {
    case ChipFormat::Grouped:
        return "Grouped";
    case ChipFormat::DotHex:
        return "DotHex";
    case ChipFormat::Digits:
        break;
    }
    return "Digits";
}

// A starred text needs exactly 11 characters. Any text of 10 characters gets a row, while a
// 15-character one needs to be all digits, and a 16-digit read gets no row.
bool ShownInChipList(std::string_view text) {
    if (text.find('*') != std::string_view::npos) {
        return text.size() == 11;
    }
    return text.size() == 10 || (text.size() == 15 && AllDigits(text));
}

} // namespace tallybird
