/*
 * Tests the keyboard wedge, which turns text arriving on a serial port into keystrokes. The text
 * is split into chips at CRs by WedgeBuffer. End-character codes and received characters are
 * mapped to keysyms, and the end character entered in setup is parsed. KeyboardWedge ties the
 * port, a key sender, pauses, captions, refusal notices and the history together. The fixture
 * builds a wedge on a fake port and fake clock, and every callback records into a vector. Each
 * test calls Start, feeds bytes with port.Arrived, and calls Tick, which is when reading, typing
 * and hand-over happen.
 */
#include "runtime/keyboard_wedge.h"

#include "../link/fake_serial_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallybird {
namespace {

using namespace std::string_literals;

// One table row: each entry of reads is appended as its own tick, and every chip Append returns is
// collected in order.
struct BufferCase {
    const char* name;
    std::vector<std::string> reads; // one per tick
    std::vector<WedgeChip> chips;   // handed over, in order
    std::string pending;            // left for the next tick
};

// Append returns at most one chip per call: everything up to the last CR seen so far, paired as
// the text without that CR and the text as received. So "111\r222\r" yields a single chip with an
// inner CR, while a CR followed by more text leaves that text pending. A NUL drops everything from
// it on, including any CR after it. So "8260\0...\r" gives no chip until the next tick's "\r".
// Pending text is capped at kMaxPending characters, keeping the tail.
TEST(WedgeBuffer, TypesUpToTheLastCrAndKeepsTheRest) {
    const std::vector<BufferCase> cases = {
        {"chip and CR in one read",
         {"826000000000002\r"},
         {{"826000000000002", "826000000000002\r"}},
         ""},
        {"split over ticks",
         {"8260000", "00000002", "\r"},
         {{"826000000000002", "826000000000002\r"}},
         ""},
        {"no CR waits", {"826000"}, {}, "826000"},
        {"leading NUL dropped",
         {"\0"s + "826000000000002\r"},
         {{"826000000000002", "826000000000002\r"}},
         ""},
        {"NUL in the middle cuts off from it on",
         {"8260\0"s + "0002\r", "\r"},
         {{"8260", "8260\r"}},
         ""},
        {"two chips in one read", {"111\r222\r"}, {{"111\r222", "111\r222\r"}}, ""},
        {"text after the CR starts the next chip",
         {"111\r22", "2\r"},
         {{"111", "111\r"}, {"222", "222\r"}},
         ""},
        {"endless text keeps only its tail",
         {std::string(5000, 'x') + "12"},
         {},
         std::string(WedgeBuffer::kMaxPending - 2, 'x') + "12"},
    };
    // A fresh buffer per case, so pending text from one case cannot reach the next.
    for (const BufferCase& c : cases) {
        WedgeBuffer buffer;
        std::vector<WedgeChip> chips;
        for (const std::string& read : c.reads) {
            if (auto chip = buffer.Append(read)) {
                chips.push_back(*chip);
            }
        }
        EXPECT_EQ(chips, c.chips) << c.name;
        EXPECT_EQ(buffer.Pending(), c.pending) << c.name;
    }
}

// Each end-character code maps to one keysym. Digits, capitals, space and ';' map to themselves,
// and 8, 9, 13 and 27 map to their control-key keysyms. A code with no key, like 1, gives 0, while
// codes out of range (0, 300) fall back to the keysym of 13.
TEST(WedgeEndCharacter, KeepsItsVirtualKeyMeaning) {
    const std::vector<std::pair<int, Keysym>> cases = {
        {8, 0xff08},      {9, 0xff09},      {13, 0xff0d},  {27, 0xff1b},  {32, ' '},
        {48, '0'},        {57, '9'},        {65, 'A'},     {90, 'Z'},     {96, 0xffb0},
        {105, 0xffb9},    {106, 0xffaa},    {107, 0xffab}, {109, 0xffad}, {111, 0xffaf},
        {112, 0xffbe},    {135, 0xffd5},    {59, ';'},     {233, 0xe9},   {128, 0xffce},
        {136, 0x10002c6}, {150, 0x1002013}, {1, 0},        {0, 0xff0d},   {300, 0xff0d},
    };
    for (const auto& [code, keysym] : cases) {
        EXPECT_EQ(KeysymOfEndChar(code), keysym) << "code " << code;
    }
    // A received lowercase letter is itself, not a keypad key.
    EXPECT_EQ(KeysymOfCharacter('a'), Keysym{'a'});
    // A received CR types the same key as end code 13, but a line feed has no key and gives 0.
    EXPECT_EQ(KeysymOfCharacter('\r'), Keysym{0xff0d});
    EXPECT_EQ(KeysymOfCharacter('\n'), Keysym{0});
}

// Entries that are empty, unparsable, negative, overflowing or outside 1..255 give 13. Halves
// round to even, so 9.5 and 10.5 both give 10. A leading number before junk is taken (12abc gives
// 12), surrounding spaces are ignored, and 255.4 rounds down into range.
TEST(WedgeEndCharacter, SetupEntryRoundsHalvesToEvenAndFallsBackTo13) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"0", 13},   {"300", 13},  {"abc", 13}, {"", 13},      {"-5", 13},   {"1e400", 13},
        {"9.5", 10}, {"10.5", 10}, {"9", 9},    {"12abc", 12}, {" 32 ", 32}, {"255.4", 255},
    };
    for (const auto& [entry, code] : cases) {
        EXPECT_EQ(WedgeEndCharFromEntry(entry), code) << '"' << entry << '"';
    }
}

// Writes down every keysym it is asked to type.
class RecordingSender final : public KeySender {
public:
    // Holds a reference to the fixture's vector, which must outlive it; Type always reports
    // success, so no keystroke failure is ever simulated.
    explicit RecordingSender(std::vector<Keysym>& typed) : typed_(typed) {}
    bool Type(Keysym keysym) override {
        typed_.push_back(keysym);
        return true;
    }
    std::string Name() const override { return "recording"; }

private:
    std::vector<Keysym>& typed_;
};

// Members are built in declaration order: clock before port{clock}, and wedge last, after
// everything its callbacks capture.
class KeyboardWedgeTest : public testing::Test {
protected:
    test::FakeClock clock;
    test::FakeSerialPort port{clock};
    SharedState state;
    std::vector<Keysym> typed;
    std::vector<std::string> captions;
    std::vector<std::string> notices;
    std::vector<std::string> refusals;
    std::vector<std::chrono::milliseconds> pauses;
    // Each chip handed to the history: its text, when it arrived, and how
    // many keys had been typed by then.
    struct Kept {
        std::string text;
        std::int64_t arrived;
        std::size_t keysBefore;
        bool operator==(const Kept&) const = default;
    };
    // keysBefore snapshots typed.size() at hand-over, which shows whether a chip reached the
    // history before or after its keys were typed.
    std::vector<Kept> kept;
    std::int64_t now = 1000;
    bool canType = true;
    int delay = 0;
    KeyboardWedge wedge{{
        .port = port,
        .state = state,
        .keyDelay = [this] { return delay; },
        .openSender =
            [this] {
                // Read on each Start, so flipping canType between Starts changes whether the wedge
                // can type.
                KeySenderChoice choice;
                if (canType) {
                    choice.sender = std::make_unique<RecordingSender>(typed);
                } else {
                    choice.why = "no X display";
                }
                return choice;
            },
        .pause = [this](std::chrono::milliseconds d) { pauses.push_back(d); },
        .showCaption = [this](const std::string& c) { captions.push_back(c); },
        .keystrokesUnavailable = [this](const std::string& why) { notices.push_back(why); },
        .lineRefused = [this](const std::string& why) { refusals.push_back(why); },
        .keepRead =
            [this](const std::string& text, std::int64_t arrived) {
                kept.push_back({text, arrived, typed.size()});
            },
        .now = [this] { return now; },
    }};

    // Keyboard mode starts active; an inactive wedge leaves incoming bytes unread.
    void SetUp() override { state.keyboard.SetActive(true); }
};

// Each character becomes the keysym of the same value, matching how printable chip characters are
// typed.
std::vector<Keysym> Keys(std::string_view text) {
    return std::vector<Keysym>(text.begin(), text.end());
}

TEST_F(KeyboardWedgeTest, TypesEachChipThenTheEndCharacterWithThePauseBetweenKeys) {
    state.wedgeEndChar = 9;
    // The delay is clamped to 100 ms, and pauses fall only between keys. 15 digits plus Tab is 16
    // keys, so there are 15 pauses of 100 ms each.
    delay = 250; // beyond the limit: 100 ms
    ASSERT_TRUE(wedge.Start("/dev/ttyUSB0"));
    port.Arrived(test::Text("8260000"));
    // No CR has arrived yet, so nothing is typed on this tick.
    wedge.Tick();
    EXPECT_TRUE(typed.empty());
    port.Arrived(test::Text("00000002\r"));
    wedge.Tick();
    std::vector<Keysym> expected = Keys("826000000000002");
    expected.push_back(0xff09); // Tab
    EXPECT_EQ(typed, expected);
    EXPECT_EQ(captions, std::vector<std::string>{"826000000000002\r"});
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(15, std::chrono::milliseconds(100)));

    // The end character counts from the next chip on.
    typed.clear();
    // Read per chip, so the change applies to the next chip, and "9\r" ends with the Enter keysym.
    state.wedgeEndChar = 13;
    port.Arrived(test::Text("9\r"));
    wedge.Tick();
    EXPECT_EQ(typed, (std::vector<Keysym>{'9', 0xff0d}));
}

TEST_F(KeyboardWedgeTest, StoppedOrInactiveWedgeReadsNothing) {
    ASSERT_TRUE(wedge.Start("/dev/ttyUSB0"));
    state.keyboard.SetActive(false);
    port.Arrived(test::Text("1\r"));
    wedge.Tick();
    EXPECT_TRUE(typed.empty());
    // While inactive, Tick leaves the bytes waiting on the port instead of consuming and
    // discarding them.
    EXPECT_GT(port.BytesWaiting(), 0u);
    state.keyboard.SetActive(true);
    wedge.Stop();
    EXPECT_FALSE(port.IsOpen());
    wedge.Tick();
    EXPECT_TRUE(typed.empty());

    // When the port cannot be opened, Start fails and the wedge does not count as running.
    port.canOpen = false;
    EXPECT_FALSE(wedge.Start("/dev/ttyUSB0"));
    EXPECT_FALSE(wedge.Running());
}

// Without a sender, Start still succeeds. The reason is shown in KeystrokePath and reported once
// across two Starts, and no caption replaces the status line.
TEST_F(KeyboardWedgeTest, WithoutAWayToTypeItSaysWhyOnceAndShowsNoChip) {
    canType = false;
    ASSERT_TRUE(wedge.Start("/dev/ttyUSB0"));
    port.Arrived(test::Text("826000000000002\r"));
    wedge.Tick();
    EXPECT_TRUE(captions.empty()); // the status line keeps "Keyboard Wedge Mode"
    EXPECT_EQ(state.KeystrokePath(), "none: no X display");
    ASSERT_TRUE(wedge.Start("/dev/ttyUSB0"));
    EXPECT_EQ(notices, std::vector<std::string>{"no X display"});

    // A later start that can type does so.
    canType = true;
    ASSERT_TRUE(wedge.Start("/dev/ttyUSB0"));
    port.Arrived(test::Text("5\r"));
    wedge.Tick();
    EXPECT_EQ(typed, (std::vector<Keysym>{'5', 0xff0d}));
    EXPECT_EQ(state.KeystrokePath(), "recording");
}

// Keys typed for each line, each followed by Enter.
std::vector<Keysym> Lines(std::initializer_list<std::string_view> lines) {
    std::vector<Keysym> keys;
    for (const std::string_view line : lines) {
        keys.insert(keys.end(), line.begin(), line.end());
        keys.push_back(0xff0d);
    }
    return keys;
}

// A device that answers like a scanner must not type commands into the
// focused window: only lines of chip text are typed.
TEST_F(KeyboardWedgeTest, TypesOnlyLinesOfChipText) {
    // Per case: whether any refusal was reported, not how many lines were refused.
    struct Case {
        const char* name;
        std::string read;
        std::vector<Keysym> typed;
        std::vector<std::string> captions;
        bool refused;
    };
    // Accepted lines are typed each with Enter, and the caption joins only the accepted lines with
    // their CRs. A bad line never stops a good one in the same read. Several bad lines in one read
    // give one refusal, and an empty line is neither typed nor refused.
    const std::vector<Case> cases = {
        {"a command line", "touch FILE\r", {}, {}, true},
        {"a chip", "826000000000002\r", Lines({"826000000000002"}), {"826000000000002\r"}, false},
        {"hexadecimal and three-group chips",
         "0A1b2C3d4E\r985*121*0042\r",
         Lines({"0A1b2C3d4E", "985*121*0042"}),
         {"0A1b2C3d4E\r985*121*0042\r"},
         false},
        {"a good line and a bad one in one read",
         "826000000000002\rrm -rf ~\r",
         Lines({"826000000000002"}),
         {"826000000000002\r"},
         true},
        {"a bad line before a good one",
         "echo\t1\r900164000123456\r",
         Lines({"900164000123456"}),
         {"900164000123456\r"},
         true},
        {"a chip with a space, a sign or a line feed", "826 000\r-1\r\n826\r", {}, {}, true},
        {"an empty line types nothing", "\r", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        typed.clear();
        captions.clear();
        refusals.clear();
        // A new wedge per case resets its once-only refusal notice; the port is shared, and each
        // case's read ends in a CR, so nothing is left pending.
        KeyboardWedge fresh{
            {.port = port,
             .state = state,
             .keyDelay = [] { return 0; },
             .openSender =
                 [this] {
                     return KeySenderChoice{std::make_unique<RecordingSender>(typed), ""};
                 },
             .pause = [](std::chrono::milliseconds) {},
             .showCaption = [this](const std::string& caption) { captions.push_back(caption); },
             .keystrokesUnavailable = [](const std::string&) {},
             .lineRefused = [this](const std::string& why) { refusals.push_back(why); }}};
        ASSERT_TRUE(fresh.Start("/dev/ttyUSB0"));
        port.Arrived(test::Text(c.read));
        fresh.Tick();
        EXPECT_EQ(typed, c.typed);
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(refusals.size(), c.refused ? 1u : 0u);
    }
}

// Two refused reads on separate ticks still produce a single refusal, carrying kLineRefusedText.
TEST_F(KeyboardWedgeTest, SaysOnceThatTextWasNotTyped) {
    ASSERT_TRUE(wedge.Start("/dev/ttyUSB0"));
    for (const char* read : {"touch FILE\r", "reboot\r", "826000000000002\r"}) {
        port.Arrived(test::Text(read));
        wedge.Tick();
    }
    EXPECT_EQ(typed, Lines({"826000000000002"}));
    EXPECT_EQ(refusals, std::vector<std::string>{KeyboardWedge::kLineRefusedText});
}

// The history gets the chips that are typed and nothing else, each with the
// moment its end arrived, before its first key.
TEST_F(KeyboardWedgeTest, HandsEachTypedChipToTheHistoryWithTheMomentItArrived) {
    // arrived is now at the tick the chip's CR came in, so the first chip gets 1001 although its
    // start arrived at 1000. keysBefore is 0, then 16 (15 digits plus Enter), then 27 (16 plus 10
    // hex characters plus Enter). The refused "touch FILE" is neither typed nor kept.
    ASSERT_TRUE(wedge.Start("/dev/ttyUSB0"));
    port.Arrived(test::Text("8260000"));
    wedge.Tick();
    now = 1001;
    port.Arrived(test::Text("00000002\rtouch FILE\r0A1b2C3d4E\r"));
    wedge.Tick();
    now = 1005;
    port.Arrived(test::Text("985*121*0042\r"));
    wedge.Tick();
    EXPECT_EQ(kept, (std::vector<Kept>{{"826000000000002", 1001, 0},
                                       {"0A1b2C3d4E", 1001, 16},
                                       {"985*121*0042", 1005, 27}}));

    // Nothing typed, nothing kept.
    kept.clear();
    // A restart without a sender types nothing, so nothing reaches the history.
    canType = false;
    ASSERT_TRUE(wedge.Start("/dev/ttyUSB0"));
    port.Arrived(test::Text("5\r"));
    wedge.Tick();
    EXPECT_TRUE(kept.empty());
}

} // namespace
} // namespace tallybird
