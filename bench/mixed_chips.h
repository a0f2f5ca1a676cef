#pragma once

// Chip texts and sessions as a busy scanner collects them, for the history
// benchmarks.
#include "model/session_record.h"

#include <cstdio>
#include <random>
#include <string>

// Mostly decimal chips of a few codes, some hexadecimal and three-group
// records.
inline std::string MixedChip(std::mt19937_64& random) {
    const unsigned kind = static_cast<unsigned>(random() % 100);
    char text[32];
    if (kind < 3) {
        std::snprintf(text, sizeof text, "%010llX",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFULL));
    } else if (kind < 5) {
        std::snprintf(text, sizeof text, "%03u*%03u*%03u", static_cast<unsigned>(random() % 256),
                      static_cast<unsigned>(random() % 1000),
                      static_cast<unsigned>(random() % 1000));
    } else {
        static const unsigned codes[] = {985, 985, 985, 826, 528, 276, 941};
        std::snprintf(text, sizeof text, "%03u%012llu", codes[random() % 7],
                      static_cast<unsigned long long>(random() % 274877906944ULL));
    }
    return text;
}

// The `index`-th of a run of sessions an hour apart, from one of three
// scanners, with `reads` mixed chips, one in fifty of a missing animal.
inline tallybird::SessionRecord MixedSession(int index, int reads, std::mt19937_64& random) {
    tallybird::SessionRecord session;
    session.started = 1765350000 + std::int64_t{index} * 3600;
    session.ended = session.started + 120;
    session.scanner = std::to_string(126590 + index % 3);
    session.version = "W2";
    session.end = "orderly end";
    session.reads.reserve(static_cast<std::size_t>(reads));
    for (int r = 0; r < reads; ++r) {
        session.reads.push_back({MixedChip(random), true, random() % 50 == 0});
    }
    return session;
}
