#include "desktop/main_window.h"

#include "desktop/about_window.h"
#include "desktop/history_window.h"
#include "desktop/registration_page.h"
#include "desktop/scanner_lists.h"
#include "desktop/update_window.h"
#include "desktop/wedge_window.h"
#include "model/list_dates.h"
#include "platform/data_folder.h"
#include "platform/local_time.h"
#include "platform/locale_info.h"
#include "platform/log_file.h"
#include "platform/login_start.h"
#include "platform/user_guide.h"
#include "runtime/debug_information.h"
#include "runtime/keyboard_wedge.h"
#include "runtime/session_notice.h"
#include "runtime/test_mode.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <utility>

namespace tallybird {
namespace {

constexpr int kDetectionInterval = 1000; // ms
constexpr int kShowRequestInterval = 500;
// How often the scanners' lists are looked at: a few small reads.
constexpr int kStaleListInterval = 60 * 60 * 1000;
// Without a tray, whether one appeared is asked every this many show-request
// ticks (each asks the display server).
constexpr int kTrayCheckTicks = 4;

// The caption over the list names its two columns; the marks stand under
// its second word.
constexpr const char* kListCaption = "Scanned Chip Numbers      Missing";
constexpr const char* kMarkColumnCaption = "Missing";
// The longest chip text a row holds (a 15-digit number).
constexpr int kLongestChipText = 15;
constexpr int kChipColumn = 0;
constexpr int kMarkColumn = 1;
// How many times the history read the row's chip before its session.
constexpr int kSeenColumn = 2;
// Characters between the caption's last word and "Seen".
constexpr int kSeenCaptionGap = 4;

constexpr const char* kQuitDuringSession =
    "A session with the scanner is still running.\n\n"
    "Quit Now: the next session repairs whatever is left half done.\n"
    "Quit After the Session: Tallybird closes as soon as this session has ended.";
constexpr const char* kUnplugForReset =
    "Please unplug any attached scanners and then click OK and wait for 5 seconds before "
    "plugging the scanner back in.";

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

// "3× · last 02/11/26": the reads before the session and the local date of
// the last; empty for a chip never read before.
QString SeenText(const SeenBefore& seen) {
    if (seen.reads <= 0) {
        return {};
    }
    if (!seen.last) {
        return MainWindow::tr("%1×").arg(seen.reads);
    }
    const std::tm day = LocalTimeAt(*seen.last);
    const auto twoDigits = [](int value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    const QString date = twoDigits(day.tm_mday) + u'/' + twoDigits(day.tm_mon + 1) + u'/' +
                         twoDigits(day.tm_year % 100);
    return MainWindow::tr("%1× · last %2").arg(seen.reads).arg(date);
}

DialogIcon IconOf(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return DialogIcon::Information;
    case MessageIcon::Exclamation:
    case MessageIcon::Warning:
        return DialogIcon::Warning;
    case MessageIcon::Critical:
        break;
    }
    return DialogIcon::Critical;
}

// Ctrl+Enter, which types a line feed (character code 10).
bool IsTestModeKey(const QKeyEvent& event) {
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    return (enter && event.modifiers().testFlag(Qt::ControlModifier)) ||
           event.text() == QStringLiteral("\n");
}

QMenu* AddMenu(QMenuBar* bar, const char* name, const char* caption) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(QString::fromUtf8(name));
    menu->menuAction()->setObjectName(QString::fromUtf8(name));
    return menu;
}

QAction* AddItem(QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromUtf8(name));
    return action;
}

void AddSeparator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QString::fromUtf8(name));
}

} // namespace

// Object names are a contract: tests outside this repository find the
// window, its controls, its timers and its menus by them, so none of them may
// change, odd spellings included (the separator "mnbar5" beside "mnubar1").
// Here: the window "Form1"; "ChipListBox", "ProgressLabel", "Label2",
// "UpdateLabel", "Image1", "Image3", "Shape1", "Line1"; the timers "Timer1",
// "Timer2", "WedgeTimer"; the menus and items "mnuFile", "mnuFileSave",
// "mnuEdit", "mnuEditCopy", "mnubar2", "mnuEditSelectAll",
// "mnuEditSelectNone", "mnuAdvanced", "mnuAdvancedKeyboard",
// "mnuAdvancedKeyboardWedgeOn", "mnuAdvancedKeyboardWedgeSetup", "mnubar1",
// "mnuBlueTooth", "mnbar5", "mnuAdvancedReset", "mnuHelp",
// "mnuHelpUserGuide", "mnubar3", "mnuHelpUpdate", "mnubar4", "mnuHelpAbout",
// and the items added at the menus' ends ("mnuFileHistory", "mnubar6",
// "mnuFileQuit", "mnuAdvancedStartAtLogin", "mnuHelpDebugInfo"). The tray's
// popup keeps "mPopupSys", "mPopRestore" and "mPopExit" (tray.cpp), and the
// other windows their own: "FrmStartup", "FrmStartupB", "frmAbout",
// "FrmUpdate", "frmWedge", "frmHistory" with their controls. New objects take
// new names ("StepProgress", "PendingLabel", "StaleListTimer", "SeenCaption",
// the chip list's "ChipListMenu" with "mnuChipLookUp": additions that only this
// repository's tests look for).
MainWindow::MainWindow(SharedState& state, Settings& settings, Dialogs& dialogs,
                       ExportText& exportText, Tray::Availability trayAvailable)
    : state_(state), settings_(settings), dialogs_(dialogs), exportText_(exportText),
      tray_(*this, std::move(trayAvailable)), settingsWatch_(settings.Store().File()),
      noticeDay_(StaleNoticeDay::DefaultFile()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kMainWindowTitle));
    BuildControls();
    BuildMenus();

    detectionTimer_ = new QTimer(this);
    detectionTimer_->setObjectName(QStringLiteral("Timer1"));
    detectionTimer_->setInterval(kDetectionInterval);
    connect(detectionTimer_, &QTimer::timeout, this, &MainWindow::DetectionTick);
    showRequestTimer_ = new QTimer(this);
    showRequestTimer_->setObjectName(QStringLiteral("Timer2"));
    showRequestTimer_->setInterval(kShowRequestInterval);
    connect(showRequestTimer_, &QTimer::timeout, this, &MainWindow::ShowRequestTick);
    wedgeTimer_ = new QTimer(this);
    wedgeTimer_->setObjectName(QStringLiteral("WedgeTimer"));
    wedgeTimer_->setInterval(KeyboardWedge::kTick);
    connect(wedgeTimer_, &QTimer::timeout, this, &MainWindow::WedgeTick);
    staleListTimer_ = new QTimer(this);
    staleListTimer_->setObjectName(QStringLiteral("StaleListTimer"));
    staleListTimer_->setInterval(kStaleListInterval);
    connect(staleListTimer_, &QTimer::timeout, this, &MainWindow::CheckListDates);

    connect(&tray_, &Tray::RestoreRequested, this, &MainWindow::Restore);
    connect(&tray_, &Tray::ExitRequested, this, &MainWindow::RequestClose);
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* header = new QHBoxLayout;
    headerPicture_ = new QLabel(central);
    headerPicture_->setObjectName(QStringLiteral("Image1"));
    auto* name = new QLabel(QStringLiteral("<b>Tallybird</b><br>Kivo Scanner companion"), central);
    header->addWidget(headerPicture_);
    header->addWidget(name, 1);
    layout->addLayout(header);

    auto* line1 = new QFrame(central);
    line1->setObjectName(QStringLiteral("Line1"));
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line1);

    // The caption keeps its words; the column "Seen" has its own beside it.
    auto* captions = new QHBoxLayout;
    captions->setSpacing(0);
    listCaption_ = new QLabel(QString::fromUtf8(kListCaption), central);
    listCaption_->setObjectName(QStringLiteral("Label2"));
    listCaption_->setFont(fixed);
    seenCaption_ = new QLabel(tr("Seen"), central);
    seenCaption_->setObjectName(QStringLiteral("SeenCaption"));
    seenCaption_->setFont(fixed);
    captions->addWidget(listCaption_);
    captions->addSpacing(QFontMetrics(fixed).horizontalAdvance(QString(kSeenCaptionGap, u' ')));
    captions->addWidget(seenCaption_);
    captions->addStretch(1);
    layout->addLayout(captions);

    auto* shape1 = new QFrame(central);
    shape1->setObjectName(QStringLiteral("Shape1"));
    shape1->setFrameShape(QFrame::Box);
    auto* shapeLayout = new QVBoxLayout(shape1);
    shapeLayout->setContentsMargins(1, 1, 1, 1);
    // Three columns, the chip, its mark and how often it was read before,
    // under the captions' words.
    chipList_ = new QTreeWidget(shape1);
    chipList_->setObjectName(QStringLiteral("ChipListBox"));
    chipList_->setColumnCount(3);
    chipList_->setHeaderLabels({tr("Scanned Chip Numbers"), tr("Missing"), tr("Seen")});
    chipList_->setHeaderHidden(true);
    chipList_->setRootIsDecorated(false);
    chipList_->setUniformRowHeights(true);
    chipList_->setAllColumnsShowFocus(true);
    chipList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    chipList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    chipList_->header()->setStretchLastSection(true);
    chipList_->setFont(fixed);
    chipList_->installEventFilter(this);
    chipList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chipList_, &QWidget::customContextMenuRequested, this, &MainWindow::ShowChipMenu);
    chipMenu_ = new QMenu(this);
    chipMenu_->setObjectName(QStringLiteral("ChipListMenu"));
    lookUpChip_ = chipMenu_->addAction(tr("Look Up Chip..."));
    lookUpChip_->setObjectName(QStringLiteral("mnuChipLookUp"));
    connect(lookUpChip_, &QAction::triggered, this, [this] {
        OpenChipLookup(settings_.LookupUrl(), lookUpChip_->data().toString().toStdString());
    });
    shapeLayout->addWidget(chipList_);
    layout->addWidget(shape1, 1);

    auto* status = new QHBoxLayout;
    scannerPicture_ = new QLabel(central);
    scannerPicture_->setObjectName(QStringLiteral("Image3"));
    progressLabel_ = new QLabel(QStringLiteral("Progress: No scanner detected"), central);
    progressLabel_->setObjectName(QStringLiteral("ProgressLabel"));
    // A long reason wraps instead of widening the window past the screen.
    progressLabel_->setWordWrap(true);
    stepProgress_ = new QProgressBar(central);
    stepProgress_->setObjectName(QStringLiteral("StepProgress"));
    stepProgress_->setMaximumWidth(160);
    stepProgress_->setVisible(false);
    status->addWidget(scannerPicture_);
    status->addWidget(progressLabel_, 1);
    status->addWidget(stepProgress_);
    layout->addLayout(status);

    pendingLabel_ = new QLabel(central);
    pendingLabel_->setObjectName(QStringLiteral("PendingLabel"));
    pendingLabel_->setWordWrap(true);
    pendingLabel_->setVisible(false);
    layout->addWidget(pendingLabel_);

    updateLabel_ = new QLabel(QStringLiteral("Last Update:"), central);
    updateLabel_->setObjectName(QStringLiteral("UpdateLabel"));
    layout->addWidget(updateLabel_);

    ShowScannerState(false);
    setCentralWidget(central);
    resize(460, 420);
}

void MainWindow::ShowScannerState(bool connected) {
    headerPicture_->setPixmap(ScannerIcon(connected).pixmap(48, 48));
    scannerPicture_->setPixmap(ScannerIcon(connected).pixmap(16, 16));
}

void MainWindow::AlignMarkColumn() {
    // Where "Missing" starts in the caption, in the list's own coordinates.
    const QString caption = listCaption_->text();
    const qsizetype word =
        std::max<qsizetype>(caption.indexOf(QString::fromUtf8(kMarkColumnCaption)), 0);
    const int captionX = listCaption_->contentsRect().left() +
                         QFontMetrics(listCaption_->font()).horizontalAdvance(caption.left(word));
    const int inList = listCaption_->mapTo(this, QPoint(captionX, 0)).x() -
                       chipList_->viewport()->mapTo(this, QPoint(0, 0)).x();
    // A cell draws its text this far in from its left edge.
    const int textMargin =
        chipList_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, chipList_) + 1;
    const int longest = QFontMetrics(chipList_->font())
                            .horizontalAdvance(QString(kLongestChipText, QLatin1Char('0'))) +
                        2 * textMargin;
    const int chipWidth = std::max(inList - textMargin, longest);
    chipList_->setColumnWidth(kChipColumn, chipWidth);
    // "Seen" starts where its caption does, past the widest mark.
    const int seenInList =
        seenCaption_->mapTo(this, QPoint(seenCaption_->contentsRect().left(), 0)).x() -
        chipList_->viewport()->mapTo(this, QPoint(0, 0)).x();
    const int widestMark =
        QFontMetrics(chipList_->font()).horizontalAdvance(QString::fromUtf8(kMarkColumnCaption)) +
        2 * textMargin;
    chipList_->setColumnWidth(kMarkColumn,
                              std::max(seenInList - textMargin - chipWidth, widestMark));
}

// The menu tree keeps its items, order, texts, access keys and object names
// (see above the constructor); new items go at the ends of their menus.
void MainWindow::BuildMenus() {
    QMenuBar* bar = menuBar();

    QMenu* file = AddMenu(bar, "mnuFile", "&File");
    connect(AddItem(file, "mnuFileSave", "Save"), &QAction::triggered, this,
            &MainWindow::SaveChipText);
    connect(AddItem(file, "mnuFileHistory", "&History..."), &QAction::triggered, this,
            &MainWindow::OpenHistoryWindow);
    AddSeparator(file, "mnubar6");
    QAction* quit = AddItem(file, "mnuFileQuit", "&Quit");
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &MainWindow::Quit);

    QMenu* edit = AddMenu(bar, "mnuEdit", "&Edit");
    QAction* copy = AddItem(edit, "mnuEditCopy", "&Copy");
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(copy, &QAction::triggered, this, &MainWindow::CopyChipNumbers);
    AddSeparator(edit, "mnubar2");
    connect(AddItem(edit, "mnuEditSelectAll", "Select All"), &QAction::triggered, this,
            &MainWindow::SelectAllRows);
    connect(AddItem(edit, "mnuEditSelectNone", "Select None"), &QAction::triggered, this,
            &MainWindow::SelectNoRows);

    QMenu* advanced = AddMenu(bar, "mnuAdvanced", "&Advanced");
    QMenu* keyboard = advanced->addMenu(QStringLiteral("Keyboard Wedge"));
    keyboard->setObjectName(QStringLiteral("mnuAdvancedKeyboard"));
    keyboard->menuAction()->setObjectName(QStringLiteral("mnuAdvancedKeyboard"));
    wedgeOn_ = AddItem(keyboard, "mnuAdvancedKeyboardWedgeOn", "Keyboard Wedge On");
    wedgeOn_->setCheckable(true);
    connect(wedgeOn_, &QAction::triggered, this, &MainWindow::ToggleKeyboardWedge);
    connect(AddItem(keyboard, "mnuAdvancedKeyboardWedgeSetup", "Keyboard Wedge Setup"),
            &QAction::triggered, this, &MainWindow::OpenWedgeWindow);
    AddSeparator(advanced, "mnubar1");
    AddItem(advanced, "mnuBlueTooth", "Bluetooth")->setEnabled(false);
    AddSeparator(advanced, "mnbar5");
    connect(AddItem(advanced, "mnuAdvancedReset", "Reset Scanner"), &QAction::triggered, this,
            &MainWindow::ResetScanner);
    startAtLogin_ = AddItem(advanced, "mnuAdvancedStartAtLogin", "Start at Login");
    startAtLogin_->setCheckable(true);
    startAtLogin_->setChecked(StartsAtLogin(DefaultAutostartFolders()));
    connect(startAtLogin_, &QAction::triggered, this, &MainWindow::ToggleStartAtLogin);

    QMenu* help = AddMenu(bar, "mnuHelp", "&Help");
    connect(AddItem(help, "mnuHelpUserGuide", "User Guide"), &QAction::triggered, this,
            &MainWindow::OpenUserGuide);
    AddSeparator(help, "mnubar3");
    connect(AddItem(help, "mnuHelpUpdate", "Check For Updates"), &QAction::triggered, this,
            &MainWindow::OpenUpdateWindow);
    AddSeparator(help, "mnubar4");
    connect(AddItem(help, "mnuHelpAbout", "About"), &QAction::triggered, this,
            &MainWindow::OpenAboutWindow);
    connect(AddItem(help, "mnuHelpDebugInfo", "Copy Debug Information"), &QAction::triggered, this,
            &MainWindow::CopyDebugInformation);
}

void MainWindow::Load() {
    tray_.EnsureIcon();
    state_.keyboard.SetItemChecked(settings_.Keyboard());
    wedgeOn_->setChecked(state_.keyboard.ItemChecked());
    ShowPendingWork();
}

void MainWindow::StartTimers() {
    detectionTimer_->start();
    showRequestTimer_->start();
    staleListTimer_->start();
    CheckListDates();
}

void MainWindow::CheckListDates() {
    const std::vector<ScannerListDate> scanners = ReadScannerListDates(state_.dataFolder);
    tray_.SetListLines(ListDateLines(scanners));
    if (sessionRunning_) {
        return; // the session brings the list up to date, or says why not
    }
    if (const auto notice = StaleListNoticeDue(scanners, settings_.StaleListDays(), noticeDay_)) {
        tray_.Notify(QStringLiteral("stale-list"), notice->title, notice->text,
                     NoticeLevel::Warning);
    }
}

bool MainWindow::ShowChipMenu(const QPoint& pos) {
    QTreeWidgetItem* item = chipList_->itemAt(pos);
    const int row = item != nullptr ? chipList_->indexOfTopLevelItem(item) : -1;
    if (row < 0 || static_cast<std::size_t>(row) >= rowChipNumbers_.size() ||
        !LookupOffered(settings_.LookupUrl())) {
        return false;
    }
    lookUpChip_->setData(ToQ(rowChipNumbers_[static_cast<std::size_t>(row)]));
    chipMenu_->popup(chipList_->viewport()->mapToGlobal(pos));
    return true;
}

bool MainWindow::IsShown() const {
    return isVisible() && !isMinimized();
}

void MainWindow::Restore() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::GoToTray() {
    if (tray_.HasIcon()) {
        hide();
    } else {
        showMinimized();
    }
}

void MainWindow::RequestClose() {
    if (IsShown()) {
        GoToTray();
        return;
    }
    EndProgram();
}

void MainWindow::EndProgram() {
    if (ended_) {
        return;
    }
    ended_ = true;
    hide();
    detectionTimer_->stop();
    showRequestTimer_->stop();
    tray_.Remove();
    settings_.SetRunning(false);
    Q_EMIT ProgramEnded();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (ended_) {
        event->accept();
        return;
    }
    if (IsShown()) {
        GoToTray();
        event->ignore();
        return;
    }
    EndProgram();
    event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_.HasIcon()) {
        // Hidden once the state change is through, so the desktop does not
        // keep a minimised entry for a hidden window.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && tray_.HasIcon()) {
                hide();
            }
        });
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (IsTestModeKey(*event)) {
        EnterTestMode();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chipList_) {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
            AlignMarkColumn();
        }
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The list would copy its current row's whole text: the menu's
            // Copy (bare chip numbers) wins.
            if (key->matches(QKeySequence::Copy)) {
                if (event->type() == QEvent::KeyPress) {
                    CopyChipNumbers();
                }
                event->accept();
                return true;
            }
            if (event->type() == QEvent::KeyPress && IsTestModeKey(*key)) {
                EnterTestMode();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::ShowRequestTick() {
    if (!tray_.HasIcon() && ++trayChecks_ % kTrayCheckTicks == 0) {
        tray_.EnsureIcon(); // a tray that appeared since
    }
    if (settingsWatch_.Changed() && settings_.ShowRequested()) {
        Restore();
        settings_.SetShowRequested(false);
    }
    // A reset may have been asked for elsewhere (the registration details).
    ShowPendingWork();
}

void MainWindow::ShowPendingWork() {
    QStringList lines;
    if (afterSession_) {
        lines << ToQ(afterSessionText_);
    }
    if (resetInstructionDue_) {
        lines << QStringLiteral("A reset of the scanner is waiting for this session to finish.");
    } else if (state_.resets.IsPending() && !sessionRunning_) {
        lines << QStringLiteral("The scanner will be reset when it is next plugged in.");
    }
    const QString text = lines.join(QLatin1Char('\n'));
    if (pendingLabel_->text() != text) {
        pendingLabel_->setText(text);
        pendingLabel_->setVisible(!text.isEmpty());
    }
}

void MainWindow::FitToScreen() {
    const QScreen* screen = this->screen();
    if (screen == nullptr) {
        return;
    }
    const QSize room = screen->availableGeometry().size();
    if (width() > room.width() || height() > room.height()) {
        resize(size().boundedTo(room));
    }
}

void MainWindow::SaveChipText() {
    const auto file = dialogs_.SaveFileName(this, "Save As", ProposedSaveName(LocalTimeNow()),
                                            "All Files (*.txt)");
    if (!file || file->empty()) {
        return;
    }
    SaveExportText(*file, exportText_.Text()); // errors are not reported
}

bool MainWindow::MayEndNow(const void* owner, std::function<void()> afterSession,
                           const std::string& waitingText) {
    if (!sessionRunning_) {
        return true;
    }
    const DialogAnswer answer =
        dialogs_.Message(this, kApplicationTitle, kQuitDuringSession, DialogIcon::Question,
                         DialogButtons::QuitNowOrAfterSession);
    if (answer == DialogAnswer::QuitNow) {
        return true;
    }
    if (answer != DialogAnswer::QuitAfterSession) {
        return false;
    }
    if (!sessionRunning_) {
        return true; // it ended while the question was open: "after" is now
    }
    afterSession_ = std::move(afterSession);
    afterSessionText_ = waitingText;
    afterSessionOwner_ = owner;
    ShowPendingWork();
    return false;
}

void MainWindow::Quit() {
    if (MayEndNow(
            this, [this] { EndProgram(); },
            "Tallybird will close as soon as this session has ended.")) {
        EndProgram();
    }
}

void MainWindow::CopyChipNumbers() {
    const int rows = chipList_->topLevelItemCount();
    std::vector<bool> selected(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        selected[static_cast<std::size_t>(row)] = chipList_->topLevelItem(row)->isSelected();
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(ToQ(CopyText(rowChipNumbers_, selected)));
}

void MainWindow::SelectAllRows() {
    chipList_->selectAll();
}

void MainWindow::SelectNoRows() {
    chipList_->clearSelection();
}

void MainWindow::ToggleKeyboardWedge() {
    // The action has already inverted its check mark.
    const bool on = wedgeOn_->isChecked();
    state_.keyboard.SetItemChecked(on);
    settings_.SetKeyboard(on);
    if (!on) {
        dialogs_.Message(this, kApplicationTitle,
                         "Unplug the scanner and wait for it to switch off before plugging back "
                         "into the computer",
                         DialogIcon::Information, DialogButtons::Ok);
    }
}

void MainWindow::ResetScanner() {
    if (dialogs_.Message(this, "Loss of information", "Are you Sure you want to reset the scanner?",
                         DialogIcon::Warning, DialogButtons::OkCancel) != DialogAnswer::Ok) {
        return;
    }
    if (sessionRunning_) {
        // Kept at once, so that it holds whatever the user does next, even
        // unplugging the scanner now; being asked during a session, it never
        // discards scans: the next session uploads the scan log before it
        // resets. The instruction to unplug waits for the session's end.
        state_.resets.Request(settings_, ResetKind::KeepsScans);
        resetInstructionDue_ = true;
        ShowPendingWork();
        return;
    }
    dialogs_.Message(this, kApplicationTitle, kUnplugForReset, DialogIcon::None, DialogButtons::Ok);
    state_.resets.Request(settings_, ResetKind::DiscardsScans);
    ShowPendingWork();
}

void MainWindow::TellToUnplugForReset() {
    resetInstructionDue_ = false;
    ShowPendingWork();
    dialogs_.Message(this, kApplicationTitle, kUnplugForReset, DialogIcon::None, DialogButtons::Ok);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a menu command
void MainWindow::OpenUserGuide() {
    const auto guide = UserGuideFile(InstallFolder());
    QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(guide.string()))); // not reported
}

void MainWindow::OpenAboutWindow() {
    bool changeRegistration = false;
    {
        AboutWindow about(state_, settings_, dialogs_, this);
        about.exec();
        changeRegistration = about.ChangeRegistrationChosen();
    }
    if (changeRegistration) {
        // The About window is gone before the details page comes up.
        QCoreApplication::processEvents();
        RegistrationPage details(state_, settings_, dialogs_, LocaleDiallingCode(), this);
        details.exec();
    }
}

void MainWindow::OpenWedgeWindow() {
    WedgeWindow setup(state_, settings_, this);
    setup.exec();
}

void MainWindow::OpenHistoryWindow() {
    HistoryWindow history(HistoryFile(state_.dataFolder), settings_, dialogs_, this);
    history.exec();
}

void MainWindow::HistoryNotice(const std::string& text) {
    tray_.Notify(QStringLiteral("history"), QStringLiteral("Chip history"), ToQ(text),
                 NoticeLevel::Warning);
}

void MainWindow::OpenUpdateWindow() {
    UpdateWindow update(state_.serverBaseUrl, state_.dataFolder, dialogs_, this);
    // The installer replaces this program: it ends at once, so during a
    // session the user is asked first, as Quit asks.
    update.SetBeforeUpdate([this, &update](std::function<void()> later) {
        return MayEndNow(&update, std::move(later),
                         "The update starts as soon as this session has ended.");
    });
    connect(&update, &UpdateWindow::InstallerStarted, this, &MainWindow::EndProgram);
    update.exec();
    if (afterSessionOwner_ == &update) {
        // The update window was closed: the update no longer waits.
        afterSession_ = nullptr;
        afterSessionOwner_ = nullptr;
        ShowPendingWork();
    }
}

// The check mark shows what holds afterwards, also when the change failed.
void MainWindow::ToggleStartAtLogin(bool on) {
    SetStartAtLogin(DefaultAutostartFolders(), on, InstallFolder() / "tallybird");
    startAtLogin_->setChecked(StartsAtLogin(DefaultAutostartFolders()));
}

void MainWindow::EnterTestMode() {
    dialogs_.Message(this, kApplicationTitle,
                     "This will put the software in test mode until the program is restarted",
                     DialogIcon::None, DialogButtons::Ok);
    const auto answer =
        dialogs_.InputText(this, "Please enter code from Tallybird", "Authorization code required");
    if (answer && IsAccessCode(*answer)) {
        ToggleTestMode(state_);
    }
}

void MainWindow::ShowCaption(const std::string& caption) {
    const QString text = ToQ(caption);
    if (progressLabel_->text() != text) {
        progressLabel_->setText(text);
    }
}

void MainWindow::SetWindowTitle(const std::string& title) {
    setWindowTitle(ToQ(title));
}

void MainWindow::EnableKeyboardWedgeItem(bool enabled) {
    wedgeOn_->setEnabled(enabled);
}

bool MainWindow::KeyboardWedgeItemChecked() {
    return state_.keyboard.ItemChecked();
}

// The bridge has unchecked the record already when the session asks from the
// worker; the menu item follows here.
void MainWindow::UncheckKeyboardWedgeItem() {
    state_.keyboard.SetItemChecked(false);
    wedgeOn_->setChecked(false);
}

void MainWindow::SetUpdateLabel(const std::string& text) {
    updateLabel_->setText(ToQ(text));
}

void MainWindow::ShowChipList(const ChipList& chips) {
    chipList_->clear();
    const std::size_t rows = std::min(chips.rows.size(), chips.rowChipNumbers.size());
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string& chip = chips.rowChipNumbers[i];
        auto* item = new QTreeWidgetItem;
        item->setText(kChipColumn, ToQ(chip));
        item->setText(kMarkColumn, ToQ(RowMark(chips.rows[i], chip)));
        // The row as the session wrote it, for whoever reads the list.
        item->setData(kChipColumn, Qt::UserRole, ToQ(chips.rows[i]));
        if (i < chips.rowSeen.size()) {
            item->setText(kSeenColumn, SeenText(chips.rowSeen[i]));
        }
        items.push_back(item);
    }
    chipList_->addTopLevelItems(items);
    chipsSeenBefore_ = chips.chipsSeenBefore;
    rowChipNumbers_.assign(chips.rowChipNumbers.begin(),
                           chips.rowChipNumbers.begin() + static_cast<std::ptrdiff_t>(rows));
    exportText_.Append(chips.sessionLines);
}

void MainWindow::ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) {
    dialogs_.Message(this, title, text, IconOf(icon), DialogButtons::Ok);
}

void MainWindow::StartKeyboardWedge() {
    // The scanner now sends its chips as text; the window goes to the tray so
    // that they are typed into the program the user works in.
    GoToTray();
    wedgeTimer_->start();
}

void MainWindow::KeystrokesUnavailable(const std::string& why) {
    tray_.Notify(QStringLiteral("keystrokes"), QString::fromUtf8(kApplicationTitle),
                 ToQ("Keystrokes cannot be sent in this session, so the keyboard wedge types "
                     "nothing: " +
                     why),
                 NoticeLevel::Warning);
}

void MainWindow::WedgeLineRefused(const std::string& text) {
    tray_.Notify(QStringLiteral("wedge"), QString::fromUtf8(kApplicationTitle), ToQ(text),
                 NoticeLevel::Warning);
}

void MainWindow::ShowStepProgress(int done, int total) {
    if (total <= 0 || done >= total) {
        HideStepProgress();
        return;
    }
    stepProgress_->setToolTip(QString());
    stepProgress_->setRange(0, total);
    stepProgress_->setValue(done);
    stepProgress_->setVisible(true);
}

void MainWindow::HideStepProgress() {
    stepProgress_->setVisible(false);
    stepProgress_->setRange(0, 100);
    stepProgress_->setValue(0);
}

void MainWindow::ScannerConnected() {
    tray_.SetConnected(true);
    ShowScannerState(true);
    // A new scanner: the last one's chips and update time go; what Save
    // writes (every session of the run) stays.
    chipList_->clear();
    rowChipNumbers_.clear();
    chipsSeenBefore_ = 0;
    updateLabel_->setText(QStringLiteral("Last Update:"));
    Restore();
}

void MainWindow::ScannerGone() {
    wedgeTimer_->stop();
    tray_.SetConnected(false);
    ShowScannerState(false);
    HideStepProgress();
    GoToTray();
}

void MainWindow::SessionStopped(const SessionStop& stop) {
    // Stays until the next caption, which the next session brings.
    HideStepProgress();
    progressLabel_->setText(ToQ(StopStatusText(stop)));
    stop_ = stop;
    FitToScreen();
}

std::size_t MainWindow::MissingRows() const {
    std::size_t missing = 0;
    for (int row = 0; row < chipList_->topLevelItemCount(); ++row) {
        missing += chipList_->topLevelItem(row)->text(kMarkColumn) == QStringLiteral("Yes") ? 1 : 0;
    }
    return missing;
}

void MainWindow::ScannerReset() {
    scannerReset_ = true;
}

void MainWindow::SessionStarted() {
    sessionRunning_ = true;
    tray_.SessionStarted();
    stop_.reset();
    scannerReset_ = false;
    chipsSeenBefore_ = 0;
    ShowPendingWork();
}

void MainWindow::SessionEnded(SessionEnd end) {
    sessionRunning_ = false;
    HideStepProgress();
    tray_.SetListLines(ListDateLines(ReadScannerListDates(state_.dataFolder)));
    const SessionSummary summary{static_cast<std::size_t>(chipList_->topLevelItemCount()),
                                 MissingRows(), scannerReset_, chipsSeenBefore_, stop_};
    tray_.SessionFinished(end, summary.chips, QDateTime::currentDateTime());
    if (const auto notice = NoticeForSessionEnd(end, summary)) {
        // A new session's end replaces the last one's notice.
        tray_.Notify(QStringLiteral("session"), ToQ(notice->title), ToQ(notice->text),
                     notice->critical  ? NoticeLevel::Critical
                     : notice->warning ? NoticeLevel::Warning
                                       : NoticeLevel::Information);
    }
    if (afterSession_) {
        const auto run = std::exchange(afterSession_, nullptr);
        afterSessionOwner_ = nullptr;
        ShowPendingWork();
        run();
        if (ended_) {
            return;
        }
    }
    if (resetInstructionDue_) {
        TellToUnplugForReset();
    }
    ShowPendingWork();
}

void MainWindow::CopyDebugInformation() {
    DebugFacts facts = CollectDebugFacts(settings_.Store(), LogFile::DefaultFile());
    facts.keystrokePath = state_.KeystrokePath();
    QGuiApplication::clipboard()->setText(ToQ(DebugInformationText(facts)));
    tray_.Notify(QStringLiteral("debug"), QStringLiteral("Tallybird"),
                 QStringLiteral("Debug information copied to the clipboard: paste it into your "
                                "message to support."),
                 NoticeLevel::Information);
}

void MainWindow::PortRefused(const std::string& device) {
    const SessionNotice notice = NoticeForPermissionDenied(device);
    tray_.Notify(QStringLiteral("port"), ToQ(notice.title), ToQ(notice.text), NoticeLevel::Warning);
}

void MainWindow::ServiceUnreachable(const std::string& address) {
    const SessionNotice notice = NoticeForServiceUnreachable(address);
    tray_.Notify(QStringLiteral("service"), ToQ(notice.title), ToQ(notice.text),
                 NoticeLevel::Warning);
}

} // namespace tallybird
