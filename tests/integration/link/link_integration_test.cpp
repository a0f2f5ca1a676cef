// The scanner link against a real pseudo-terminal: the simulator as a child
// process, or a pty the test drives itself to control how bytes arrive.
#include "link/commands.h"
#include "link/serial_port.h"
#include "link/transport.h"
#include "link/transport_link.h"
#include "support/scanner_sim.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace tallybird::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Copies the C strings into a QStringList in the given order, so simulator options can be written
// inline; an empty list gives an empty QStringList.
QStringList Args(std::initializer_list<const char*> words) {
    QStringList list;
    for (const char* w : words) {
        list << w;
    }
    return list;
}

// The transport on a device opened at once.
struct OpenLink {
    // The body runs only after every member is built, so link and session are constructed around a
    // port that is not yet open. Open's result is not checked here: each test asserts
    // port.IsOpen() itself.
    explicit OpenLink(const std::filesystem::path& device) {
        port.SetDevice(device);
        port.Open();
    }
    QtSerialPort port;
    // Declared after port and before link, because members are built in declaration order and link
    // takes port and clock in its initializer.
    const SteadyClock clock;
    Transport link{port, clock};
    // The command set's seam over that transport (the port is open already).
    TransportLink session{link, std::filesystem::path()};
};

// One command per helper, in order. The wire log at the end also proves that each helper put
// exactly one command on the line.
TEST(LinkOverSimulator, IdentifyReadLogAndList) {
    TempDir dir;
    ScannerSim sim(dir.Path(),
                   Args({"--serial", "66051", "--version", "W12", "--time-stamp", "1500000000",
                         "--scan", "985000000000001", "--list-count", "1000"}));
    ASSERT_TRUE(sim.Linked());
    OpenLink open(sim.Link());
    ASSERT_TRUE(open.port.IsOpen());
    TransportLink& link = open.session;
    std::vector<std::string> captions;
    // Collects every caption the transport reports, so the last progress caption left by the list
    // upload can be checked below.
    open.link.SetCaptionSink([&](const std::string& c) { captions.push_back(c); });

    EXPECT_EQ(ReadSerialNumber(link), 66051u);
    EXPECT_EQ(ReadVersion(link), "W12");
    EXPECT_TRUE(AcknowledgeVersion(link));
    EXPECT_EQ(ReadTimeStamp(link), 1500000000u);
    const auto scans = ReadScanLogRecords(link);
    ASSERT_TRUE(scans.has_value());
    EXPECT_EQ(Bytes(scans->begin(), scans->end()),
              (Bytes{1, 0, 0, 0, 0x40 | 0, 246, 255, 255, 255, 255, 255, 255}));
    const auto list = ReadListRecords(link);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), 7006u);
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(captions.back(), "Progress: Uploading:- 7");
    EXPECT_TRUE(Sleep(link));
    open.port.Close();
    // Seven calls give seven log lines. The argument of AcknowledgeVersion appears as the two hex
    // digits after VY.
    EXPECT_EQ(sim.WireLog(), "SN\nVR\nVY 02\nTN\nSC\nUP\nEF\n");
}

// A pty of the test's own: the test is the scanner and decides the chunks.
class OwnPty {
public:
    // O_NOCTTY keeps the master from becoming this process's controlling terminal. grantpt and
    // unlockpt must run before the slave named by ptsname can be opened by the port under test.
    OwnPty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        slave_ = ptsname(master_);
    }
    // Only the master is closed here; the slave belongs to the port that opened it.
    ~OwnPty() { close(master_); }
    const std::string& Slave() const { return slave_; }
    // Reads until a CR arrived (the end of a command).
    Bytes ReadCommand() {
        Bytes command;
        std::uint8_t b = 0;
        // Stops on a 5 s (scaled) poll timeout, a failed read or a CR. Whatever arrived by then is
        // returned, so a silent peer yields an empty command.
        pollfd fd{master_, POLLIN, 0};
        while (poll(&fd, 1, static_cast<int>(Scaled(milliseconds(5000)).count())) > 0 &&
               read(master_, &b, 1) == 1) {
            command.push_back(b);
            if (b == 13) {
                break;
            }
        }
        return command;
    }
    void Send(const Bytes& bytes) {
        // A failed ASSERT here returns from Send only, not from the test. The reply is checked to
        // go out in a single write, so the chunking stays under the test's control.
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int master_ = -1;
    std::string slave_;
};

// The reply ends in six 255s, four in the first chunk and two in the second. ReplyLength 12 counts
// both chunks. Reply()[0] being 1 shows the stray Z Z 255 were not kept. Finishing under 2 s shows
// the split terminator ended the wait rather than a timeout.
TEST(LinkOverPty, TerminatorSplitOverTwoChunksCompletes) {
    OwnPty pty;
    OpenLink open(pty.Slave());
    ASSERT_TRUE(open.port.IsOpen());
    Transport& link = open.link;
    // Bytes that come while no command is pending are dropped.
    pty.Send({'Z', 'Z', 255});
    // Gives the stray bytes time to reach the port before SendCommand makes a command pending.
    std::this_thread::sleep_for(Scaled(milliseconds(50)));
    std::thread scanner([&] {
        EXPECT_EQ(pty.ReadCommand(), (Bytes{'S', 'C', 13}));
        pty.Send({1, 2, 3, 4, 5, 6, 255, 255, 255, 255});
        std::this_thread::sleep_for(Scaled(milliseconds(200)));
        pty.Send({255, 255});
    });
    const auto start = steady_clock::now();
    const CommandResult result = link.SendCommand("SC");
    scanner.join();
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(link.ReplyLength(), 12);
    EXPECT_EQ(link.Reply()[0], 1);
    EXPECT_LT(steady_clock::now() - start, seconds(2));
}

// A reply this short must not end the wait. An elapsed time of at least 1990 ms shows the command
// failed only when the wait of about 2 s ran out.
TEST(LinkOverPty, ThreeByteVersionReplyFails) {
    OwnPty pty;
    OpenLink open(pty.Slave());
    ASSERT_TRUE(open.port.IsOpen());
    Transport& link = open.link;
    std::thread scanner([&] {
        pty.ReadCommand();
        pty.Send({72, 1, 0});
    });
    const auto start = steady_clock::now();
    const CommandResult result = link.SendCommand("VR");
    scanner.join();
    EXPECT_TRUE(result.failed);
    EXPECT_GE(steady_clock::now() - start, milliseconds(1990));
}

// The reply stops after 1000 bytes when the simulator unplugs. The failure must come well before
// any reply timeout, and the port must be closed.
TEST(LinkOverSimulator, ScannerVanishingMidReplyFailsAtOnce) {
    TempDir dir;
    // At the first command the simulator sends 1000 bytes, then unplugs.
    ScannerSim sim(dir.Path(), Args({"--list-count", "20000", "--drop-after", "1:1000"}));
    ASSERT_TRUE(sim.Linked());
    OpenLink open(sim.Link());
    ASSERT_TRUE(open.port.IsOpen());
    Transport& link = open.link;
    const auto start = steady_clock::now();
    const CommandResult result = link.SendCommand("UP");
    EXPECT_TRUE(result.failed);
    EXPECT_LT(steady_clock::now() - start, Scaled(seconds(5)));
    EXPECT_FALSE(open.port.IsOpen()); // released
    EXPECT_FALSE(sim.Linked());
    // Once the port is released, later commands fail without reopening it.
    EXPECT_TRUE(link.SendCommand("SN").failed);
}

// Counting commands, SN is first, TN second and the first clear third; with --stop-after 3 the
// fourth goes unanswered.
TEST(LinkOverSimulator, GarbageAndSilence) {
    TempDir dir;
    ScannerSim sim(dir.Path(), Args({"--garbage", "SN", "--extra", "TN", "--stop-after", "3"}));
    ASSERT_TRUE(sim.Linked());
    OpenLink open(sim.Link());
    ASSERT_TRUE(open.port.IsOpen());
    TransportLink& link = open.session;
    const auto serial = ReadSerialNumber(link); // garbage of the right length is taken
    EXPECT_TRUE(serial.has_value());
    EXPECT_NE(serial, 66051u);
    EXPECT_TRUE(ReadTimeStamp(link).Failed()); // too long
    EXPECT_TRUE(ClearScanCount(link));
    EXPECT_FALSE(ClearScanCount(link)); // the scanner stopped answering
}

// Faults set over the control channel while the link is open (what the soak
// does between sessions): each counts from the next command, and "fault
// none" ends them all.
TEST(LinkOverSimulator, FaultsSetWhileRunningCountFromTheNextCommand) {
    TempDir dir;
    ScannerSim sim(dir.Path(), {});
    ASSERT_TRUE(sim.Linked());
    OpenLink open(sim.Link());
    ASSERT_TRUE(open.port.IsOpen());
    TransportLink& link = open.session;
    EXPECT_EQ(ReadSerialNumber(link), 66051u);
    EXPECT_EQ(sim.Control("fault silent SN"), "ok");
    EXPECT_EQ(sim.Control("fault extra TN"), "ok");
    // An unknown fault kind and an unknown command name are both rejected with the same reply.
    EXPECT_EQ(sim.Control("fault bogus SN"), "error bad fault");
    EXPECT_EQ(sim.Control("fault silent SNX"), "error bad fault");
    EXPECT_FALSE(ReadSerialNumber(link).has_value()); // silent
    EXPECT_TRUE(ReadTimeStamp(link).Failed());        // three bytes too many
    EXPECT_TRUE(ClearScanCount(link));                // other commands as before
    EXPECT_EQ(sim.Control("fault none"), "ok");
    EXPECT_EQ(ReadSerialNumber(link), 66051u);
    EXPECT_FALSE(ReadTimeStamp(link).Failed());

    // The clear is the first command from now and is answered. SN is the second: it gets one byte
    // and then the simulator unplugs, so the read fails and Linked turns false until replug.
    EXPECT_EQ(sim.Control("fault drop-after 2:1"), "ok"); // the second command from now
    EXPECT_TRUE(ClearScanCount(link));
    EXPECT_FALSE(ReadSerialNumber(link).has_value());
    EXPECT_FALSE(sim.Linked());
    EXPECT_EQ(sim.Control("replug"), "ok");
    EXPECT_TRUE(sim.Linked());
}

TEST(LinkOverSimulator, AOneLetterCommandIsIgnoredAndTheNextIsAnswered) {
    TempDir dir;
    ScannerSim sim(dir.Path(), Args({"--serial", "66051"}));
    ASSERT_TRUE(sim.Linked());
    OpenLink open(sim.Link());
    ASSERT_TRUE(open.port.IsOpen());
    // Raw bytes straight to the port, bypassing the transport, so no reply is awaited for the lone
    // letter.
    ASSERT_TRUE(open.port.Write(Bytes{'X', 13}));
    EXPECT_EQ(ReadSerialNumber(open.session), 66051u);
    // commands=1 counts only SN, while the wire log still records the ignored X.
    EXPECT_EQ(sim.Control("status"), "ok plugged=1 keyboard=0 commands=1");
    EXPECT_EQ(sim.WireLog(), "X\nSN\n");
}

// A list file that cannot be read stops the simulator before it links
// anything, instead of starting with an empty list; one that can is loaded.
TEST(ScannerSimulator, AListFileThatCannotBeReadIsAnError) {
    TempDir dir;
    const auto link = dir / "kivo";
    // Both a missing file and a directory must fail the same way: exit code 1 on a normal exit, a
    // single stderr line naming the file, and no link created.
    for (const std::filesystem::path& file : {dir / "absent.bin", dir.Path()}) {
        SCOPED_TRACE(file.string());
        QProcess sim;
        sim.start(TALLYBIRD_SIM_PATH, {"scanner", "--link", QString::fromStdString(link.string()),
                                       "--list-file", QString::fromStdString(file.string())});
        // QProcess takes its timeout as int milliseconds, hence the cast of the scaled 10 s.
        ASSERT_TRUE(sim.waitForFinished(static_cast<int>(Scaled(seconds(10)).count())));
        EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.exitCode(), 1);
        const std::string error = sim.readAllStandardError().toStdString();
        EXPECT_TRUE(error.starts_with("tallybird-sim scanner: cannot read the list file " +
                                      file.string() + ": "))
            << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_FALSE(std::filesystem::exists(link));
    }

    // Fourteen bytes load as two list records of seven bytes each, which Dump reports as a
    // two-element list.
    WriteFile(dir / "two-records.bin", Bytes{1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2});
    ScannerSim sim(dir.Path(), Args({"--list-file", (dir / "two-records.bin").c_str()}));
    ASSERT_TRUE(sim.Linked());
    EXPECT_EQ(sim.Dump().value("list").toArray().size(), 2);
}

class CliAgainstSimulator : public ::testing::Test {
protected:
    // Writes the CLI's settings under config/Tallybird so that port number 7 names the simulator's
    // link path; RunCli is then pointed at the config folder.
    void Configure(const std::filesystem::path& link) {
        std::filesystem::create_directories(dir / "config" / "Tallybird");
        WriteTextFile(dir / "config" / "Tallybird" / "Tallybird.ini",
                      "[Ports]\n7=" + link.string() + "\n");
    }
    TempDir dir;
};

TEST_F(CliAgainstSimulator, PortsSendProbe) {
    ScannerSim sim(dir.Path(), Args({"--serial", "66051"}));
    ASSERT_TRUE(sim.Linked());
    Configure(sim.Link());
    const auto config = dir / "config";

    const ProcessResult ports = RunCli(config, {"ports"});
    EXPECT_EQ(ports.exitCode, 0);
    EXPECT_NE(ports.out.find("7\t0\t" + sim.Link().string() + "\tUSB Serial Port (" +
                             sim.Link().string() + ")\n"),
              std::string::npos)
        << ports.out;
    EXPECT_NE(ports.out.find("\n8\t2\t/dev/ttyUSB7\t"), std::string::npos);

    ProcessResult r = RunCli(config, {"send", "7", "SN"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "1 2 3\n");

    // A port can be given by path as well as by number. The decimal arguments go on the wire as
    // two-digit hex, so 13 becomes 0D in the log below.
    r = RunCli(config, {"send", QString::fromStdString(sim.Link().string()), "WR", "0", "0", "13",
                        "13", "13", "13", "13", "13", "13", "13"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "90\n");
    r = RunCli(config, {"send", "7", "RD", "0", "0", "13"});
    EXPECT_EQ(r.exitCode, 0);
    // Twenty-eight characters cover exactly seven "13 " groups (21 characters) and "255 255" (7).
    EXPECT_EQ(r.out.substr(0, 28), "13 13 13 13 13 13 13 255 255");

    // A failed command still prints a line, here an empty one, and exits with 1.
    r = RunCli(config, {"send", "7", "VR", "1"}); // no rule: fails after 2 s
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\n");

    r = RunCli(config, {"probe", "7"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "KivoS\n");

    EXPECT_EQ(sim.WireLog(), "SN\nWR 00 00 0D 0D 0D 0D 0D 0D 0D 0D\nRD 00 00 0D\nVR 01\nPA\n");

    // Malformed or incomplete arguments are refused with exit code 64, and none of them reaches
    // the wire log checked above.
    EXPECT_EQ(RunCli(config, {"send", "7", "WR", "300"}).exitCode, 64);
    EXPECT_EQ(RunCli(config, {"send", "7"}).exitCode, 64);
    EXPECT_EQ(RunCli(config, {"send", "0", "SN"}).exitCode, 64);
    EXPECT_EQ(RunCli(config, {"probe"}).exitCode, 64);
}

// A PA reply lacking "Kivo" is printed as it came, and the probe exits with 1.
TEST_F(CliAgainstSimulator, ProbeOfSomethingElse) {
    ScannerSim sim(dir.Path(), Args({"--pa-reply", "Hello"}));
    ASSERT_TRUE(sim.Linked());
    Configure(sim.Link());
    const ProcessResult r = RunCli(dir / "config", {"probe", "7"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Hello\n");
    EXPECT_EQ(sim.WireLog(), "PA\nPA\n"); // a reply without "Kivo" is asked again once
    // A port that is absent gives an empty reply.
    const ProcessResult absent = RunCli(dir / "config", {"probe", (dir / "nothing").c_str()});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.out, "\n");
}

} // namespace
} // namespace tallybird::test
