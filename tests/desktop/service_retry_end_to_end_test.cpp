// The desktop program on an Xvfb display with a scanner plugged in while the
// service does not answer: one notice says what to do, and the session runs
// by itself once the service answers, without the scanner being plugged in
// again. Notifications go to a recording notification service on a private
// session bus.
#include "desktop/desktop_program.h"
#include "end_to_end_support.h"
#include "fake_notifications.h"
#include "scripted_dialogs.h"
#include "support/scanner_sim.h"
#include "support/service_sim.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

#include "xvfb_display.h" // after Qt: Xlib defines short macro names

namespace tallybird::test {
namespace {

int Ms(std::chrono::milliseconds wait) {
    return static_cast<int>(Scaled(wait).count());
}

TEST(ServiceRetryEndToEnd, AScannerPluggedWhileTheServiceIsDownIsUpdatedOnceItAnswers) {
    if (!XvfbDisplayReady()) {
        GTEST_SKIP() << "Xvfb is not installed: this test needs an X display";
    }
    PrivateSessionBus bus;
    if (!bus.Running()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    FakeNotifications notices;
    ASSERT_TRUE(notices.Register(bus.Connect(QStringLiteral("notification-service"))));

    TempDir dir;
    ScopedEnvironment env;
    for (const char* folder : {"config", "data", "state", "runtime"}) {
        std::filesystem::create_directories(dir / folder);
    }
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    env.Set("XDG_CONFIG_HOME", (dir / "config").string());
    env.Set("XDG_DATA_HOME", (dir / "data").string());
    env.Set("XDG_STATE_HOME", (dir / "state").string());
    env.Set("XDG_RUNTIME_DIR", (dir / "runtime").string());

    FakeSystemTray tray;
    ServiceSim service(dir.Path(), ServiceState());
    ASSERT_TRUE(service.SetFault("getscannertime.php", "500")); // the service is down
    std::filesystem::create_directories(dir / "scanner");
    ScannerSim scanner(dir / "scanner", {"--scan", QString::fromStdString(kMissing), "--scan",
                                         QString::fromStdString(kOther)});
    ASSERT_TRUE(scanner.Linked());
    // The address carries a user name and password, which no notice shows.
    const std::string shownAddress = service.BaseUrl();
    const std::string address = "http://desk:s3cret@" + shownAddress.substr(7);
    {
        SettingsStore store(dir / "config" / "Tallybird" / "Tallybird.ini");
        store.Save("Settings", "StartUp", "Registered");
        store.Save("Settings", "ServerBaseUrl", address);
        store.Save("Ports", "7", scanner.Link().string());
    }

    ScriptedDialogs dialogs;
    DesktopOptions options;
    options.startHidden = true;
    options.dialogs = &dialogs;
    options.serviceRetry = std::chrono::seconds(2);
    DesktopProgram program(options);
    ASSERT_TRUE(program.Start());
    MainWindow& window = program.Window();
    window.TrayIcon().UseNotificationBus(bus.Connect(QStringLiteral("program")));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Caption(window) == "Progress: No internet" && !notices.Calls().empty(); },
        Ms(std::chrono::seconds(30))))
        << Caption(window);
    const auto offline = notices.Calls().front();
    EXPECT_EQ(offline.summary, "Kivo Scanner waiting for the service");
    EXPECT_NE(offline.body.toStdString().find("service at " + shownAddress + " does not answer"),
              std::string::npos)
        << offline.body.toStdString();
    EXPECT_FALSE(offline.body.contains("s3cret") || offline.body.contains("desk:"));
    EXPECT_EQ(offline.hints.value("urgency").value<uchar>(), 1);
    EXPECT_EQ(window.TrayIcon().State(), TrayState::Connected);

    // Several checks while the service stays down: no session, no second
    // notice, the status line unchanged.
    const auto checks = [&] {
        int count = 0;
        for (const auto& request : service.State().value("requests").toArray()) {
            count += request.toObject().value("target").toString().contains("getscannertime");
        }
        return count;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return checks() >= 4; }, Ms(std::chrono::seconds(20))))
        << checks() << " checks: the service is asked again every 2 s";
    QTest::qWait(200); // whatever the last check brings reaches the window
    EXPECT_EQ(notices.Calls().size(), 1U);
    EXPECT_EQ(Caption(window), "Progress: No internet");
    EXPECT_TRUE(service.State().value("uploads").toArray().isEmpty());
    EXPECT_FALSE(window.SessionRunning());

    // The service answers: the session runs with the scanner left plugged in.
    ASSERT_TRUE(service.SetFault("getscannertime.php", "none"));
    auto* list = window.findChild<QTreeWidget*>("ChipListBox");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Caption(window) == "Progress: Scanner connected, safe to remove" &&
                   list->topLevelItemCount() == 2 && !window.SessionRunning();
        },
        Ms(std::chrono::seconds(45))))
        << Caption(window);
    EXPECT_EQ(service.State().value("uploads").toArray().size(), 1);
    EXPECT_EQ(window.TrayIcon().State(), TrayState::Connected);
    // The tip: the scanner, the last session, and its list just brought up
    // to date.
    const QStringList tip = window.TrayIcon().ToolTip().split(QLatin1Char('\n'));
    ASSERT_EQ(tip.size(), 4) << window.TrayIcon().ToolTip().toStdString();
    EXPECT_EQ(tip[0], "Kivo Scanner connected");
    EXPECT_TRUE(tip[1].startsWith("Last session ")) << tip[1].toStdString();
    EXPECT_TRUE(tip[1].endsWith(": updated, 2 chips read")) << tip[1].toStdString();
    EXPECT_EQ(tip[2], "Missing-animal list brought up to date:");
    const QDateTime listed = QDateTime::fromString(tip[3].section(QStringLiteral(": "), 1),
                                                   QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_TRUE(tip[3].startsWith("Scanner ")) << tip[3].toStdString();
    EXPECT_TRUE(listed.isValid() && std::abs(listed.secsTo(QDateTime::currentDateTime())) < 600)
        << tip[3].toStdString();

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return notices.Calls().size() == 2; }, Ms(std::chrono::seconds(5))));
    const auto ended = notices.Calls().back();
    EXPECT_EQ(ended.appName, "Tallybird");
    EXPECT_EQ(ended.icon, "tallybird");
    EXPECT_EQ(ended.hints.value("desktop-entry").toString(), "org.tallybird.Tallybird");
    EXPECT_TRUE(ended.actions.contains("default"));

    // Choosing the notice brings the window up from the tray.
    window.GoToTray();
    ASSERT_FALSE(window.IsShown());
    notices.Invoke(ended.id, "default");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.IsShown(); }, Ms(std::chrono::seconds(5))));

    // The scanner stays: no second session.
    QTest::qWait(Ms(std::chrono::milliseconds(3000)));
    EXPECT_EQ(service.State().value("uploads").toArray().size(), 1);
}

} // namespace
} // namespace tallybird::test
