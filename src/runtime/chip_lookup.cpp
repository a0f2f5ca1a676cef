#include "runtime/chip_lookup.h"

#include "web/url_codec.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tallybird {
namespace {

constexpr std::string_view kPlaceholder = "{chip}";

bool Unreserved(unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string PercentEncoded(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && Unreserved(byte)) {
            out += c;
        } else {
            AppendPercentEscape(out, byte);
        }
    }
    return out;
}

std::string Trimmed(const std::string& text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "http://" or "https://" (any case) and a host after it.
bool IsWebAddress(const std::string& address) {
    const auto colon = address.find("://");
    if (colon == std::string::npos) {
        return false;
    }
    const std::string scheme = Lowered(address.substr(0, colon));
    if (scheme != "http" && scheme != "https") {
        return false;
    }
    const auto hostStart = colon + 3;
    const auto hostEnd = address.find_first_of("/?#", hostStart);
    return hostEnd != hostStart && hostStart < address.size();
}

} // namespace

LookupAddress ChipLookupAddress(const std::string& setting, const std::string& chip) {
    const std::string written = Trimmed(setting);
    if (written.empty()) {
        return {};
    }
    const std::string chipText = PercentEncoded(chip);
    std::string address;
    std::size_t from = 0;
    for (auto at = written.find(kPlaceholder); at != std::string::npos;
         at = written.find(kPlaceholder, from)) {
        address.append(written, from, at - from);
        address += chipText;
        from = at + kPlaceholder.size();
    }
    address.append(written, from);
    // Only the setting can still hold such characters: the chip is encoded.
    if (std::any_of(address.begin(), address.end(),
                    [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) {
        return {{}, "the LookupUrl setting holds a space or a control character"};
    }
    if (!IsWebAddress(address)) {
        return {{}, "the LookupUrl setting is not an http or https address with a host"};
    }
    return {address, {}};
}

} // namespace tallybird
