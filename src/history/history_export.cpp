/*
 * Writes the stored history as CSV or .xlsx, and as single tab-separated lines. HistoryHeader and
 * HistoryRow fix the fifteen columns that both files share. Both writers pull reads one at a time
 * from a ReadSource callback. They write into a hidden temporary file beside the target and rename
 * it into place only when everything succeeded; otherwise they remove the temporary file and set
 * the error text. The .xlsx writer uses libxlsxwriter's constant-memory mode and opens a further
 * sheet whenever the current one reaches the row limit.
 */
#include "history/history_export.h"

#include "model/chip_code_note.h"
#include "platform/atomic_file.h"
#include "platform/local_time.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <unistd.h>

namespace tallybird {
namespace {

// The columns of "seen before": the count of earlier reads, then the times
// of the first and the last of them.
constexpr lxw_col_t kSeenBeforeColumn = 12;
// These indices must match the positions in HistoryHeader and HistoryRow; reordering the columns
// there means moving them here too.
constexpr lxw_col_t kFirstSeenColumn = 13;
constexpr lxw_col_t kLastSeenColumn = 14;

const char* YesNo(bool value) {
    return value ? "yes" : "no";
}

// A temporary name beside `file`, for a write that is renamed into place.
std::filesystem::path TemporaryBeside(const std::filesystem::path& file) {
    // For example, /data/h.csv in process 4321 gives /data/.h.csv.tmp-4321: the same folder, so
    // the later rename stays on one filesystem.
    return file.parent_path() /
           ("." + file.filename().string() + ".tmp-" + std::to_string(::getpid()));
}

} // namespace

std::vector<std::string> HistoryHeader() {
    // The order here is the order of HistoryRow's cells and of the column constants above.
    return {"Time",      "Scanner",  "Chip number", "As received",  "Kind",
            "Code note", "Uploaded", "Missing",     "In chip list", "Session end",
            "Step",      "Reason",   "Seen before", "First seen",   "Last seen"};
}

std::vector<std::string> HistoryRow(const StoredRead& read, ChipFormat format,
                                    const IsoCountryNames& countries) {
    // "Chip number" is formatted per `format`, while "As received" keeps the raw text; a missing
    // first or last time becomes an empty string.
    return {IsoLocalTime(read.time),
            read.scanner,
            FormatChipText(read.text, format),
            read.text,
            ChipKindName(read.kind),
            NoteForChipText(read.text, countries).text,
            YesNo(read.uploaded),
            YesNo(read.missing),
            YesNo(ShownInChipList(read.text)),
            read.end,
            read.step,
            read.reason,
            std::to_string(read.seenBefore),
            read.firstSeen ? IsoLocalTime(*read.firstSeen) : std::string(),
            read.lastSeen ? IsoLocalTime(*read.lastSeen) : std::string()};
}

std::string CsvText(const std::vector<std::vector<std::string>>& records) {
    std::string text;
    for (const auto& record : records) {
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (i > 0) {
                text += ',';
            }
            const std::string& field = record[i];
            // A field with none of comma, quote, CR or LF goes out bare; otherwise, for example,
            // say "hi" becomes "say ""hi""".
            if (field.find_first_of(",\"\r\n") == std::string::npos) {
                text += field;
                continue;
            }
            text += '"';
            for (const char c : field) {
                if (c == '"') {
                    text += '"';
                }
                text += c;
            }
            text += '"';
        }
        text += "\r\n";
    }
    return text;
}

ReadSource ReadsOf(const std::vector<StoredRead>& reads) {
    // The source holds a reference to `reads`, so the vector must outlive it; all_of stops at the
    // first read the sink refuses and then returns false.
    return [&reads](const ReadSink& sink) { return std::ranges::all_of(reads, sink); };
}

bool WriteHistoryCsv(const std::filesystem::path& file, const ReadSource& reads, ChipFormat format,
                     std::string& error, std::int64_t* written) {
    const std::filesystem::path temporary = TemporaryBeside(file);
    std::error_code ec;
    // The x mode makes fopen fail when the temporary name already exists, rather than overwrite
    // it.
    std::FILE* out = std::fopen(temporary.c_str(), "wbx");
    if (out == nullptr) {
        error = "cannot write " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    // True only when every byte of the text was written.
    const auto put = [out](const std::string& text) {
        return std::fwrite(text.data(), 1, text.size(), out) == text.size();
    };
    std::int64_t count = 0;
    bool ok = put(CsvText({HistoryHeader()}));
    // A failed write makes the sink return false, which stops the source early.
    const bool read = ok && reads([&](const StoredRead& one) {
                          ok = put(CsvText({HistoryRow(one, format, SystemCountryNames())}));
                          count += ok ? 1 : 0;
                          return ok;
                      });
    // The data reaches the disk before the rename, so the renamed file is never a partial one.
    ok = ok && read && std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
    // Kept before fclose, which may change errno.
    const int writeError = errno;
    // fclose stands first, so the file is closed even after a failure.
    ok = std::fclose(out) == 0 && ok;
    if (ok) {
        std::filesystem::rename(temporary, file, ec);
        ok = !ec;
    }
    if (!ok) {
        // The message names the source's failure, the rename's error, or the write's errno, in
        // that order of precedence.
        error = "cannot write " + file.string() +
                (!read ? std::string(": the history could not be read")
                       : ": " + (ec ? ec.message() : std::string(std::strerror(writeError))));
        std::filesystem::remove(temporary, ec);
        return false;
    }
    // The count is reported only for a file that was renamed into place.
    if (written != nullptr) {
        *written = count;
    }
    return true;
}

namespace {

// One sheet of the history: its name, header row and column widths.
lxw_worksheet* AddHistorySheet(lxw_workbook* book, int number, lxw_format* bold) {
    // Sheet 1 is "History", then "History 2", "History 3" and so on.
    const std::string name = number == 1 ? "History" : "History " + std::to_string(number);
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.c_str());
    if (sheet == nullptr) {
        return nullptr;
    }
    const std::vector<std::string> header = HistoryHeader();
    for (std::size_t c = 0; c < header.size(); ++c) {
        // The header takes row 0 of each sheet; reads start at row 1.
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), header[c].c_str(), bold);
    }
    worksheet_set_column(sheet, 0, 0, 20, nullptr);
    worksheet_set_column(sheet, 1, 3, 18, nullptr);
    worksheet_set_column(sheet, kFirstSeenColumn, kLastSeenColumn, 20, nullptr);
    worksheet_freeze_panes(sheet, 1, 0);
    return sheet;
}

// std::tm counts years from 1900 and months from 0, hence the offsets.
lxw_datetime SheetTime(std::int64_t seconds) {
    const std::tm local = LocalTimeAt(seconds);
    lxw_datetime when{};
    when.year = local.tm_year + 1900;
    when.month = local.tm_mon + 1;
    when.day = local.tm_mday;
    when.hour = local.tm_hour;
    when.min = local.tm_min;
    when.sec = local.tm_sec;
    return when;
}

// A time cell, left empty when there is no time.
lxw_error WriteSheetTime(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column,
                         const std::optional<std::int64_t>& seconds, lxw_format* dateFormat) {
    if (!seconds) {
        return LXW_NO_ERROR;
    }
    lxw_datetime when = SheetTime(*seconds);
    return worksheet_write_datetime(sheet, row, column, &when, dateFormat);
}

// One read's row: the times date cells, the count of earlier reads a
// number, every other cell text, so a chip number never becomes a number.
lxw_error WriteSheetRow(lxw_worksheet* sheet, lxw_row_t row, const StoredRead& read,
                        ChipFormat format, lxw_format* dateFormat) {
    // Only the text cells 1 to 11 are taken from these strings; the time columns are written from
    // the raw seconds.
    const std::vector<std::string> cells = HistoryRow(read, format, SystemCountryNames());
    lxw_error failed = WriteSheetTime(sheet, row, 0, read.time, dateFormat);
    if (failed == LXW_NO_ERROR) {
        failed = worksheet_write_number(sheet, row, kSeenBeforeColumn, read.seenBefore, nullptr);
    }
    if (failed == LXW_NO_ERROR) {
        failed = WriteSheetTime(sheet, row, kFirstSeenColumn, read.firstSeen, dateFormat);
    }
    if (failed == LXW_NO_ERROR) {
        failed = WriteSheetTime(sheet, row, kLastSeenColumn, read.lastSeen, dateFormat);
    }
    // Empty strings are skipped and leave blank cells.
    for (std::size_t c = 1; failed == LXW_NO_ERROR && c < kSeenBeforeColumn; ++c) {
        if (!cells[c].empty()) {
            failed = worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), cells[c].c_str(),
                                            nullptr);
        }
    }
    return failed;
}

const char* FailureText(lxw_error failed, lxw_error closed) {
    if (failed != LXW_NO_ERROR) {
        return lxw_strerror(failed);
    }
    // With no write or close error, the source itself must have failed.
    return closed != LXW_NO_ERROR ? lxw_strerror(closed) : "the history could not be read";
}

} // namespace

bool WriteHistoryXlsx(const std::filesystem::path& file, const ReadSource& reads, ChipFormat format,
                      std::string& error, std::int64_t* written, std::int64_t sheetRows) {
    const std::filesystem::path temporary = TemporaryBeside(file);
    // Rows go to disk as they are written: millions of reads never sit in
    // memory as cells.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const std::string folder =
        temporary.parent_path().empty() ? std::string(".") : temporary.parent_path().string();
    // The library's scratch files go into the target's folder, "." for a bare file name; `folder`
    // lives until the workbook is closed.
    options.tmpdir = const_cast<char*>(folder.c_str());
    lxw_workbook* book = workbook_new_opt(temporary.c_str(), &options);
    if (book == nullptr) {
        error = "cannot create " + file.string();
        return false;
    }
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd hh:mm:ss");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    int sheets = 1;
    lxw_worksheet* sheet = AddHistorySheet(book, sheets, bold);
    lxw_row_t row = 1;
    std::int64_t count = 0;
    // A sheet that could not be added counts as an allocation failure.
    lxw_error failed = sheet == nullptr ? LXW_ERROR_MEMORY_MALLOC_FAILED : LXW_NO_ERROR;
    const bool read = failed == LXW_NO_ERROR && reads([&](const StoredRead& one) {
                          // Each sheet holds `sheetRows` rows, its header included: with a limit
                          // of 3, the first two reads take rows 1 and 2, and the third starts
                          // "History 2" at row 1.
                          if (static_cast<std::int64_t>(row) >= sheetRows) {
                              sheet = AddHistorySheet(book, ++sheets, bold);
                              row = 1;
                              if (sheet == nullptr) {
                                  failed = LXW_ERROR_MEMORY_MALLOC_FAILED;
                                  return false;
                              }
                          }
                          failed = WriteSheetRow(sheet, row, one, format, dateFormat);
                          if (failed != LXW_NO_ERROR) {
                              return false;
                          }
                          ++row;
                          ++count;
                          return true;
                      });
    std::error_code ec;
    // A workbook that cannot be whole is dropped, not packed: a stopped
    // export of millions of reads ends at once.
    lxw_error closed = LXW_NO_ERROR;
    // Freeing discards the workbook without writing it; only workbook_close packs the file.
    if (!read || failed != LXW_NO_ERROR) {
        lxw_workbook_free(book);
    } else {
        closed = workbook_close(book);
    }
    if (!read || failed != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        error = "cannot write " + file.string() + ": " + FailureText(failed, closed);
        std::filesystem::remove(temporary, ec);
        return false;
    }
    // Reached only when every read was written and the workbook was closed without error.
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        error = "cannot write " + file.string() + ": " + ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    if (written != nullptr) {
        *written = count;
    }
    return true;
}

std::string HistoryLine(const StoredRead& read) {
    // The raw chip text and only six of the export's columns.
    return IsoLocalTime(read.time) + '\t' + read.scanner + '\t' + read.text + '\t' +
           ChipKindName(read.kind) + '\t' + YesNo(read.uploaded) + '\t' + YesNo(read.missing);
}

} // namespace tallybird
