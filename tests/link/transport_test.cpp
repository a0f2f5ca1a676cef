#include "fake_serial_port.h"
#include "link/transport.h"

#include <gtest/gtest.h>

namespace tallybird::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class TransportTest : public ::testing::Test {
protected:
    TransportTest() { port.Open(); }

    // Every command is answered with these chunks.
    void Answer(std::vector<Bytes> chunks) {
        port.responder = [chunks](const Bytes&) { return chunks; };
    }

    FakeClock clock;
    FakeSerialPort port{clock};
    Transport link{port, clock};
};

TEST_F(TransportTest, FramesTheCommandWithOneCarriageReturn) {
    const Bytes command = {'W', 'R', 0, 13, 255, 1};
    (void)link.SendCommand(command);
    ASSERT_EQ(port.written.size(), 1u);
    EXPECT_EQ(port.written[0], Join({command, {13}}));
}

TEST_F(TransportTest, EfAndDlWithoutReplySucceedAfterTwoSeconds) {
    for (const char* code : {"EF", "DL"}) {
        const auto before = clock.Elapsed();
        const CommandResult result = link.SendCommand(code);
        EXPECT_FALSE(result.failed) << code;
        EXPECT_EQ(result.reason, FailReason::kTimeLimit) << code;
        EXPECT_EQ(clock.Elapsed() - before, seconds(2)) << code;
    }
    // With argument bytes "EF" is another text: it fails.
    EXPECT_TRUE(link.SendCommand(Bytes{'E', 'F', 1}).failed);
}

TEST_F(TransportTest, TimeLimitsOnTheInjectedClock) {
    EXPECT_TRUE(link.SendCommand("UP").failed);
    EXPECT_EQ(clock.Elapsed(), seconds(30)) << "a read-back that never starts ends when idle";
    EXPECT_TRUE(link.SendCommand("CE").failed);
    EXPECT_EQ(clock.Elapsed(), seconds(40));
    EXPECT_TRUE(link.SendCommand("SN").failed);
    EXPECT_EQ(clock.Elapsed(), seconds(42));
    EXPECT_TRUE(link.SendCommand(Bytes{'C', 'E', 0}).failed);
    EXPECT_EQ(clock.Elapsed(), seconds(44));
}

// A read-back ends 30 s after its last byte; one that keeps coming is held
// only to its whole limit of 600 s.
TEST_F(TransportTest, AReadBackEndsWhenIdleOrAtItsWholeLimit) {
    struct Case {
        seconds gap;
        seconds ends;
    };
    for (const Case c : {Case{seconds(20), seconds(600)}, Case{seconds(29), seconds(600)},
                         Case{seconds(31), seconds(30)}}) {
        FakeClock caseClock;
        FakeSerialPort casePort{caseClock};
        casePort.Open();
        Transport caseLink{casePort, caseClock};
        casePort.gap = c.gap;
        casePort.responder = [](const Bytes&) { return std::vector<Bytes>(40, Repeat(1, 7)); };
        EXPECT_TRUE(caseLink.SendCommand("UP").failed);
        EXPECT_EQ(caseClock.Elapsed(), c.ends) << c.gap.count();
    }
}

TEST_F(TransportTest, BytesReceivedWhileIdleAreDropped) {
    port.Arrived({'Z', 'Z', 'Z'});
    Answer({{72, 1}});
    EXPECT_FALSE(link.SendCommand("VR").failed);
    EXPECT_EQ(link.ReplyLength(), 2);
    EXPECT_EQ(link.Reply()[0], 72);
}

TEST_F(TransportTest, FirstUploadCaptionOnlyPastFiveHundredBytes) {
    std::vector<std::string> captions;
    link.SetCaptionSink([&](const std::string& c) { captions.push_back(c); });
    Answer({Repeat(1, 500), Repeat(1, 1), Repeat(1, 999), Repeat(1, 1000),
            Join({Repeat(1, 4), Repeat(255, 6)})});
    EXPECT_FALSE(link.SendCommand("UP").failed);
    // 500 -> 0 (not shown), 501 -> 1, 1500 -> 2 (half to even), 2500 -> 2
    // (unchanged), 2510 -> 3.
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Progress: Uploading:- 1", "Progress: Uploading:- 2",
                                        "Progress: Uploading:- 3"}));
}

struct Progress {
    int done;
    int total;
    bool operator==(const Progress&) const = default;
};

TEST_F(TransportTest, UpReportsBytesAgainstTheFullReadBackAndClosesAtItsEnd) {
    std::vector<Progress> reports;
    link.SetProgressSink([&](int done, int total) { reports.push_back({done, total}); });
    // Two records, then the second chunk brings one more and the terminator.
    Answer({Repeat(1, 14), Join({Repeat(1, 7), Repeat(255, 6)})});
    EXPECT_FALSE(link.SendCommand("UP").failed);
    constexpr int kFull = 250'001 * 7 + 6;
    EXPECT_EQ(reports, (std::vector<Progress>{{14, kFull}, {27, kFull}, {27, 27}}));
}

TEST_F(TransportTest, AnUnansweredUpStillClosesItsProgress) {
    std::vector<Progress> reports;
    link.SetProgressSink([&](int done, int total) { reports.push_back({done, total}); });
    EXPECT_TRUE(link.SendCommand("UP").failed);
    EXPECT_EQ(reports, (std::vector<Progress>{{0, 0}}));
}

TEST_F(TransportTest, AnOverlongUpNeverReportsPastTheFullSize) {
    std::vector<Progress> reports;
    link.SetProgressSink([&](int done, int total) { reports.push_back({done, total}); });
    Answer(std::vector<Bytes>(40, Repeat(1, 60'000))); // 2.4 MB, no terminator
    EXPECT_TRUE(link.SendCommand("UP").failed);
    ASSERT_GE(reports.size(), 2u);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_LE(reports[i].done, reports[i].total);
        EXPECT_EQ(reports[i].total, 250'001 * 7 + 6);
    }
    EXPECT_EQ(reports.back().done, reports.back().total);
}

TEST_F(TransportTest, NoCaptionOrProgressOutsideUp) {
    int progress = 0;
    link.SetProgressSink([&](int, int) { ++progress; });
    int captions = 0;
    link.SetCaptionSink([&](const std::string&) { ++captions; });
    Answer({Join({Repeat(1, 5000), Repeat(255, 6)})});
    EXPECT_FALSE(link.SendCommand("SC").failed);
    EXPECT_EQ(captions, 0);
    EXPECT_EQ(progress, 0);
}

TEST_F(TransportTest, OverlongReplyFailsAtOnceWithoutCrash) {
    std::vector<Bytes> chunks(40, Repeat(1, 60'000)); // 2.4 MB, no terminator
    Answer(chunks);
    const auto* buffer = link.WholeReplyBuffer().data();
    const CommandResult result = link.SendCommand("UP");
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.reason, FailReason::kOverflow);
    EXPECT_EQ(static_cast<std::size_t>(link.ReplyLength()), kReplyBufferCells);
    EXPECT_LT(clock.Elapsed(), seconds(1));
    // The buffer is the one allocated at the start, at its full size.
    EXPECT_EQ(link.WholeReplyBuffer().data(), buffer);
    EXPECT_EQ(link.WholeReplyBuffer().size(), kReplyBufferCells);
    // The rest, arriving while the link is idle, is dropped before the next
    // command.
    clock.Advance(seconds(1));
    Answer({{72, 1}});
    EXPECT_FALSE(link.SendCommand("VR").failed);
}

TEST_F(TransportTest, FullListReplyFitsTheBuffer) {
    std::vector<Bytes> chunks(437, Repeat(3, 4004)); // 1,749,748 bytes
    chunks.push_back(Join({Repeat(3, 259), Repeat(255, 6)}));
    Answer(chunks);
    EXPECT_FALSE(link.SendCommand("UP").failed);
    EXPECT_EQ(link.ReplyLength(), 1'750'013);
}

TEST_F(TransportTest, DeviceGoneMidCommandFailsAtOnce) {
    EXPECT_TRUE(link.SendCommand("SN").failed); // a plain time-out
    EXPECT_FALSE(link.PortBroke()) << "silence is no unplug";
    Answer({{1, 2}});
    port.breakWhenIdle = true;
    const CommandResult result = link.SendCommand("TN");
    EXPECT_TRUE(link.PortBroke()) << "detection takes what is on the port next as new";
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.reason, FailReason::kPortError);
    EXPECT_LT(clock.Elapsed(), seconds(3));
    // A closed port fails the next command at once, "EF" excepted.
    EXPECT_EQ(link.SendCommand("SN").reason, FailReason::kPortError);
    EXPECT_FALSE(link.SendCommand("EF").failed);
}

// One command and its answer: whether the reply is whole by the command's
// completion rule, and when the command ends (as soon as it is whole, else at
// its time limit).
struct CompletionCase {
    const char* name;
    Bytes command;
    std::vector<Bytes> answer;
    milliseconds gap; // before each chunk of the answer
    bool whole;
    milliseconds ends;
};

void PrintTo(const CompletionCase& c, std::ostream* out) {
    *out << c.name;
}

class TransportCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(TransportCompletion, AReplyEndsByItsCommandsRuleOrTimeLimit) {
    const CompletionCase& c = GetParam();
    FakeClock clock;
    FakeSerialPort port{clock};
    port.Open();
    port.gap = c.gap;
    port.responder = [answer = c.answer](const Bytes&) { return answer; };
    Transport link{port, clock};

    const CommandResult result = link.SendCommand(c.command);
    EXPECT_EQ(result.failed, !c.whole);
    EXPECT_EQ(clock.Elapsed(), c.ends);
    // Every byte that arrived before the command ended is kept.
    std::size_t arrived = 0;
    milliseconds at{0};
    for (const Bytes& chunk : c.answer) {
        at += c.gap;
        arrived += at <= c.ends ? chunk.size() : 0;
    }
    EXPECT_EQ(static_cast<std::size_t>(link.ReplyLength()), arrived);
}

const Bytes kTwoRecordsAndTerminator = Join({Repeat(7, 14), Repeat(255, 6)});
const Bytes kRecord = Repeat(1, 6);
const Bytes kWrite = {'W', 'R', 0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr milliseconds kAtOnce{1};
constexpr milliseconds kTwoSeconds{2000};

const CompletionCase kCompletionCases[] = {
    // "UP" itself ends at its terminator; any other text starting "UP" has
    // no rule and the two seconds of every command.
    {"UpEndsAtItsTerminator", Text("UP"), {kTwoRecordsAndTerminator}, kAtOnce, true, kAtOnce},
    {"UpWithArgumentBytesHasNoRule",
     Bytes{'U', 'P', 1},
     {kTwoRecordsAndTerminator},
     kAtOnce,
     false,
     kTwoSeconds},
    {"UpxHasNoRule", Text("UPx"), {kTwoRecordsAndTerminator}, kAtOnce, false, kTwoSeconds},
    {"UpAndASpaceHasNoRule", Text("UP "), {kTwoRecordsAndTerminator}, kAtOnce, false, kTwoSeconds},
    // Exact byte counts: past the count the reply is incomplete again.
    {"VrTakesTwoBytes", Text("VR"), {{72, 1}}, kAtOnce, true, kAtOnce},
    {"VrWithAThirdByteFails", Text("VR"), {{72, 1, 0}}, kAtOnce, false, kTwoSeconds},
    {"SnPastItsCountFails", Text("SN"), {{1}, {2, 3, 4}}, kAtOnce, false, kTwoSeconds},
    {"VrWithAnArgumentByteMatchesNoRow",
     Bytes{'V', 'R', 0},
     {{72, 1}},
     kAtOnce,
     false,
     kTwoSeconds},
    {"PaTakesFiveBytes", Text("PA"), {Text("KivoS")}, kAtOnce, true, kAtOnce},
    {"PaWithFourBytesFails", Text("PA"), {Text("Kivo")}, kAtOnce, false, kTwoSeconds},
    // Rows with argument bytes are matched on the first two characters.
    {"RdTakes32Bytes", Bytes{'R', 'D', 31, 224, 0}, {Repeat(9, 32)}, kAtOnce, true, kAtOnce},
    {"RdWith31BytesFails",
     Bytes{'R', 'D', 31, 224, 0},
     {Repeat(9, 31)},
     kAtOnce,
     false,
     kTwoSeconds},
    {"SeEndsAtAFirstZ", Bytes{'S', 'E', 31, 160, 0}, {{'Z', 1, 2}}, kAtOnce, true, kAtOnce},
    {"WrWithoutAFirstZFails", kWrite, {{'Y'}}, kAtOnce, false, kTwoSeconds},
    {"LpEndsAtAnyByte", Text("LP"), {{1}}, kAtOnce, true, kAtOnce},
    {"AnUnknownCodeWaitsItsLimit", Text("XX"), {{'Z'}}, kAtOnce, false, kTwoSeconds},
    // A chip erase is slow: "CE" alone waits ten seconds for its "Z".
    {"CeWaitsTenSeconds", Text("CE"), {{'Z'}}, milliseconds(9000), true, milliseconds(9000)},
    {"CeWithAnArgumentWaitsTwoSeconds",
     Bytes{'C', 'E', 0},
     {{'Z'}},
     milliseconds(9000),
     false,
     kTwoSeconds},
    // The terminator: six bytes 255 that end the reply, across chunks too.
    {"ScTerminatorSplitOverTwoChunks",
     Text("SC"),
     {Join({kRecord, Repeat(255, 4)}), Repeat(255, 2)},
     kAtOnce,
     true,
     milliseconds(2)},
    {"ScWithFiveTerminatorBytesFails",
     Text("SC"),
     {Join({kRecord, Repeat(255, 5)})},
     kAtOnce,
     false,
     kTwoSeconds},
    // Bytes after the terminator: the six bytes before the chunk's last 255
    // are not all 255, or nothing ends at the terminator.
    {"ScStrayByteAndA255AfterTheTerminatorFails",
     Text("SC"),
     {Join({kRecord, Repeat(255, 6), {7, 255}})},
     kAtOnce,
     false,
     kTwoSeconds},
    {"ScTerminatorEndingInTheNextChunkWithMoreFails",
     Text("SC"),
     {Join({kRecord, Repeat(255, 5)}), {255, 7}},
     kAtOnce,
     false,
     kTwoSeconds},
    {"ScByteAfterTheTerminatorFails",
     Text("SC"),
     {Join({kRecord, Repeat(255, 6), {7}})},
     kAtOnce,
     false,
     kTwoSeconds},
};

INSTANTIATE_TEST_SUITE_P(Commands, TransportCompletion, ::testing::ValuesIn(kCompletionCases),
                         [](const ::testing::TestParamInfo<CompletionCase>& test) {
                             return std::string(test.param.name);
                         });

} // namespace
} // namespace tallybird::test
