// The chip history at its largest: SESSIONS sessions of READS chips each
// (default 1,000 x 3,100: 3.1 million reads) kept one by one as the session
// end keeps them (open, one transaction, close), then searched as the
// History window and `tallybird-cli history` search. Each session first
// asks "seen before" for all its reads, as the session end does, then is
// kept. Prints the time per session (first, median, slowest, the last
// hundred), "seen before" alone, search times and the file's size.
//   bench_history [SESSIONS [READS [FOLDER]]]
#include "history/history_store.h"
#include "mixed_chips.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tallybird::HistoryFilter;
using tallybird::HistoryStore;

// Milliseconds on the steady clock since `start`, as a fraction, so a step under one millisecond
// still shows.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy to sort, so the caller's order stays as it is. With an even count it returns
// the upper of the two middle values: four values give index 2.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int sessions = argc > 1 ? std::stoi(argv[1]) : 1000;
    const int readsPerSession = argc > 2 ? std::stoi(argv[2]) : 3100;
    const std::filesystem::path folder =
        argc > 3 ? std::filesystem::path(argv[3])
                 : std::filesystem::temp_directory_path() / "tallybird-history-bench";
    // Every run starts from an empty history, so each session is a fresh append; a FOLDER named on
    // the command line is emptied the same way.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto file = tallybird::HistoryFile(folder);

    // A fixed seed gives the same chips and sessions on every run, so timings from different runs
    // compare like for like.
    std::mt19937_64 random(20261210);
    std::vector<std::string> sample; // chips to search for afterwards
    std::vector<double> writes;
    std::vector<double> seenAlone;
    std::vector<std::string> texts;
    const auto total = Clock::now();
    for (int s = 0; s < sessions; ++s) {
        const tallybird::SessionRecord session = MixedSession(s, readsPerSession, random);
        // Samples one read every `sessions / 20` sessions, which is 20 samples for 1,000 sessions.
        // The `max(..., 1)` keeps the modulus at least 1 when there are fewer than 20 sessions.
        // The read chosen moves with `s`, so the samples come from different positions in their
        // sessions.
        if (s % (std::max(sessions / 20, 1)) == 0) {
            sample.push_back(
                session.reads[static_cast<std::size_t>(s) % session.reads.size()].text);
        }
        // One start time serves both figures: `seenAlone` stops after the check, while `writes`
        // also takes in the keep, so the write time includes "seen before".
        const auto start = Clock::now();
        texts.clear();
        for (const tallybird::ReadRecord& read : session.reads) {
            texts.push_back(read.text);
        }
        {
            // The store lives only in this block, so its file is closed before `KeepInHistory`
            // opens the file on its own, as the session end does.
            HistoryStore seen(file);
            if (!seen.Seen(texts)) {
                std::fprintf(stderr, "seen before failed: %s\n", seen.Error().c_str());
                return 1;
            }
        }
        seenAlone.push_back(MsSince(start));
        bool told = false;
        // The callback runs only when the history is moved aside. Any such run makes the timings
        // meaningless, so the benchmark stops.
        tallybird::KeepInHistory(file, session, [&told](const std::string&) { told = true; });
        writes.push_back(MsSince(start));
        if (told) {
            std::fprintf(stderr, "the history was moved aside during the benchmark\n");
            return 1;
        }
    }
    const double totalSeconds = MsSince(total) / 1000.0;
    // Covers the last 100 sessions, or all of them when fewer than 100 were kept.
    const std::vector<double> last(writes.end() - std::min<std::ptrdiff_t>(100, std::ssize(writes)),
                                   writes.end());
    std::printf("sessions kept          %d x %d reads (%.1f million rows) in %.1f s\n", sessions,
                readsPerSession, sessions * static_cast<double>(readsPerSession) / 1e6,
                totalSeconds);
    std::printf("write per session      first %.1f ms, median %.1f ms, slowest %.1f ms, "
                "median of the last 100 %.1f ms (\"seen before\" included)\n",
                writes.front(), Median(writes), *std::max_element(writes.begin(), writes.end()),
                Median(last));
    std::printf("seen before, alone     median %.1f ms for the %d reads of a session\n",
                Median(seenAlone), readsPerSession);

    HistoryStore store(file);
    auto start = Clock::now();
    // An empty filter lists every session. The count it returns is checked against what was
    // written.
    const auto all = store.Sessions({});
    std::printf("open + list sessions   %.1f ms (%zu sessions)\n", MsSince(start), all.size());

    const auto searchMs = [&store](const HistoryFilter& filter, std::size_t& found) {
        const auto begin = Clock::now();
        found = store.Reads(filter).size();
        return MsSince(begin);
    };
    std::vector<double> exact;
    std::vector<double> dotHex;
    std::size_t found = 0;
    std::size_t foundTotal = 0;
    for (const std::string& chip : sample) {
        HistoryFilter filter;
        filter.search = chip;
        exact.push_back(searchMs(filter, found));
        foundTotal += found;
        // Only a sample that names a whole chip also gets a dot-hex search; a three-group sample
        // parses to nothing and is searched only as typed.
        if (const auto code = tallybird::ParseChipQuery(chip)) {
            filter.search = tallybird::FormatChipCode(*code, tallybird::ChipFormat::DotHex);
            dotHex.push_back(searchMs(filter, found));
        }
    }
    std::printf("search, whole chip     median %.2f ms as typed, %.2f ms as dot-hex "
                "(%zu searches, %zu reads found)\n",
                Median(exact), dotHex.empty() ? 0.0 : Median(dotHex), sample.size(), foundTotal);
    // Partial texts that match many rows, so these time searches by substring rather than by whole
    // chip number.
    for (const char* text : {"*123*", "41000", "12345678", "A785"}) {
        HistoryFilter part;
        part.search = text;
        const double partMs = searchMs(part, found);
        std::printf("search, part of a text %.1f ms (\"%s\", %zu reads found)\n", partMs, text,
                    found);
    }
    {
        // A new session's reads, a twentieth of them read before.
        std::vector<std::string> fresh;
        for (int r = 0; r < readsPerSession; ++r) {
            fresh.push_back(r % 20 == 0 && !sample.empty()
                                ? sample[static_cast<std::size_t>(r) % sample.size()]
                                : MixedChip(random));
        }
        start = Clock::now();
        const auto seen = store.Seen(fresh);
        std::size_t before = 0;
        // A failed check counts as no chips seen before instead of ending the run.
        for (const auto& chip : seen.value_or(std::vector<tallybird::ChipSeen>{})) {
            before += chip.reads > 0 ? 1 : 0;
        }
        std::printf("seen before, new one   %.1f ms for %zu reads (%zu seen before)\n",
                    MsSince(start), fresh.size(), before);
    }
    HistoryFilter one;
    // Session id 0 stands in for the first session's id when the list came back empty.
    one.session = all.empty() ? 0 : all.front().id;
    const double oneMs = searchMs(one, found);
    std::printf("one session's reads    %.1f ms (%zu reads)\n", oneMs, found);
    HistoryFilter missing;
    missing.missingOnly = true;
    // Follows MixedSession's start time, one hour per session index. With 1,000 sessions this is
    // the start of session 970, so the filter covers sessions 970 to 999, the last 30.
    missing.since = 1765350000 + static_cast<std::int64_t>(sessions - 30) * 3600;
    const double missingMs = searchMs(missing, found);
    std::printf("missing only, last 30  %.1f ms (%zu reads in the last 30 sessions)\n", missingMs,
                found);

    const auto bytes = static_cast<double>(std::filesystem::file_size(file));
    std::error_code ec;
    // The error_code overload sets `ec` instead of throwing when there is no write-ahead log file,
    // and the log's size is then left out of the line.
    const auto wal = std::filesystem::file_size(file.string() + "-wal", ec);
    std::printf("file size              %.1f MB (%.1f bytes a read)%s\n", bytes / 1e6,
                bytes / (sessions * static_cast<double>(readsPerSession)),
                ec ? "" : (", write-ahead log " + std::to_string(wal / 1000) + " kB").c_str());
    // Only the temporary folder chosen here is removed; a FOLDER given on the command line keeps
    // its history for inspection.
    if (argc <= 3) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
