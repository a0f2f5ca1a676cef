// The tray's states and the desktop notifications, against a recording
// notification service on a private session bus.
#include "desktop/desktop_notifier.h"
#include "desktop/main_window.h"
#include "desktop/tray.h"
#include "fake_notifications.h"
#include "model/scanner_files.h"
#include "scripted_dialogs.h"
#include "support/test_support.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

// libdbus keeps what it allocated for a connection until the process ends;
// those are not leaks of ours. (Read by LeakSanitizer in the sanitizer build.)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace tallybird::test {
namespace {

QImage Image(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage();
}

const QDateTime kAt(QDate(2025, 12, 10), QTime(14, 5));

TEST(TrayState, WorkingDuringASessionFailedAfterAFailedOneConnectedAfterAnOrderlyOne) {
    QWidget window;
    Tray tray(window, [] { return true; });
    ASSERT_TRUE(tray.EnsureIcon());
    auto shows = [&](TrayState state, const QString& tip) {
        EXPECT_EQ(tray.State(), state);
        EXPECT_EQ(tray.ToolTip(), tip);
        EXPECT_EQ(tray.Icon()->toolTip(), tip);
        EXPECT_EQ(Image(tray.Icon()->icon()), Image(tray.Picture()));
        EXPECT_EQ(Image(window.windowIcon()), Image(tray.Picture())) << "the window's follows";
    };
    shows(TrayState::Offline, "Kivo Scanner offline");
    EXPECT_EQ(Image(tray.Picture()), Image(ScannerIcon(false)));

    tray.SetConnected(true);
    shows(TrayState::Connected, "Kivo Scanner connected");
    EXPECT_EQ(Image(tray.Picture()), Image(ScannerIcon(true)));
    tray.SessionStarted();
    shows(TrayState::Working, "Kivo Scanner connected\nUpdating the scanner");
    tray.SessionFinished(SessionEnd::Failure, 2, kAt);
    shows(TrayState::Failed, "Kivo Scanner connected\nLast session 14:05: did not finish");

    // Unplugged, the failure still shows: the user has to plug it in again.
    tray.SetConnected(false);
    shows(TrayState::Failed, "Kivo Scanner\nLast session 14:05: did not finish");
    tray.SetConnected(true);
    shows(TrayState::Failed, "Kivo Scanner connected\nLast session 14:05: did not finish");
    tray.SessionStarted();
    EXPECT_EQ(tray.State(), TrayState::Working);
    tray.SessionFinished(SessionEnd::Orderly, 3, kAt.addSecs(120));
    shows(TrayState::Connected,
          "Kivo Scanner connected\nLast session 14:07: updated, 3 chips read");
    tray.SetConnected(false);
    shows(TrayState::Offline, "Kivo Scanner\nLast session 14:07: updated, 3 chips read");

    tray.SetConnected(true);
    tray.SessionStarted();
    tray.SessionFinished(SessionEnd::SoftwareError, 0, kAt.addSecs(3600));
    shows(TrayState::Failed, "Kivo Scanner connected\nLast session 15:05: did not finish");
    tray.SessionStarted();
    tray.SessionFinished(SessionEnd::Orderly, 1, kAt);
    EXPECT_EQ(tray.ToolTip(), "Kivo Scanner connected\nLast session 14:05: updated, 1 chip read");
    tray.SessionStarted();
    tray.SessionFinished(SessionEnd::Orderly, 0, kAt);
    EXPECT_EQ(tray.ToolTip(), "Kivo Scanner connected\nLast session 14:05: updated, no chips read");
}

TEST(TrayState, EachStateHasAPictureOfItsOwn) {
    std::vector<QImage> pictures;
    for (const bool connected : {true, false}) {
        for (const TrayState state :
             {TrayState::Offline, TrayState::Connected, TrayState::Working, TrayState::Failed}) {
            pictures.push_back(Image(ScannerIcon(state, connected)));
        }
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        for (std::size_t j = i + 1; j < pictures.size(); ++j) {
            EXPECT_NE(pictures[i], pictures[j]) << i << " and " << j;
        }
    }

    // TALLYBIRD_TRAY_ICONS=FILE.png: every state at 64 and 22 pixels, on a
    // light and a dark panel, to look at.
    if (const char* file = std::getenv("TALLYBIRD_TRAY_ICONS")) {
        QImage sheet(8 * 72, 2 * 100, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        p.fillRect(0, 100, sheet.width(), 100, QColor(0x30, 0x30, 0x30));
        for (int row = 0; row < 2; ++row) {
            int column = 0;
            for (const bool connected : {true, false}) {
                for (const TrayState state : {TrayState::Offline, TrayState::Connected,
                                              TrayState::Working, TrayState::Failed}) {
                    const QIcon icon = ScannerIcon(state, connected);
                    p.drawPixmap(column * 72 + 4, row * 100 + 4, icon.pixmap(64, 64));
                    p.drawPixmap(column * 72 + 25, row * 100 + 72, icon.pixmap(22, 22));
                    ++column;
                }
            }
        }
        p.end();
        EXPECT_TRUE(sheet.save(QString::fromLocal8Bit(file)));
    }
}

// Notifications seen by the desktop's notification service.
class NotificationTest : public testing::Test {
protected:
    void SetUp() override {
        if (!bus.Running()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        ASSERT_TRUE(service.Register(bus.Connect(QStringLiteral("notification-service"))));
    }

    // Waits until the service has had `count` calls.
    std::vector<FakeNotifications::Call> CallsWhenThere(std::size_t count) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return service.Calls().size() >= count; }, 5000))
            << service.Calls().size() << " calls";
        return service.Calls();
    }

    PrivateSessionBus bus;
    FakeNotifications service;
};

TEST_F(NotificationTest, NoticesCarryTheProgramsIconEntryUrgencyAndAnActionAndReplaceTheirKind) {
    QWidget window;
    Tray tray(window, [] { return true; });
    tray.UseNotificationBus(bus.Connect(QStringLiteral("program")));

    tray.Notify("session", "Kivo Scanner updated", "3 chips were read.", NoticeLevel::Information);
    tray.Notify("service", "Kivo Scanner waiting for the service", "Check the connection.",
                NoticeLevel::Warning);
    auto calls = CallsWhenThere(2);
    ASSERT_EQ(calls.size(), 2U);
    for (const auto& call : calls) {
        EXPECT_EQ(call.appName, "Tallybird");
        EXPECT_EQ(call.icon, "tallybird") << "the icon the package installs";
        EXPECT_EQ(call.replacesId, 0U);
        EXPECT_EQ(call.actions, (QStringList{"default", "Open Tallybird"}));
        EXPECT_EQ(call.hints.value("desktop-entry").toString(), "org.tallybird.Tallybird");
        EXPECT_EQ(call.hints.value("urgency").userType(), QMetaType::UChar) << "a byte";
        EXPECT_EQ(call.hints.value("urgency").value<uchar>(), 1);
    }
    EXPECT_EQ(calls[0].summary, "Kivo Scanner updated");
    EXPECT_EQ(calls[0].body, "3 chips were read.");
    EXPECT_NE(calls[0].id, calls[1].id);

    // The next session's end replaces the last one's notice, even when the
    // two are sent back to back (one still on its way may give its place to
    // the newer one); a missing animal is critical.
    tray.Notify("session", "Kivo Scanner update failed", "Plug it in again.", NoticeLevel::Warning);
    tray.Notify("session", "Missing animal", "826000000000002 belongs to a missing animal.",
                NoticeLevel::Critical);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return service.Calls().back().summary == "Missing animal"; }, 5000));
    QTest::qWait(200);
    calls = service.Calls();
    ASSERT_GE(calls.size(), 3U);
    for (std::size_t i = 2; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].replacesId, calls[0].id) << "call " << i;
    }
    EXPECT_EQ(calls.back().summary, "Missing animal");
    EXPECT_EQ(calls.back().hints.value("urgency").value<uchar>(), 2);

    // Once the user dismissed it, the next one is a new notice.
    service.Dismiss(calls[0].id);
    QTest::qWait(200);
    tray.Notify("session", "Kivo Scanner updated", "No new chips were read.",
                NoticeLevel::Information);
    const std::size_t before = calls.size();
    calls = CallsWhenThere(before + 1);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().replacesId, 0U);
}

TEST_F(NotificationTest, ChoosingANoticeBringsTheWindowUpAndOtherProgramsNoticesDoNot) {
    TempDir dir;
    SettingsStore store{dir / "Tallybird.ini"};
    Settings settings{store};
    SharedState state;
    state.dataFolder = dir.Path();
    ScriptedDialogs dialogs;
    ExportText exportText;
    MainWindow window(state, settings, dialogs, exportText, [] { return true; });
    window.Load();
    window.TrayIcon().UseNotificationBus(bus.Connect(QStringLiteral("program")));
    ASSERT_FALSE(window.IsShown());

    window.SessionStarted();
    window.SessionEnded(SessionEnd::Orderly);
    const auto calls = CallsWhenThere(1);
    ASSERT_EQ(calls.size(), 1U);

    service.Invoke(calls[0].id + 100, "default"); // another program's notice
    service.Invoke(calls[0].id, "other");
    QTest::qWait(300);
    EXPECT_FALSE(window.IsShown());

    service.Invoke(calls[0].id, "default");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.IsShown(); }, 5000));
}

// A scanner whose list went ten days without an orderly session: the tip
// says when each list was brought up to date, and one notice says what to
// do, once that day, a restart included.
TEST_F(NotificationTest, AStaleListIsToldOnceADayAndTheTipDatesEachList) {
    TempDir dir;
    ScopedEnvironment env;
    env.Set("XDG_STATE_HOME", (dir / "state").string());
    const std::int64_t updated = QDateTime::currentSecsSinceEpoch() - 10 * 86'400 - 600;
    const ScannerFiles files(dir.Path(), 66051);
    SessionFileData copy;
    copy.timeStamp = static_cast<double>(updated - 86'400);
    ASSERT_FALSE(files.SaveCopy(copy));
    const timespec times[2] = {{updated, 0}, {updated, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, files.SessionFile().c_str(), times, 0), 0);

    SettingsStore store{dir / "Tallybird.ini"};
    Settings settings{store};
    SharedState state;
    state.dataFolder = dir.Path();
    ScriptedDialogs dialogs;
    ExportText exportText;
    const auto open = [&] {
        auto window =
            std::make_unique<MainWindow>(state, settings, dialogs, exportText, [] { return true; });
        window->Load();
        window->TrayIcon().UseNotificationBus(bus.Connect(QStringLiteral("program")));
        return window;
    };
    auto window = open();
    window->CheckListDates();
    const auto calls = CallsWhenThere(1);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].summary, "Missing-animal list out of date");
    const QString date =
        QDateTime::fromSecsSinceEpoch(updated).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(calls[0].body,
              "The list of missing animals on scanner 126590 was last brought up to date 10 days "
              "ago, on " +
                  date +
                  ". Plug the scanner in while this computer is online to bring its list of "
                  "missing animals up to date.");
    EXPECT_EQ(window->TrayIcon().ToolTip(), "Kivo Scanner offline\nMissing-animal list brought up "
                                            "to date:\nScanner 126590: " +
                                                date);

    window->CheckListDates();
    window.reset();
    window = open();
    window->CheckListDates();
    QTest::qWait(300);
    EXPECT_EQ(service.Calls().size(), 1U) << "once a day, a restart included";
}

TEST_F(NotificationTest, WithoutANotificationServiceTheNoticeGoesToTheFallback) {
    PrivateSessionBus empty;
    ASSERT_TRUE(empty.Running());
    std::vector<QString> fallback;
    DesktopNotifier notifier(
        [&](const DesktopNotice& notice) { fallback.push_back(notice.title); });
    notifier.UseBus(empty.Connect(QStringLiteral("program-alone")));
    notifier.Show(
        {"session", "Kivo Scanner updated", "1 chip was read.", NoticeLevel::Information});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fallback.empty(); }, 5000));
    EXPECT_EQ(fallback, std::vector<QString>{"Kivo Scanner updated"});
    EXPECT_FALSE(notifier.ShownId("session"));

    // No bus at all: the fallback at once.
    DesktopNotifier unconnected(
        [&](const DesktopNotice& notice) { fallback.push_back(notice.text); });
    unconnected.UseBus(QDBusConnection(QStringLiteral("never-connected")));
    unconnected.Show(
        {"port", "Tallybird cannot open the scanner", "Permission denied", NoticeLevel::Warning});
    EXPECT_EQ(fallback.back(), "Permission denied");
    EXPECT_TRUE(service.Calls().empty());
}

} // namespace
} // namespace tallybird::test
