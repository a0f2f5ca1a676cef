#pragma once

#include "base/bytes.h"

#include <string>
#include <string_view>

namespace tallybird {

// Query values of the registration request: the text's Windows-1252 bytes,
// a space as "+", digits and ASCII letters as they are, every other byte as
// "%" and two upper-case hex digits ("-" gives %2D, "é" gives %E9).
std::string UrlEncode(std::string_view text);

// "%" and the byte's value as two upper-case hex digits.
void AppendPercentEscape(std::string& out, std::uint8_t byte);

// The organisation reply: "+" becomes a space and "%XY" the byte of that hex
// value (either case). A "%" among the last two bytes is kept as it is; a "%"
// followed by two bytes that are not hex digits makes the whole result empty.
Bytes UrlDecode(ByteView encoded);

// The user name and password an address carries before its host
// ("user:password" of "https://user:password@host/"); empty when it has none.
// An "@" after the host (in the path or the query) is no user information.
std::string_view UserInfoOf(std::string_view address);

// The address without its user information, for the screen, a notice or
// support's report: "https://host/" for "https://user:password@host/".
std::string AddressWithoutUserInfo(const std::string& address);

} // namespace tallybird
