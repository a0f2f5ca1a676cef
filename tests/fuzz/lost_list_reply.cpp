// The "getlost.php" reply: the changes to the list of missing animals.
#include "fuzz_check.h"
#include "web/service_replies.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Parses any bytes as a lost-list reply; added and removed chips together may number no more
    // than the whole records of kLostRecordSize the input holds.
    const auto reply = tallybird::ReadLostList(tallybird::ByteView(data, size));
    FUZZ_CHECK(reply.addedChips.size() + reply.removedChips.size() <=
               size / tallybird::kLostRecordSize);
    // An outcome other than Changes must carry no chips at all.
    if (reply.outcome != tallybird::LostListOutcome::Changes) {
        FUZZ_CHECK(reply.addedChips.empty() && reply.removedChips.empty());
    }
    for (const auto& added : reply.addedChips) {
        FUZZ_CHECK(added.number >= 0);
    }
    return 0;
}
