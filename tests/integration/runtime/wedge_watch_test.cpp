// tallybird-cli watch with a scanner left in keyboard mode where no keystroke
// can leave the session (no X display, no Wayland): one line on stderr says
// so, nothing is typed or shown, and unplugging the scanner ends the wedge.
#include "support/scanner_sim.h"
#include "support/service_sim.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace tallybird::test {
namespace {

// The one lost chip here is the chip the scanner reads later, so its absence from stdout at the
// end shows that the scan was neither typed nor shown.
constexpr const char* kServiceState =
    R"({"time": 1765350000, "countries": {"1": {"lost": [{"chip": "826000000000002"}],
        "organisations": ["Vets North", "01632 960001"]}}})";

TEST(WedgeWatch, WithoutAWayToTypeOneStderrLineSaysWhyAndUnplugStopsTheWedge) {
    TempDir dir;
    ServiceSim service(dir.Path(), kServiceState);
    std::filesystem::create_directories(dir / "scanner");
    ScannerSim scanner(dir / "scanner", {});
    ASSERT_TRUE(scanner.Linked());
    const auto config = dir / "config";
    // Keyboard=True asks for keyboard mode, and port 7 is mapped to the simulated scanner's link.
    WriteCliSettings(config, "Keyboard=True\nServerBaseUrl=" + service.BaseUrl() + "\n",
                     "7=" + scanner.Link().string() + "\n");

    // All three variables go, so the CLI finds neither an X display nor a Wayland session; the
    // stderr line expected below gives DISPLAY as the reason.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    QProcess watch;
    StartCli(watch, config, {"watch"});
    ASSERT_TRUE(watch.waitForStarted());
    std::string out;
    ASSERT_TRUE(
        WaitForOutput(watch, "Progress: Keyboard Wedge Mode\n", out, std::chrono::seconds(30)))
        << out;
    EXPECT_NE(out.find("Progress: Scanner connected, Keyboard mode\n"), std::string::npos);

    EXPECT_EQ(scanner.Control("scan 826000000000002").rfind("ok", 0), 0u);
    // Gives the watch time to handle the scan before the unplug, so a typed or shown chip would
    // already be in the output read below.
    std::this_thread::sleep_for(Scaled(std::chrono::milliseconds(1500)));
    scanner.Control("unplug");
    ASSERT_TRUE(
        WaitForOutput(watch, "Progress: No scanner attached\n", out, std::chrono::seconds(30)))
        << out;

    watch.terminate();
    ASSERT_TRUE(watch.waitForFinished(static_cast<int>(Scaled(std::chrono::seconds(10)).count())));
    out += watch.readAllStandardOutput().toStdString();
    EXPECT_EQ(out.find("826000000000002"), std::string::npos)
        << "nothing typed, so nothing shown: " << out;
    // The whole of stderr must equal this one line: the reason is told once for the run, not again
    // for the scan.
    EXPECT_EQ(watch.readAllStandardError().toStdString(),
              "tallybird-cli: keystrokes cannot be sent in this session: no X display (DISPLAY "
              "is not set); the keyboard wedge types nothing\n");

    const Bytes log = ReadFile(config / "state-home" / "Tallybird" / "tallybird.log");
    const std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("keyboard wedge stopped"), std::string::npos) << text;
}

} // namespace
} // namespace tallybird::test
