#include "cli/history_command.h"

#include "cli/program.h"
#include "history/history_export.h"
#include "history/history_store.h"
#include "platform/local_time.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>

namespace tallybird::cli {
namespace {

constexpr const char* kUsage =
    "tallybird-cli: usage: history [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--csv FILE] "
    "[--xlsx FILE]\n";

// --since and --until into the filter, local days, both included; false
// (and the usage on `err`) for a text that is no day.
bool ReadDays(const CommandLine& line, HistoryFilter& filter, std::ostream& err) {
    for (const char* option : {"since", "until"}) {
        const auto value = line.Value(option);
        if (!value) {
            continue;
        }
        const auto start = LocalDayStart(*value);
        if (!start) {
            err << "tallybird-cli: not a date (YYYY-MM-DD): " << *value << '\n' << kUsage;
            return false;
        }
        if (std::string_view(option) == "since") {
            filter.since = *start;
        } else {
            filter.until = LocalDayStart(*value, 1); // the whole day
        }
    }
    return true;
}

// Whether there is a history at `file`, with the sessions that could not be
// written when they ended put in first, so the answer is whole; nothing
// (and why on `err`) when they cannot be. No history yet: nothing read, and
// nothing created. A name that is there but no file (a dangling link) is an
// error, not an empty history.
std::optional<bool> MakeWhole(HistoryStore& store, const std::filesystem::path& file,
                              const char* withheld, std::ostream& err) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(file, ec));
    if (exists && !WriteWaitingSessions(store, file)) {
        err << "tallybird-cli: sessions wait to be written to the chip history and are not "
            << withheld << ": " << store.Error() << '\n';
        return std::nullopt;
    }
    return exists;
}

} // namespace

int RunHistory(const CommandLine& line, std::ostream& out, std::ostream& err) {
    HistoryFilter filter;
    if (!ReadDays(line, filter, err)) {
        return kUsageError;
    }
    const std::string csv = line.Value("csv").value_or("");
    const std::string xlsx = line.Value("xlsx").value_or("");
    if ((line.Value("csv") && csv.empty()) || (line.Value("xlsx") && xlsx.empty())) {
        err << kUsage;
        return kUsageError;
    }
    Program program;
    const std::filesystem::path file = HistoryFile(program.state.dataFolder);
    HistoryStore store(file);
    const auto exists = MakeWhole(store, file, "shown", err);
    if (!exists) {
        return 1;
    }
    ReadQuery query;
    query.filter = filter;
    query.descending = false; // oldest first
    // Reads go from the file to the output one by one: millions of them
    // never sit in memory.
    const ReadSource reads = [&](const ReadSink& sink) {
        return !*exists || store.ForEachRead(query, sink);
    };
    const auto unreadable = [&store, &err] {
        if (store.Error().empty()) {
            return false;
        }
        err << "tallybird-cli: the chip history cannot be read: " << store.Error() << '\n';
        return true;
    };
    const ChipFormat format = ChipFormatFromName(program.settings.ChipFormat());
    int status = 0;
    // Exit 0 only when every read reached its file.
    const auto write = [&](const std::string& name, bool spreadsheet) {
        std::string error;
        if (name.empty() || (spreadsheet ? WriteHistoryXlsx(name, reads, format, error)
                                         : WriteHistoryCsv(name, reads, format, error))) {
            return;
        }
        if (!unreadable()) {
            err << "tallybird-cli: " << error << '\n';
        }
        status = 1;
    };
    write(csv, false);
    write(xlsx, true);
    if (csv.empty() && xlsx.empty()) {
        reads([&out](const StoredRead& read) {
            out << HistoryLine(read) << '\n';
            return true;
        });
        if (unreadable()) {
            status = 1;
        }
    }
    if (store.MovedAside()) {
        // Its reads are in the file moved aside, not in this answer.
        err << "tallybird-cli: the chip history was damaged; it was moved aside to "
            << store.MovedAside()->string() << " and a new history was started\n";
        status = 1;
    }
    return status;
}

namespace {

// The text the history keeps for a chip given in any format the History
// window's search takes: an ISO number in any format, a hexadecimal record,
// or any other text (a three-group read) as it is.
std::string KeptTextOf(const std::string& given) {
    if (auto text = ChipTextOfQuery(given)) {
        return *std::move(text);
    }
    const auto first = given.find_first_not_of(" \t");
    const auto last = given.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : given.substr(first, last - first + 1);
}

} // namespace

int RunSeen(const CommandLine& line, std::ostream& out, std::ostream& err) {
    Program program;
    const std::filesystem::path file = HistoryFile(program.state.dataFolder);
    HistoryStore store(file);
    const auto exists = MakeWhole(store, file, "counted", err);
    if (!exists) {
        return 1;
    }
    std::vector<std::string> texts;
    for (const std::string& given : line.positional) {
        texts.push_back(KeptTextOf(given));
    }
    std::vector<ChipSeen> seen(texts.size());
    if (*exists) {
        auto found = store.Seen(texts);
        if (!found) {
            err << "tallybird-cli: the chip history cannot be read: " << store.Error() << '\n';
            return 1;
        }
        seen = std::move(*found);
    }
    // Every read in this history was made at this desk.
    const std::string desk = program.settings.Desk();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ChipSeen& chip = seen[i];
        out << line.positional[i] << '\t' << chip.reads << '\t';
        if (chip.reads == 0) {
            out << "-\t-\t-\t-\n";
            continue;
        }
        out << IsoLocalTime(chip.first.value_or(0)) << '\t' << IsoLocalTime(chip.last.value_or(0))
            << '\t' << (chip.lastScanner.empty() ? std::string("-") : chip.lastScanner) << '\t'
            << (desk.empty() ? std::string("-") : desk) << '\n';
    }
    if (store.MovedAside()) {
        err << "tallybird-cli: the chip history was damaged; it was moved aside to "
            << store.MovedAside()->string() << " and a new history was started\n";
        return 1;
    }
    return 0;
}

} // namespace tallybird::cli
