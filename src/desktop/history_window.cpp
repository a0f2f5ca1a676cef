/*
 * Runs the chip history dialog: three stacked table panes (sessions, the reads of the chosen
 * sessions, every read of one chip) fed by three models that share one HistoryWorker, plus filter
 * controls and two export buttons. Any filter change goes through Refresh, which builds a
 * HistoryFilter, sets select_ and asks the session model for rows. SessionsLoaded then chooses
 * session rows according to select_. A choice of sessions reaches the read model through ShowReads
 * with filter_ and chosen_, and the current read row drives the chip model. An export runs on its
 * own QThread with its own HistoryStore, stopped through the atomic stopExport_ and joined in
 * ExportDone on the GUI thread.
 */
#include "desktop/history_window.h"

#include "desktop/history_model.h"
#include "desktop/scanner_lists.h"
#include "history/history_export.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tallybird {
namespace {

// Single-shot interval: every keystroke restarts it, so a search runs 250 ms after the last key.
constexpr int kSearchDelay = 250; // ms
// The panes' first heights are in these proportions.
constexpr int kPaneUnit = 100;

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

// "1 chip", "3,100 chips".
QString Counted(std::int64_t count, const char* one, const char* many) {
    // A fixed English locale gives a comma thousands separator whatever the system locale.
    // Counted(3100, "chip", "chips") gives "3,100 chips"; only exactly 1 takes the singular, so 0
    // gives "0 chips".
    return QLocale(QLocale::English).toString(static_cast<qlonglong>(count)) + QLatin1Char(' ') +
           QString::fromLatin1(count == 1 ? one : many);
}

// A button that Enter never presses: Enter in the search box searches.
QPushButton* Button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // A QDialog makes push buttons auto-default unless told otherwise, so both flags are cleared.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Shared setup for all three tables; the caller picks the selection mode.
QTableView* Table(QAbstractItemModel* model, QWidget* parent, const char* name) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the table for the next control; it never moves the row.
    view->setTabKeyNavigation(false);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // Rows of one height: a table of millions of rows lays out at once.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Font height plus 6 pixels of padding, the same for every row.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setSectionsMovable(false);
    return view;
}

// Columns as wide as their header or their widest usual text, measured
// rather than read from the rows (which may not be in yet).
void SizeColumns(QTableView* view, const std::vector<const char*>& widest) {
    // Two metrics, because the header's font may differ from the cells'.
    const QFontMetrics cells(view->font());
    const QFontMetrics header(view->horizontalHeader()->font());
    // Only the first widest.size() columns are sized; any further column keeps its default width.
    for (int column = 0; column < static_cast<int>(widest.size()); ++column) {
        const QString title =
            view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // Room for the sort arrow beside the title.
        const int width = std::max(
            cells.horizontalAdvance(QString::fromLatin1(widest[static_cast<std::size_t>(column)])) +
                14,
            header.horizontalAdvance(title) + 30);
        view->horizontalHeader()->resizeSection(column, width);
    }
}

// One pane of the splitter: its caption, whose access key leads to the
// table below it.
QTableView* Pane(QSplitter* split, const QString& caption, QAbstractItemModel* model,
                 const char* name) {
    // The label and the table share one widget, so the splitter treats them as one pane.
    auto* pane = new QWidget(split);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption, pane);
    QTableView* view = Table(model, pane, name);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The caption's & access key moves focus to this table.
    label->setBuddy(view);
    layout->addWidget(label);
    layout->addWidget(view);
    split->addWidget(pane);
    return view;
}

} // namespace

// worker_ is built in the initializer list because BuildControls hands *worker_ to each model;
// Refresh then issues the first query.
HistoryWindow::HistoryWindow(const std::filesystem::path& historyFile, Settings& settings,
                             Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), file_(historyFile), settings_(settings), dialogs_(dialogs),
      worker_(std::make_unique<HistoryWorker>(historyFile)) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("Chip History"));
    BuildControls();
    Refresh();
}

HistoryWindow::~HistoryWindow() {
    // Set before the wait so that the store's stop check ends the export loop; the QThread must be
    // finished before it is deleted.
    stopExport_ = true;
    if (exportThread_ != nullptr) {
        exportThread_->wait();
        delete exportThread_;
    }
    // The worker stops its query and closes the file before the models go.
    worker_.reset();
}

// The models must exist before the panes that show them. The selection-model connections come
// last, because a view has its selection model only after setModel.
void HistoryWindow::BuildControls() {
    auto* layout = new QVBoxLayout(this);

    auto* filters = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("txtSearch"));
    search_->setPlaceholderText(QStringLiteral("Find a chip (any format)"));
    search_->setClearButtonEnabled(true);
    missingOnly_ = new QCheckBox(QStringLiteral("&Missing only"), this);
    missingOnly_->setObjectName(QStringLiteral("chkMissing"));
    seenOnly_ = new QCheckBox(tr("Seen &before only"), this);
    seenOnly_->setObjectName(QStringLiteral("chkSeenBefore"));
    seenOnly_->setToolTip(tr("Only the reads of a chip that was read before"));
    dateRange_ = new QCheckBox(QStringLiteral("&From"), this);
    dateRange_->setObjectName(QStringLiteral("chkDates"));
    // The dates default to the last month and stay disabled until "From" is checked.
    from_ = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    from_->setObjectName(QStringLiteral("dateFrom"));
    to_ = new QDateEdit(QDate::currentDate(), this);
    to_->setObjectName(QStringLiteral("dateTo"));
    for (QDateEdit* date : {from_, to_}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setEnabled(false);
    }
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("cboChipFormat"));
    format_->addItem(QStringLiteral("15 digits"), QStringLiteral("Digits"));
    format_->addItem(QStringLiteral("Grouped"), QStringLiteral("Grouped"));
    format_->addItem(QStringLiteral("Dot-hex"), QStringLiteral("DotHex"));
    // The stored name passes through ChipFormatFromName and back before it is looked up among the
    // items' data; an unmatched name gives index -1, leaving no item current.
    format_->setCurrentIndex(format_->findData(
        QString::fromLatin1(ChipFormatName(ChipFormatFromName(settings_.ChipFormat())))));
    auto* searchLabel = new QLabel(QStringLiteral("&Search:"), this);
    searchLabel->setBuddy(search_);
    auto* toLabel = new QLabel(QStringLiteral("&to"), this);
    toLabel->setBuddy(to_);
    auto* formatLabel = new QLabel(QStringLiteral("Chip &numbers:"), this);
    formatLabel->setBuddy(format_);
    filters->addWidget(searchLabel);
    filters->addWidget(search_, 1);
    filters->addWidget(missingOnly_);
    filters->addWidget(seenOnly_);
    filters->addSpacing(8);
    filters->addWidget(dateRange_);
    filters->addWidget(from_);
    filters->addWidget(toLabel);
    filters->addWidget(to_);
    filters->addSpacing(8);
    filters->addWidget(formatLabel);
    filters->addWidget(format_);
    layout->addLayout(filters);

    // All three models share the one worker.
    sessionModel_ = new HistorySessionModel(*worker_, this);
    readModel_ = new HistoryReadModel(*worker_, this);
    // The format is set before any rows arrive.
    readModel_->SetFormat(Format());
    chipModel_ = new HistoryChipModel(*worker_, this);

    // Sessions above, their chips below, and every read of the chip chosen
    // there at the bottom: each table has the window's width, so every
    // column shows at the window's first size.
    auto* split = new QSplitter(Qt::Vertical, this);
    sessionView_ = Pane(split, QStringLiteral("S&essions"), sessionModel_, "lstSessions");
    readView_ = Pane(split, QStringLiteral("C&hips"), readModel_, "lstReads");
    {
        auto* pane = new QWidget(split);
        auto* paneLayout = new QVBoxLayout(pane);
        paneLayout->setContentsMargins(0, 0, 0, 0);
        auto* caption = new QHBoxLayout;
        auto* label = new QLabel(tr("Rea&ds of the chip:"), pane);
        chipStatus_ = new QLabel(pane);
        chipStatus_->setObjectName(QStringLiteral("lblChipReads"));
        chipStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        chipView_ = Table(chipModel_, pane, "lstChipReads");
        chipView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        label->setBuddy(chipView_);
        caption->addWidget(label);
        caption->addWidget(chipStatus_, 1);
        paneLayout->addLayout(caption);
        paneLayout->addWidget(chipView_);
        split->addWidget(pane);
    }
    // Stretch factors share out extra height 2:4:2 on a resize, while setSizes below sets the
    // first proportions.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 4);
    split->setStretchFactor(2, 2);
    // The chip's reads get a few rows from the start; the chips the most.
    split->setSizes({2 * kPaneUnit, 4 * kPaneUnit, 2 * kPaneUnit});
    // No pane can be dragged down to nothing.
    split->setChildrenCollapsible(false);
    readView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(readView_, &QWidget::customContextMenuRequested, this, &HistoryWindow::ShowReadMenu);
    readMenu_ = new QMenu(this);
    readMenu_->setObjectName(QStringLiteral("ReadsMenu"));
    lookUpChip_ = readMenu_->addAction(tr("Look Up Chip..."));
    lookUpChip_->setObjectName(QStringLiteral("mnuReadLookUp"));
    // The chip comes from the action's data, which ShowReadMenu sets just before the menu pops up.
    connect(lookUpChip_, &QAction::triggered, this, [this] {
        OpenChipLookup(settings_.LookupUrl(), lookUpChip_->data().toString().toStdString());
    });
    layout->addWidget(split, 1);
    // One sample per column in column order, each sized like the widest text expected there.
    SizeColumns(sessionView_, {"2026-12-31 23:59", "2026-12-31 23:59", "1265900", "3,100", "3,100",
                               "Software error at step CO"});
    SizeColumns(readView_, {"2026-12-31 23:59", "1265900", "985 141000123456",
                            "12× · last 31/12/26", "United Kingdom", "Yes", "Yes", "hexadecimal",
                            "1000000000000001", "not in the chip list"});
    SizeColumns(chipView_, {"2026-12-31 23:59", "1265900", "reception-desk-2", "2026-12-31 23:59"});
    // The chip model has no text yet, so this shows the prompt to choose a chip.
    ShowChipStatus();

    // Both panes newest first; the models only record it until Refresh asks.
    sessionView_->setSortingEnabled(true);
    sessionView_->sortByColumn(HistorySessionModel::kStarted, Qt::DescendingOrder);
    readView_->setSortingEnabled(true);
    readView_->sortByColumn(HistoryReadModel::kTime, Qt::DescendingOrder);
    // Seeded to match the indicator, so the "Seen" guard below has an order to restore from the
    // first click.
    readSortColumn_ = HistoryReadModel::kTime;
    readSortOrder_ = Qt::DescendingOrder;

    auto* exports = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblStatus"));
    exportAll_ = new QRadioButton(QStringLiteral("E&very chip the filters pass"), this);
    exportAll_->setObjectName(QStringLiteral("optExportAll"));
    exportAll_->setToolTip(
        QStringLiteral("Export the chips of every session the search, the filters and the "
                       "dates let through, oldest first, whichever sessions are chosen"));
    exportShown_ = new QRadioButton(QStringLiteral("&Only the chips shown"), this);
    exportShown_->setObjectName(QStringLiteral("optExportShown"));
    exportShown_->setToolTip(
        QStringLiteral("Export the chips of the chosen sessions, in the order shown"));
    // By default, export everything the filters pass.
    exportAll_->setChecked(true);
    auto* scope = new QButtonGroup(this);
    scope->addButton(exportAll_);
    scope->addButton(exportShown_);
    csvButton_ = Button(QStringLiteral("Export &CSV..."), this);
    csvButton_->setObjectName(QStringLiteral("cmdExportCsv"));
    xlsxButton_ = Button(QStringLiteral("Export Sp&readsheet..."), this);
    xlsxButton_->setObjectName(QStringLiteral("cmdExportXlsx"));
    auto* close = Button(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    exports->addWidget(status_, 1);
    exports->addWidget(new QLabel(QStringLiteral("Export:"), this));
    exports->addWidget(exportAll_);
    exports->addWidget(exportShown_);
    exports->addWidget(csvButton_);
    exports->addWidget(xlsxButton_);
    exports->addWidget(close);
    layout->addLayout(exports);
    resize(1180, 720);

    // A search runs once typing pauses (or at Enter): a part of a text is
    // looked for in every read.
    searchDelay_ = new QTimer(this);
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(kSearchDelay);
    connect(searchDelay_, &QTimer::timeout, this, &HistoryWindow::Refresh);
    // start() on a running timer restarts it, which gives the pause-before-search behaviour.
    connect(search_, &QLineEdit::textChanged, searchDelay_, qOverload<>(&QTimer::start));
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        // Stopped first, so the pending timeout does not run a second Refresh.
        searchDelay_->stop();
        Refresh();
    });
    connect(missingOnly_, &QCheckBox::toggled, this, &HistoryWindow::Refresh);
    connect(seenOnly_, &QCheckBox::toggled, this, &HistoryWindow::Refresh);
    // "Seen" has no order of its own: a click on its header leaves the
    // order, and its arrow, where they were.
    connect(readView_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) {
                // Restoring the indicator fires this signal again with the old column, which is
                // not kSeen, so the second pass only stores the same values and does not loop.
                if (column == HistoryReadModel::kSeen) {
                    readView_->horizontalHeader()->setSortIndicator(readSortColumn_,
                                                                    readSortOrder_);
                    return;
                }
                readSortColumn_ = column;
                readSortOrder_ = order;
            });
    // Moving the current read row fills the bottom pane.
    connect(readView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &HistoryWindow::ReadChosen);
    connect(chipModel_, &HistoryChipModel::Loaded, this, &HistoryWindow::ShowChipStatus);
    connect(dateRange_, &QCheckBox::toggled, this, [this](bool on) {
        // The dates count only while the box is checked, so a toggle refreshes.
        from_->setEnabled(on);
        to_->setEnabled(on);
        Refresh();
    });
    connect(from_, &QDateEdit::dateChanged, this, &HistoryWindow::Refresh);
    connect(to_, &QDateEdit::dateChanged, this, &HistoryWindow::Refresh);
    connect(format_, &QComboBox::currentIndexChanged, this, [this] {
        // Saves the choice and reformats the loaded rows; no new query is made.
        settings_.SetChipFormat(format_->currentData().toString().toStdString());
        readModel_->SetFormat(Format());
    });
    // Session loads and session choices drive the reads pane; SessionsLoaded blocks the choice
    // signal while it rebuilds the selection.
    connect(sessionModel_, &HistorySessionModel::Loaded, this, &HistoryWindow::SessionsLoaded);
    connect(sessionView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryWindow::SessionChoiceChanged);
    connect(readModel_, &HistoryReadModel::StatusChanged, this, &HistoryWindow::ShowStatus);
    connect(csvButton_, &QPushButton::clicked, this, &HistoryWindow::ExportCsv);
    connect(xlsxButton_, &QPushButton::clicked, this, &HistoryWindow::ExportSpreadsheet);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

ChipFormat HistoryWindow::Format() const {
    // The combo's item data holds the format name; the shown text is only a label.
    return ChipFormatFromName(format_->currentData().toString().toStdString());
}

HistoryFilter HistoryWindow::Filter() const {
    HistoryFilter filter;
    // Leading and trailing spaces are dropped, so a search of only spaces counts as no search.
    filter.search = search_->text().trimmed().toStdString();
    filter.missingOnly = missingOnly_->isChecked();
    filter.seenBeforeOnly = seenOnly_->isChecked();
    if (dateRange_->isChecked()) {
        // since is the start of the From day in local time, and until is the start of the day
        // after To. With From equal to To, the range spans exactly that one day. While the box is
        // unchecked, both keep HistoryFilter's defaults.
        filter.since = from_->date().startOfDay().toSecsSinceEpoch();
        filter.until = to_->date().addDays(1).startOfDay().toSecsSinceEpoch();
    }
    return filter;
}

void HistoryWindow::Refresh() {
    filter_ = Filter();
    // Any of these puts finds from every session in the reads pane.
    if (filter_.missingOnly || filter_.seenBeforeOnly || !filter_.search.empty()) {
        // A search or a filter shows its finds in every session; they are
        // asked for at once, before the sessions, so the first rows come
        // first.
        select_ = Select::All;
        // An empty optional means every session the filters pass.
        chosen_.reset();
        ShowReads();
    } else {
        // Otherwise the newest session, once the sessions are in.
        select_ = Select::Newest;
    }
    // The sessions are always reloaded. In the Newest case, the reads wait until SessionsLoaded
    // has found the newest session.
    sessionModel_->Show(filter_);
    ShowStatus();
}

void HistoryWindow::SessionsLoaded() {
    // Blocked so that clear and select do not call SessionChoiceChanged part-way; that is why the
    // Newest branch calls ShowReads itself.
    const QSignalBlocker blocker(sessionView_->selectionModel());
    QItemSelectionModel* selection = sessionView_->selectionModel();
    selection->clear();
    const int rows = sessionModel_->rowCount();
    // In the All case Refresh has already asked for the reads. A kept choice of all sessions
    // (chosen_ empty) becomes a full selection again without a new reads query.
    if (select_ == Select::All || (select_ == Select::Kept && !chosen_)) {
        sessionView_->selectAll();
    } else if (select_ == Select::Newest) {
        int newest = -1;
        for (int row = 0; row < rows; ++row) {
            // The newest is found by start time, not by row 0, because the user may have sorted
            // the sessions by another column. A tie keeps the earlier row.
            if (newest < 0 || sessionModel_->StartedAt(row) > sessionModel_->StartedAt(newest)) {
                newest = row;
            }
        }
        // An empty vector, unlike an empty optional, means no session. With no sessions loaded,
        // the reads pane shows nothing.
        chosen_ = std::vector<std::int64_t>{};
        if (newest >= 0) {
            chosen_->push_back(sessionModel_->IdAt(newest));
            sessionView_->selectRow(newest);
            sessionView_->scrollTo(sessionModel_->index(newest, 0));
        }
        ShowReads();
    } else {
        // Sorted anew: the same sessions stay chosen.
        QItemSelection kept;
        // Chosen sessions that the new load no longer holds (RowOf gives -1) are skipped. The
        // reads query is unchanged, so it is not reissued.
        for (const std::int64_t id : *chosen_) {
            const int row = sessionModel_->RowOf(id);
            if (row >= 0) {
                kept.select(sessionModel_->index(row, 0),
                            sessionModel_->index(row, HistorySessionModel::kColumns - 1));
            }
        }
        selection->select(kept, QItemSelectionModel::Select);
    }
    // A later load (a new sort) keeps the choice made by then.
    select_ = Select::Kept;
    ShowStatus();
}

void HistoryWindow::SessionChoiceChanged() {
    const QModelIndexList rows = sessionView_->selectionModel()->selectedRows();
    // Every row chosen means every session (nullopt). The isEmpty test keeps an empty table, where
    // 0 equals 0, from counting as all. Choosing 5 of 5 rows gives nullopt, and 2 of 5 gives their
    // two ids.
    if (!rows.isEmpty() && rows.size() == sessionModel_->rowCount()) {
        chosen_.reset(); // every session the filters pass
    } else {
        std::vector<std::int64_t> ids;
        ids.reserve(static_cast<std::size_t>(rows.size()));
        for (const QModelIndex& index : rows) {
            ids.push_back(sessionModel_->IdAt(index.row()));
        }
        // Sorted so that the same choice always gives the same id list, whatever order the rows
        // were picked in.
        std::sort(ids.begin(), ids.end());
        chosen_ = std::move(ids);
    }
    // A later reload, such as a new sort, restores this choice.
    select_ = Select::Kept;
    ShowReads();
}

void HistoryWindow::ShowReads() {
    readModel_->Show(filter_, chosen_);
}

void HistoryWindow::ReadChosen(const QModelIndex& current) {
    // A row whose page is not in yet has no chip to show; the pane keeps the
    // chip it names.
    const StoredRead* read = current.isValid() ? readModel_->ReadAt(current.row()) : nullptr;
    // Moving between reads of the chip already shown asks for nothing new.
    if (read == nullptr || read->text == chipModel_->Text()) {
        return;
    }
    // The desk setting goes along with the chip text.
    chipModel_->Show(read->text, QString::fromStdString(settings_.Desk()));
    ShowChipStatus();
}

void HistoryWindow::ShowChipStatus() {
    const QString chip = ToQ(chipModel_->Text());
    // Checked in this order: no chip, still loading, error, and only then the row count.
    if (chip.isEmpty()) {
        chipStatus_->setText(tr("choose a chip above to see every read of it"));
    } else if (chipModel_->Loading()) {
        chipStatus_->setText(tr("%1, reading...").arg(chip));
    } else if (!chipModel_->Error().empty()) {
        chipStatus_->setText(
            tr("%1: the chip history cannot be read: %2").arg(chip, ToQ(chipModel_->Error())));
    } else {
        const int reads = chipModel_->rowCount();
        chipStatus_->setText(reads == 1 ? tr("%1, read once").arg(chip)
                                        : tr("%1, read %2 times").arg(chip).arg(reads));
    }
}

void HistoryWindow::ShowStatus() {
    // An error replaces the whole line, and a session error is shown in place of a read error.
    if (!sessionModel_->Error().empty() || !readModel_->Error().empty()) {
        status_->setText(
            QStringLiteral("The chip history cannot be read: ") +
            ToQ(!sessionModel_->Error().empty() ? sessionModel_->Error() : readModel_->Error()));
        return;
    }
    QString text;
    // With both loading, one combined message is shown. Otherwise it reads, for example, "1
    // session, 3,100 chips".
    if (sessionModel_->Loading() && readModel_->Loading()) {
        text = QStringLiteral("Reading the chip history...");
    } else {
        text = sessionModel_->Loading() ? QStringLiteral("Reading the sessions...")
                                        : Counted(sessionModel_->rowCount(), "session", "sessions");
        if (readModel_->Loading()) {
            text += QStringLiteral(", reading chips...");
        } else if (const auto total = readModel_->Total()) {
            text += QStringLiteral(", ") + Counted(*total, "chip", "chips");
        } else {
            text += QStringLiteral(", counting chips...");
        }
    }
    // While an export runs or after it succeeds, its note follows a semicolon.
    if (!exportNote_.isEmpty()) {
        text += QStringLiteral("; ") + exportNote_;
    }
    status_->setText(text);
}

int HistoryWindow::ReadRowCount() const {
    return readModel_->rowCount();
}

QString HistoryWindow::ReadCell(int row, int column) const {
    return readModel_->data(readModel_->index(row, column), Qt::DisplayRole).toString();
}

bool HistoryWindow::SearchPending() const {
    return searchDelay_->isActive();
}

bool HistoryWindow::Busy() const {
    // select_ other than Kept means a session load has not yet been given its selection.
    return searchDelay_->isActive() || sessionModel_->Loading() || !readModel_->Idle() ||
           chipModel_->Loading() || select_ != Select::Kept;
}

bool HistoryWindow::RowsPending() const {
    // Newest means the reads have not even been asked for yet.
    return searchDelay_->isActive() || readModel_->Loading() || select_ == Select::Newest;
}

bool HistoryWindow::Exporting() const {
    return exportThread_ != nullptr;
}

QString HistoryWindow::StatusText() const {
    return status_->text();
}

bool HistoryWindow::ShowReadMenu(const QPoint& pos) {
    const QModelIndex index = readView_->indexAt(pos);
    const StoredRead* read = index.isValid() ? readModel_->ReadAt(index.row()) : nullptr;
    // Returns false, with no menu, over an empty area, over a row whose page is not in, or when no
    // lookup address is offered.
    if (read == nullptr || !LookupOffered(settings_.LookupUrl())) {
        return false;
    }
    lookUpChip_->setData(ToQ(read->text)); // the chip as received, whatever the format shown
    readMenu_->popup(readView_->viewport()->mapToGlobal(pos));
    return true;
}

int HistoryWindow::SessionRowCount() const {
    return sessionModel_->rowCount();
}

std::string HistoryWindow::ChipShown() const {
    return chipModel_->Text();
}

int HistoryWindow::ChipRowCount() const {
    return chipModel_->rowCount();
}

QString HistoryWindow::ChipCell(int row, int column) const {
    return chipModel_->data(chipModel_->index(row, column), Qt::DisplayRole).toString();
}

void HistoryWindow::ExportCsv() {
    Export(false);
}

void HistoryWindow::ExportSpreadsheet() {
    Export(true);
}

// Every chip the filters let through, oldest first; or only the chips of
// the chosen sessions, in the order shown. Written on a thread of its own
// with its own connection, while the window stays live.
void HistoryWindow::Export(bool spreadsheet) {
    // Only one export at a time; the buttons are also disabled while it runs.
    if (exportThread_ != nullptr) {
        return;
    }
    const bool shownOnly = exportShown_->isChecked();
    // Today's date goes into the proposed file name.
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    const auto file =
        dialogs_.SaveFileName(this,
                              shownOnly ? "Export Chip History: only the chips shown"
                                        : "Export Chip History: every chip the filters pass",
                              "chip_history_" + stamp + (spreadsheet ? ".xlsx" : ".csv"),
                              spreadsheet ? "Spreadsheet (*.xlsx)" : "CSV (*.csv)");
    // The user cancelled the save dialog.
    if (!file) {
        return;
    }
    ReadQuery query;
    if (shownOnly) {
        // "Shown" copies the reads pane's query, with its chosen sessions and sort. "All" uses
        // filter_ alone with no session list, oldest first. filter_ is the last refreshed filter,
        // so text still waiting for the search delay is not included.
        query = readModel_->Query();
    } else {
        query.filter = filter_;
        query.descending = false;
    }
    struct Outcome {
        bool written = false;
        std::int64_t count = 0;
        std::string error;
    };
    // The thread writes the outcome and the finished handler reads it once the thread has ended.
    // Sharing it keeps it alive for both lambdas.
    auto outcome = std::make_shared<Outcome>();
    // The format is fixed when the export starts; a later change in the combo does not affect it.
    const ChipFormat format = Format();
    stopExport_ = false;
    exportThread_ = QThread::create([this, outcome, query, format, path = *file, spreadsheet] {
        // A store of its own on the export thread, separate from the worker's connection.
        HistoryStore store(file_);
        // The flag carries no other data, so a relaxed load is enough.
        store.SetStopCheck([this] { return stopExport_.load(std::memory_order_relaxed); });
        // Captures the store and the query by reference; both outlive the writer call within this
        // lambda.
        const ReadSource reads = [&store, &query](const ReadSink& sink) {
            return store.ForEachRead(query, sink);
        };
        outcome->written =
            spreadsheet ? WriteHistoryXlsx(path, reads, format, outcome->error, &outcome->count)
                        : WriteHistoryCsv(path, reads, format, outcome->error, &outcome->count);
        if (!store.Error().empty()) {
            // The store's own error follows the writer's in parentheses.
            outcome->error += " (" + store.Error() + ")";
        }
    });
    exportThread_->setObjectName(QStringLiteral("history export"));
    // The handler runs on the GUI thread, because the connection's context is this window.
    connect(exportThread_, &QThread::finished, this, [this, outcome, path = *file] {
        ExportDone(outcome->written, outcome->count, path, outcome->error);
    });
    exportNote_ = QStringLiteral("writing %1 to %2...")
                      .arg(shownOnly ? QStringLiteral("the chips shown")
                                     : QStringLiteral("every chip the filters pass"),
                           ToQ(file->filename().string()));
    csvButton_->setEnabled(false);
    xlsxButton_->setEnabled(false);
    ShowStatus();
    // Started only after the finished connection exists, so its end is never missed.
    exportThread_->start();
}

void HistoryWindow::ExportDone(bool written, std::int64_t count, const std::filesystem::path& file,
                               const std::string& error) {
    // finished is emitted just before the thread exits, so wait() makes sure it has ended before
    // the delete.
    exportThread_->wait();
    delete exportThread_;
    // Cleared so that Exporting() turns false and a new export may start.
    exportThread_ = nullptr;
    csvButton_->setEnabled(true);
    xlsxButton_->setEnabled(true);
    // On failure the note is cleared and the error goes to the message box instead.
    exportNote_ = written ? QStringLiteral("exported %1 to %2")
                                .arg(Counted(count, "chip", "chips"), ToQ(file.filename().string()))
                          : QString();
    ShowStatus();
    if (!written) {
        dialogs_.Message(this, "Export Chip History", error, DialogIcon::Warning,
                         DialogButtons::Ok);
    }
}

} // namespace tallybird
