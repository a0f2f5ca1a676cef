// tallybird-cli watch with a scanner unplugged and plugged back while its
// session runs, faster than a detection pass could see it go: what is on the
// port afterwards is a new attachment and gets a session of its own.
#include "support/scanner_sim.h"
#include "support/service_sim.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace tallybird::test {
namespace {

constexpr const char* kServiceState =
    R"({"time": 1765350000, "countries": {"1": {"lost": [{"chip": "826000000000002"}],
        "organisations": ["Vets North", "01632 960001"]}}})";

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(limit);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(ReplugWatch, AScannerPluggedBackDuringItsSessionGetsANewSession) {
    TempDir dir;
    ServiceSim service(dir.Path(), kServiceState);
    std::filesystem::create_directories(dir / "scanner");
    // Slow, so the unplug and the replug both fall inside the session.
    ScannerSim scanner(dir / "scanner", {"--latency", "300", "--scan", "826000000000002"});
    ASSERT_TRUE(scanner.Linked());
    const auto config = dir / "config";
    WriteCliSettings(config, "ServerBaseUrl=" + service.BaseUrl() + "\n",
                     "7=" + scanner.Link().string() + "\n");

    QProcess watch;
    StartCli(watch, config, {"watch"});
    ASSERT_TRUE(watch.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return scanner.WireLog().find("SC\n") != std::string::npos; },
                          std::chrono::seconds(30)))
        << scanner.WireLog();
    EXPECT_EQ(scanner.Control("unplug"), "ok");
    EXPECT_EQ(scanner.Control("replug"), "ok");

    std::string out;
    ASSERT_TRUE(WaitForOutput(watch, "Progress: Scanner connected, safe to remove\n", out,
                              std::chrono::seconds(60)))
        << out << watch.readAllStandardError().toStdString();
    watch.terminate();
    ASSERT_TRUE(watch.waitForFinished(static_cast<int>(Scaled(std::chrono::seconds(10)).count())));
    // The chip read in the first session went up with the second.
    std::string uploaded;
    for (const QJsonValue& upload : service.State().value("uploads").toArray()) {
        uploaded += upload.toObject().value("body").toString().toStdString();
    }
    EXPECT_NE(uploaded.find("826000000000002"), std::string::npos) << uploaded;
}

} // namespace
} // namespace tallybird::test
