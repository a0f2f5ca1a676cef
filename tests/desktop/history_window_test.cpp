#include "desktop/history_window.h"

#include "desktop/history_model.h"
#include "platform/settings_store.h"
#include "scripted_dialogs.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace tallybird::test {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until the window has every answer to what it asked last.
void Settle(const HistoryWindow& window,
            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    EXPECT_TRUE(QTest::qWaitFor([&window] { return !window.Busy(); },
                                static_cast<int>(Scaled(limit).count())))
        << window.StatusText().toStdString();
}

std::vector<std::string> Column(const HistoryWindow& window, int column) {
    std::vector<std::string> cells;
    for (int row = 0; row < window.ReadRowCount(); ++row) {
        cells.push_back(window.ReadCell(row, column).toStdString());
    }
    return cells;
}

// Types `text` into the search box and waits for the search after the pause.
void Search(HistoryWindow& window, const QString& text) {
    window.findChild<QLineEdit*>("txtSearch")->setText(text);
    EXPECT_TRUE(window.SearchPending());
    Settle(window);
}

class HistoryWindowTest : public testing::Test {
protected:
    TempDir dir;
    SettingsStore store{dir / "Tallybird.ini"};
    Settings settings{store};
    ScriptedDialogs dialogs;

    void SetUp() override {
        HistoryStore history(HistoryFile(dir.Path()));
        SessionRecord older;
        older.started = 1765350000;
        older.ended = older.started + 95;
        older.scanner = "126590";
        older.end = "orderly end";
        older.reads = {{"985141000123456", true, true}, {"123*188*24910", true, false}};
        ASSERT_TRUE(history.Append(older)) << history.Error();
        SessionRecord newer = older;
        newer.started += 3600;
        newer.ended = newer.started + 60;
        newer.end = "failure path";
        newer.step = "UP";
        newer.reads = {{"9A78563412", false, false},
                       {"1000000000000001", false, false},
                       {"985141000123456", false, true}};
        ASSERT_TRUE(history.Append(newer)) << history.Error();
    }
};

// The newest session is chosen; its chips newest first (the scanner's last
// read on top), with the reads the main list leaves out marked; its end is a
// time, how it ended is in words.
TEST_F(HistoryWindowTest, ShowsTheNewestSessionNewestFirst) {
    HistoryWindow window(HistoryFile(dir.Path()), settings, dialogs);
    Settle(window);
    EXPECT_EQ(window.SessionRowCount(), 2);
    EXPECT_EQ(Column(window, HistoryReadModel::kReceived),
              (std::vector<std::string>{"985141000123456", "1000000000000001", "9A78563412"}));
    EXPECT_EQ(Column(window, HistoryReadModel::kNote),
              (std::vector<std::string>{"", "not in the chip list", ""}));
    EXPECT_EQ(Column(window, HistoryReadModel::kUploaded),
              (std::vector<std::string>{"No", "No", "No"}));
    EXPECT_EQ(Column(window, HistoryReadModel::kMissing),
              (std::vector<std::string>{"Yes", "", ""}));
    EXPECT_EQ(window.StatusText(), "2 sessions, 3 chips");

    auto* sessions = window.findChild<QTableView*>("lstSessions");
    const QAbstractItemModel* model = sessions->model();
    const auto cell = [model](int row, int column) {
        return model->data(model->index(row, column)).toString().toStdString();
    };
    EXPECT_EQ(cell(0, HistorySessionModel::kEnded),
              QDateTime::fromSecsSinceEpoch(1765353600 + 60).toString("HH:mm").toStdString());
    EXPECT_EQ(cell(0, HistorySessionModel::kResult), "Failure path at step UP");
    EXPECT_EQ(cell(1, HistorySessionModel::kResult), "Orderly end");
    for (const char* table : {"lstSessions", "lstReads"}) {
        const QHeaderView* header = window.findChild<QTableView*>(table)->horizontalHeader();
        EXPECT_EQ(header->sortIndicatorSection(), 0) << table << " sorted by time";
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder) << table << " newest first";
    }
}

// The reads pane offers "Look Up Chip..." only while an address is set, with
// the chip as received whatever format the column shows it in.
TEST_F(HistoryWindowTest, TheReadsOfferALookUpOfTheChipAsReceived) {
    settings.SetChipFormat("Grouped");
    HistoryWindow window(HistoryFile(dir.Path()), settings, dialogs);
    window.show();
    Settle(window);
    ASSERT_EQ(window.ReadCell(0, HistoryReadModel::kChip), "985 141000123456");
    auto* reads = window.findChild<QTableView*>("lstReads");
    const QPoint first = reads->visualRect(reads->model()->index(0, 0)).center();

    EXPECT_FALSE(window.ShowReadMenu(first)) << "no address set";
    store.Save("Settings", "LookupUrl", "https://registry.example/{chip}");
    ASSERT_TRUE(window.ShowReadMenu(first));
    EXPECT_TRUE(window.ReadMenu().isVisible());
    const QAction* lookUp = window.ReadMenu().findChild<QAction*>("mnuReadLookUp");
    ASSERT_NE(lookUp, nullptr);
    EXPECT_EQ(lookUp->text().toStdString(), "Look Up Chip...");
    EXPECT_EQ(lookUp->data().toString().toStdString(), "985141000123456");
    window.ReadMenu().close();
}

// A chip typed in any format finds its reads in every session; the chip
// column follows the format setting, which is kept; the counts are worded.
TEST_F(HistoryWindowTest, SearchInEachFormat) {
    HistoryWindow window(HistoryFile(dir.Path()), settings, dialogs);
    Settle(window);
    for (const char* text :
         {"985141000123456", "985 141000123456", "3D9.20D4432440", "3d9.20d4432440 "}) {
        Search(window, QString::fromLatin1(text));
        EXPECT_EQ(window.SessionRowCount(), 2) << text;
        EXPECT_EQ(Column(window, HistoryReadModel::kReceived),
                  (std::vector<std::string>{"985141000123456", "985141000123456"}))
            << text;
        EXPECT_EQ(window.StatusText(), "2 sessions, 2 chips");
    }
    // A hexadecimal read is found as it was received (in either case), never
    // through the ISO number its digits would make.
    for (const char* text : {"9A78563412", "9a78563412"}) {
        Search(window, QString::fromLatin1(text));
        EXPECT_EQ(Column(window, HistoryReadModel::kReceived),
                  std::vector<std::string>{"9A78563412"})
            << text;
        EXPECT_EQ(window.StatusText(), "1 session, 1 chip");
    }
    Search(window, "002.1A78563412");
    EXPECT_EQ(window.ReadRowCount(), 0);
    Search(window, "188*249");
    EXPECT_EQ(Column(window, HistoryReadModel::kReceived),
              std::vector<std::string>{"123*188*24910"});
    EXPECT_EQ(Column(window, HistoryReadModel::kNote),
              std::vector<std::string>{"not in the chip list"});
    Search(window, "no such chip");
    EXPECT_EQ(window.ReadRowCount(), 0);
    EXPECT_EQ(window.StatusText(), "0 sessions, 0 chips");

    Search(window, "985141000123456");
    auto* format = window.findChild<QComboBox*>("cboChipFormat");
    ASSERT_NE(format, nullptr);
    format->setCurrentIndex(format->findData("DotHex"));
    EXPECT_EQ(Column(window, HistoryReadModel::kChip),
              (std::vector<std::string>{"3D9.20D4432440", "3D9.20D4432440"}));
    EXPECT_EQ(settings.ChipFormat(), "DotHex");
    format->setCurrentIndex(format->findData("Grouped"));
    EXPECT_EQ(Column(window, HistoryReadModel::kChip),
              (std::vector<std::string>{"985 141000123456", "985 141000123456"}));

    // Only a 15-digit read is a number the formats apply to: the others are
    // shown as the scanner sent them, in every format.
    for (const char* name : {"Grouped", "DotHex", "Digits"}) {
        format->setCurrentIndex(format->findData(name));
        for (const char* received : {"9A78563412", "1000000000000001", "123*188*24910"}) {
            Search(window, QString::fromLatin1(received));
            EXPECT_EQ(Column(window, HistoryReadModel::kChip), std::vector<std::string>{received})
                << name;
        }
    }
}

TEST_F(HistoryWindowTest, MissingOnly) {
    HistoryWindow window(HistoryFile(dir.Path()), settings, dialogs);
    Settle(window);
    window.findChild<QCheckBox*>("chkMissing")->setChecked(true);
    Settle(window);
    EXPECT_EQ(Column(window, HistoryReadModel::kReceived),
              (std::vector<std::string>{"985141000123456", "985141000123456"}));
    EXPECT_EQ(Column(window, HistoryReadModel::kMissing), (std::vector<std::string>{"Yes", "Yes"}));
}

// Export writes every chip the filters pass, and says so; "only the chips
// shown" writes the chosen session's, in the order shown; a failure says so.
TEST_F(HistoryWindowTest, ExportsWhatItSays) {
    HistoryWindow window(HistoryFile(dir.Path()), settings, dialogs);
    Settle(window);
    const auto exported = [&](const char* name) {
        dialogs.saveAnswer = dir / name;
        window.ExportCsv();
        EXPECT_TRUE(QTest::qWaitFor([&window] { return !window.Exporting(); },
                                    static_cast<int>(Scaled(std::chrono::seconds(20)).count())));
        return ReadTextFile(dir / name);
    };
    // The newest session is shown; every chip of both sessions is written.
    const std::string all = exported("all.csv");
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 6) << all;
    ASSERT_EQ(dialogs.saves.size(), 1u);
    EXPECT_EQ(dialogs.saves[0].title, "Export Chip History: every chip the filters pass");
    EXPECT_TRUE(dialogs.saves[0].proposedName.ends_with(".csv"));
    EXPECT_NE(window.StatusText().indexOf("exported 5 chips to all.csv"), -1)
        << window.StatusText().toStdString();

    window.findChild<QRadioButton*>("optExportShown")->setChecked(true);
    const std::string shown = exported("shown.csv");
    EXPECT_EQ(dialogs.saves[1].title, "Export Chip History: only the chips shown");
    const auto lines = QString::fromStdString(shown).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << shown;
    EXPECT_NE(lines[1].indexOf(",985141000123456,"), -1) << "in the order shown";
    EXPECT_NE(lines[3].indexOf(",9A78563412,"), -1);

    dialogs.saveAnswer = dir / "no-such-folder" / "missing.xlsx";
    window.ExportSpreadsheet();
    EXPECT_TRUE(QTest::qWaitFor([&window] { return !window.Exporting(); },
                                static_cast<int>(Scaled(std::chrono::seconds(20)).count())));
    ASSERT_EQ(dialogs.shown.size(), 1u) << "a failed export says so";
    EXPECT_EQ(dialogs.shown[0].title, "Export Chip History");
}

// Enter in the search box searches and opens nothing; no control shares an
// access key; Tab leaves a table without changing the chosen session; every
// column of both tables shows at the window's first size.
TEST_F(HistoryWindowTest, KeyboardAndLayout) {
    HistoryWindow window(HistoryFile(dir.Path()), settings, dialogs);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Settle(window);

    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->autoDefault() || button->isDefault()) << button->text().toStdString();
    }
    auto* search = window.findChild<QLineEdit*>("txtSearch");
    search->setFocus();
    QTest::keyClicks(search, "188*249");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_FALSE(window.SearchPending()) << "Enter searches at once";
    Settle(window);
    EXPECT_TRUE(dialogs.saves.empty()) << "Enter opened the export dialog";
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Column(window, HistoryReadModel::kReceived),
              std::vector<std::string>{"123*188*24910"});
    search->clear();
    QTest::keyClick(search, Qt::Key_Enter);
    Settle(window);

    std::map<QChar, QString> keys;
    const QRegularExpression accessKey(QStringLiteral("&([^&])"));
    const auto claim = [&](const QString& text) {
        const auto match = accessKey.match(text);
        if (!match.hasMatch()) {
            return;
        }
        const QChar key = match.captured(1)[0].toLower();
        EXPECT_EQ(keys.count(key), 0u)
            << "Alt+" << QString(key).toStdString() << " is bound to " << keys[key].toStdString()
            << " and to " << text.toStdString();
        keys[key] = text;
    };
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        claim(button->text());
    }
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        claim(label->text());
    }
    EXPECT_GE(keys.size(), 8u);

    auto* sessions = window.findChild<QTableView*>("lstSessions");
    auto* reads = window.findChild<QTableView*>("lstReads");
    for (QTableView* table : {sessions, reads, window.findChild<QTableView*>("lstChipReads")}) {
        const QHeaderView* header = table->horizontalHeader();
        const int last = table->model()->columnCount() - 1;
        for (int column = 0; column <= last; ++column) {
            // The last column stretches: it must at least start well inside.
            const int width = column == last ? 40 : header->sectionSize(column);
            EXPECT_LE(header->sectionViewportPosition(column) + width, table->viewport()->width())
                << table->objectName().toStdString() << " column "
                << table->model()->headerData(column, Qt::Horizontal).toString().toStdString();
        }
    }

    const QModelIndexList before = sessions->selectionModel()->selectedRows();
    ASSERT_EQ(before.size(), 1);
    sessions->setFocus();
    ASSERT_TRUE(sessions->hasFocus());
    QTest::keyClick(sessions, Qt::Key_Tab);
    EXPECT_FALSE(sessions->hasFocus()) << "Tab stays in the table";
    EXPECT_EQ(sessions->selectionModel()->selectedRows(), before);
    reads->setFocus();
    QTest::keyClick(reads, Qt::Key_Tab);
    EXPECT_FALSE(reads->hasFocus());
    EXPECT_EQ(sessions->selectionModel()->selectedRows(), before);

    const char* shot = std::getenv("TALLYBIRD_HISTORY_SCREENSHOT");
    if (shot != nullptr) {
        window.grab().save(QString::fromLocal8Bit(shot));
    }
}

// One chip read in three sessions (the last a keyboard read with its own
// time): each read says how often the chip was read before and when last;
// "seen before only" keeps the repeated reads; the pane below lists every
// read of the chosen chip and of no other, with this computer's name.
TEST(HistoryWindowSeenTest, SeenBeforeFilterAndTheChipsReads) {
    TempDir dir;
    SettingsStore store{dir / "Tallybird.ini"};
    Settings settings{store};
    ScriptedDialogs dialogs;
    constexpr std::int64_t t0 = 1765350000;
    constexpr std::int64_t t1 = t0 + 2 * 86400 + 600;
    constexpr std::int64_t t2 = t0 + 5 * 86400;
    constexpr std::int64_t typed = t2 + 3 * 3600 + 125; // not the session's minute
    {
        HistoryStore history(HistoryFile(dir.Path()));
        SessionRecord a;
        a.started = t0;
        a.ended = t0 + 60;
        a.scanner = "126590";
        a.end = "orderly end";
        a.reads = {{"985141000123456", true, false}, {"123*188*24910", true, false}};
        ASSERT_TRUE(history.Append(a)) << history.Error();
        SessionRecord b = a;
        b.started = t1;
        b.ended = t1 + 60;
        b.scanner = "126591";
        b.reads = {{"985141000123456", true, false},
                   {"123*188*249100", true, false},
                   {"985 141000123456", true, false}};
        ASSERT_TRUE(history.Append(b)) << history.Error();
        const auto keyboard = history.StartKeyboardSession("126592", "K2", t2);
        ASSERT_TRUE(keyboard.has_value()) << history.Error();
        ASSERT_TRUE(history.AppendKeyboardRead(*keyboard, "985141000123456", typed))
            << history.Error();
    }
    const auto time = [](std::int64_t seconds) {
        return QDateTime::fromSecsSinceEpoch(seconds)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
            .toStdString();
    };
    const auto last = [](int count, std::int64_t seconds) {
        return std::to_string(count) + "× · last " +
               QDateTime::fromSecsSinceEpoch(seconds)
                   .toString(QStringLiteral("dd/MM/yy"))
                   .toStdString();
    };

    HistoryWindow window(HistoryFile(dir.Path()), settings, dialogs);
    Settle(window);
    // The keyboard session: its read at the moment it was typed.
    EXPECT_EQ(Column(window, HistoryReadModel::kTime), std::vector<std::string>{time(typed)});
    EXPECT_EQ(Column(window, HistoryReadModel::kSeen), std::vector<std::string>{last(2, t1)});

    Search(window, "985141000123456");
    EXPECT_EQ(Column(window, HistoryReadModel::kTime),
              (std::vector<std::string>{time(typed), time(t1), time(t0)}));
    EXPECT_EQ(Column(window, HistoryReadModel::kSeen),
              (std::vector<std::string>{last(2, t1), last(1, t0), ""}));

    // "Seen" has no order: the reads stay newest first, and no query runs.
    auto* reads = window.findChild<QTableView*>("lstReads");
    reads->sortByColumn(HistoryReadModel::kSeen, Qt::AscendingOrder);
    EXPECT_FALSE(window.Busy());
    EXPECT_EQ(reads->horizontalHeader()->sortIndicatorSection(), HistoryReadModel::kTime);
    EXPECT_EQ(reads->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Column(window, HistoryReadModel::kSeen),
              (std::vector<std::string>{last(2, t1), last(1, t0), ""}));

    // The pane lists the chip's three reads, oldest first, and not the read
    // "985 141000123456", which is another text.
    reads->setCurrentIndex(reads->model()->index(2, HistoryReadModel::kChip));
    Settle(window);
    EXPECT_EQ(window.ChipShown(), "985141000123456");
    const auto chipColumn = [&window](int column) {
        std::vector<std::string> cells;
        for (int row = 0; row < window.ChipRowCount(); ++row) {
            cells.push_back(window.ChipCell(row, column).toStdString());
        }
        return cells;
    };
    EXPECT_EQ(chipColumn(HistoryChipModel::kTime),
              (std::vector<std::string>{time(t0), time(t1), time(typed)}));
    EXPECT_EQ(chipColumn(HistoryChipModel::kScanner),
              (std::vector<std::string>{"126590", "126591", "126592"}));
    EXPECT_EQ(chipColumn(HistoryChipModel::kSession),
              (std::vector<std::string>{time(t0), time(t1), time(t2)}));
    const std::string host = QSysInfo::machineHostName().toStdString();
    EXPECT_EQ(chipColumn(HistoryChipModel::kDesk), (std::vector<std::string>{host, host, host}));
    EXPECT_NE(window.findChild<QLabel*>("lblChipReads")->text().indexOf("read 3 times"), -1);

    // A text that reads as another chip's, and a three-group text inside a
    // longer one: each pane holds its own text's read alone; the desk is the
    // setting when it is set.
    store.Save("Settings", "Desk", "Front desk");
    for (const auto& [text, search] :
         {std::pair{"985 141000123456", "5 1410001"}, std::pair{"123*188*24910", "188*249"}}) {
        Search(window, QString::fromLatin1(search));
        const auto shown = Column(window, HistoryReadModel::kReceived);
        const auto row = std::find(shown.begin(), shown.end(), text);
        ASSERT_NE(row, shown.end()) << text;
        reads->setCurrentIndex(reads->model()->index(static_cast<int>(row - shown.begin()), 0));
        Settle(window);
        EXPECT_EQ(window.ChipShown(), text);
        EXPECT_EQ(window.ChipRowCount(), 1) << text;
        EXPECT_EQ(window.ChipCell(0, HistoryChipModel::kDesk), "Front desk");
    }

    // Only the repeated reads, in every session that has one.
    Search(window, "");
    window.findChild<QCheckBox*>("chkSeenBefore")->setChecked(true);
    Settle(window);
    EXPECT_EQ(window.SessionRowCount(), 2);
    EXPECT_EQ(Column(window, HistoryReadModel::kReceived),
              (std::vector<std::string>{"985141000123456", "985141000123456"}));
    EXPECT_EQ(Column(window, HistoryReadModel::kSeen),
              (std::vector<std::string>{last(2, t1), last(1, t0)}));
    window.findChild<QCheckBox*>("chkSeenBefore")->setChecked(false);
    Settle(window);
    EXPECT_EQ(window.SessionRowCount(), 3);
    EXPECT_EQ(window.ReadRowCount(), 1) << "the newest session again";
}

// The window over 100,000 reads: opening, a search for "2" (most reads) and
// sorting never hold up the window thread, and the rows shown are right.
TEST(HistoryWindowLargeTest, NeverStallsTheWindowThread) {
    TempDir dir;
    SettingsStore store{dir / "Tallybird.ini"};
    Settings settings{store};
    ScriptedDialogs dialogs;
    {
        HistoryStore history(HistoryFile(dir.Path()));
        for (int s = 0; s < 32; ++s) {
            SessionRecord session;
            session.started = 1765350000 + s * 3600;
            session.ended = session.started + 120;
            session.scanner = std::to_string(126590 + s % 3);
            session.end = "orderly end";
            for (int r = 0; r < 3125; ++r) {
                const long long national =
                    100000000000LL + (s * 7919LL + r * 104729LL) % 99999999999LL;
                session.reads.push_back({"985" + std::to_string(national), true, r % 50 == 0});
            }
            ASSERT_TRUE(history.Append(session)) << history.Error();
        }
        // One chip to look for in another format.
        SessionRecord last;
        last.started = 1765350000 - 3600;
        last.scanner = "126590";
        last.end = "orderly end";
        last.reads = {{"9A78563412", true, false}};
        ASSERT_TRUE(history.Append(last)) << history.Error();
    }

    // The longest time between two ticks of a timer on the window thread.
    Clock::duration longest{};
    Clock::time_point lastTick = Clock::now();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    const auto stalled = [&](const char* what) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest);
        EXPECT_LT(ms, Scaled(std::chrono::milliseconds(250))) << what;
        longest = {};
    };

    lastTick = Clock::now();
    HistoryWindow window(HistoryFile(dir.Path()), settings, dialogs);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Settle(window, std::chrono::seconds(30));
    stalled("opening");
    EXPECT_EQ(window.ReadRowCount(), 3125);

    Search(window, "2");
    stalled("searching 2");
    EXPECT_GT(window.ReadRowCount(), 50000);
    EXPECT_NE(window.StatusText().indexOf(QStringLiteral("33 sessions")), -1)
        << window.StatusText().toStdString();
    for (int row = 0; row < 200; ++row) {
        EXPECT_NE(window.ReadCell(row, HistoryReadModel::kReceived).indexOf('2'), -1) << row;
    }

    auto* reads = window.findChild<QTableView*>("lstReads");
    reads->sortByColumn(HistoryReadModel::kReceived, Qt::AscendingOrder);
    Settle(window);
    stalled("sorting");
    std::vector<std::string> shown;
    for (int row = 0; row < 200; ++row) {
        shown.push_back(window.ReadCell(row, HistoryReadModel::kReceived).toStdString());
    }
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.front().substr(0, 4), "9851");

    // A page far down comes when the view shows it.
    reads->scrollToBottom();
    Settle(window);
    const int last = window.ReadRowCount() - 1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.ReadCell(last, 0).isEmpty(); },
                                static_cast<int>(Scaled(std::chrono::seconds(10)).count())));
    EXPECT_GE(window.ReadCell(last, HistoryReadModel::kReceived).toStdString(), shown.back());
    stalled("scrolling to the end");

    // The hexadecimal read, found as received, in the oldest session.
    Search(window, "9a78563412");
    EXPECT_EQ(Column(window, HistoryReadModel::kReceived), std::vector<std::string>{"9A78563412"});
    stalled("searching a chip");
}

} // namespace
} // namespace tallybird::test
