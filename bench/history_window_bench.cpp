// The History window on the chip history at its largest (default 1,000
// sessions of 3,100 reads: 3.1 million), on the offscreen platform: the time
// to its first rows when it opens, after a search for "2" (most reads), after
// sorting by two columns, for every read of one chip, after a jump to the
// last row and with only the chips seen before; and the longest
// stall of the window thread in each step, measured by a 1 ms timer on that
// thread. Both figures must stay under 100 ms.
//   bench_history_window [FOLDER [SESSIONS [READS]]]
// A FOLDER that already holds a history.sqlite is used as it is (and kept);
// otherwise the history is written there (or in a temporary folder) first.
#include "desktop/dialogs.h"
#include "desktop/history_model.h"
#include "desktop/history_window.h"
#include "history/history_store.h"
#include "mixed_chips.h"
#include "model/settings.h"
#include "platform/settings_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// No box is ever shown here.
class NoDialogs final : public tallybird::Dialogs {
public:
    tallybird::DialogAnswer Message(QWidget*, const std::string&, const std::string&,
                                    tallybird::DialogIcon, tallybird::DialogButtons) override {
        return tallybird::DialogAnswer::Ok;
    }
    std::optional<std::string> InputText(QWidget*, const std::string&,
                                         const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path>
    SaveFileName(QWidget*, const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

bool WriteHistory(const std::filesystem::path& file, int sessions, int reads) {
    tallybird::HistoryStore store(file);
    std::mt19937_64 random(20261213);
    const auto start = Clock::now();
    for (int s = 0; s < sessions; ++s) {
        const tallybird::SessionRecord session = MixedSession(s, reads, random);
        if (!store.Append(session)) {
            std::fprintf(stderr, "cannot write the history: %s\n", store.Error().c_str());
            return false;
        }
    }
    std::printf("history written          %d x %d reads in %.1f s\n", sessions, reads,
                MsSince(start) / 1000.0);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool ownFolder = argc <= 1;
    const std::filesystem::path folder =
        !ownFolder ? std::filesystem::path(argv[1])
                   : std::filesystem::temp_directory_path() / "tallybird-history-window-bench";
    const int sessions = argc > 2 ? std::stoi(argv[2]) : 1000;
    const int reads = argc > 3 ? std::stoi(argv[3]) : 3100;
    const auto file = tallybird::HistoryFile(folder);
    if (ownFolder) {
        std::filesystem::remove_all(folder);
    }
    std::filesystem::create_directories(folder);
    if (!std::filesystem::exists(file) && !WriteHistory(file, sessions, reads)) {
        return 1;
    }
    {
        // Opened once first, so a schema step on an older file is not timed.
        tallybird::HistoryStore store(file);
        if (!store.Open()) {
            std::fprintf(stderr, "cannot open the history: %s\n", store.Error().c_str());
            return 1;
        }
    }

    tallybird::SettingsStore settingsStore(folder / "Tallybird.ini");
    tallybird::Settings settings(settingsStore);
    NoDialogs dialogs;

    // The longest gap between two ticks of a 1 ms timer on the window thread.
    Clock::duration longest{};
    Clock::time_point lastTick = Clock::now();
    QTimer ticker;
    ticker.setInterval(1);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    ticker.start();

    bool within = true;
    const auto waitFor = [&app](const std::function<bool()>& done, int seconds) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > seconds * 1000) {
                std::printf("timed out after %d s\n", seconds);
                return false;
            }
            app.processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    };
    const auto report = [&](const char* step, double firstRows, double settled) {
        const double stall = std::chrono::duration<double, std::milli>(longest).count();
        std::printf("%-26s first rows %7.1f ms, all in %8.1f ms, longest stall %6.1f ms\n", step,
                    firstRows, settled, stall);
        within = within && firstRows < 100.0 && stall < 100.0;
        longest = {};
    };

    lastTick = Clock::now();
    auto start = Clock::now();
    tallybird::HistoryWindow window(file, settings, dialogs);
    window.show();
    const auto firstRows = [&window] {
        return !window.RowsPending() &&
               (window.ReadRowCount() == 0 || !window.ReadCell(0, 0).isEmpty());
    };
    waitFor(firstRows, 120);
    double first = MsSince(start);
    waitFor([&window] { return !window.Busy(); }, 120);
    report("open", first, MsSince(start));
    std::printf("                           %s\n", window.StatusText().toUtf8().constData());

    // Typed, and Enter searches at once: timed from the Enter.
    auto* search = window.findChild<QLineEdit*>("txtSearch");
    search->setText(QStringLiteral("2"));
    start = Clock::now();
    Q_EMIT search->returnPressed();
    waitFor(firstRows, 600);
    first = MsSince(start);
    waitFor([&window] { return !window.Busy(); }, 120);
    report("search \"2\"", first, MsSince(start));
    std::printf("                           %s\n", window.StatusText().toUtf8().constData());

    auto* table = window.findChild<QTableView*>("lstReads");
    for (const auto& [column, name] :
         {std::pair{tallybird::HistoryReadModel::kReceived, "sort by as received"},
          std::pair{tallybird::HistoryReadModel::kChip, "sort by chip number"},
          std::pair{tallybird::HistoryReadModel::kMissing, "sort by missing"}}) {
        start = Clock::now();
        table->sortByColumn(column, Qt::AscendingOrder);
        waitFor(firstRows, 600);
        first = MsSince(start);
        waitFor([&window] { return !window.Busy(); }, 120);
        report(name, first, MsSince(start));
    }

    // The chip of the first row: every read of it in the pane below.
    table->setCurrentIndex(table->model()->index(0, 0));
    start = Clock::now();
    waitFor([&window] { return !window.Busy(); }, 120);
    report("a chip's reads", MsSince(start), MsSince(start));
    std::printf("                           %s, reads: %d\n", window.ChipShown().c_str(),
                window.ChipRowCount());

    start = Clock::now();
    table->scrollToBottom();
    const int last = window.ReadRowCount() - 1;
    waitFor([&] { return !window.ReadCell(last, 0).isEmpty(); }, 600);
    first = MsSince(start);
    waitFor([&window] { return !window.Busy(); }, 120);
    report("jump to the last row", first, MsSince(start));

    // Every read of a chip read before, the search cleared: a filter that
    // looks at each read.
    search->clear();
    table->sortByColumn(tallybird::HistoryReadModel::kTime, Qt::DescendingOrder);
    waitFor([&window] { return !window.Busy(); }, 600);
    longest = {};
    start = Clock::now();
    window.findChild<QCheckBox*>("chkSeenBefore")->setChecked(true);
    waitFor(firstRows, 600);
    first = MsSince(start);
    waitFor([&window] { return !window.Busy(); }, 600);
    report("seen before only", first, MsSince(start));
    std::printf("                           %s\n", window.StatusText().toUtf8().constData());

    std::printf("%s\n", within ? "every figure under 100 ms" : "A FIGURE IS OVER 100 ms");
    if (ownFolder) {
        std::filesystem::remove_all(folder);
    }
    return within ? 0 : 1;
}
