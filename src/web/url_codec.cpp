/*
 * Encodes text for query values, decodes form-encoded reply bytes, and finds the user information
 * in an address by plain text search, without parsing the rest of the address.
 */
#include "web/url_codec.h"

#include "base/leading_number.h"
#include "base/single_byte_text.h"

#include <array>
#include <optional>

namespace tallybird {
namespace {

// Built on first use and kept for the run: which byte values pass unescaped.
const std::array<bool, 256>& UnescapedBytes() {
    // A function-local static, so it is built once and its initialisation is thread-safe. Only
    // ASCII letters and digits are marked.
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 256; ++c) {
            t[static_cast<std::size_t>(c)] =
                (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        }
        return t;
    }();
    return table;
}

} // namespace

void AppendPercentEscape(std::string& out, std::uint8_t byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    // Upper-case hex digits, high half first: 0xE9 gives "%E9".
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
}

std::string UrlEncode(std::string_view text) {
    const auto& unescaped = UnescapedBytes();
    std::string out;
    for (const std::uint8_t byte : ToSingleByte(text)) {
        // Spaces become '+' and every byte other than a letter or digit is escaped: "St. Ann"
        // gives "St%2E+Ann".
        if (byte == ' ') {
            out.push_back('+');
        } else if (unescaped[byte]) {
            out.push_back(static_cast<char>(byte));
        } else {
            AppendPercentEscape(out, byte);
        }
    }
    return out;
}

Bytes UrlDecode(ByteView encoded) {
    Bytes out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const std::uint8_t c = encoded[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < encoded.size()) {
            const auto high = HexDigitValue(static_cast<char>(encoded[i + 1]));
            const auto low = HexDigitValue(static_cast<char>(encoded[i + 2]));
            // One bad hex digit voids the whole result, so the caller sees an empty reply.
            if (!high || !low) {
                return {};
            }
            out.push_back(static_cast<std::uint8_t>(*high * 16 + *low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

// Where an address's authority (user information, host, port) starts, and
// its text: after the scheme's "://" (or from the start) up to the path.
struct Authority {
    std::size_t start = 0;
    std::string_view text;
};

Authority AuthorityOf(std::string_view address) {
    const std::size_t scheme = address.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    return {start, address.substr(start, address.find_first_of("/?#", start) - start)};
}

} // namespace

std::string_view UserInfoOf(std::string_view address) {
    const Authority authority = AuthorityOf(address);
    // The last '@' ends the user information, so an '@' inside a password stays with it: "a@b:c@h"
    // gives "a@b:c".
    const std::size_t at = authority.text.rfind('@');
    return at == std::string_view::npos ? std::string_view() : authority.text.substr(0, at);
}

std::string AddressWithoutUserInfo(const std::string& address) {
    const Authority authority = AuthorityOf(address);
    const std::size_t at = authority.text.rfind('@');
    if (at == std::string_view::npos) {
        return address;
    }
    return address.substr(0, authority.start) + address.substr(authority.start + at + 1);
}

} // namespace tallybird
