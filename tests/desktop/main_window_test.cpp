/*
 * Drives the main window through Google Test and Qt widgets. A fixture builds a MainWindow over a
 * temporary data folder, an ini-backed settings store, shared session state and scripted dialogs.
 * Tests then act on it through menu actions, key clicks and the calls a scanner session makes
 * (ScannerConnected, SessionStarted, SessionEnded and so on). The dialogs object records every
 * box, prompt and save request and answers from queued replies, so each test checks both what the
 * user was asked and what the state, settings and files became. Calling Open() again rebuilds the
 * window over the same store, which stands for a program restart.
 */
#include "desktop/main_window.h"
#include "desktop/wedge_window.h"
#include "scripted_dialogs.h"
#include "support/test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <regex>

namespace tallybird::test {
namespace {

// Converts to std::string so gtest comparisons and failure messages print plain text.
std::string Text(const QString& text) {
    return text.toStdString();
}

// One line per item: "name|caption|shortcut|on/off", "name|-" for a
// separator, and a submenu's items indented below it.
void Describe(const QMenu* menu, const std::string& indent, std::vector<std::string>& lines) {
    // Walks the actions in menu order. A separator gives only its name and "-", and the rest of
    // the fields are skipped for it.
    for (const QAction* action : menu->actions()) {
        const std::string name = Text(action->objectName());
        if (action->isSeparator()) {
            lines.push_back(indent + name + "|-");
            continue;
        }
        // Four fields for a plain item and a fifth only for a checkable one, so the check state of
        // a menu is part of what the tests compare; Quit, for example, reads
        // "mnuFileQuit|&Quit|Ctrl+Q|on".
        lines.push_back(indent + name + "|" + Text(action->text()) + "|" +
                        Text(action->shortcut().toString()) + "|" +
                        (action->isEnabled() ? "on" : "off") +
                        (action->isCheckable() ? "|checkable" : ""));
        // The submenu's own line comes first, then its items two more spaces in, so nesting shows
        // in the flat list.
        if (action->menu() != nullptr) {
            Describe(action->menu(), indent + "  ", lines);
        }
    }
}

// Members are built in declaration order: the folder before the store that lives in it, the store
// before settings, and the window last. The window is therefore destroyed first and never outlives
// the objects it was given.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Set before Open so that Load reads and writes inside the temporary folder.
        state.dataFolder = dir.Path();
        Open();
    }

    void Open() {
        // The old window goes before the new one is made over the same state, settings and store,
        // which is what lets a test stand for a restart.
        window.reset();
        window = std::make_unique<MainWindow>(state, settings, dialogs, exportText,
                                              [this] { return trayAvailable; });
        window->Load();
    }

    QAction* Action(const char* name) const {
        QAction* action = window->findChild<QAction*>(QString::fromUtf8(name));
        if (action == nullptr) {
            // Items such as mPopExit are not found under the window, so the tray icon's popup menu
            // is searched when the first lookup gives nothing.
            action = window->TrayIcon().PopupMenu().findChild<QAction*>(QString::fromUtf8(name));
        }
        return action;
    }
    std::string Label(const char* name) const {
        // The label must exist; the findChild result is used without a check.
        return Text(window->findChild<QLabel*>(QString::fromUtf8(name))->text());
    }
    QTreeWidget* List() const { return window->findChild<QTreeWidget*>("ChipListBox"); }
    // "chip|mark" of each row as the list shows it.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = List()->topLevelItem(i);
            // Column 0 holds the chip and column 1 the mark, so a row without a mark reads like
            // "9A78563412|".
            rows.push_back(Text(item->text(0)) + "|" + Text(item->text(1)));
        }
        return rows;
    }
    bool Pictures(bool connected) const {
        // Both pictures must match ScannerIcon for the given state, the header one at 48 pixels
        // and the status one at 16.
        const QImage on = ScannerIcon(connected).pixmap(48, 48).toImage();
        const QImage small = ScannerIcon(connected).pixmap(16, 16).toImage();
        return window->findChild<QLabel*>("Image1")->pixmap().toImage() == on &&
               window->findChild<QLabel*>("Image3")->pixmap().toImage() == small;
    }

    TempDir dir;
    SettingsStore store{dir / "Tallybird.ini"};
    Settings settings{store};
    SharedState state;
    ScriptedDialogs dialogs;
    ExportText exportText;
    // Read by the lambda in Open at each call, not copied when the window is built.
    bool trayAvailable = true;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, ControlsMenusAndTrayAsTheUserFirstSeesThem) {
    EXPECT_EQ(window->objectName(), "Form1");
    EXPECT_EQ(Text(window->windowTitle()), "Tallybird for Kivo Scanner V2.5");
    EXPECT_EQ(Label("ProgressLabel"), "Progress: No scanner detected");
    EXPECT_EQ(Label("UpdateLabel"), "Last Update:");
    EXPECT_EQ(Label("Label2"), "Scanned Chip Numbers      Missing");
    EXPECT_EQ(List()->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Each top-level menu gives its object name and caption, then its items two spaces in and
    // submenu items four.
    std::vector<std::string> bar;
    for (const QAction* top : window->menuBar()->actions()) {
        bar.push_back(Text(top->menu()->objectName()) + "|" + Text(top->text()));
        Describe(top->menu(), "  ", bar);
    }
    const std::vector<std::string> expected{
        "mnuFile|&File",
        "  mnuFileSave|Save||on",
        "  mnuFileHistory|&History...||on",
        "  mnubar6|-",
        "  mnuFileQuit|&Quit|Ctrl+Q|on",
        "mnuEdit|&Edit",
        "  mnuEditCopy|&Copy|Ctrl+C|on",
        "  mnubar2|-",
        "  mnuEditSelectAll|Select All||on",
        "  mnuEditSelectNone|Select None||on",
        "mnuAdvanced|&Advanced",
        "  mnuAdvancedKeyboard|Keyboard Wedge||on",
        "    mnuAdvancedKeyboardWedgeOn|Keyboard Wedge On||on|checkable",
        "    mnuAdvancedKeyboardWedgeSetup|Keyboard Wedge Setup||on",
        "  mnubar1|-",
        "  mnuBlueTooth|Bluetooth||off",
        "  mnbar5|-",
        "  mnuAdvancedReset|Reset Scanner||on",
        "  mnuAdvancedStartAtLogin|Start at Login||on|checkable",
        "mnuHelp|&Help",
        "  mnuHelpUserGuide|User Guide||on",
        "  mnubar3|-",
        "  mnuHelpUpdate|Check For Updates||on",
        "  mnubar4|-",
        "  mnuHelpAbout|About||on",
        "  mnuHelpDebugInfo|Copy Debug Information||on",
    };
    // Whole-list equality, so any added, removed or reordered item, changed shortcut or changed
    // enabled state fails here.
    EXPECT_EQ(bar, expected);

    QMenu& popup = window->TrayIcon().PopupMenu();
    // The popup is described the same way, with its title where a top menu's caption would be.
    std::vector<std::string> tray{Text(popup.objectName()) + "|" + Text(popup.title())};
    Describe(&popup, "  ", tray);
    EXPECT_EQ(tray, (std::vector<std::string>{"mPopupSys|&SysTray", "  mPopRestore|&Restore||on",
                                              "  mPopExit|&Exit||on"}));
    EXPECT_TRUE(window->TrayIcon().HasIcon());
    EXPECT_EQ(Text(window->TrayIcon().ToolTip()), "Kivo Scanner offline");
    // Load leaves the window hidden; it is shown later by a scanner connecting or by Restore.
    EXPECT_FALSE(window->isVisible()) << "the window loads hidden";
}

TEST_F(MainWindowTest, StartAtLoginShowsAndSwitchesTheUsersAutostartEntry) {
    ScopedEnvironment env;
    // Both XDG variables point into the temporary folder, so the lookup sees only the entries this
    // test writes. Under the XDG autostart rules a user entry of the same file name overrides a
    // system one.
    env.Set("XDG_CONFIG_HOME", (dir / "config").string());
    env.Set("XDG_CONFIG_DIRS", (dir / "xdg").string());
    const auto userEntry = dir / "config/autostart/org.tallybird.Tallybird.desktop";
    std::filesystem::create_directories(dir / "xdg/autostart");
    // A system-wide entry with no Hidden key, which by itself means the program starts at login.
    WriteTextFile(dir / "xdg/autostart/org.tallybird.Tallybird.desktop",
                  "[Desktop Entry]\nType=Application\nExec=tallybird --hidden\n");
    // Reopened after the environment is set, so Load reads these entries.
    Open();
    QAction* item = Action("mnuAdvancedStartAtLogin");
    ASSERT_NE(item, nullptr);
    // Checked because the system-wide entry applies.
    EXPECT_TRUE(item->isChecked());

    item->trigger();
    EXPECT_FALSE(item->isChecked());
    // Unchecking writes a user entry with Hidden=true, which overrides the system entry.
    EXPECT_NE(ReadTextFile(userEntry).find("\nHidden=true\n"), std::string::npos);

    // A folder where the entry goes: the change fails and the mark says so.
    item->trigger();
    // Checking again removes the user entry rather than writing one, leaving the system entry in
    // force.
    EXPECT_TRUE(item->isChecked());
    EXPECT_FALSE(std::filesystem::exists(userEntry));
    // A non-empty directory at the user entry's path makes the write fail. The mark then stays as
    // the real autostart state, not as the click asked.
    std::filesystem::create_directories(userEntry / "in-the-way");
    item->trigger();
    EXPECT_TRUE(item->isChecked()) << "still starts at login";
}

TEST_F(MainWindowTest, CloseAndMinimiseHideIntoTheTrayAndScannerStatesMoveTheWindow) {
    // A scanner connecting shows the window and puts the word "connected" into the tray tooltip.
    window->ScannerConnected();
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(Text(window->TrayIcon().ToolTip()), "Kivo Scanner connected");

    // close() returns false when the close event is ignored; the window hides instead and the
    // program keeps running.
    EXPECT_FALSE(window->close()) << "the close is cancelled";
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->TrayIcon().HasIcon());
    EXPECT_FALSE(window->Ended());

    window->Restore();
    window->showMinimized();
    // Hiding after a minimise happens during event processing, so the test waits up to 2000 ms for
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000))
        << "minimised becomes hidden";

    window->Restore();
    // The scanner going away hides the window again, and the tooltip loses its status word.
    window->ScannerGone();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Text(window->TrayIcon().ToolTip()), "Kivo Scanner");
    EXPECT_FALSE(window->Ended());
}

TEST_F(MainWindowTest, ExitWhileShownHidesAndExitWhileHiddenEndsTheProgram) {
    QSignalSpy ended(window.get(), &MainWindow::ProgramEnded);
    window->Restore();

    // The first exit comes while the window is shown, so it only hides it. The Running setting
    // stays unwritten, which is why the "unset" default comes back.
    Action("mPopExit")->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->Ended());
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(store.Get("Settings", "Running", "unset"), "unset");

    // The second exit, from the hidden window, ends the program: one ProgramEnded signal, the tray
    // icon removed and Running saved as "False".
    Action("mPopExit")->trigger();
    EXPECT_TRUE(window->Ended());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(window->TrayIcon().HasIcon()) << "the tray icon is removed";
    EXPECT_EQ(store.Get("Settings", "Running", "unset"), "False");
}

TEST_F(MainWindowTest, WithoutATrayTheWindowStaysMinimisedAndTheIconComesWithTheTray) {
    trayAvailable = false;
    // Rebuilt so the window sees no tray from the start.
    Open();
    EXPECT_FALSE(window->TrayIcon().HasIcon());

    window->ScannerConnected();
    // With no tray icon to come back from, the close box minimises instead of hiding.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible()) << "nothing to come back from: it stays on the taskbar";
    EXPECT_TRUE(window->isMinimized());
    EXPECT_FALSE(window->Ended());
    window->ScannerGone();
    EXPECT_TRUE(window->isVisible());

    trayAvailable = true;
    // Once the tray becomes available, the timers find it and add the icon. qWaitFor takes
    // milliseconds, hence count() on the scaled duration.
    window->StartTimers();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->TrayIcon().HasIcon(); },
                                static_cast<int>(Scaled(std::chrono::seconds(5)).count())))
        << "the tray is looked for every two seconds";
}

TEST_F(MainWindowTest, ResetScannerAsksAndCancelChangesNothing) {
    // Only one queued answer; the second trigger below is answered OK, as the comment there says.
    dialogs.answers = {DialogAnswer::Cancel};
    Action("mnuAdvancedReset")->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1U);
    EXPECT_EQ(dialogs.shown[0].title, "Loss of information");
    EXPECT_EQ(dialogs.shown[0].text, "Are you Sure you want to reset the scanner?");
    EXPECT_EQ(dialogs.shown[0].buttons, DialogButtons::OkCancel);
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Warning);
    // The question is owned by the window, so it opens over it.
    EXPECT_EQ(dialogs.shown[0].owner, window.get());
    // Cancel leaves both the shared reset request and the saved setting untouched.
    EXPECT_FALSE(state.resets.IsPending());
    EXPECT_FALSE(settings.ResetPending());

    Action("mnuAdvancedReset")->trigger(); // OK this time
    // The second trigger asks the same question again as shown[1], and the OK answer brings the
    // unplug instruction as shown[2], hence three recorded boxes.
    ASSERT_EQ(dialogs.shown.size(), 3U);
    EXPECT_EQ(dialogs.shown[2].text,
              "Please unplug any attached scanners and then click OK and wait for 5 seconds "
              "before plugging the scanner back in.");
    EXPECT_EQ(dialogs.shown[2].buttons, DialogButtons::Ok);
    EXPECT_TRUE(state.resets.IsPending());
    EXPECT_TRUE(settings.ResetPending()) << "kept across a restart";
    // Outside a session the request discards the scans, matching the warning's title.
    EXPECT_TRUE(settings.ResetDiscardsScans()) << "the user was warned of the loss";
    EXPECT_EQ(Label("PendingLabel"), "The scanner will be reset when it is next plugged in.");
}

// Reset Scanner during a session: the request is kept at once, so that an
// unplug at any moment loses nothing, but it keeps the scans and the
// instruction to unplug waits for the session's end.
TEST_F(MainWindowTest, AResetChosenDuringASessionWaitsForItsEndAndKeepsTheScans) {
    // A connected scanner and a started session, so the reset is chosen mid-session.
    window->ScannerConnected();
    window->SessionStarted();
    Action("mnuAdvancedReset")->trigger();
    // Only the question is shown; the unplug instruction is held back until the session ends.
    ASSERT_EQ(dialogs.Texts(),
              std::vector<std::string>{"Are you Sure you want to reset the scanner?"});
    EXPECT_TRUE(state.resets.IsPending());
    EXPECT_TRUE(settings.ResetPending()) << "kept, whatever the user does next";
    EXPECT_FALSE(settings.ResetDiscardsScans()) << "the next session uploads the scan log first";
    EXPECT_EQ(Label("PendingLabel"),
              "A reset of the scanner is waiting for this session to finish.");

    // Even an ended-by-failure session delivers the held instruction, and it is the second and
    // last box so far.
    window->SessionEnded(SessionEnd::Failure); // unplugged at once
    ASSERT_EQ(dialogs.shown.size(), 2U);
    EXPECT_EQ(dialogs.shown[1].text,
              "Please unplug any attached scanners and then click OK and wait for 5 seconds "
              "before plugging the scanner back in.");
    // Still false: ending the session does not turn the request into one that discards scans.
    EXPECT_FALSE(settings.ResetDiscardsScans());
    EXPECT_EQ(Label("PendingLabel"), "The scanner will be reset when it is next plugged in.");

    // The next session resets; its notice says so, and nothing waits any more.
    window->ScannerConnected();
    // The next session performs the reset, and clearing the request through settings removes both
    // the shared flag and the saved one.
    window->SessionStarted();
    window->ScannerReset();
    state.resets.Clear(settings);
    window->SessionEnded(SessionEnd::Orderly);
    // An orderly end adds no box, since no reset waits any more.
    EXPECT_EQ(dialogs.shown.size(), 2U);
    // isVisibleTo checks the label relative to the window, so the answer does not depend on
    // whether the window itself is shown.
    EXPECT_FALSE(window->findChild<QLabel*>("PendingLabel")->isVisibleTo(window.get()));
}

TEST_F(MainWindowTest, KeyboardWedgeCheckSurvivesARestartAndUncheckingAsksForAnUnplug) {
    QAction* wedge = Action("mnuAdvancedKeyboardWedgeOn");
    // Checking is saved at once as the text "True" under Settings/Keyboard.
    wedge->trigger();
    EXPECT_TRUE(dialogs.shown.empty()) << "checking says nothing";
    EXPECT_EQ(store.Get("Settings", "Keyboard", ""), "True");

    Open(); // a restart
    wedge = Action("mnuAdvancedKeyboardWedgeOn");
    // The new window reads the saved choice, and the shared keyboard flag follows it.
    EXPECT_TRUE(wedge->isChecked());
    EXPECT_TRUE(state.keyboard.ItemChecked()) << "what the session's thread reads";

    // Unchecking shows an information box telling the user to unplug, saves "False" and clears the
    // shared flag.
    wedge->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1U);
    EXPECT_EQ(dialogs.shown[0].text, "Unplug the scanner and wait for it to switch off before "
                                     "plugging back into the computer");
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Information);
    EXPECT_EQ(store.Get("Settings", "Keyboard", ""), "False");
    EXPECT_FALSE(state.keyboard.ItemChecked());

    Open();
    EXPECT_FALSE(Action("mnuAdvancedKeyboardWedgeOn")->isChecked());

    // The session unchecks it for a scanner without keyboard mode; that is
    // not the user's choice and is not saved.
    Action("mnuAdvancedKeyboardWedgeOn")->trigger();
    // The session-driven uncheck changes only the shared flag and the menu, so the store keeps the
    // user's last choice, "True".
    window->UncheckKeyboardWedgeItem();
    EXPECT_FALSE(state.keyboard.ItemChecked());
    EXPECT_EQ(store.Get("Settings", "Keyboard", ""), "True");
}

TEST_F(MainWindowTest, WedgeSetupStoresTheEndCharacterAndThePauseBetweenKeys) {
    const std::vector<std::pair<const char*, int>> entries = {
        {"0", 13}, {"300", 13}, {"abc", 13}, {"9.5", 10}, {"10.5", 10}, {"9", 9}};
    for (const auto& [entry, code] : entries) {
        // Set before each dialog so that every round can check the dialog opens showing the code
        // in use, "27".
        state.wedgeEndChar = 27;
        // A fresh dialog per entry, parented to the main window and working on the same state and
        // settings.
        WedgeWindow setup(state, settings, window.get());
        EXPECT_EQ(setup.windowTitle(), "Keyboard Wedge Setup");
        auto* text1 = setup.findChild<QLineEdit*>("Text1");
        EXPECT_EQ(text1->text(), "27") << "it opens with the code in use";
        text1->setText(QString::fromUtf8(entry));
        setup.findChild<QSpinBox*>("txtKeyDelay")->setValue(40);
        setup.findChild<QPushButton*>("OKButton")->click();
        EXPECT_EQ(setup.result(), QDialog::Accepted);
        // OK changes the shared end code at once and saves the same number as text under
        // Settings/WedgeEnd.
        EXPECT_EQ(state.wedgeEndChar, code) << entry << ": in effect for the next chip";
        EXPECT_EQ(store.Get("Settings", "WedgeEnd", ""), std::to_string(code)) << entry;
        EXPECT_EQ(settings.WedgeKeyDelay(), 40);
    }

    // After the loop the code in use is 9, from the last entry, so Cancel must leave 9 and a key
    // delay of 40.
    WedgeWindow setup(state, settings, window.get());
    setup.findChild<QLineEdit*>("Text1")->setText("65");
    setup.findChild<QSpinBox*>("txtKeyDelay")->setValue(0);
    setup.findChild<QPushButton*>("CancelButton")->click();
    EXPECT_EQ(state.wedgeEndChar, 9) << "Cancel changes nothing";
    EXPECT_EQ(store.Get("Settings", "WedgeEnd", ""), "9");
    EXPECT_EQ(settings.WedgeKeyDelay(), 40);
}

TEST_F(MainWindowTest, CopySelectAndSaveAfterTwoSessions) {
    ChipList first;
    // A row is fixed-width text: the chip, padding, and a mark at the end. The chip numbers are
    // given separately, and the session lines are what Save writes.
    first.rows = {"985000000000001          "};
    first.rowChipNumbers = {"985000000000001"};
    first.sessionLines = "985000000000001    10/12/25 09:15       \r\n";
    ChipList second;
    // The second row's padding reaches the row's full width with no mark, so its mark column stays
    // empty.
    second.rows = {"826000000000002       Yes", "9A78563412" + std::string(36, ' ')};
    second.rowChipNumbers = {"826000000000002", "9A78563412"};
    second.sessionLines =
        "826000000000002    10/12/25 14:05    Yes\r\n9A78563412    10/12/25 14:06\r\n";

    window->ShowChipList(first);
    // Each call replaces the rows rather than adding to them.
    window->ShowChipList(second);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"826000000000002|Yes", "9A78563412|"}))
        << "only the last session's rows";
    // The item keeps the whole row text as user data, while its columns show the parts.
    EXPECT_EQ(Text(List()->topLevelItem(0)->data(0, Qt::UserRole).toString()), second.rows[0]);

    Action("mnuEditSelectAll")->trigger();
    Action("mnuEditCopy")->trigger();
    // Copy takes only the chip numbers of the selected rows, each ended by CR LF, in row order.
    EXPECT_EQ(Text(QApplication::clipboard()->text()), "826000000000002\r\n9A78563412\r\n");

    Action("mnuEditSelectNone")->trigger();
    List()->topLevelItem(1)->setSelected(true);
    List()->setFocus();
    // Ctrl+C sent to the list itself copies the same way as the menu item.
    QTest::keyClick(List(), Qt::Key_C, Qt::ControlModifier); // Ctrl+C on the list itself
    EXPECT_EQ(Text(QApplication::clipboard()->text()), "9A78563412\r\n");

    Action("mnuEditSelectNone")->trigger();
    Action("mnuEditCopy")->trigger();
    // With no selection the clipboard ends empty rather than keeping the last copy.
    EXPECT_EQ(Text(QApplication::clipboard()->text()), "") << "nothing selected copies nothing";

    // The path the save box will return.
    dialogs.saveAnswer = dir / "chips";
    Action("mnuFileSave")->trigger();
    ASSERT_EQ(dialogs.saves.size(), 1U);
    EXPECT_EQ(dialogs.saves[0].title, "Save As");
    EXPECT_EQ(dialogs.saves[0].filter, "All Files (*.txt)");
    // The proposed name is five two-digit groups joined by underscores and then "_Chip_Numbers",
    // with no extension.
    EXPECT_TRUE(std::regex_match(dialogs.saves[0].proposedName,
                                 std::regex(R"(\d\d_\d\d_\d\d_\d\d_\d\d_Chip_Numbers)")))
        << dialogs.saves[0].proposedName;
    // The file gets every session's lines in order, not only the shown rows, followed by one extra
    // CR LF.
    EXPECT_EQ(ReadTextFile(dir / "chips"), first.sessionLines + second.sessionLines + "\r\n")
        << "both sessions, in order, the name as chosen";

    // An empty answer stands for Cancel: no file is written and no box is shown.
    dialogs.saveAnswer.reset(); // Cancel
    std::filesystem::remove(dir / "chips");
    Action("mnuFileSave")->trigger();
    EXPECT_FALSE(std::filesystem::exists(dir / "chips"));
    EXPECT_EQ(dialogs.shown.size(), 0U) << "silent";
}

struct CodeCase {
    // Empty optional means the prompt was cancelled.
    std::optional<std::string> answer;
    bool accepted;
};

// Reuses the whole fixture and takes one CodeCase per instance.
class TestModeEntryTest : public MainWindowTest, public testing::WithParamInterface<CodeCase> {};

TEST_P(TestModeEntryTest, CtrlEnterAsksForTheCode) {
    dialogs.inputs = {GetParam().answer};
    // Ctrl+Return on the window first shows the warning and then asks for the code.
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(dialogs.shown.size(), 1U);
    EXPECT_EQ(dialogs.shown[0].text,
              "This will put the software in test mode until the program is restarted");
    EXPECT_EQ(dialogs.prompts,
              std::vector<std::string>{"Authorization code required: Please enter code from "
                                       "Tallybird"});
    // Test mode and the progress display are switched together, and only for an accepted code.
    EXPECT_EQ(state.testMode, GetParam().accepted);
    EXPECT_EQ(state.showProgress, GetParam().accepted);
    EXPECT_EQ(dialogs.shown.size(), 1U) << "a wrong code is ignored silently";
}

// Spaces inside the code and text after it are accepted; text before it, another final digit,
// empty input and a cancelled prompt are not.
INSTANTIATE_TEST_SUITE_P(Answers, TestModeEntryTest,
                         testing::Values(CodeCase{"604173", true}, CodeCase{"604 173", true},
                                         CodeCase{"604173x", true}, CodeCase{"", false},
                                         CodeCase{std::nullopt, false}, CodeCase{"604174", false},
                                         CodeCase{"x604173", false}));

TEST_F(MainWindowTest, TheCodeTwiceSwitchesTestModeOffAndPlainEnterDoesNothing) {
    dialogs.inputs = {"604173", "604173"};
    // The first correct code switches test mode on.
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(state.testMode);
    // Ctrl with the keypad Enter, sent to the list, asks again, and the second correct code
    // switches both flags off.
    QTest::keyClick(List(), Qt::Key_Enter, Qt::ControlModifier); // from the list as well
    EXPECT_FALSE(state.testMode);
    EXPECT_FALSE(state.showProgress);

    // Plain Return asks for nothing, so the count stays at the two warnings from the Ctrl presses.
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(dialogs.shown.size(), 2U);
}

TEST_F(MainWindowTest, SessionCallsDriveStatusTitleProgressAndNotifications) {
    window->Restore();
    window->SetWindowTitle("Tallybird, connected to serial number  126590");
    EXPECT_EQ(Text(window->windowTitle()), "Tallybird, connected to serial number  126590");
    window->SetUpdateLabel("Last Update: 10/12/25 14:05:00");
    EXPECT_EQ(Label("UpdateLabel"), "Last Update: 10/12/25 14:05:00");

    auto* bar = window->findChild<QProgressBar*>("StepProgress");
    // The bar shows while the value is below the maximum and takes the given maximum.
    window->ShowStepProgress(12, 30);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 30);
    EXPECT_EQ(bar->value(), 12);
    // Reaching the maximum hides the bar.
    window->ShowStepProgress(30, 30);
    EXPECT_FALSE(bar->isVisible());

    // The list read-back: the caption goes to the status line as it is, and
    // the bar follows the numbers alone.
    window->ShowCaption("Progress: Uploading:- 42");
    // The caption is shown exactly as given.
    EXPECT_EQ(Label("ProgressLabel"), "Progress: Uploading:- 42");
    EXPECT_FALSE(bar->isVisible()) << "a caption alone no longer drives the bar";
    // Step counts well past 16 bits work; the bar takes them as given.
    window->ShowStepProgress(42'000, 1'750'013);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 1'750'013);
    EXPECT_EQ(bar->value(), 42'000);
    window->ShowCaption("Progress: Uploading:- 43");
    EXPECT_TRUE(bar->isVisible()) << "the next caption leaves the bar alone";
    // Value equal to maximum ends the read-back and hides the bar again.
    window->ShowStepProgress(43'008, 43'008);
    EXPECT_FALSE(bar->isVisible()) << "the read-back ended";

    window->EnableKeyboardWedgeItem(false);
    EXPECT_FALSE(Action("mnuAdvancedKeyboardWedgeOn")->isEnabled());

    // Messages go through the dialogs object with their icon carried across.
    window->ShowMessage("USB Fail", "Device Unplugged during write: WC2", MessageIcon::Critical);
    ASSERT_EQ(dialogs.shown.size(), 1U);
    EXPECT_EQ(dialogs.shown[0].title, "USB Fail");
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Critical);

    window->StartKeyboardWedge();
    EXPECT_FALSE(window->isVisible()) << "keyboard mode sends the window to the tray";
}

// A long reason wraps: the window keeps its width instead of growing past
// the screen.
TEST_F(MainWindowTest, ALongStatusWrapsAndTheWindowKeepsItsWidth) {
    window->Restore();
    // Lets layout settle so the width read next is the real one.
    QApplication::processEvents();
    const int width = window->width();
    window->SessionStarted();
    // A stop carries a cause, a reason text and a count. The long reason here must wrap instead of
    // widening the window.
    window->SessionStopped(
        {SessionStop::Cause::Service,
         "the request for the list changes did not reach the service (Couldn't connect to "
         "server: Failed to connect to tallybird.example.org port 443 after 10001 ms: Timeout "
         "was reached, https://tallybird.example.org/alpha/getlost.php)",
         3100});
    window->SessionEnded(SessionEnd::SoftwareError);
    QApplication::processEvents();
    // A minimum size hint no wider than the window shows the status text wraps rather than forcing
    // width.
    EXPECT_LE(window->minimumSizeHint().width(), width);
    EXPECT_EQ(window->width(), width);
    EXPECT_LE(window->height(), window->screen()->availableGeometry().height());
}

TEST_F(MainWindowTest, MarksStandInOneColumnUnderTheMissingCaption) {
    window->Restore();
    ChipList chips;
    // The marks sit at different column positions in the row text, yet each must land in the mark
    // column; the last two rows have none.
    chips.rows = {"985000000000001       Yes", "9A78563412" + std::string(33, ' ') + "Yes",
                  "985000000000002          ", "123*188*249" + std::string(36, ' ')};
    chips.rowChipNumbers = {"985000000000001", "9A78563412", "985000000000002", "123*188*249"};
    window->ShowChipList(chips);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"985000000000001|Yes", "9A78563412|Yes",
                                                "985000000000002|", "123*188*249|"}));

    // Where "Missing" starts in the caption, in window coordinates.
    const auto* caption = window->findChild<QLabel*>("Label2");
    const QString text = caption->text();
    // The x of "Missing" in window coordinates: the caption's content left edge mapped into the
    // window, plus the text width of everything before the word.
    const int missingX =
        caption->mapTo(window.get(), QPoint(caption->contentsRect().left(), 0)).x() +
        QFontMetrics(caption->font()).horizontalAdvance(text.left(text.indexOf("Missing")));
    const int missingWidth = QFontMetrics(caption->font()).horizontalAdvance("Missing");
    // Only the first two rows are checked.
    for (int row = 0; row < 2; ++row) {
        QTreeWidgetItem* item = List()->topLevelItem(row);
        const QRect cell = List()->visualItemRect(item);
        const QRect mark(List()->viewport()->mapTo(
                             window.get(), QPoint(List()->columnViewportPosition(1), cell.top())),
                         QSize(List()->columnWidth(1), cell.height()));
        // The mark column starts at or before "Missing", less than 12 pixels ahead of it, and
        // reaches past the end of the word.
        EXPECT_LE(mark.left(), missingX) << "row " << row;
        EXPECT_GT(mark.left() + 12, missingX) << "row " << row << ": the mark starts under it";
        EXPECT_GE(mark.right(), missingX + missingWidth) << "row " << row;
        const QRect chip(List()->viewport()->mapTo(
                             window.get(), QPoint(List()->columnViewportPosition(0), cell.top())),
                         QSize(List()->columnWidth(0), cell.height()));
        // Measured with the list's font against the first chip number, which has 15 digits.
        EXPECT_GE(chip.width(),
                  QFontMetrics(List()->font())
                      .horizontalAdvance(QString::fromStdString(chips.rowChipNumbers[0])))
            << "a 15-digit number fits its column";
    }
}

// "Look Up Chip..." is there only while an address is set, and for a row:
// it carries the chip as the scanner sent it.
TEST_F(MainWindowTest, TheChipListOffersALookUpOnlyWhileAnAddressIsSet) {
    window->Restore();
    ChipList chips;
    chips.rows = {"985000000000001       Yes", "123*188*249" + std::string(36, ' ')};
    chips.rowChipNumbers = {"985000000000001", "123*188*249"};
    window->ShowChipList(chips);
    // Centre of the second row, and a point near the bottom-left of the viewport below both rows.
    const QPoint second = List()->visualItemRect(List()->topLevelItem(1)).center();
    const QPoint below = List()->viewport()->rect().bottomLeft() + QPoint(4, -4);

    // ShowChipMenu returns whether the menu was opened.
    EXPECT_FALSE(window->ShowChipMenu(second)) << "no address set";
    EXPECT_FALSE(window->ChipMenu().isVisible());
    // A value of spaces only counts as unset.
    store.Save("Settings", "LookupUrl", "   ");
    EXPECT_FALSE(window->ShowChipMenu(second)) << "blank is not set";

    // The address holds a {chip} placeholder; the menu appears only once a non-blank address is
    // saved.
    store.Save("Settings", "LookupUrl", "https://registry.example/?chip={chip}");
    EXPECT_FALSE(window->ShowChipMenu(below)) << "no row there";
    ASSERT_TRUE(window->ShowChipMenu(second));
    EXPECT_TRUE(window->ChipMenu().isVisible());
    const QAction* lookUp = window->ChipMenu().findChild<QAction*>("mnuChipLookUp");
    ASSERT_NE(lookUp, nullptr);
    // The menu holds exactly one action.
    ASSERT_EQ(window->ChipMenu().actions(), QList<QAction*>{const_cast<QAction*>(lookUp)});
    EXPECT_EQ(Text(lookUp->text()), "Look Up Chip...");
    // The action's data is the chip number as the scanner sent it, asterisks included.
    EXPECT_EQ(Text(lookUp->data().toString()), "123*188*249");
    // Closed so the popup does not stay open after the test.
    window->ChipMenu().close();
}

// The last column tells how often the history read each chip before, under
// a caption of its own; the row's other columns, Copy and Save stay as they
// were.
TEST_F(MainWindowTest, TheSeenColumnStandsUnderItsCaptionAndCopyAndSaveStayBare) {
    window->Restore();
    std::tm day{};
    day.tm_year = 126;
    day.tm_mon = 10;
    day.tm_mday = 2;
    day.tm_hour = 23;
    day.tm_min = 30;
    // mktime reads the fields as local time, and -1 lets it decide daylight saving itself. tm_year
    // counts from 1900 and tm_mon from zero.
    day.tm_isdst = -1;
    ChipList chips;
    chips.rows = {"985000000000001          ", "9A78563412" + std::string(33, ' ') + "Yes",
                  "123*188*016" + std::string(36, ' ')};
    chips.rowChipNumbers = {"985000000000001", "9A78563412", "123*188*016"};
    chips.sessionLines = "985000000000001    10/12/25 14:05       \r\n";
    // One entry per row: a count with an optional last time. An empty entry shows nothing, and a
    // count with no time shows only the count.
    chips.rowSeen = {{2, std::mktime(&day)}, {}, {1, std::nullopt}};
    chips.chipsSeenBefore = 2;
    window->ShowChipList(chips);

    // The Seen column is the list's last column and has a header caption of its own.
    EXPECT_EQ(Text(List()->headerItem()->text(List()->columnCount() - 1)), "Seen");
    EXPECT_EQ(Label("SeenCaption"), "Seen");
    // The marks' caption is unchanged by the extra column.
    EXPECT_EQ(Label("Label2"), "Scanned Chip Numbers      Missing");
    std::vector<std::string> seen;
    for (int row = 0; row < List()->topLevelItemCount(); ++row) {
        seen.push_back(Text(List()->topLevelItem(row)->text(2)));
    }
    // The count is followed by "×", then " · last " and a day/month/two-digit-year date when a
    // time is known.
    EXPECT_EQ(seen, (std::vector<std::string>{"2× · last 02/11/26", "", "1×"}));
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"985000000000001|", "9A78563412|Yes", "123*188*016|"}));

    Action("mnuEditSelectAll")->trigger();
    Action("mnuEditCopy")->trigger();
    EXPECT_EQ(Text(QApplication::clipboard()->text()),
              "985000000000001\r\n9A78563412\r\n123*188*016\r\n");
    // The export text is the session lines unchanged, so the Seen column never reaches Save.
    EXPECT_EQ(exportText.Text(), chips.sessionLines);

    // The column's text starts under "Seen", clear of the marks.
    const auto* caption = window->findChild<QLabel*>("SeenCaption");
    const int captionX =
        caption->mapTo(window.get(), QPoint(caption->contentsRect().left(), 0)).x();
    const int columnX =
        List()->viewport()->mapTo(window.get(), QPoint(List()->columnViewportPosition(2), 0)).x();
    // The Seen column starts at or before its caption and less than 12 pixels ahead of it.
    EXPECT_LE(columnX, captionX);
    EXPECT_GT(columnX + 12, captionX);
    // The mark column before it stays wide enough for "Yes".
    EXPECT_GE(List()->columnWidth(1), QFontMetrics(List()->font()).horizontalAdvance("Yes"));
}

TEST_F(MainWindowTest, HeaderAndStatusPicturesFollowTheScanner) {
    // At load the pictures show the offline icon.
    EXPECT_TRUE(Pictures(false)) << "offline at load";
    window->ScannerConnected();
    EXPECT_TRUE(Pictures(true));
    window->ScannerGone();
    EXPECT_TRUE(Pictures(false));
}

TEST_F(MainWindowTest, AStoppedSessionSaysWhyUntilTheNextSessionAndANewScannerStartsClean) {
    ChipList chips;
    chips.rows = {"985000000000001       Yes"};
    chips.rowChipNumbers = {"985000000000001"};
    chips.sessionLines = "985000000000001    10/12/25 14:05    Yes\r\n";
    window->ScannerConnected();
    window->SessionStarted();
    window->ShowCaption("Progress: Updating Scanner");
    window->SetUpdateLabel("Last Update: 10/12/25 14:05:00");
    window->ShowChipList(chips);
    // Ends the first scanner's session after rows, a caption and an update time were shown.
    window->SessionEnded(SessionEnd::Orderly);

    // The next scanner: the last one's rows and update time go, the export
    // text stays.
    window->ScannerConnected();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Label("UpdateLabel"), "Last Update:");
    EXPECT_EQ(exportText.Text(), chips.sessionLines);
    Action("mnuEditSelectAll")->trigger();
    Action("mnuEditCopy")->trigger();
    // With the rows gone, Select All and Copy find nothing to copy.
    EXPECT_EQ(Text(QApplication::clipboard()->text()), "") << "no chip of the last scanner";

    window->SessionStarted();
    window->ShowCaption("Progress: Reading Scanner");
    window->ShowStepProgress(3, 30);
    // The stop message joins a fixed opening, the reason and the count, as the expected text below
    // shows.
    window->SessionStopped(
        {SessionStop::Cause::Scanner, "the scanner stopped answering while rewriting its list", 2});
    const std::string stopped =
        "Session did not finish: the scanner stopped answering while rewriting its list. The 2 "
        "chips read are safe on the scanner and will be uploaded at the next session.";
    EXPECT_EQ(Label("ProgressLabel"), stopped);
    // A stopped session also hides the step bar.
    EXPECT_FALSE(window->findChild<QProgressBar*>("StepProgress")->isVisible());
    window->SessionEnded(SessionEnd::Failure);
    // The failure end does not overwrite the stop message; it stays until the next caption.
    EXPECT_EQ(Label("ProgressLabel"), stopped) << "the end of the session leaves it";

    window->ScannerConnected();
    window->ShowCaption("Progress: Scanner connected");
    EXPECT_EQ(Label("ProgressLabel"), "Progress: Scanner connected") << "the next session's";
}

TEST_F(MainWindowTest, CopyDebugInformationPutsTheReportOnTheClipboard) {
    // Cleared first so the check sees only what the action put there.
    QApplication::clipboard()->clear();
    window->findChild<QAction*>("mnuHelpDebugInfo")->trigger();
    const std::string text = Text(QApplication::clipboard()->text());
    // The report starts with the program name, the version macro's text and " (Qt ", then has
    // keyboard wedge, port and log sections.
    EXPECT_TRUE(text.starts_with(std::string("Tallybird ") + TALLYBIRD_VERSION_TEXT + " (Qt "))
        << text;
    EXPECT_NE(text.find("\nKeyboard wedge keystrokes: not used yet\n"), std::string::npos);
    EXPECT_NE(text.find("\nPorts (number, status, path, description, candidate):\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nLog ("), std::string::npos);
}

TEST_F(MainWindowTest, QuitEndsAtOnceWithoutASession) {
    QSignalSpy ended(window.get(), &MainWindow::ProgramEnded);
    window->Restore();
    // With no session running, Quit ends at once from a shown window and asks nothing.
    Action("mnuFileQuit")->trigger();
    EXPECT_TRUE(window->Ended()) << "from a shown window, unlike the close box";
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->TrayIcon().HasIcon());
    // Running is saved as "False" on every path that ends the program in these tests.
    EXPECT_EQ(store.Get("Settings", "Running", "unset"), "False");
    EXPECT_TRUE(dialogs.shown.empty());
}

struct QuitCase {
    const char* name;
    // The answer the scripted box gives to the quit question.
    DialogAnswer answer;
    // Whether the program ends before the session does.
    bool endsAtOnce;
    // Whether it has ended once the session is over.
    bool endsWithTheSession;
    const char* pending; // what the line under the status says meanwhile
};

class QuitDuringSessionTest : public MainWindowTest,
                              public testing::WithParamInterface<QuitCase> {};

TEST_P(QuitDuringSessionTest, AsksWithVerbsAndQuitsNowAfterTheSessionOrNotAtAll) {
    QSignalSpy ended(window.get(), &MainWindow::ProgramEnded);
    window->ScannerConnected();
    window->SessionStarted();
    dialogs.answers = {GetParam().answer};
    // Quit during a session asks with the QuitNowOrAfterSession buttons, and the text says the
    // next session repairs the scanner.
    Action("mnuFileQuit")->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1U);
    EXPECT_EQ(dialogs.shown[0].buttons, DialogButtons::QuitNowOrAfterSession);
    EXPECT_NE(dialogs.shown[0].text.find("next session repairs"), std::string::npos);
    EXPECT_EQ(window->Ended(), GetParam().endsAtOnce);
    if (!GetParam().endsAtOnce) {
        // Checked only while the program still runs, since a program that ended at once has no
        // pending line to show.
        EXPECT_EQ(Label("PendingLabel"), GetParam().pending);
    }
    window->ShowCaption("Progress: Clearing Scanned chips");
    window->SessionEnded(SessionEnd::Orderly);
    // Quit After the Session ends with the orderly end; Cancel never ends; Quit Now has already
    // ended.
    EXPECT_EQ(window->Ended(), GetParam().endsAtOnce || GetParam().endsWithTheSession);
    EXPECT_EQ(ended.count(), window->Ended() ? 1 : 0);
    // Running is written only when the program ended, so a cancelled quit leaves the default.
    EXPECT_EQ(store.Get("Settings", "Running", "unset"), window->Ended() ? "False" : "unset");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QuitDuringSessionTest,
    testing::Values(QuitCase{"Now", DialogAnswer::QuitNow, true, true, ""},
                    QuitCase{"AfterTheSession", DialogAnswer::QuitAfterSession, false, true,
                             "Tallybird will close as soon as this session has ended."},
                    QuitCase{"Cancel", DialogAnswer::Cancel, false, false, ""}),
    [](const testing::TestParamInfo<QuitCase>& instance) { return instance.param.name; });

// Answers "Quit After the Session", after the session ended while the box was open
// (as a real box's own event loop would deliver it).
class SessionEndingDialogs final : public Dialogs {
public:
    // Must be set before any box is asked for; an empty std::function throws when called.
    std::function<void()> whileOpen;
    int asked = 0;
    // Counts each call before running whileOpen.
    DialogAnswer Message(QWidget*, const std::string&, const std::string&, DialogIcon,
                         DialogButtons) override {
        ++asked;
        whileOpen();
        return DialogAnswer::QuitAfterSession;
    }
    // Always behaves as a cancelled prompt.
    std::optional<std::string> InputText(QWidget*, const std::string&,
                                         const std::string&) override {
        return std::nullopt;
    }
    // Always behaves as a cancelled save.
    std::optional<std::filesystem::path>
    SaveFileName(QWidget*, const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

TEST_F(MainWindowTest, ASessionThatEndsWhileTheQuestionIsOpenLetsTheProgramQuitAtOnce) {
    // The fixture's window is destroyed first, so only the window under test exists.
    window.reset();
    SessionEndingDialogs ending;
    // Uses this dialogs object in place of the scripted one, with a tray always reported
    // available.
    MainWindow other(state, settings, ending, exportText, [] { return true; });
    other.Load();
    QSignalSpy ended(&other, &MainWindow::ProgramEnded);
    // The session's end arrives while the quit question is open.
    ending.whileOpen = [&] { other.SessionEnded(SessionEnd::Orderly); };
    other.SessionStarted();
    // Quit called directly, with a session running, so the question is asked.
    other.Quit();
    EXPECT_EQ(ending.asked, 1);
    // The answer comes after the session already ended, so the program ends at once instead of
    // waiting for another end.
    EXPECT_TRUE(other.Ended()) << "\"when the session has ended\" is now";
    EXPECT_EQ(ended.count(), 1);
}

} // namespace
} // namespace tallybird::test
