/*
 * Checks the history's exports against outside readers. Reads made by the local Read helper go
 * through WriteHistoryCsv and WriteHistoryXlsx. The files are then parsed by python3's csv module,
 * or unpacked with unzip and matched with regular expressions over the sheet XML. HistoryHeader
 * and HistoryRow give the expected columns, so the CSV is compared with them field by field. The
 * largest test stores 1,100,000 reads through HistoryStore, exports them with the command-line
 * tool under private XDG folders, and counts the rows in each sheet. The tests need python3, unzip
 * and sh on the path.
 */
#include "history/history_export.h"

#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <chrono>
#include <map>

#include <gtest/gtest.h>

namespace tallybird {
namespace {

using test::TempDir;

// Builds a stored read with a fixed session, time and scanner. The kind is taken from the text
// before the text is moved into the read, which is why that line comes first. A non-empty reason
// gives a read that is not uploaded and ends in a software error. Only the text 985141000123456 is
// marked missing.
StoredRead Read(std::string text, std::string reason = {}) {
    StoredRead read;
    read.session = 1;
    read.time = 1765350000;
    read.scanner = "126590";
    read.kind = ClassifyChipText(text);
    read.text = std::move(text);
    read.uploaded = reason.empty();
    read.missing = read.text == "985141000123456";
    read.end = reason.empty() ? "orderly end" : "software error";
    read.reason = std::move(reason);
    return read;
}

// Values a spreadsheet or a careless writer would damage.
std::vector<StoredRead> TrickyReads() {
    // The order is relied on by position. In the CSV, rows[4] is 123*188*24910 and rows[6] carries
    // the CR LF reason. In the sheet, read i sits on row i + 2, so C4 is 00000000FF and D8 is
    // =1+2.
    return {Read("985141000123456"),
            Read("1000000000000001"),
            Read("00000000FF"),
            Read("123*188*24910"),
            Read("985000000000009", "HTTP 500 from upscan.php; body \"<html>\", retry"),
            Read("985000000000010", "Zeitüberschreitung — ответ\r\nsecond line"),
            Read("=1+2")};
}

// Returns the program's standard output. Going past 60 s or exiting non-zero fails the test
// through EXPECT rather than ASSERT, so the output still comes back for the caller's own checks to
// report.
std::string RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

// Python's csv module reads back every field exactly as written.
TEST(HistoryExportTest, CsvReadsBackExactly) {
    TempDir dir;
    const auto file = dir / "history.csv";
    const auto reads = TrickyReads();
    std::string error;
    // Grouped format is chosen, so column 2 holds the grouped chip and column 3 the text as
    // received.
    ASSERT_TRUE(WriteHistoryCsv(file, ReadsOf(reads), ChipFormat::Grouped, error)) << error;
    // strict=True makes the reader raise on bad quoting, which then shows up as a non-zero exit in
    // RunTool. newline='' keeps a quoted CR LF inside its field.
    const std::string json =
        RunTool("python3", {"-c",
                            "import csv, json, sys\n"
                            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                            "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
                            QString::fromStdString(file.string())});
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
    // One header row plus one row per read. A line break written without quotes would add rows and
    // fail this count.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(reads.size() + 1)) << json;
    // Compares one parsed row with the fields HistoryRow builds. Commas, quotes, a leading '=' and
    // line breaks must all come back exactly as written.
    const auto expectRow = [&](qsizetype at, const std::vector<std::string>& fields) {
        const QJsonArray row = rows[at].toArray();
        ASSERT_EQ(row.size(), static_cast<qsizetype>(fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(row[static_cast<qsizetype>(i)].toString().toStdString(), fields[i]);
        }
    };
    expectRow(0, HistoryHeader());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // Built with SystemCountryNames(); the code-note cells in the file must equal those made
        // with that table.
        expectRow(static_cast<qsizetype>(i + 1),
                  HistoryRow(reads[i], ChipFormat::Grouped, SystemCountryNames()));
    }
    // The fields the CSV must carry, written out by hand for two rows.
    const QJsonArray first = rows[1].toArray();
    // Spelled-out values for the first read, independent of HistoryRow: the grouped chip, the raw
    // text, the note and the uploaded mark.
    EXPECT_EQ(first[2].toString(), "985 141000123456");
    EXPECT_EQ(first[3].toString(), "985141000123456");
    EXPECT_EQ(first[5].toString(), "manufacturer: Destron Fearing");
    EXPECT_EQ(first[7].toString(), "yes");
    // Only the shape of the time is checked, because the hour and the offset depend on the
    // machine's time zone. Seconds are 00 because the test time is a whole multiple of 60.
    EXPECT_TRUE(QRegularExpression(R"(^2025-12-10T\d\d:\d\d:00[+-]\d\d:\d\d$)")
                    .match(first[0].toString())
                    .hasMatch())
        << first[0].toString().toStdString();
    EXPECT_EQ(rows[2].toArray()[3].toString(), "1000000000000001");
    EXPECT_EQ(rows[3].toArray()[3].toString(), "00000000FF");
    EXPECT_EQ(rows[4].toArray()[8].toString(), "no") << "not in the main list";
    // Column 11 is the reason. Its CR LF, dash and Cyrillic text must all survive quoting and
    // UTF-8.
    EXPECT_EQ(rows[6].toArray()[11].toString(),
              QString::fromUtf8("Zeitüberschreitung — ответ\r\nsecond line"));
}

// The code note column: a country named from the iso-codes data, every
// other read with the note of its kind, never a country for a read that is
// no 15-digit ISO number.
TEST(HistoryExportTest, CodeNoteColumn) {
    TempDir dir;
    // A minimal iso-codes file with two countries. The case for 826 below expects its name to come
    // from this file.
    test::WriteTextFile(dir / "iso.json",
                        R"({"3166-1": [{"name": "United Kingdom", "numeric": "826"},
                                       {"name": "Netherlands", "numeric": "528"}]})");
    const IsoCountryNames countries = IsoCountryNames::Read(dir / "iso.json");
    struct Case {
        std::string text;
        std::string note;
    };
    // Only 826 is in the country table. The other 15-digit codes get the note of their range. The
    // 16-digit text and the hexadecimal text never get a country.
    for (const Case& c :
         {Case{"826000000000002", "United Kingdom"},
          Case{"900000000000002", "shared manufacturer code"}, Case{"999000000000002", "test chip"},
          Case{"000000000000002", "not a valid code"},
          Case{"1000000000000001", "outside ISO 11784"},
          Case{"9A78563412", "hexadecimal read, shown as received"}}) {
        StoredRead read;
        read.text = c.text;
        read.kind = ClassifyChipText(c.text);
        // The note is taken with DotHex display, while the other tests use Grouped and Digits.
        const auto row = HistoryRow(read, ChipFormat::DotHex, countries);
        EXPECT_EQ(row[5], c.note) << c.text;
        EXPECT_EQ(HistoryHeader()[5], "Code note");
    }
}

// unzip -p writes a single archive member to standard output, so the whole XML text comes back as
// one string.
std::string Unzipped(const std::filesystem::path& file, const char* member) {
    return RunTool("unzip", {"-p", QString::fromStdString(file.string()), member});
}

// Every chip cell is a text cell holding the chip exactly; the time is a
// number (a date) with a date format.
TEST(HistoryExportTest, XlsxChipCellsAreText) {
    TempDir dir;
    const auto file = dir / "history.xlsx";
    auto reads = TrickyReads();
    // The third read's number was read twice before, two days and one day
    // earlier.
    reads[2].seenBefore = 2;
    reads[2].firstSeen = reads[2].time - 2 * 86400;
    reads[2].lastSeen = reads[2].time - 86400;
    std::string error;
    // Digits format is used here, so column C of a decimal read is its plain digit string, and a
    // hexadecimal read stays as received.
    ASSERT_TRUE(WriteHistoryXlsx(file, ReadsOf(reads), ChipFormat::Digits, error)) << error;
    const std::string sheet = Unzipped(file, "xl/worksheets/sheet1.xml");
    // Rows are written as they come (constant memory): text cells hold their
    // text inline.
    std::map<std::string, std::string> cells; // "C2" -> text
    std::map<std::string, std::string> types;
    // Group 1 is the cell reference, group 2 its attributes, group 3 a <v> value and group 4
    // inline-string text. An optional <f> is allowed so a formula would still be matched and then
    // caught by the check below.
    const QRegularExpression cell(
        R"re(<c r="([A-Z]+\d+)"([^>]*)>(?:<f>[^<]*</f>)?(?:<v>([^<]*)</v>|<is><t[^>]*>([^<]*)</t></is>)</c>)re");
    for (auto it = cell.globalMatch(QString::fromStdString(sheet)); it.hasNext();) {
        const auto m = it.next();
        const std::string ref = m.captured(1).toStdString();
        types[ref] = m.captured(2).toStdString();
        // captured(3) is null when the inline-string branch matched, so the text falls back to
        // group 4.
        cells[ref] = (m.captured(3).isNull() ? m.captured(4) : m.captured(3)).toStdString();
    }
    EXPECT_EQ(sheet.find("<f>"), std::string::npos) << "no formula anywhere";
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // Row 1 holds the header, so read i is on sheet row i + 2.
        const std::string row = std::to_string(i + 2);
        for (const char* column : {"C", "D"}) {
            const std::string ref = column + row;
            // A numeric cell would drop leading zeros and lose digits beyond a double's precision,
            // so both chip columns must carry t="inlineStr".
            EXPECT_NE(types[ref].find("t=\"inlineStr\""), std::string::npos) << ref << " is text";
        }
        EXPECT_EQ(cells["D" + row], reads[i].text);
        // No t= attribute means a numeric cell; s= gives it a style, and the style file must hold
        // the date pattern checked at the end.
        EXPECT_EQ(types["A" + row].find("t="), std::string::npos) << "the time is a number";
        EXPECT_NE(types["A" + row].find("s=\""), std::string::npos) << "with a date format";
        // 10 December 2025 is day 46001 of the spreadsheet calendar.
        EXPECT_EQ(cells["A" + row].substr(0, 6), "46001.") << cells["A" + row];
    }
    EXPECT_EQ(cells["C2"], "985141000123456");
    EXPECT_EQ(cells["C4"], "00000000FF") << "a hexadecimal read as received";
    EXPECT_EQ(cells["D8"], "=1+2");
    // "Seen before" is a number; "First seen" and "Last seen" are dates, and
    // empty for a first read.
    EXPECT_EQ(cells["M1"], "Seen before");
    // Row 2 is the first read, with nothing before it, so its count is 0.
    EXPECT_EQ(cells["M2"], "0");
    EXPECT_EQ(types["M4"].find("t="), std::string::npos) << "a number";
    // Row 4 is reads[2], set above to two earlier reads. Its first-seen and last-seen serials lie
    // two and one below the time column's day.
    EXPECT_EQ(cells["M4"], "2");
    EXPECT_EQ(cells["N4"].substr(0, 6), "45999.") << cells["N4"];
    EXPECT_EQ(cells["O4"].substr(0, 6), "46000.") << cells["O4"];
    EXPECT_NE(types["O4"].find("s=\""), std::string::npos) << "with a date format";
    // A read with no earlier read gets no first-seen value, so no N2 cell is written at all.
    EXPECT_EQ(cells.count("N2"), 0u) << "no first time for a first read";
    const std::string styles = Unzipped(file, "xl/styles.xml");
    EXPECT_NE(styles.find("yyyy-mm-dd hh:mm:ss"), std::string::npos);
}

// Rows counted in one sheet of a spreadsheet, without holding its text.
long long SheetRows(const std::filesystem::path& file, int sheet) {
    // tr splits the XML at every '<', so each row element starts a line. grep -c counts those
    // lines, header rows included. The sheet text never passes through the test process.
    const std::string count = RunTool(
        "sh", {"-c", QStringLiteral(
                         "unzip -p '%1' xl/worksheets/sheet%2.xml | tr '<' '\\n' | grep -c '^row '")
                         .arg(QString::fromStdString(file.string()))
                         .arg(sheet)});
    // std::stoll skips nothing at the front but stops at the newline grep prints after the count.
    return std::stoll(count);
}

// 1,100,000 reads through `tallybird-cli history --xlsx`: the first sheet
// fills up to the format's limit, the rest go on in a second one with its
// own header row, and the command says it wrote them all (exit 0).
TEST(HistoryExportTest, XlsxKeepsEveryReadPastTheSheetLimit) {
    TempDir dir;
    // With XDG_DATA_HOME set to dir/data below, the command finds the history in this Tallybird
    // folder.
    const auto data = dir / "data" / "Tallybird";
    std::filesystem::create_directories(data);
    constexpr int kSessions = 11;
    constexpr int kReads = 100000;
    {
        HistoryStore store(HistoryFile(data));
        // Eleven sessions of 100,000 reads, one hour apart. Overall read n gets the text 985
        // followed by 100000000000 + n, so each text names its own position.
        for (int s = 0; s < kSessions; ++s) {
            SessionRecord session;
            session.started = 1765350000 + s * 3600;
            session.scanner = "126590";
            session.end = "orderly end";
            session.reads.reserve(kReads);
            for (int r = 0; r < kReads; ++r) {
                session.reads.push_back(
                    {"985" + std::to_string(100000000000LL + s * kReads + r), true, false});
            }
            // Append writes one session per call. The block ends before the command runs, so the
            // store is closed before another process opens the file.
            ASSERT_TRUE(store.Append(session)) << store.Error();
        }
    }
    const auto file = dir / "history.xlsx";
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All three XDG folders point into the temporary folder, so the command neither reads nor
    // writes the user's own data, settings or state.
    environment.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    environment.insert("XDG_STATE_HOME", QString::fromStdString((dir / "state").string()));
    cli.setProcessEnvironment(environment);
    cli.start(TALLYBIRD_CLI_PATH, {"history", "--xlsx", QString::fromStdString(file.string())});
    // The wait is test::Scaled of three minutes, converted to the milliseconds waitForFinished
    // takes.
    ASSERT_TRUE(
        cli.waitForFinished(static_cast<int>(test::Scaled(std::chrono::minutes(3)).count())));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // Success prints nothing on standard output.
    EXPECT_EQ(cli.readAllStandardOutput().toStdString(), "");

    const long long total = static_cast<long long>(kSessions) * kReads;
    // The first sheet is full: a header plus kSheetRowLimit - 1 reads.
    EXPECT_EQ(SheetRows(file, 1), kSheetRowLimit);
    // The second sheet holds every read the first could not, total - (kSheetRowLimit - 1), plus
    // its own header.
    EXPECT_EQ(SheetRows(file, 2), total - (kSheetRowLimit - 1) + 1) << "the rest and a header";
    const std::string book = Unzipped(file, "xl/workbook.xml");
    EXPECT_NE(book.find(R"(name="History")"), std::string::npos) << book;
    EXPECT_NE(book.find(R"(name="History 2")"), std::string::npos) << book;
    // The reads must take exactly two sheets.
    EXPECT_EQ(book.find(R"(name="History 3")"), std::string::npos) << book;
    // The second sheet starts where the first ended and ends with the last read.
    const std::string second = Unzipped(file, "xl/worksheets/sheet2.xml");
    EXPECT_NE(second.find("<t>Chip number</t>"), std::string::npos) << "its own header";
    // Read index kSheetRowLimit - 1 is the first that did not fit on sheet 1. The trailing '<'
    // makes the match end where the cell text ends.
    EXPECT_NE(second.find("985" + std::to_string(100000000000LL + kSheetRowLimit - 1) + "<"),
              std::string::npos);
    // Index total - 1 is the last read written.
    EXPECT_NE(second.find("985" + std::to_string(100000000000LL + total - 1) + "<"),
              std::string::npos);
}

TEST(HistoryExportTest, CommandLineLine) {
    StoredRead read = Read("9A78563412");
    read.uploaded = false;
    read.missing = true;
    const std::string line = HistoryLine(read);
    // Only the start of the time is checked, since the hour depends on the time zone.
    EXPECT_EQ(line.substr(0, 11), "2025-12-10T");
    // After the time come tab-separated fields: scanner, text, kind name, uploaded and missing.
    // Read() would mark this read uploaded, so that mark is turned off above.
    EXPECT_EQ(line.substr(line.find('\t')), "\t126590\t9A78563412\thexadecimal\tno\tyes");
}

} // namespace
} // namespace tallybird
