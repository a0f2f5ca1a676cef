#include "runtime/chip_lookup.h"

#include <gtest/gtest.h>

namespace tallybird {
namespace {

TEST(ChipLookup, TheChipGoesIntoTheAddressEncodedAndOnlyWebAddressesAreOpened) {
    struct Case {
        const char* setting;
        const char* chip;
        const char* address; // "" when nothing is opened
        bool reason;         // a reason goes to the log
    };
    const Case cases[] = {
        {"https://registry.example/search?chip={chip}", "985141000123456",
         "https://registry.example/search?chip=985141000123456", false},
        // The chip as received: hexadecimal and three-group texts are not
        // rewritten, and nothing of them can leave the query value.
        {"https://r.example/?q={chip}", "9A78563412", "https://r.example/?q=9A78563412", false},
        {"https://r.example/?q={chip}", "188*249*0012", "https://r.example/?q=188%2A249%2A0012",
         false},
        {"https://r.example/{chip}", "a/b?c#d&e=f g%",
         "https://r.example/a%2Fb%3Fc%23d%26e%3Df%20g%25", false},
        {"https://r.example/?q={chip}", "\xc3\xa9", "https://r.example/?q=%C3%A9", false},
        {"http://r.example/{chip}/{chip}?again={chip}", "999000000000001",
         "http://r.example/999000000000001/999000000000001?again=999000000000001", false},
        // No placeholder: the address as written.
        {"https://r.example/lookup", "985141000123456", "https://r.example/lookup", false},
        {"  HTTPS://r.example/?q={chip}\n", "1", "HTTPS://r.example/?q=1", false},
        // Not set: no action, nothing to say.
        {"", "985141000123456", "", false},
        {"   ", "985141000123456", "", false},
        // Anything but a web address with a host is refused.
        {"file:///etc/passwd?{chip}", "1", "", true},
        {"javascript:alert({chip})", "1", "", true},
        {"ftp://r.example/{chip}", "1", "", true},
        {"{chip}", "https://evil.example/", "", true},
        {"https:///{chip}", "1", "", true},
        {"r.example/?q={chip}", "1", "", true},
        {"https://r.example/?q={chip} more", "1", "", true},
    };
    for (const Case& c : cases) {
        const LookupAddress lookup = ChipLookupAddress(c.setting, c.chip);
        EXPECT_EQ(lookup.address, c.address) << c.setting << " / " << c.chip;
        EXPECT_EQ(!lookup.why.empty(), c.reason) << c.setting << ": " << lookup.why;
    }
}

} // namespace
} // namespace tallybird
