#pragma once

#include "base/chip_format.h"
#include "history/history_store.h"
#include "platform/iso_country_names.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tallybird {

// The columns both exports share, one row per read.
std::vector<std::string> HistoryHeader();
// The "Code note" column holds each read's note on its code, with the
// country names of `countries`.
std::vector<std::string> HistoryRow(const StoredRead& read, ChipFormat format,
                                    const IsoCountryNames& countries);

// RFC 4180: CR LF after every record, a field quoted when it holds a comma,
// a quote, CR or LF, quotes doubled; UTF-8 without a byte-order mark.
std::string CsvText(const std::vector<std::vector<std::string>>& records);

// Where an export takes its reads from: hands each read to `sink` in order
// and stops when it returns false; false when reading failed (the store's
// ForEachRead). Millions of reads never sit in memory at once.
using ReadSink = std::function<bool(const StoredRead&)>;
using ReadSource = std::function<bool(const ReadSink& sink)>;
// Every read of a list.
ReadSource ReadsOf(const std::vector<StoredRead>& reads);

// Rows in one sheet of a spreadsheet, its header row included: the .xlsx
// format's limit. More reads go on into further sheets.
inline constexpr std::int64_t kSheetRowLimit = 1048576;

// The history as CSV, header first. Written through a temporary file; false
// (and `error`) when it could not be written or the source failed, and then
// no file is left. `written` counts the reads written.
bool WriteHistoryCsv(const std::filesystem::path& file, const ReadSource& reads, ChipFormat format,
                     std::string& error, std::int64_t* written = nullptr);
// The history as a spreadsheet (.xlsx): every chip cell and every other text a
// text cell, the time a date cell. A sheet ends at the format's row limit and
// the reads go on in the next ("History 2", ...), each with its header row,
// so no read is ever left out; `sheetRows` lowers the limit (tests).
bool WriteHistoryXlsx(const std::filesystem::path& file, const ReadSource& reads, ChipFormat format,
                      std::string& error, std::int64_t* written = nullptr,
                      std::int64_t sheetRows = kSheetRowLimit);

// `tallybird-cli history`'s line: time, scanner, chip text, kind, uploaded,
// missing, tab-separated.
std::string HistoryLine(const StoredRead& read);

} // namespace tallybird
