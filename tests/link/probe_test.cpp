#include "fake_serial_port.h"
#include "link/port_directory.h"
#include "link/probe.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tallybird::test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kUsb = "USB Serial Port (/tmp/x)";

// One port probed: how it is described and what it does, and what the probe
// must make of it.
struct ProbeCase {
    const char* name;
    const char* device;
    const char* description;
    bool canOpen;
    std::vector<Bytes> answer; // the chunks each "PA" gets back
    std::string reply;
    bool kivo; // the reply counts as a scanner's
    int opens;
    std::size_t paSent; // every write is "PA" and its CR
    milliseconds elapsed;
};

void PrintTo(const ProbeCase& c, std::ostream* out) {
    *out << c.name;
}

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, AsksOnlyACandidateAndRetriesOnlyAReplyWithoutKivo) {
    const ProbeCase& c = GetParam();
    FakeClock clock;
    FakeSerialPort port(clock);
    port.canOpen = c.canOpen;
    if (!c.answer.empty()) {
        port.responder = [answer = c.answer](const Bytes&) { return answer; };
    }
    const std::string reply = ProbePort(port, c.device, c.description, clock);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(IsKivoReply(reply), c.kivo);
    EXPECT_EQ(port.opens, c.opens);
    EXPECT_EQ(port.written, std::vector<Bytes>(c.paSent, Text("PA\r")));
    EXPECT_EQ(clock.Elapsed(), c.elapsed);
    EXPECT_FALSE(port.IsOpen()) << "the probe closes what it opened";
}

const ProbeCase kProbeCases[] = {
    // Not a USB serial port: never opened.
    {.name = "PortWithoutUsbDescriptionIsNeverOpened",
     .device = "/dev/ttyS0",
     .description = "Serial port",
     .canOpen = true,
     .answer = {},
     .reply = "",
     .kivo = false,
     .opens = 0,
     .paSent = 0,
     .elapsed = milliseconds(0)},
    // "Kivo" in two chunks, 1 ms apart: one "PA", done at once.
    {.name = "KivoAnswer",
     .device = "/tmp/x",
     .description = kUsb,
     .canOpen = true,
     .answer = {Text("Ki"), Text("voS")},
     .reply = "KivoS",
     .kivo = true,
     .opens = 1,
     .paSent = 1,
     .elapsed = milliseconds(2)},
    // Nothing within the first second: not asked again.
    {.name = "EmptyFirstReplyIsNotRetried",
     .device = "/tmp/x",
     .description = kUsb,
     .canOpen = true,
     .answer = {},
     .reply = "",
     .kivo = false,
     .opens = 1,
     .paSent = 1,
     .elapsed = milliseconds(1000)},
    // Something else: asked once more, with two seconds.
    {.name = "ReplyWithoutKivoIsRetriedOnceWithTwoSeconds",
     .device = "/tmp/x",
     .description = kUsb,
     .canOpen = true,
     .answer = {Text("ab")},
     .reply = "ab",
     .kivo = false,
     .opens = 1,
     .paSent = 2,
     .elapsed = milliseconds(3000)},
    {.name = "PortThatWillNotOpen",
     .device = "/tmp/x",
     .description = kUsb,
     .canOpen = false,
     .answer = {},
     .reply = "",
     .kivo = false,
     .opens = 1,
     .paSent = 0,
     .elapsed = milliseconds(0)},
};

INSTANTIATE_TEST_SUITE_P(Ports, ProbeTest, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& test) {
                             return std::string(test.param.name);
                         });

TEST(PortDirectory, DefaultPaths) {
    EXPECT_EQ(DefaultDevicePath(1), "/dev/ttyUSB0");
    EXPECT_EQ(DefaultDevicePath(128), "/dev/ttyUSB127");
    EXPECT_EQ(DefaultDevicePath(129), "/dev/ttyACM0");
    EXPECT_EQ(DefaultDevicePath(255), "/dev/ttyACM126");
    EXPECT_EQ(DefaultDevicePath(0), "");
    EXPECT_EQ(DefaultDevicePath(256), "");
}

TEST(PortDirectory, MappedPortsComeFirstAndAreUsbSerialPorts) {
    const PortDirectory directory({{7, "/tmp/kivo0"}});
    EXPECT_EQ(directory.Path(7), "/tmp/kivo0");
    EXPECT_EQ(directory.Path(8), "/dev/ttyUSB7");
    EXPECT_EQ(directory.Description(7), "USB Serial Port (/tmp/kivo0)");
    EXPECT_EQ(directory.NumberOf("/tmp/kivo0"), 7);
    EXPECT_EQ(directory.DescriptionOfPath("/tmp/elsewhere"), "USB Serial Port (/tmp/elsewhere)");
}

TEST(PortDirectory, Status) {
    TempDir dir;
    WriteTextFile(dir / "plain", "not a terminal");
    EXPECT_EQ(StatusOfDevice(dir / "absent"), PortStatus::kAbsent);
    EXPECT_EQ(StatusOfDevice(dir / "plain"), PortStatus::kBusy);
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    EXPECT_EQ(StatusOfDevice(dir / "dangling"), PortStatus::kAbsent);
}

TEST(PortDirectory, OnlyCandidatesAreOpenedForTheirStatus) {
    TempDir dir;
    WriteTextFile(dir / "plain", "not a terminal");
    EXPECT_EQ(CheckDevice(dir / "plain", false).status, PortStatus::kAvailable)
        << "present is all that is known of a port that is not opened";
    const PortCheck opened = CheckDevice(dir / "plain", true);
    EXPECT_EQ(opened.status, PortStatus::kBusy);
    EXPECT_EQ(opened.failure.kind, OpenError::kOther);
    EXPECT_TRUE(opened.failure.text.starts_with((dir / "plain").string() + ": "))
        << opened.failure.text;
}

TEST(PortDirectory, TheKernelDriverComesFromTheDeviceTree) {
    // A copy of the kernel's layout: class/tty/<name>/device/driver links to
    // the driver's folder.
    TempDir sys;
    const auto driverOf = [&](const std::string& name, const std::string& driver) {
        std::filesystem::create_directories(sys / "bus" / driver);
        std::filesystem::create_directories(sys / "class" / "tty" / name / "device");
        std::filesystem::create_directory_symlink(
            sys / "bus" / driver, sys / "class" / "tty" / name / "device" / "driver");
    };
    driverOf("ttyUSB0", "ftdi_sio");
    driverOf("ttyACM0", "cdc_acm");
    std::filesystem::create_directories(sys / "class" / "tty" / "ttyS0" / "device");
    EXPECT_EQ(KernelDriverOf("/dev/ttyUSB0", sys.Path()), kScannerDriver);
    EXPECT_EQ(KernelDriverOf("/dev/ttyACM0", sys.Path()), "cdc_acm");
    EXPECT_EQ(KernelDriverOf("/dev/ttyS0", sys.Path()), "");
    EXPECT_EQ(KernelDriverOf("/dev/ttyUSB9", sys.Path()), "");
}

TEST(PortDirectory, RangeFromSettingComm) {
    EXPECT_EQ(PortRangeOf(0).first, 1);
    EXPECT_EQ(PortRangeOf(0).last, 255);
    EXPECT_EQ(PortRangeOf(-3).last, 255);
    EXPECT_EQ(PortRangeOf(5).first, 5);
    EXPECT_EQ(PortRangeOf(5).last, 5);
    EXPECT_GT(PortRangeOf(300).first, PortRangeOf(300).last);
}

} // namespace
} // namespace tallybird::test
