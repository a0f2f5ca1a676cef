#pragma once

// The command line of `tallybird-sim scanner`: what the simulated scanner
// holds, how it paces and misbehaves, and where its link, control socket and
// records go. Outside tests rely on every option and message here.
#include "scanner_model.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallybird::sim {

// `--help`.
extern const char* const kScannerHelp;

// Bad options or values (sysexits' EX_USAGE).
constexpr int kUsageError = 64;

struct ScannerOptions {
    ScannerConfig config;
    std::filesystem::path link;
    std::filesystem::path control;
    std::filesystem::path logFile;
    std::filesystem::path dumpOnExit;
    std::vector<Bytes> scans;
    std::vector<Bytes> listRecords;
    std::filesystem::path listFile;
    long listCount = 0;
    std::vector<std::string> organisations;
    bool keyboard = false;
    long latencyMs = 0;
    long byteRate = 0;
};

// Reads argv[1..argc); argv[0] is "scanner". Returns an error text, or empty
// when the options are good; `help` is set when --help came first.
std::string ParseScannerOptions(int argc, char** argv, ScannerOptions& options, bool& help);

// Values the options and the control channel share.
bool IsChipText(const std::string& text); // 15 decimal digits
std::optional<Bytes> ParseHex(const std::string& text);
bool ParseNumber(const std::string& text, long& value); // decimal, not negative

} // namespace tallybird::sim
