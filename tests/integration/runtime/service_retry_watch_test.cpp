// tallybird-cli watch with a scanner plugged in while the service does not
// answer: the scanner waits, plugged in, and its session runs once the
// service answers (detection asks it again every 30 s). Stdout keeps to the
// captions; the offline notice is the desktop's and reaches only the log.
#include "support/scanner_sim.h"
#include "support/service_sim.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tallybird::test {
namespace {

constexpr const char* kServiceState =
    R"({"time": 1765350000, "countries": {"1": {"lost": [{"chip": "826000000000002"}],
        "organisations": ["Vets North", "01632 960001"]}}})";

TEST(ServiceRetryWatch, TheSessionRunsOnceTheServiceAnswersWithoutAReplug) {
    TempDir dir;
    ServiceSim service(dir.Path(), kServiceState);
    ASSERT_TRUE(service.SetFault("getscannertime.php", "500"));
    std::filesystem::create_directories(dir / "scanner");
    ScannerSim scanner(dir / "scanner", {"--scan", "826000000000002"});
    ASSERT_TRUE(scanner.Linked());
    const auto config = dir / "config";
    WriteCliSettings(config, "ServerBaseUrl=" + service.BaseUrl() + "\n",
                     "7=" + scanner.Link().string() + "\n");

    QProcess watch;
    StartCli(watch, config, {"watch"});
    ASSERT_TRUE(watch.waitForStarted());
    std::string out;
    ASSERT_TRUE(WaitForOutput(watch, "Progress: No internet\n", out, std::chrono::seconds(20)))
        << out;
    ASSERT_TRUE(service.SetFault("getscannertime.php", "none"));
    ASSERT_TRUE(WaitForOutput(watch, "Progress: Scanner connected, safe to remove\n", out,
                              std::chrono::seconds(60)))
        << out;

    watch.terminate();
    ASSERT_TRUE(watch.waitForFinished(static_cast<int>(Scaled(std::chrono::seconds(10)).count())));
    out += watch.readAllStandardOutput().toStdString();
    EXPECT_EQ(out, "Progress: Scanner connected\n"
                   "Progress: No internet\n"
                   "Progress: Updating Scanner\n"
                   "Progress: Tallybird sector 1\n"
                   "Progress: Scanner connected, safe to remove\n");
    EXPECT_EQ(watch.readAllStandardError().toStdString(), "");
    const std::string wire = scanner.WireLog();
    EXPECT_EQ(wire.find("SN\n"), wire.rfind("SN\n")) << "one session: " << wire;

    const Bytes log = ReadFile(config / "state-home" / "Tallybird" / "tallybird.log");
    const std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("does not answer: it is asked again while the scanner stays"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace tallybird::test
