// tallybird-cli watch against a simulated scanner on port 7 and the
// simulated service: the keyboard wedge where no keystroke can leave the
// session, a scanner that waits for the service, and a scanner plugged back
// while its session ran.
#include "support/scanner_sim.h"
#include "support/service_sim.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace tallybird::test {
namespace {

constexpr const char* kServiceState =
    R"({"time": 1765350000, "countries": {"1": {"lost": [{"chip": "826000000000002"}],
        "organisations": ["Vets North", "01632 960001"]}}})";

// The service is up from the start (a test may fault it before StartWatch);
// StartWatch plugs in the scanner and starts watch over both.
class WatchTest : public testing::Test {
protected:
    void StartWatch(const QStringList& scannerOptions, const std::string& settings = {}) {
        std::filesystem::create_directories(dir / "scanner");
        scanner = std::make_unique<ScannerSim>(dir / "scanner", scannerOptions);
        ASSERT_TRUE(scanner->Linked());
        WriteCliSettings(config, settings + "ServerBaseUrl=" + service.BaseUrl() + "\n",
                         "7=" + scanner->Link().string() + "\n");
        StartCli(watch, config, {"watch"});
        ASSERT_TRUE(watch.waitForStarted());
    }
    // Ends watch and reads the rest of its output.
    void StopWatch() {
        watch.terminate();
        ASSERT_TRUE(
            watch.waitForFinished(static_cast<int>(Scaled(std::chrono::seconds(10)).count())));
        out += watch.readAllStandardOutput().toStdString();
    }
    std::string Log() const {
        const Bytes log = ReadFile(config / "state-home" / "Tallybird" / "tallybird.log");
        return std::string(log.begin(), log.end());
    }

    TempDir dir;
    ServiceSim service{dir.Path(), kServiceState};
    std::filesystem::path config = dir / "config";
    std::unique_ptr<ScannerSim> scanner;
    QProcess watch;
    std::string out; // what watch printed so far
};

// A scanner left in keyboard mode where no keystroke can leave the session
// (no X display, no Wayland): one line on stderr says so, nothing is typed or
// shown, and unplugging the scanner ends the wedge.
TEST_F(WatchTest, WithoutAWayToTypeOneStderrLineSaysWhyAndUnplugStopsTheWedge) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    StartWatch({}, "Keyboard=True\n");
    ASSERT_TRUE(
        WaitForOutput(watch, "Progress: Keyboard Wedge Mode\n", out, std::chrono::seconds(30)))
        << out;
    EXPECT_NE(out.find("Progress: Scanner connected, Keyboard mode\n"), std::string::npos);

    EXPECT_EQ(scanner->Control("scan 826000000000002").rfind("ok", 0), 0u);
    std::this_thread::sleep_for(Scaled(std::chrono::milliseconds(1500)));
    scanner->Control("unplug");
    ASSERT_TRUE(
        WaitForOutput(watch, "Progress: No scanner attached\n", out, std::chrono::seconds(30)))
        << out;

    StopWatch();
    EXPECT_EQ(out.find("826000000000002"), std::string::npos)
        << "nothing typed, so nothing shown: " << out;
    EXPECT_EQ(watch.readAllStandardError().toStdString(),
              "tallybird-cli: keystrokes cannot be sent in this session: no X display (DISPLAY "
              "is not set); the keyboard wedge types nothing\n");
    EXPECT_NE(Log().find("keyboard wedge stopped"), std::string::npos) << Log();
}

// A scanner plugged in while the service does not answer waits, plugged in,
// and its session runs once the service answers (detection asks it again
// every 30 s). Stdout keeps to the captions; the offline notice is the
// desktop's and reaches only the log.
TEST_F(WatchTest, TheSessionRunsOnceTheServiceAnswersWithoutAReplug) {
    ASSERT_TRUE(service.SetFault("getscannertime.php", "500"));
    StartWatch({"--scan", "826000000000002"});
    ASSERT_TRUE(WaitForOutput(watch, "Progress: No internet\n", out, std::chrono::seconds(20)))
        << out;
    ASSERT_TRUE(service.SetFault("getscannertime.php", "none"));
    ASSERT_TRUE(WaitForOutput(watch, "Progress: Scanner connected, safe to remove\n", out,
                              std::chrono::seconds(60)))
        << out;

    StopWatch();
    EXPECT_EQ(out, "Progress: Scanner connected\n"
                   "Progress: No internet\n"
                   "Progress: Updating Scanner\n"
                   "Progress: Tallybird sector 1\n"
                   "Progress: Scanner connected, safe to remove\n");
    EXPECT_EQ(watch.readAllStandardError().toStdString(), "");
    const std::string wire = scanner->WireLog();
    EXPECT_EQ(wire.find("SN\n"), wire.rfind("SN\n")) << "one session: " << wire;
    EXPECT_NE(Log().find("does not answer: it is asked again while the scanner stays"),
              std::string::npos)
        << Log();
}

// A scanner unplugged and plugged back while its session runs, faster than a
// detection pass could see it go: what is on the port afterwards is a new
// attachment and gets a session of its own.
TEST_F(WatchTest, AScannerPluggedBackDuringItsSessionGetsANewSession) {
    // Slow, so the unplug and the replug both fall inside the session.
    StartWatch({"--latency", "300", "--scan", "826000000000002"});
    const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(30));
    while (scanner->WireLog().find("SC\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(scanner->WireLog().find("SC\n"), std::string::npos) << scanner->WireLog();
    EXPECT_EQ(scanner->Control("unplug"), "ok");
    EXPECT_EQ(scanner->Control("replug"), "ok");

    ASSERT_TRUE(WaitForOutput(watch, "Progress: Scanner connected, safe to remove\n", out,
                              std::chrono::seconds(60)))
        << out << watch.readAllStandardError().toStdString();
    StopWatch();
    // The chip read in the first session went up with the second.
    std::string uploaded;
    for (const QJsonValue& upload : service.State().value("uploads").toArray()) {
        uploaded += upload.toObject().value("body").toString().toStdString();
    }
    EXPECT_NE(uploaded.find("826000000000002"), std::string::npos) << uploaded;
}

} // namespace
} // namespace tallybird::test
