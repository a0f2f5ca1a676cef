#pragma once

#include <string>

namespace tallybird {

// The address "Look Up Chip..." opens, or why none is.
struct LookupAddress {
    std::string address; // empty when nothing is to be opened
    std::string why;     // why not, for the log; empty when there is an address
};

// The setting "LookupUrl" with every "{chip}" replaced by the chip's text as
// received, percent-encoded (everything but letters, digits and "-._~" as
// "%XX" of its UTF-8 bytes, so the chip can never add a path, a query or a
// scheme of its own). White space around the setting is dropped. Only an
// http or https address with a host is given; an empty setting gives none
// without a reason, as the action is not offered then. A setting without
// "{chip}" is opened as written.
LookupAddress ChipLookupAddress(const std::string& setting, const std::string& chip);

} // namespace tallybird
