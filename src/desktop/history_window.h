#pragma once

#include "base/chip_format.h"
#include "desktop/dialogs.h"
#include "history/history_store.h"
#include "model/settings.h"

#include <QDialog>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class QTableView;
class QThread;
class QTimer;

namespace tallybird {

class HistoryWorker;
class HistoryChipModel;
class HistoryReadModel;
class HistorySessionModel;

// File > History...: the sessions kept in the chip history above, the chips
// of the chosen sessions below with how often each was read before, and
// every read of the chip chosen there at the bottom; a search that takes a
// chip in any format, "missing only" and "seen before only" filters and a
// date range; and the exports. Every
// query runs on the history's own thread (HistoryWorker) and the chips come
// a page at a time, so neither the window nor detection ever waits for the
// file, however many millions of reads it holds. The file is opened only
// when the window opens.
class HistoryWindow final : public QDialog {
    Q_OBJECT

public:
    HistoryWindow(const std::filesystem::path& historyFile, Settings& settings, Dialogs& dialogs,
                  QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Reads the sessions again with the filters as they stand.
    void Refresh();
    void ExportCsv();
    void ExportSpreadsheet();

    // What the reads pane shows, in its current order: one row per read. A
    // cell whose page is not in yet reads empty.
    int ReadRowCount() const;
    QString ReadCell(int row, int column) const;
    int SessionRowCount() const;
    // The pane of every read of the chosen chip: its text and its rows.
    std::string ChipShown() const;
    int ChipRowCount() const;
    QString ChipCell(int row, int column) const;
    // Typed text waits for a pause before it is searched.
    bool SearchPending() const;
    // A query of the newest filters, sort or choice is still under way
    // (rows or the count not in yet).
    bool Busy() const;
    // The rows of the newest filters, choice or sort are not in yet (the
    // count may still be under way).
    bool RowsPending() const;
    bool Exporting() const;
    QString StatusText() const;

    // The reads pane's context menu for the row at `pos` (viewport
    // coordinates): "Look Up Chip..." while the setting "LookupUrl" is set
    // and the row's read is in. False when there is nothing to offer there.
    bool ShowReadMenu(const QPoint& pos);
    QMenu& ReadMenu() { return *readMenu_; }

private:
    enum class Select { Newest, All, Kept };

    void BuildControls();
    void SessionsLoaded();
    void SessionChoiceChanged();
    void ShowReads();
    void ShowStatus();
    void ReadChosen(const QModelIndex& current);
    void ShowChipStatus();
    HistoryFilter Filter() const;
    ChipFormat Format() const;
    void Export(bool spreadsheet);
    void ExportDone(bool written, std::int64_t count, const std::filesystem::path& file,
                    const std::string& error);

    std::filesystem::path file_;
    Settings& settings_;
    Dialogs& dialogs_;
    std::unique_ptr<HistoryWorker> worker_;
    HistorySessionModel* sessionModel_ = nullptr;
    HistoryReadModel* readModel_ = nullptr;
    HistoryChipModel* chipModel_ = nullptr;
    // Which sessions the reads pane shows: every one the filters pass, or
    // these.
    std::optional<std::vector<std::int64_t>> chosen_;
    Select select_ = Select::Newest;
    HistoryFilter filter_;

    QLineEdit* search_ = nullptr;
    QCheckBox* missingOnly_ = nullptr;
    QCheckBox* seenOnly_ = nullptr;
    QCheckBox* dateRange_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QComboBox* format_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* searchDelay_ = nullptr;
    QTableView* sessionView_ = nullptr;
    QTableView* readView_ = nullptr;
    QTableView* chipView_ = nullptr;
    QLabel* chipStatus_ = nullptr;
    // The order of the reads pane before its header was last clicked.
    int readSortColumn_ = 0;
    Qt::SortOrder readSortOrder_ = Qt::DescendingOrder;
    QRadioButton* exportAll_ = nullptr;
    QRadioButton* exportShown_ = nullptr;
    QPushButton* csvButton_ = nullptr;
    QPushButton* xlsxButton_ = nullptr;
    QMenu* readMenu_ = nullptr;
    QAction* lookUpChip_ = nullptr; // carries the chip of the row it was offered for

    QThread* exportThread_ = nullptr;
    std::atomic<bool> stopExport_{false};
    QString exportNote_;
};

} // namespace tallybird
