#pragma once

// Chip texts as a busy scanner collects them, for the history benchmarks.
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
