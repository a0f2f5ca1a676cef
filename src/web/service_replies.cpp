/*
 * Reads the bodies of the service's replies into values: a leading number, the lost-chip change
 * lists, a checked version text and the organisation table. Each reader takes the bytes alone,
 * keeps no state and copies what it returns out of the reply.
 */
#include "web/service_replies.h"

#include "web/url_codec.h"

#include "base/chip_number.h"
#include "base/leading_number.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tallybird {
namespace {

// A view over the same bytes, valid only while the reply lives.
std::string_view AsText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The first bytes of the service's own error page, upper case exactly.
constexpr std::array<std::uint8_t, 5> kErrorPageStart = {'<', 'H', 'T', 'M', 'L'};

// Codes 1 and 2 add a chip, and 100 and 102 remove one; ReadLostList skips every other code.
bool IsOperationAdd(std::uint8_t op) {
    return op == 1 || op == 2;
}
bool IsOperationRemove(std::uint8_t op) {
    return op == 100 || op == 102;
}

double RecordChipNumber(const std::uint8_t* record) {
    const RecordChip chip = DecodeRecordChip(record);
    return ChipNumberValue(chip.country, chip.national);
}

// Fixed to the six ASCII white-space bytes, independent of the locale.
bool IsBlank(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

double ReplyNumber(ByteView reply) {
    return LeadingNumber(AsText(reply));
}

LostListReply ReadLostList(ByteView reply) {
    LostListReply result;
    // Checked first, so the five-byte error-page comparison never reads past a short reply.
    if (reply.size() < kLostRecordSize) {
        return result;
    }
    // Tested before the length check, so an error page of any length reads as NoChange rather than
    // Malformed.
    if (std::equal(kErrorPageStart.begin(), kErrorPageStart.end(), reply.begin())) {
        return result;
    }
    // 24 bytes give three records; 20 bytes give Malformed and no chips.
    if (reply.size() % kLostRecordSize != 0) {
        result.outcome = LostListOutcome::Malformed;
        return result;
    }
    result.outcome = LostListOutcome::Changes;
    for (std::size_t at = 0; at < reply.size(); at += kLostRecordSize) {
        const std::uint8_t* record = reply.data() + at;
        const std::uint8_t op = record[6];
        // However many there are (the reply cap bounds them): what does not
        // fit the scanner is left off by the merge, with a message.
        if (IsOperationAdd(op)) {
            // Byte 7, the attribute, is widened into the 16-bit field.
            result.addedChips.push_back({RecordChipNumber(record), record[7]});
        } else if (IsOperationRemove(op)) {
            result.removedChips.push_back(RecordChipNumber(record));
        }
    }
    return result;
}

std::optional<std::string> PlainVersion(ByteView reply) {
    auto first = reply.begin();
    auto last = reply.end();
    while (first != last && IsBlank(*first)) {
        ++first;
    }
    while (last != first && IsBlank(*(last - 1))) {
        --last;
    }
    // Longer than any version the service has a reason to name.
    constexpr std::ptrdiff_t kLongestVersion = 16;
    // " 2.6\r\n" trims to "2.6". An empty or all-blank reply, or more than 16 bytes after
    // trimming, gives nothing.
    if (first == last || last - first > kLongestVersion) {
        return std::nullopt;
    }
    // Set after each digit and cleared by a dot, so a dot is accepted only right after a digit:
    // "2.6" passes, while ".5" and "2..6" fail at their dot.
    bool afterDigit = false;
    for (auto it = first; it != last; ++it) {
        if (*it >= '0' && *it <= '9') {
            afterDigit = true;
        } else if (*it == '.' && afterDigit) {
            afterDigit = false;
        } else {
            return std::nullopt;
        }
    }
    if (!afterDigit) {
        return std::nullopt; // ends with a dot
    }
    return std::string(first, last);
}

OrganisationTable BuildOrganisationTable(ByteView reply) {
    const Bytes decoded = UrlDecode(reply);

    std::vector<ByteView> fields;
    const ByteView text(decoded);
    std::size_t start = 0;
    // Running up to i == size closes the last field, so "a|1|b|2" gives four fields and an empty
    // text gives one empty field.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '|') {
            fields.push_back(text.subspan(start, i - start));
            start = i + 1;
        }
    }

    OrganisationTable table;
    std::size_t entry = 1;
    // Fields pair as name and number: "a|1|b|2" fills entries 1 and 2 with "a 1" and "b 2". A lone
    // trailing field and any pairs past kOrganisationTableSize are dropped.
    for (std::size_t e = 0; e + 1 < fields.size() && entry < kOrganisationTableSize; e += 2) {
        Bytes& joined = table.entries[entry++];
        joined.assign(fields[e].begin(), fields[e].end());
        joined.push_back(' ');
        joined.insert(joined.end(), fields[e + 1].begin(), fields[e + 1].end());
        if (joined.size() > kOrganisationTextMax) {
            joined.resize(kOrganisationTextMax);
        }
    }
    // Entry 0 is always the default, whatever the reply held; the loop starts at 1, so it never
    // writes there.
    table.entries[0].assign(kDefaultOrganisation.begin(), kDefaultOrganisation.end());
    return table;
}

} // namespace tallybird
