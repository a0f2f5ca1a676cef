/*
 * Turns the `scanner` subcommand's arguments into a ScannerOptions. ParseScannerOptions walks
 * argv: --help and --keyboard stand alone, and every other name takes the next argument as its
 * value. Each named option is found in the kOptions table, whose setter checks the value and
 * stores it, so adding an option means adding one row. The first bad option or value ends parsing
 * with an error text. The chip, hex and number parsers at the end are also used by the control
 * channel.
 */
#include "scanner_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <set>
#include <string_view>

namespace tallybird::sim {

// Printed as it stands for --help. What is accepted is decided by kOptions and its setters, so
// names and limits here must be kept in step with that table by hand.
const char* const kScannerHelp = R"(Usage: tallybird-sim scanner --link PATH [OPTIONS]

A simulated Kivo Scanner on a pseudo-terminal whose slave side is linked at
PATH. It answers the Kivo Scanner's commands from a NOR-flash memory
model (erase: a 4096-byte sector to 255; program: AND into memory, wrapping
inside the 256-byte page).

Identity and contents:
  --serial N           wire serial number ("SN"), default 66051
  --version TEXT       firmware version ("VR"): a letter and a number 0..255,
                       default W2; H1 has 8 x 65536 bytes of memory, others 32
  --time-stamp N       scanner time stamp ("TN"), default 0
  --pa-reply TEXT      answer to "PA", default KivoS
  --scan CHIP          a 15-digit chip in the scan log (repeatable)
  --scan-record HEX    a raw 6-byte scan-log record, 12 hex digits (repeatable)
  --list CHIP[:ATTR]   a list record (7 bytes) appended from address 0 (repeatable)
  --list-count N       N made-up list records (985 + 12 digits, attribute k mod 256)
  --list-file FILE     raw list memory loaded at address 0 (7-byte records)
  --org TEXT           an organisation text in the next slot (repeatable)
  --keyboard           start in keyboard mode

Timing:
  --latency MS         wait before each reply, default 0
  --byte-rate N        bytes per second each way (11520 models 115200 baud):
                       replies are paced, and a reply waits until its
                       command would have arrived; 0 (default) sends as
                       fast as the pty takes them

Faults:
  --stop-after K       answer no command after the K-th
  --garbage CODE       answer CODE with garbage of the same length (repeatable)
  --short CODE         drop the last byte of CODE's reply (repeatable)
  --extra CODE         add three bytes after CODE's reply (repeatable)
  --drop-after K[:N]   at the K-th command send N bytes of its reply (default 0),
                       then drop the link (remove PATH and close the pty)

Control and records:
  --control PATH       Unix socket taking line commands (see below)
  --log FILE           one line per received command: code and argument bytes
                       in hex ("WR 00 00 FC 01 02 03 04 05 06 07")
  --dump-on-exit FILE  write the JSON dump (with memory) when ending
  --help               this text

Control commands (one per line; each answered with one line):
  scan CHIP            a chip is read: logged; in keyboard mode also sent as
                       its 15 digits and a CR
  scan-record HEX      the same with a raw 6-byte record
  unplug | replug      remove / restore the link (a fresh pty)
  dump [FILE]          the state as one line of JSON, or written to FILE
                       (FILE also holds the memory in base64)
  status               "ok plugged=1 keyboard=0 commands=N"
  bytes                "ok in=M out=N": bytes received and sent on the link
  fault KIND VALUE     a fault from the next command on: stop-after K,
                       drop-after K[:N], silent CODE (never answered),
                       garbage CODE, short CODE, extra CODE (counts start
                       at the next command), latency MS
  fault none           no fault and no latency from now on
  quit                 end the simulator

"WR" framing: 3 address bytes and 7 data bytes are read by count (the program
always sends 7); if the next byte is not a CR, the bytes up to the next CR are
more data. Other commands take their fixed argument count and a CR.
SIGINT and SIGTERM end the simulator cleanly (the link is removed).
)";

namespace {

// One option with a value: false when the value does not fit it.
using OptionSetter = bool (*)(const std::string& value, ScannerOptions& o);

// A number 0..largest into a field of its own type.
template <typename Field> bool SetNumber(const std::string& value, long largest, Field& into) {
    // ParseNumber already rejects negatives and trailing characters, so the accepted range is
    // 0..largest; for example --serial 16777216 fails against (1 << 24) - 1 = 16777215.
    long n = 0;
    if (!ParseNumber(value, n) || n > largest) {
        return false;
    }
    into = static_cast<Field>(n);
    return true;
}

// Never fails; it is a template so one helper fills both path and string fields. A check such as
// --version's non-empty rule is made by the caller.
template <typename Field> bool SetText(const std::string& value, Field& into) {
    into = value;
    return true;
}

// Only the length is checked, not the characters. Because the codes go into a set, giving
// --garbage XX twice stores XX once.
bool SetCode(const std::string& value, std::set<std::string>& codes) {
    if (value.size() != 2) {
        return false;
    }
    codes.insert(value);
    return true;
}

// A 15-digit chip in the scan log.
bool SetScan(const std::string& value, ScannerOptions& o) {
    // The digit check comes first, so ScanRecordFor only ever sees 15 decimal digits.
    if (!IsChipText(value)) {
        return false;
    }
    o.scans.push_back(ScanRecordFor(value));
    return true;
}

// A raw 6-byte scan-log record in 12 hex digits.
bool SetScanRecord(const std::string& value, ScannerOptions& o) {
    // ParseHex accepts any even length, so the size test is what limits the value to 6 bytes. For
    // example, "0A0B" parses but is still refused.
    const std::optional<Bytes> record = ParseHex(value);
    if (!record || value.size() != 12) {
        return false;
    }
    o.scans.push_back(*record);
    return true;
}

// CHIP[:ATTR]: a list record appended after the others.
bool SetListRecord(const std::string& value, ScannerOptions& o) {
    // Without a colon, substr(0, npos) is the whole value and the attribute stays 0.
    // "123456789012345:300" fails because 300 > 255, and an empty attribute after the colon fails
    // in ParseNumber.
    const auto colon = value.find(':');
    const std::string chip = value.substr(0, colon);
    long attribute = 0;
    if (!IsChipText(chip) ||
        (colon != std::string::npos &&
         (!ParseNumber(value.substr(colon + 1), attribute) || attribute > 255))) {
        return false;
    }
    o.listRecords.push_back(ListRecordFor(chip, static_cast<std::uint8_t>(attribute)));
    return true;
}

// K[:N]: at the K-th command send N bytes of its reply, then drop the link.
bool SetDropAfter(const std::string& value, ScannerOptions& o) {
    // "5" sets dropAfter 5 with 0 bytes kept, and "5:3" keeps 3 bytes. The command count has no
    // upper bound here.
    const auto colon = value.find(':');
    long command = 0;
    long bytes = 0;
    if (!ParseNumber(value.substr(0, colon), command) ||
        (colon != std::string::npos && !ParseNumber(value.substr(colon + 1), bytes))) {
        return false;
    }
    o.config.dropAfter = static_cast<int>(command);
    o.config.dropAfterBytes = static_cast<std::size_t>(bytes);
    return true;
}

// `set` is a plain function pointer, and the table's lambdas capture nothing, so they convert to
// it.
struct OptionRow {
    std::string_view name;
    OptionSetter set;
    // A bad value is named as such ("bad value for --list: X") rather than
    // as a bad option or value.
    bool namesBadValue = false;
};

// With this bound, SetNumber rejects only what ParseNumber itself rejects.
constexpr long kAnyNumber = std::numeric_limits<long>::max();

using Value = const std::string&;
using Options = ScannerOptions&;

// Names are matched exactly in a linear search. A repeated scalar option overwrites the earlier
// value, while the repeatable ones (--scan, --list, --org and the code sets) append.
const OptionRow kOptions[] = {
    {"--link", [](Value v, Options o) { return SetText(v, o.link); }},
    {"--control", [](Value v, Options o) { return SetText(v, o.control); }},
    {"--log", [](Value v, Options o) { return SetText(v, o.logFile); }},
    {"--dump-on-exit", [](Value v, Options o) { return SetText(v, o.dumpOnExit); }},
    {"--serial", [](Value v, Options o) { return SetNumber(v, (1L << 24) - 1, o.config.serial); }},
    {"--version", [](Value v, Options o) { return !v.empty() && SetText(v, o.config.version); }},
    {"--time-stamp",
     [](Value v, Options o) { return SetNumber(v, 0xFFFFFFFFL, o.config.timeStamp); }},
    {"--pa-reply", [](Value v, Options o) { return SetText(v, o.config.paReply); }},
    {"--scan", SetScan},
    {"--scan-record", SetScanRecord},
    {"--list", SetListRecord, true},
    {"--list-count", [](Value v, Options o) { return SetNumber(v, 250'001, o.listCount); }},
    {"--list-file", [](Value v, Options o) { return SetText(v, o.listFile); }},
    // An organisation slot holds 31 characters and the ending 0.
    {"--org",
     [](Value v, Options o) { return SetText(v.substr(0, 31), o.organisations.emplace_back()); }},
    {"--latency", [](Value v, Options o) { return SetNumber(v, kAnyNumber, o.latencyMs); }},
    {"--byte-rate", [](Value v, Options o) { return SetNumber(v, kAnyNumber, o.byteRate); }},
    {"--stop-after",
     [](Value v, Options o) { return SetNumber(v, kAnyNumber, o.config.stopAfter); }},
    {"--garbage", [](Value v, Options o) { return SetCode(v, o.config.garbage); }},
    {"--short", [](Value v, Options o) { return SetCode(v, o.config.shortReply); }},
    {"--extra", [](Value v, Options o) { return SetCode(v, o.config.extra); }},
    {"--drop-after", SetDropAfter, true},
};

// Takes one option and its value: empty when taken, else the error text.
std::string SetOption(const std::string& name, const std::string& value, ScannerOptions& o) {
    // The row is looked up once; a known option whose setter fails is reported by value only when
    // its row sets namesBadValue.
    const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                  [&](const OptionRow& r) { return r.name == name; });
    if (row != std::end(kOptions) && row->set(value, o)) {
        return {};
    }
    if (row != std::end(kOptions) && row->namesBadValue) {
        return "bad value for " + name + ": " + value;
    }
    // Both an unknown name and a failed setter without namesBadValue end here. For example,
    // "--serial x" yields "bad option or value: --serial x".
    return "bad option or value: " + name + " " + value;
}

} // namespace

// Only ASCII '0'..'9' count as digits, and exactly 15 of them are needed.
bool IsChipText(const std::string& text) {
    return text.size() == 15 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An odd length cannot form whole bytes. An empty text gives empty Bytes rather than a failure.
std::optional<Bytes> ParseHex(const std::string& text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes out;
    // Each pair is parsed on its own, so "0aFF" gives {0x0A, 0xFF}. The end-pointer test refuses a
    // pair that strtol did not consume whole, such as "0g".
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string two = text.substr(i, 2);
        const long value = std::strtol(two.c_str(), &end, 16);
        if (end != two.c_str() + 2) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

bool ParseNumber(const std::string& text, long& value) {
    char* end = nullptr;
    // errno is cleared first so that an ERANGE overflow from strtol can be told apart from a
    // leftover error.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    // end != start rejects an empty text, and *end == '\0' rejects trailing characters such as
    // "12x". The sign test refuses "-3", which strtol itself would accept.
    return errno == 0 && end != text.c_str() && *end == '\0' && value >= 0;
}

std::string ParseScannerOptions(int argc, char** argv, ScannerOptions& options, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Options before --help have already been stored, but an error in one of them would have
        // returned before this point.
        if (name == "--help") {
            help = true;
            return {};
        }
        if (name == "--keyboard") {
            options.keyboard = true;
            continue;
        }
        // The value is always the next argv entry, even one that starts with "--". For example,
        // "--link --log" sets the link to "--log".
        if (i + 1 >= argc) {
            return "missing value for " + name;
        }
        if (std::string error = SetOption(name, argv[++i], options); !error.empty()) {
            return error;
        }
    }
    // This is checked only after the loop, so --help needs no --link and the first bad option is
    // reported before a missing link.
    if (options.link.empty()) {
        return "--link PATH is required";
    }
    return {};
}

} // namespace tallybird::sim
