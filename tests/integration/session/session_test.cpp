/*
 * Integration tests run whole sessions through a SessionRig that pairs an emulated scanner with an
 * emulated service. Each test then checks what the observer recorded (captions, messages, rows,
 * export text, stops), the scanner's wire log of two-letter commands, the service's request
 * targets and upload bodies, the scanner dump and the saved copy in the data folder. Helpers build
 * the service state JSON, the scanner's start options, and readings of the dump and the copy. Many
 * tests run two sessions on one rig, so the copy, stamp and markers left by the first shape the
 * second. A few tests replace the emulated scanner with a ScriptedLink of canned replies, or build
 * the session context by hand to set its clock.
 */
#include "support/session_rig.h"

#include "model/lost_list.h"
#include "model/session_file.h"
#include "platform/atomic_file.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <ctime>
#include <map>

namespace tallybird::test {
namespace {

// Service clock that BaseState reports by default; after a first session the dump and the copy
// carry it as their time stamp. Its four big-endian bytes, 69 39 1A 70 (0x69391A70 = 1765350000),
// are the operand of the TW line in the first test.
constexpr double kServiceTime = 1765350000;
// kA and kB are on the fixture's lost list. kB is also one of the scanner's starting scans. kA is
// scanned later in several tests.
const std::string kA = "826000000000001";
const std::string kB = "826000000000002";
// kC is on the fixture's lost list with attribute 3; the second-session test has the service
// remove it.
const std::string kC = "985000000000777";

// Builds the service state: a top-level "time" clock and one country keyed "1" holding the lost
// list, the change log and the organisations. "logStart" is written only when it is positive, so
// the default of 0 gives a state with no log start at all.
QJsonObject BaseState(QJsonArray lost, QJsonArray log = {}, double time = kServiceTime,
                      double logStart = 0) {
    // "organisations" alternates name and phone number; the first test shows each pair joined by a
    // space in the scanner dump.
    QJsonObject country{
        {"lost", lost},
        {"log", log},
        {"organisations", QJsonArray{"Vets North", "01632 960001", "Dog Rescue", "01632 960002"}}};
    if (logStart > 0) {
        country["logStart"] = logStart;
    }
    return QJsonObject{{"time", time}, {"countries", QJsonObject{{"1", country}}}};
}

// The scanner starts with two logged scans, kB then 985000000000001, and rows and upload bodies
// keep that order. Extra options go after them, so a test can add a time stamp, a list or a link
// speed.
QStringList ScannerWithScans(QStringList extra = {}) {
    QStringList options{"--scan", QString::fromStdString(kB), "--scan", "985000000000001"};
    return options + extra;
}

// Chip strings of the dump's "list" in scanner order. A removed number's slot appears as
// "000000000000000", so callers that compare whole lists expect those placeholders.
std::vector<std::string> ListChips(const QJsonObject& dump) {
    std::vector<std::string> chips;
    for (const QJsonValue& record : dump.value("list").toArray()) {
        chips.push_back(record.toObject().value("chip").toString().toStdString());
    }
    return chips;
}

// rfind with start position 0 can only match at index 0, so this is true exactly when text begins
// with prefix (and always for an empty prefix).
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The copy's file name carries 66051, the serial that also appears in every upload body and
// registration query. Any decoding failure comes back as an empty optional, which tests assert on.
std::optional<SessionFileData> SessionFileOf(const SessionRig& rig) {
    const Bytes bytes = ReadFile(rig.dataFolder() / "TBM00066051.tbf");
    return DecodeSessionFile(bytes);
}

// Each test gets a fresh rig whose service lists kA (attribute 1), kB and kC (attribute 3), and a
// fresh recording observer. Tests that need another service state or several independent runs
// build their own rig.
class SessionTest : public testing::Test {
protected:
    SessionRig rig{Json(BaseState(QJsonArray{Chip(kA, 1), Chip(kB), Chip(kC, 3)}))};
    RecordingObserver observer;
};

// A scanner with no copy and no marker: it is registered, its scans go up, the whole list is
// fetched from d=0 and programmed, and the log is cleared.
TEST_F(SessionTest, FirstSessionRegistersUploadsAndProgramsTheList) {
    rig.PlugScanner(ScannerWithScans());
    ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);

    // With showProgress off, only these three captions appear, in this order.
    EXPECT_EQ(observer.captions, (std::vector<std::string>{
                                     "Progress: Updating Scanner", "Progress: Tallybird sector 1",
                                     "Progress: Scanner connected, safe to remove"}));
    EXPECT_TRUE(observer.messages.empty());
    // Each row is the chip followed by a padded lost flag. kB is on the lost list and its row ends
    // in "Yes"; 985000000000001 is not, and its flag field is blank.
    EXPECT_EQ(observer.rows,
              (std::vector<std::string>{kB + "       Yes", "985000000000001          "}));

    const auto wire = rig.Scanner().WireLog();
    const auto codes = Codes(wire);
    // The session opens with SN, VR, VY and SC, then TN and UP read the stamp and the list back
    // because no copy exists yet. DL, three WR, RD and two SE follow. Only this prefix is pinned;
    // later commands vary.
    const std::vector<std::string> start{"SN", "VR", "VY", "SC", "TN", "UP", "DL",
                                         "WR", "WR", "WR", "RD", "SE", "SE"};
    // Guard before slicing, so begin() + start.size() never runs past the end of codes.
    ASSERT_GE(codes.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(codes.begin(), codes.begin() + start.size()), start);
    const auto lines = WireLines(wire);
    // Index 7 is the first WR (SN, VR, VY, SC, TN, UP, DL take indices 0 to 6); index 9 is the
    // third.
    EXPECT_EQ(lines[7], "WR 00 00 00 CE 80 00 00 00 01 01");
    EXPECT_EQ(lines[9], "WR 00 00 0E F6 40 00 00 03 09 03");
    // The scan log is read again just before it is cleared.
    const std::vector<std::string> end{"TW 69 39 1A 70", "SC",          "CC",
                                       "SE 1F A0 00",    "SE 1F B0 00", "SE 1F C0 00",
                                       "SE 1F D0 00",    "EF",          "LP"};
    // The session's last nine lines: TW writes the kServiceTime stamp, SC re-reads the log, CC
    // clears it, four SE lines at rising addresses follow, then EF and LP close the session.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 9, lines.end()), end);

    const QJsonObject service = rig.Service().State();
    const auto targets = RequestTargets(service);
    // Five requests in order: registration, scan upload, lost list since d=0 (no earlier stamp),
    // service clock, organisations. The registration query is form-encoded, with spaces as "+",
    // "@" as %40 and "." as %2E.
    ASSERT_EQ(targets.size(), 5u);
    EXPECT_EQ(targets[0], "/alpha/scanreg.php?d=Ann+Owner&a=1+Lane&b=ann%40example%2Eorg&y=Town&w="
                          "Shire&c=1&p=AB1+2CD&n=01632+960000&s=66051");
    EXPECT_EQ(targets[1], "/alpha/upscan.php");
    EXPECT_EQ(targets[2], "/alpha/getlost.php?d=0&c=1&v=W2");
    EXPECT_EQ(targets[3], "/alpha/getscannertime.php");
    EXPECT_EQ(targets[4], "/alpha/getorganisations.php?c=1");
    // An upload body is "serial number=" and the serial, then each chip followed by "|", in scan
    // order.
    EXPECT_EQ(UploadBodies(service),
              std::vector<std::string>{"serial number=66051|" + kB + "|985000000000001|"});

    const QJsonObject dump = rig.Scanner().Dump();
    // The programmed list holds the service's three lost chips in the service's order.
    EXPECT_EQ(ListChips(dump), (std::vector<std::string>{kA, kB, kC}));
    EXPECT_EQ(dump.value("timeStamp").toDouble(), kServiceTime);
    // The log was cleared only after the upload succeeded, so it is empty here.
    EXPECT_TRUE(dump.value("scanLog").toArray().isEmpty());
    const QJsonArray organisations = dump.value("organisations").toArray();
    // The first organisation entry does not come from BaseState; the service's two pairs follow it
    // as "name number".
    EXPECT_EQ(organisations[0].toString(), "Tallybird 01632 960123");
    EXPECT_EQ(organisations[1].toString(), "Vets North 01632 960001");
    EXPECT_EQ(organisations[2].toString(), "Dog Rescue 01632 960002");

    const auto file = SessionFileOf(rig);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->timeStamp, kServiceTime);
    // The copy mirrors the programmed list: three records, values held as doubles, the third equal
    // to kC.
    EXPECT_EQ(file->list.count, 3);
    EXPECT_EQ(file->list.values[2], 985000000000777.0);
    // An orderly session leaves no .err marker behind.
    EXPECT_FALSE(std::filesystem::exists(rig.dataFolder() / "TBM00066051.err"));
}

// After one session has left a copy and a stamp, the second reads only the log changes since that
// stamp and programs them without reading the list back.
TEST_F(SessionTest, SecondSessionWithTheScannerUnchanged) {
    rig.PlugScanner(ScannerWithScans());
    ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);

    // The service removes C and adds D after the first session.
    const std::string d = "826000000000009";
    // Both entries are stamped 10 s after the first session's stamp: the first removes kC and the
    // second adds d with attribute 5.
    QJsonArray log{QJsonObject{{"time", kServiceTime + 10},
                               {"operation", 102},
                               {"chip", QString::fromStdString(kC)},
                               {"attribute", 0}},
                   QJsonObject{{"time", kServiceTime + 10},
                               {"operation", 2},
                               {"chip", QString::fromStdString(d)},
                               {"attribute", 5}}};
    // The lost list already reflects the log, the clock has moved 60 s on, and the log starts at
    // the first session's stamp.
    ASSERT_TRUE(rig.Service().SetState(BaseState(QJsonArray{Chip(kA, 1), Chip(kB), Chip(d, 5)}, log,
                                                 kServiceTime + 60, kServiceTime)));
    // A single new scan, so the second upload can hold nothing but kA.
    EXPECT_EQ(rig.Scanner().Control("scan " + kA).substr(0, 2), "ok");

    RecordingObserver second;
    ASSERT_EQ(rig.Run(second), SessionEnd::Orderly);
    const auto codes = Codes(rig.Scanner().WireLog());
    // UP occurs once across both sessions: the second trusts the copy and skips the read-back.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "UP"), 1) << "no second read-back";
    const QJsonObject service = rig.Service().State();
    const auto targets = RequestTargets(service);
    // The scanner was registered in the first session, so no scanreg request follows.
    EXPECT_EQ(std::count_if(targets.begin(), targets.end(),
                            [](const std::string& t) { return StartsWith(t, "/alpha/scanreg"); }),
              0);
    // Only kA goes up, because the first session cleared the two scans it had already uploaded.
    EXPECT_EQ(UploadBodies(service), std::vector<std::string>{"serial number=66051|" + kA + "|"});
    // The lost-list query asks for changes since d=1765350000, the stamp the first session wrote.
    EXPECT_NE(std::find(targets.begin(), targets.end(), "/alpha/getlost.php?d=1765350000&c=1&v=W2"),
              targets.end());
    // kC's slot is zeroed in place rather than closed up, so kB keeps its position; d is appended
    // after the last record.
    EXPECT_EQ(ListChips(rig.Scanner().Dump()),
              (std::vector<std::string>{kA, kB, "000000000000000", d}));
    EXPECT_EQ(second.rows, std::vector<std::string>{kA + "       Yes"});
    // The export line for kA is 42 characters including CR LF. It starts with the chip and four
    // spaces, and ends in "Yes" because kA is on the lost list.
    const std::string line = second.exportText.Text();
    EXPECT_TRUE(StartsWith(line, kA + "    ")) << line;
    EXPECT_EQ(line.size(), 42u);
    EXPECT_EQ(line.substr(line.size() - 5), "Yes\r\n");
}

// Test mode still brings the list up to date, but it sends neither the registration nor the upload
// and leaves the scan log alone.
TEST_F(SessionTest, TestModeSendsNeitherRegistrationNorUpload) {
    rig.state.testMode = true;
    rig.state.showProgress = true;
    rig.PlugScanner(ScannerWithScans());
    ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);
    EXPECT_EQ(observer.titles,
              std::vector<std::string>{"Tallybird, connected to serial number 126590"});
    ASSERT_GE(observer.captions.size(), 3u);
    // With showProgress on, the captions start with these two; the second has no "Progress:"
    // prefix.
    EXPECT_EQ(observer.captions[0], "Progress: Got Serial number");
    EXPECT_EQ(observer.captions[1], "Got scanned chips");
    EXPECT_TRUE(observer.Saw("Progress: Added/Removed numbers"));
    EXPECT_FALSE(observer.Saw("Progress: Updating Scanner"));
    const auto targets = RequestTargets(rig.Service().State());
    // Every request is checked, so one stray registration or upload anywhere fails the test.
    for (const auto& target : targets) {
        EXPECT_FALSE(StartsWith(target, "/alpha/scanreg") || StartsWith(target, "/alpha/upscan"))
            << target;
    }
    EXPECT_EQ(ListChips(rig.Scanner().Dump()), (std::vector<std::string>{kA, kB, kC}))
        << "the list is still brought up to date";
    EXPECT_EQ(rig.Scanner().Dump().value("scanLog").toArray().size(), 2)
        << "uploading nothing, it clears nothing";
}

// Scans chip 985000000000042 on the scanner when the session shows
// `caption`: the user scanning while the session runs.
class ScanningObserver final : public RecordingObserver {
public:
    ScanningObserver(SessionRig& rig, std::string caption)
        : rig_(rig), caption_(std::move(caption)) {}
    // Scans the chip through the scanner's control channel before recording the caption, so the
    // scan lands while the session is still running. It scans again each time the same caption is
    // shown.
    void ShowCaption(const std::string& caption) override {
        if (caption == caption_) {
            EXPECT_EQ(rig_.Scanner().Control("scan 985000000000042").substr(0, 2), "ok");
        }
        RecordingObserver::ShowCaption(caption);
    }

private:
    // Held by reference: the rig has to outlive this observer.
    SessionRig& rig_;
    std::string caption_;
};

// The scanner scans while it is connected: a chip logged after the read-out
// goes up before the log is cleared, and joins the list and the history.
TEST_F(SessionTest, AChipScannedDuringTheSessionIsUploadedBeforeTheClear) {
    rig.PlugScanner(ScannerWithScans());
    // This caption comes after the scan log has been read out, so the new chip misses the first
    // upload.
    ScanningObserver scanning(rig, "Progress: Updating Scanner");
    ASSERT_EQ(rig.Run(scanning), SessionEnd::Orderly);
    const auto bodies = UploadBodies(rig.Service().State());
    // Exactly two uploads: the read-out, then a second one holding only what was logged since.
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(bodies[0].find("985000000000042"), std::string::npos);
    EXPECT_NE(bodies[1].find("985000000000042"), std::string::npos) << bodies[1];
    EXPECT_EQ(bodies[1].find(kB), std::string::npos) << "only the later chip goes again";
    EXPECT_TRUE(rig.Scanner().Dump().value("scanLog").toArray().isEmpty());
    // Three rows: the two starting scans and the chip scanned mid-session.
    EXPECT_EQ(scanning.rows.size(), 3U);
    EXPECT_NE(scanning.exportText.Text().find("985000000000042"), std::string::npos);
}

// A reset erases the scan log: a chip scanned while the log went up is read
// and uploaded too before the erase.
TEST_F(SessionTest, AChipScannedBeforeAResetIsUploadedBeforeTheErase) {
    rig.PlugScanner(ScannerWithScans());
    // A reset that keeps scans is requested before the session starts; showProgress makes the
    // triggering caption appear.
    rig.state.resets.Request(rig.settings(), ResetKind::KeepsScans);
    rig.state.showProgress = true;
    ScanningObserver scanning(rig, "Got scanned chips");
    ASSERT_EQ(rig.Run(scanning), SessionEnd::Orderly);
    const auto bodies = UploadBodies(rig.Service().State());
    // At least two uploads: the first holds kB from the read-out, a later one holds only the chip
    // scanned while it went up.
    ASSERT_GE(bodies.size(), 2U);
    EXPECT_NE(bodies[0].find(kB), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[1].find("985000000000042"), std::string::npos) << bodies[1];
    EXPECT_EQ(bodies[1].find(kB), std::string::npos) << "only the later chip goes again";
    const auto lines = WireLines(rig.Scanner().WireLog());
    // The first CE marks the erase; SC must occur twice before it, once for the read-out and once
    // for the re-read.
    const auto erase = std::find(lines.begin(), lines.end(), "CE");
    ASSERT_NE(erase, lines.end());
    EXPECT_EQ(std::count(lines.begin(), erase, "SC"), 2)
        << "the log is read again before the erase";
    EXPECT_NE(scanning.exportText.Text().find("985000000000042"), std::string::npos);
}

// A list that already holds a record of erased flash (written before it was
// refused) ends there on the scanner: the next session clears that slot, so
// the numbers after it count again.
TEST_F(SessionTest, AnErasedLookingRecordAlreadyInTheListIsCleared) {
    // The 15-digit form of the number stored below as 3274877906943, written with attribute 255.
    const std::string erasedLooking = "003274877906943";
    // The copy holds exactly what the scanner starts with (same stamp, same three records), so the
    // session accepts it and does no read-back.
    SessionFileData file;
    file.timeStamp = kServiceTime;
    file.list.values[0] = 826000000000001;
    file.list.attributes[0] = 1;
    file.list.values[1] = 3274877906943;
    file.list.attributes[1] = 255;
    file.list.values[2] = 826000000000002;
    file.list.count = 3;
    ASSERT_TRUE(WriteFileAtomically(rig.dataFolder() / "TBM00066051.tbf", EncodeSessionFile(file)));
    // "--list" entries are "chip" or "chip:attribute", placed on the scanner in this order after
    // the stamp.
    rig.PlugScanner(ScannerWithScans(
        {"--time-stamp", QString::number(static_cast<qint64>(kServiceTime)), "--list",
         QString::fromStdString(kA) + ":1", "--list",
         QString::fromStdString(erasedLooking) + ":255", "--list", QString::fromStdString(kB)}));
    // The service lists only kA and kB, has no log entries, is 60 s ahead, and its log starts at
    // the stamp both copy and scanner carry.
    ASSERT_TRUE(rig.Service().SetState(
        BaseState(QJsonArray{Chip(kA, 1), Chip(kB)}, {}, kServiceTime + 60, kServiceTime)));
    ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);
    // The offending middle slot is turned into a zero placeholder, and kB after it stays on the
    // list.
    EXPECT_EQ(ListChips(rig.Scanner().Dump()),
              (std::vector<std::string>{kA, "000000000000000", kB}));
}

// The service's reply: a chip added twice is placed once, and the one number
// whose record reads as the list's end is never written, whatever its
// attribute (it would end the list there); the user hears it was left off.
TEST_F(SessionTest, DuplicatesArePlacedOnceAndAnErasedLookingRecordIsLeftOff) {
    const std::string erasedLooking = "003274877906943";
    rig.PlugScanner(ScannerWithScans());
    ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);
    const std::string d = "826000000000009";
    // Builds one operation-1 log entry for a chip at a given time and attribute.
    const auto add = [](const std::string& chip, double time, int attribute) {
        return QJsonObject{{"time", time},
                           {"operation", 1},
                           {"chip", QString::fromStdString(chip)},
                           {"attribute", attribute}};
    };
    // The log adds d twice and erasedLooking twice with different attributes, one second apart,
    // all after the first session's stamp.
    ASSERT_TRUE(rig.Service().SetState(
        BaseState(QJsonArray{Chip(kA, 1), Chip(kB), Chip(kC, 3), Chip(d), Chip(erasedLooking, 255)},
                  QJsonArray{add(d, kServiceTime + 10, 0), add(d, kServiceTime + 11, 0),
                             add(erasedLooking, kServiceTime + 12, 255),
                             add(erasedLooking, kServiceTime + 13, 7)},
                  kServiceTime + 60, kServiceTime)));
    RecordingObserver second;
    ASSERT_EQ(rig.Run(second), SessionEnd::Orderly);
    // The user gets this single message about the numbers left off, and no other.
    EXPECT_EQ(second.messages,
              std::vector<std::string>{"Scanner memory full: The scanner's memory is full: 2 chip "
                                       "numbers of missing animals could not be stored on it."});
    const auto chips = ListChips(rig.Scanner().Dump());
    // d appears once despite two additions; erasedLooking never appears, whatever its attribute.
    EXPECT_EQ(std::count(chips.begin(), chips.end(), d), 1);
    EXPECT_EQ(std::count(chips.begin(), chips.end(), erasedLooking), 0);
}

// The service's changes to one number, in the order it made them, meet in
// one reply; the scanner ends with the number exactly when its last change
// was an addition.
TEST_F(SessionTest, ANumberChangedSeveralTimesInOneReplyEndsAsItsLastChange) {
    const std::string x = "276000000000042";
    struct Case {
        const char* name;
        bool heldBefore;
        std::vector<int> operations; // 1 adds, 100 removes
        bool heldAfter;
    };
    // Each case gives the number's presence before the log and the presence the last operation
    // implies, which is also what the service's lost list shows afterwards.
    const Case cases[] = {
        {"added, removed, added", false, {1, 100, 1}, true},
        {"removed, added, removed, added", true, {100, 1, 100, 1}, true},
        {"removed, added, removed", true, {100, 1, 100}, false},
        {"added twice", false, {1, 1}, true},
    };
    // Every case builds its own rig, so one case's copy and scanner state cannot leak into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonArray before{Chip(kA, 1), Chip(kB)};
        if (c.heldBefore) {
            before.append(Chip(x));
        }
        SessionRig fresh(Json(BaseState(before)));
        // A scanner with no scans, so the first session only fetches and programs the list.
        fresh.PlugScanner({});
        RecordingObserver first;
        ASSERT_EQ(fresh.Run(first), SessionEnd::Orderly);
        QJsonArray log;
        double time = kServiceTime;
        // Times start at kServiceTime + 1 and rise by one per entry, so log order and time order
        // agree. For {100, 1, 100} the entries are at +1, +2 and +3.
        for (const int operation : c.operations) {
            log.append(QJsonObject{{"time", ++time},
                                   {"operation", operation},
                                   {"chip", QString::fromStdString(x)},
                                   {"attribute", 0}});
        }
        // The service's list after the log: x is present exactly when the case says it ends held.
        QJsonArray after{Chip(kA, 1), Chip(kB)};
        if (c.heldAfter) {
            after.append(Chip(x));
        }
        ASSERT_TRUE(
            fresh.Service().SetState(BaseState(after, log, kServiceTime + 60, kServiceTime)));
        RecordingObserver second;
        ASSERT_EQ(fresh.Run(second), SessionEnd::Orderly);
        const auto chips = ListChips(fresh.Scanner().Dump());
        EXPECT_EQ(std::count(chips.begin(), chips.end(), x), c.heldAfter ? 1 : 0);
    }
}

// A reset that discards scans runs before anything is read from the log: there is no SC in the
// opening commands and nothing is uploaded.
TEST_F(SessionTest, ResetScannerSkipsTheScansAndResetsFirst) {
    rig.PlugScanner(ScannerWithScans());
    rig.state.resets.Request(rig.settings(), ResetKind::DiscardsScans);
    ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);

    const auto lines = WireLines(rig.Scanner().WireLog());
    // After SN, VR and "VY 02", the reset runs DL, WE, CE, CC and a TW; only then do TN and UP
    // read the stamp and the list.
    const std::vector<std::string> start{"SN", "VR", "VY 02",          "DL", "WE",
                                         "CE", "CC", "TW 46 BC 46 86", "TN", "UP"};
    ASSERT_GE(lines.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + start.size()), start);
    // The reset reports its progress as 31 percentage captions, from 07% to 100%.
    EXPECT_EQ(std::count_if(observer.captions.begin(), observer.captions.end(),
                            [](const std::string& c) {
                                return StartsWith(c, "Progress: Resetting Scanner ");
                            }),
              31);
    EXPECT_TRUE(observer.Saw("Progress: Resetting Scanner 07%"));
    EXPECT_TRUE(observer.Saw("Progress: Resetting Scanner 100%"));
    // The bar beside the caption shows the same figure, second by second.
    std::vector<int> captionFigures;
    for (const std::string& caption : observer.captions) {
        if (StartsWith(caption, "Progress: Resetting Scanner ")) {
            // The prefix "Progress: Resetting Scanner " is 28 characters, so substr(28) leaves
            // e.g. "07%"; stoi stops at the "%" and gives 7.
            captionFigures.push_back(std::stoi(caption.substr(28)));
        }
    }
    std::vector<int> barFigures;
    for (const auto& [done, total] : observer.progress) {
        // Integer percent of each progress report, truncated: done 1 of total 3 gives 33.
        barFigures.push_back(done * 100 / total);
    }
    ASSERT_GE(barFigures.size(), captionFigures.size());
    // The reset's progress reports come first, so cutting to the caption count leaves exactly
    // those.
    barFigures.resize(captionFigures.size()); // the reset's come first
    EXPECT_EQ(barFigures, captionFigures);
    EXPECT_TRUE(UploadBodies(rig.Service().State()).empty());
    EXPECT_FALSE(rig.state.resets.IsPending());
    // The pending flag is also cleared in the stored settings, as the text "False".
    EXPECT_EQ(rig.settings().Store().Get("Settings", "ResetPending", ""), "False");
}

// Reset Scanner chosen while a session reads the scanner's list back over a
// slow link (115200 baud) waits for the next session: the chips this session
// read are uploaded, the scan log is cleared only once they are, and the
// next session performs the reset the user asked for.
TEST_F(SessionTest, ResetChosenDuringTheListReadBackWaitsForTheNextSession) {
    // Requests a reset when the first upload-progress caption appears, after recording it, which
    // places the request in the middle of the list read-back.
    class ResetMidReadBack : public RecordingObserver {
    public:
        explicit ResetMidReadBack(SessionRig& rig) : rig_(rig) {}
        void ShowCaption(const std::string& caption) override {
            RecordingObserver::ShowCaption(caption);
            // The requested flag makes the request happen once, however many progress captions
            // follow.
            if (!requested && StartsWith(caption, "Progress: Uploading:- ")) {
                requested = true;
                rig_.state.resets.Request(rig_.settings(), ResetKind::DiscardsScans);
            }
        }
        bool requested = false;

    private:
        SessionRig& rig_;
    };
    const std::string uploaded = "serial number=66051|" + kB + "|985000000000001|";
    struct Case {
        const char* name;
        bool uploadFails;
    };
    // One case lets the upload through and one refuses it; either way the reset has to wait.
    for (const Case c : {Case{"upload accepted", false}, Case{"upload refused", true}}) {
        SCOPED_TRACE(c.name);
        SessionRig fresh{Json(BaseState(QJsonArray{Chip(kA, 1)}))};
        // 1500 list records and a slow byte rate make the read-back long enough to show progress
        // captions.
        fresh.PlugScanner(ScannerWithScans({"--list-count", "1500", "--byte-rate", "11520"}));
        // Mode "none" leaves upscan.php answering normally.
        ASSERT_TRUE(fresh.Service().SetFault("upscan.php", c.uploadFails ? "500" : "none"));
        ResetMidReadBack first(fresh);
        const SessionEnd end = fresh.Run(first);
        // Without this, the later checks would pass without a reset ever being requested.
        ASSERT_TRUE(first.requested) << "the list read-back showed its progress";

        const auto codes = Codes(fresh.Scanner().WireLog());
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "CE"), 0) << "no reset in this session";
        // Both the pending flag and the discard choice survive the session in the settings.
        EXPECT_TRUE(fresh.settings().ResetPending()) << "the request waits";
        EXPECT_TRUE(fresh.settings().ResetDiscardsScans());
        // A refused upload ends the session as a software error with no CC, so both scans remain
        // for a later session.
        if (c.uploadFails) {
            EXPECT_EQ(end, SessionEnd::SoftwareError);
            EXPECT_EQ(std::count(codes.begin(), codes.end(), "CC"), 0);
            EXPECT_EQ(fresh.Scanner().Dump().value("scanLog").toArray().size(), 2)
                << "nothing is cleared before it was uploaded";
            continue;
        }
        EXPECT_EQ(end, SessionEnd::Orderly);
        EXPECT_EQ(UploadBodies(fresh.Service().State()), std::vector<std::string>{uploaded});
        EXPECT_TRUE(fresh.Scanner().Dump().value("scanLog").toArray().isEmpty());

        RecordingObserver next;
        // The wire log keeps growing across sessions, so the next session's lines start at this
        // index.
        const std::size_t before = WireLines(fresh.Scanner().WireLog()).size();
        ASSERT_EQ(fresh.Run(next), SessionEnd::Orderly);
        const auto lines = WireLines(fresh.Scanner().WireLog());
        // The next session performs the reset right after SN, VR and "VY 02", as a session that
        // starts with a reset pending does.
        const std::vector<std::string> reset{"SN", "VR", "VY 02", "DL", "WE", "CE", "CC"};
        ASSERT_GE(lines.size(), before + reset.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                           lines.begin() +
                                               static_cast<std::ptrdiff_t>(before + reset.size())),
                  reset)
            << "the next session resets";
        EXPECT_FALSE(fresh.settings().ResetPending());
        EXPECT_FALSE(fresh.state.resets.IsPending());
    }
}

TEST_F(SessionTest, ReWriteMarkerUploadsTheScansBeforeTheReset) {
    rig.PlugScanner(ScannerWithScans());
    // A "ReWrite" marker makes the session reset the scanner, after first saving its scans.
    WriteTextFile(rig.dataFolder() / "TBM00066051.err", "ReWrite");
    ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);

    const auto codes = Codes(rig.Scanner().WireLog());
    // The scan log is read again just before the erase.
    EXPECT_EQ(
        std::vector<std::string>(codes.begin(), codes.begin() + 10),
        (std::vector<std::string>{"SN", "VR", "VY", "SC", "SC", "DL", "WE", "CE", "CC", "TW"}));
    const QJsonObject service = rig.Service().State();
    const auto targets = RequestTargets(service);
    ASSERT_GE(targets.size(), 2u);
    // The upload is the very first request; registration comes second, as with a scanner seen for
    // the first time.
    EXPECT_EQ(targets[0], "/alpha/upscan.php") << "uploaded before anything was erased";
    EXPECT_EQ(UploadBodies(service).size(), 1u) << "and not a second time";
    EXPECT_TRUE(StartsWith(targets[1], "/alpha/scanreg.php")) << "the list was read anew";
    // The marker is removed and no reset is left pending.
    EXPECT_FALSE(std::filesystem::exists(rig.dataFolder() / "TBM00066051.err"));
    EXPECT_FALSE(rig.settings().ResetPending());
}

// The old copy is deleted on the way into a reset. A later failure of
// another kind does not name that file, which was deleted: it reads as any
// other failure of the service.
TEST_F(SessionTest, AFailureAfterTheResetDoesNotBlameTheDeletedCopy) {
    // The first session leaves a copy, so the ReWrite that follows has a file to delete.
    rig.PlugScanner(ScannerWithScans());
    ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);
    ASSERT_TRUE(std::filesystem::exists(rig.dataFolder() / "TBM00066051.tbf"));
    WriteTextFile(rig.dataFolder() / "TBM00066051.err", "ReWrite");
    // The reset scanner asks for the whole list, which a log that starts
    // later gives.
    ASSERT_TRUE(rig.Service().SetState(
        BaseState(QJsonArray{Chip(kA, 1), Chip(kB)}, {}, kServiceTime, kServiceTime - 10)));
    // The organisations reply is cut short, a failure that arrives after the copy has been
    // deleted.
    ASSERT_TRUE(rig.Service().SetFault("getorganisations.php", "truncated"));

    RecordingObserver failed;
    ASSERT_EQ(rig.Run(failed), SessionEnd::SoftwareError);
    // The user sees only the generic software-error message.
    EXPECT_EQ(failed.messages,
              std::vector<std::string>{"Tallybird: Software Error - , please close and restart the "
                                       "program"});
    ASSERT_EQ(failed.stopReasons.size(), 1U);
    // The single recorded stop reason must not point at deleting the copy.
    EXPECT_EQ(failed.stopReasons[0].find("Can't delete"), std::string::npos)
        << failed.stopReasons[0];
}

// A "ClearScan" marker clears nothing before the upload: when the upload
// then fails, the chips scanned since are still on the scanner and reach the
// service next time.
TEST_F(SessionTest, ClearScanMarkerKeepsTheLogUntilItWasUploaded) {
    rig.PlugScanner(ScannerWithScans());
    // A "ClearScan" marker, combined with an upload the service refuses with HTTP 500.
    WriteTextFile(rig.dataFolder() / "TBM00066051.err", "ClearScan");
    ASSERT_TRUE(rig.Service().SetFault("upscan.php", "500"));
    ASSERT_EQ(rig.Run(observer), SessionEnd::SoftwareError);
    // The user hears that the service refused and that the chips wait on
    // the scanner, and sees them in the list.
    ASSERT_EQ(observer.stops.size(), 1U);
    EXPECT_EQ(observer.stops[0].cause, SessionStop::Cause::Service);
    EXPECT_EQ(observer.stops[0].reason,
              "the service refused the upload (upscan.php answered with HTTP status 500)");
    // The stop reports as kept as many chips as rows were shown, and there is at least one.
    EXPECT_EQ(observer.stops[0].chipsKept, observer.rows.size());
    EXPECT_FALSE(observer.rows.empty());
    // The export text stays empty: the chips reach the export only together with their upload.
    EXPECT_TRUE(observer.exportText.Text().empty()) << "Save gets them with their upload";
    const auto lines = WireLines(rig.Scanner().WireLog());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 5),
              (std::vector<std::string>{"SC", "TN"}));
    const auto codes = Codes(rig.Scanner().WireLog());
    // CC is never sent, and both scans remain in the log.
    EXPECT_EQ(std::find(codes.begin(), codes.end(), "CC"), codes.end());
    EXPECT_EQ(rig.Scanner().Dump().value("scanLog").toArray().size(), 2);

    // Second session: the service accepts uploads again and one more chip, kA, has been scanned.
    ASSERT_TRUE(rig.Service().SetFault("upscan.php", "none"));
    EXPECT_EQ(rig.Scanner().Control("scan " + kA).substr(0, 2), "ok");
    RecordingObserver next;
    ASSERT_EQ(rig.Run(next), SessionEnd::Orderly);
    // The last upload carries the two kept scans and then kA, in scan order.
    EXPECT_EQ(UploadBodies(rig.Service().State()).back(),
              "serial number=66051|" + kB + "|985000000000001|" + kA + "|");
    EXPECT_TRUE(rig.Scanner().Dump().value("scanLog").toArray().isEmpty());
    // Once the chips are up and the log is cleared, the marker is gone.
    EXPECT_FALSE(std::filesystem::exists(rig.dataFolder() / "TBM00066051.err"));
}

TEST_F(SessionTest, OkMarkerChangesNothing) {
    rig.PlugScanner(ScannerWithScans());
    ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);
    RecordingObserver second;
    // An "ok" marker is written after the first session, before the second.
    WriteTextFile(rig.dataFolder() / "TBM00066051.err", "ok");
    const std::size_t before = WireLines(rig.Scanner().WireLog()).size();
    ASSERT_EQ(rig.Run(second), SessionEnd::Orderly);
    const auto after = WireLines(rig.Scanner().WireLog());
    // Relative to this session's first line, indices 0 to 3 are SN VR VY SC, so index 4 being TN
    // shows no reset or extra read.
    EXPECT_EQ(after[before + 4], "TN") << "SN VR VY SC, then straight to the time stamp";
    EXPECT_FALSE(std::filesystem::exists(rig.dataFolder() / "TBM00066051.err"));
}

// Uppercase hex of each byte, high digit first: "0.5" becomes "302E35" ('0' 0x30, '.' 0x2E, '5'
// 0x35).
std::string HexOf(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char c : text) {
        hex += digits[c / 16];
        hex += digits[c % 16];
    }
    return hex;
}

// The service clock is the scanner's stamp and the saved copy's stamp as the
// same whole number of seconds; a clock that cannot be a four-byte stamp
// stops the session before anything is programmed or cleared.
TEST(SessionServiceTimeTest, TheStampIsWholeSecondsOrTheSessionStopsFirst) {
    struct Case {
        std::string reply;
        SessionEnd end;
        // Expected stamp on scanner and copy; 0 means the list is left empty and no stamp is
        // checked.
        double stamp; // 0: the list is not updated
    };
    // Fractions are cut to whole seconds: both "1765350000.5" and "1765350000.999e0" stamp
    // 1765350000. "4294967296" does not fit four bytes and stops the session, as do "1e400" and
    // "0.5"; "1e-400" and "-5" end orderly without updating the list.
    for (const Case& c :
         {Case{"1765350000.5", SessionEnd::Orderly, 1765350000},
          Case{"1765350000.999e0", SessionEnd::Orderly, 1765350000},
          // The last stamp four bytes hold, but far ahead of this computer's
          // clock: the list is not updated rather than hidden until then.
          Case{"4294967295.7", SessionEnd::Orderly, 0},
          Case{"4294967296", SessionEnd::SoftwareError, 0},
          Case{"1e400", SessionEnd::SoftwareError, 0}, Case{"0.5", SessionEnd::SoftwareError, 0},
          Case{"1e-400", SessionEnd::Orderly, 0}, Case{"-5", SessionEnd::Orderly, 0}}) {
        SCOPED_TRACE(c.reply);
        SessionRig rig(Json(BaseState(QJsonArray{Chip(kA, 1)})));
        rig.PlugScanner(ScannerWithScans());
        // The "raw" fault makes getscannertime.php answer with the hex-encoded reply text exactly
        // as given.
        ASSERT_TRUE(rig.Service().SetFault("getscannertime.php", "raw", 0, HexOf(c.reply)));
        RecordingObserver observer;
        ASSERT_EQ(rig.Run(observer), c.end);
        const QJsonObject dump = rig.Scanner().Dump();
        // A stopped session must not have programmed, erased, stamped or cleared anything, and
        // both scans remain in the log.
        if (c.end == SessionEnd::SoftwareError) {
            const auto codes = Codes(rig.Scanner().WireLog());
            for (const char* code : {"DL", "WR", "SE", "TW", "CC"}) {
                EXPECT_EQ(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
            }
            EXPECT_EQ(dump.value("scanLog").toArray().size(), 2);
            continue;
        }
        EXPECT_EQ(ListChips(dump),
                  c.stamp > 0 ? std::vector<std::string>{kA} : std::vector<std::string>{});
        const auto file = SessionFileOf(rig);
        ASSERT_TRUE(file);
        // Whatever the stamp, scanner and copy hold the same value.
        EXPECT_EQ(file->timeStamp, dump.value("timeStamp").toDouble()) << "scanner and copy agree";
        if (c.stamp > 0) {
            EXPECT_EQ(file->timeStamp, c.stamp);
        }
        // The next session trusts the copy instead of refusing to go on.
        ASSERT_TRUE(rig.Service().SetFault("getscannertime.php", "none"));
        RecordingObserver next;
        EXPECT_EQ(rig.Run(next), SessionEnd::Orderly)
            << (next.messages.empty() ? "" : next.messages[0]);
        const auto codes = Codes(rig.Scanner().WireLog());
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "UP"), 1);
    }
}

// Counts scanreg requests over every session run on the rig, since the service keeps its request
// record across them.
std::size_t Registrations(SessionRig& rig) {
    const auto targets = RequestTargets(rig.Service().State());
    return static_cast<std::size_t>(std::count_if(targets.begin(), targets.end(), [](auto& t) {
        return StartsWith(t, "/alpha/scanreg.php");
    }));
}

// A registration the service refused, or that never reached it, goes out
// again with the next session, and only until the service has taken it.
TEST(SessionRegistrationTest, ARegistrationThatDidNotArriveIsSentAgain) {
    // A 500 reply ends the session orderly, a truncated reply ends it as a software error; in both
    // the registration has to be sent again.
    for (const auto& [fault, end] :
         {std::pair{std::string("500"), SessionEnd::Orderly},
          std::pair{std::string("truncated"), SessionEnd::SoftwareError}}) {
        SCOPED_TRACE(fault);
        SessionRig rig(Json(BaseState(QJsonArray{Chip(kA, 1)})));
        rig.PlugScanner(ScannerWithScans());
        ASSERT_TRUE(rig.Service().SetFault("scanreg.php", fault));
        RecordingObserver first;
        ASSERT_EQ(rig.Run(first), end);
        EXPECT_EQ(Registrations(rig), 1u);

        ASSERT_TRUE(rig.Service().SetFault("scanreg.php", "none"));
        RecordingObserver second;
        ASSERT_EQ(rig.Run(second), SessionEnd::Orderly);
        const auto codes = Codes(rig.Scanner().WireLog());
        // One UP in two sessions: the copy written in the first session was kept even though
        // registration failed.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "UP"), 1) << "the copy was kept";
        EXPECT_EQ(Registrations(rig), 2u) << "sent again";

        RecordingObserver third;
        ASSERT_EQ(rig.Run(third), SessionEnd::Orderly);
        // A third session sends no registration, so the count stays at 2.
        EXPECT_EQ(Registrations(rig), 2u) << "accepted: not sent a third time";
    }
}

// Appends six 255 bytes, the length of the six-byte chip record below, to end a scan or list
// reply.
Bytes WithTerminator(Bytes records) {
    records.insert(records.end(), 6, 255);
    return records;
}

// A scanner that cuts a record short is not believed: nothing is cleared or
// programmed from a reply that may be shifted.
TEST(SessionScannerRepliesTest, RecordsCutShortStopTheSession) {
    // cutScans is this six-byte record plus three stray bytes (9 bytes, not a whole number of
    // records); cutList is 10 bytes.
    const Bytes chip = {1, 0, 0, 0, 64, 3};
    Bytes cutScans = chip;
    cutScans.insert(cutScans.end(), {9, 9, 9});
    Bytes cutList = {246, 64, 0, 0, 0, 1, 3, 246, 64, 0};

    for (const auto& [code, reply] :
         {std::pair{std::string("SC"), cutScans}, std::pair{std::string("UP"), cutList}}) {
        SCOPED_TRACE(code);
        SessionRig rig(Json(BaseState(QJsonArray{Chip(kA, 1)})));
        // Each command code maps to a canned reply; sent records the codes in order.
        ScriptedLink link;
        link.replies = {{"SN", {1, 2, 3}},
                        {"VR", {'W', 2}},
                        {"TN", {0, 0, 0, 0}},
                        {"SC", WithTerminator(chip)},
                        {"UP", WithTerminator({})}};
        // Only the reply under test is cut; every other command answers normally.
        link.replies[code] = WithTerminator(reply);
        RecordingObserver observer;
        ASSERT_EQ(rig.RunOn(link, observer), SessionEnd::SoftwareError);
        // None of the programming, erase, stamp or clear commands is sent, and nothing is
        // uploaded.
        for (const char* written : {"DL", "WR", "SE", "CC", "TW"}) {
            EXPECT_EQ(std::find(link.sent.begin(), link.sent.end(), written), link.sent.end())
                << written;
        }
        EXPECT_TRUE(UploadBodies(rig.Service().State()).empty());
    }
}

// A reply one byte short of what its command needs is a software error, not
// a scanner that stopped answering: no marker is left, and nothing more is
// sent to a scanner whose replies may be shifted.
TEST(SessionScannerRepliesTest, AReplyOneByteShortStopsAsASoftwareError) {
    struct Case {
        const char* code;
        Bytes reply;
        const char* reason;
    };
    // Each reply is one byte short of the normal reply set up below: SN has 2 of 3 bytes, VR 1 of
    // 2, TN 3 of 4.
    for (const Case& c : {Case{"SN", {1, 2}, "the serial number reply is short"},
                          Case{"VR", {'W'}, "the version reply is short"},
                          Case{"TN", {0, 0, 0}, "the time stamp reply is short"}}) {
        SCOPED_TRACE(c.code);
        SessionRig rig(Json(BaseState(QJsonArray{Chip(kA, 1)})));
        ScriptedLink link;
        link.replies = {{"SN", {1, 2, 3}},
                        {"VR", {'W', 2}},
                        {"TN", {0, 0, 0, 0}},
                        {"SC", WithTerminator({1, 0, 0, 0, 64, 3})},
                        {"UP", WithTerminator({})}};
        // Swaps in the short reply for the command under test.
        link.replies[c.code] = c.reply;
        RecordingObserver observer;
        ASSERT_EQ(rig.RunOn(link, observer), SessionEnd::SoftwareError);
        EXPECT_EQ(observer.messages,
                  std::vector<std::string>{
                      "Tallybird: Software Error - , please close and restart the program"});
        EXPECT_EQ(observer.stopReasons, std::vector<std::string>{c.reason});
        // The short reply's command is the last one sent.
        EXPECT_EQ(link.sent.back(), c.code) << "nothing sent after the short reply";
        // The data folder stays empty: neither a marker nor a copy is written.
        EXPECT_TRUE(std::filesystem::is_empty(rig.dataFolder())) << "no marker, no copy";
        EXPECT_TRUE(UploadBodies(rig.Service().State()).empty());
    }
}

// The session takes the time from its clock alone: the chip history's
// record of it, and the check of the service's clock against this computer's
// (more than a day ahead, the list is not updated).
TEST(SessionClockTest, EveryTimeComesFromTheSessionsClock) {
    struct Case {
        const char* name;
        std::time_t now;
        bool programs;
    };
    for (const Case& c :
         {Case{"the service's own day", static_cast<std::time_t>(kServiceTime), true},
          Case{"two days behind the service", static_cast<std::time_t>(kServiceTime) - 2 * 86400,
               false}}) {
        SCOPED_TRACE(c.name);
        SessionRig rig(Json(BaseState(QJsonArray{Chip(kA, 1)})));
        ScriptedLink link;
        // An empty scan log and an empty list; RD answers 32 bytes of 255.
        link.replies = {{"SN", {1, 2, 3}},          {"VR", {'W', 2}},
                        {"TN", {0, 0, 0, 0}},       {"SC", WithTerminator({})},
                        {"UP", WithTerminator({})}, {"RD", Bytes(32, 255)}};
        // A real HTTP client against the rig's service address, as the session uses outside the
        // rig.
        CurlHttpClient http;
        ServiceClient client(rig.state.serverBaseUrl, http);
        RecordingObserver observer;
        SessionRecord record;
        // The context is built by hand so its clock and history record can be replaced before
        // RunSession.
        SessionContext context{rig.state, rig.settings(), rig.record, rig.organisations,
                               observer,  link,           client,     1};
        // A no-op sleep, so the session never actually waits.
        context.sleep = [](std::chrono::milliseconds) {};
        // Every call returns c.now as local broken-down time, so all of the session's times come
        // from the case.
        context.clock = [&c] {
            std::tm local{};
            localtime_r(&c.now, &local);
            return local;
        };
        context.historyRecord = &record;
        ASSERT_EQ(RunSession(context), SessionEnd::Orderly)
            << (observer.messages.empty() ? "" : observer.messages[0]);
        // Start and end in the history record are both c.now, the only time this clock gives.
        EXPECT_EQ(record.started, c.now);
        EXPECT_EQ(record.ended, c.now);
        // WR is sent only when the service clock is not more than a day ahead of c.now: at two
        // days behind, the list is not programmed.
        EXPECT_EQ(std::find(link.sent.begin(), link.sent.end(), "WR") != link.sent.end(),
                  c.programs);
    }
}

// A stamp the scanner never had (one garbled "TN" taken as the copy's
// stamp, or a service clock far ahead) no longer locks the scanner out: the
// session reads the list back, takes the whole list and stamps it anew.
TEST_F(SessionTest, AnUntrustworthyStampIsRepairedByTheSessionItself) {
    struct Case {
        const char* name;
        double copyStamp;
        QStringList scanner;
    };
    // On the scanner and in the copy but not on the service, so a correct repair drops it.
    const std::string stale = "826000000000077"; // no longer on the service's list
    for (const Case& c :
         {Case{"copy newer than the scanner",
               2000,
               {"--time-stamp", "1000", "--list", QString::fromStdString(stale)}},
          Case{"scanner ahead of the service",
               4000000000,
               {"--time-stamp", "4000000000", "--list", QString::fromStdString(stale)}}}) {
        SCOPED_TRACE(c.name);
        SessionRig caseRig{Json(BaseState(QJsonArray{Chip(kA, 1), Chip(kB), Chip(kC, 3)}))};
        SessionFileData file;
        file.timeStamp = c.copyStamp;
        // The copy holds only the stale chip, with the case's stamp.
        file.list.values[0] = 826000000000077;
        file.list.count = 1;
        ASSERT_TRUE(
            WriteFileAtomically(caseRig.dataFolder() / "TBM00066051.tbf", EncodeSessionFile(file)));
        caseRig.PlugScanner(ScannerWithScans(c.scanner));
        RecordingObserver repaired;
        // The assertion prints the first message when the run is not orderly.
        ASSERT_EQ(caseRig.Run(repaired), SessionEnd::Orderly)
            << (repaired.messages.empty() ? "" : repaired.messages[0]);
        EXPECT_TRUE(repaired.messages.empty());
        const QJsonObject dump = caseRig.Scanner().Dump();
        std::vector<std::string> held;
        // Zero placeholders are dropped and the rest sorted, because only the set of held chips
        // matters here.
        for (const std::string& chip : ListChips(dump)) {
            if (chip != "000000000000000") {
                held.push_back(chip);
            }
        }
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, (std::vector<std::string>{kA, kB, kC})) << "exactly the service's list";
        // The repaired list carries the service's clock as its new stamp.
        EXPECT_EQ(dump.value("timeStamp").toDouble(), kServiceTime);
        EXPECT_EQ(UploadBodies(caseRig.Service().State()).size(), 1U) << "the chips went up";
        RecordingObserver next;
        EXPECT_EQ(caseRig.Run(next), SessionEnd::Orderly) << "and the next one is plain";
    }
}

TEST_F(SessionTest, SessionFilesOfTheWrongSizeAreRebuilt) {
    rig.PlugScanner(ScannerWithScans());
    // A 7-byte text file in place of the copy; the session has to read the list back and write a
    // copy that decodes.
    WriteTextFile(rig.dataFolder() / "TBM00066051.tbf", "garbage");
    ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);
    const auto codes = Codes(rig.Scanner().WireLog());
    EXPECT_NE(std::find(codes.begin(), codes.end(), "UP"), codes.end());
    EXPECT_TRUE(SessionFileOf(rig));
}

TEST_F(SessionTest, UploadRefusedStopsBeforeTheLogIsCleared) {
    rig.PlugScanner(ScannerWithScans());
    // A 500 on upload ends the session before CC is sent.
    ASSERT_TRUE(rig.Service().SetFault("upscan.php", "500"));
    ASSERT_EQ(rig.Run(observer), SessionEnd::SoftwareError);
    EXPECT_EQ(observer.messages,
              std::vector<std::string>{
                  "Tallybird: Software Error - , please close and restart the program"});
    const auto codes = Codes(rig.Scanner().WireLog());
    EXPECT_EQ(std::find(codes.begin(), codes.end(), "CC"), codes.end());
    EXPECT_EQ(rig.Scanner().Dump().value("scanLog").toArray().size(), 2)
        << "the chips wait on the scanner for the next session";
}

TEST_F(SessionTest, ServiceFaultsEndPlainly) {
    struct Case {
        std::string endpoint;
        std::string mode;
        SessionEnd end;
    };
    // An HTML or 500 reply for the lost list ends orderly without changes; a partial lost-list
    // reply or a truncated clock reply is a software error.
    for (const Case& c : {Case{"getlost.php", "html", SessionEnd::Orderly},
                          Case{"getlost.php", "500", SessionEnd::Orderly},
                          Case{"getlost.php", "partial", SessionEnd::SoftwareError},
                          Case{"getscannertime.php", "truncated", SessionEnd::SoftwareError}}) {
        SessionRig fresh(Json(BaseState(QJsonArray{Chip(kA)})));
        fresh.PlugScanner(ScannerWithScans());
        ASSERT_TRUE(fresh.Service().SetFault(c.endpoint, c.mode));
        RecordingObserver seen;
        EXPECT_EQ(fresh.Run(seen), c.end) << c.endpoint << " " << c.mode;
        // The lost list holds kA, so an empty scanner list shows that no change was applied.
        if (c.end == SessionEnd::Orderly) {
            EXPECT_TRUE(ListChips(fresh.Scanner().Dump()).empty()) << "no list change applied";
        }
    }
}

TEST_F(SessionTest, KeyboardModeAtTheOrderlyEnd) {
    // The keyboard-mode item is checked before the session, so the orderly end switches the
    // scanner to keyboard mode.
    observer.wedgeItemChecked = true;
    rig.PlugScanner(ScannerWithScans());
    ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);
    EXPECT_EQ(observer.captions.back(), "Progress: Scanner connected, Keyboard mode");
    EXPECT_TRUE(observer.wedgeStarted);
    EXPECT_TRUE(observer.wedgeItemEnabled);
    const auto lines = WireLines(rig.Scanner().WireLog());
    // The second-to-last command is "RO 01".
    EXPECT_EQ(lines[lines.size() - 2], "RO 01");

    // In keyboard mode the scanner sends each chip it reads as text and CR.
    QtSerialPort wedgePort;
    // Opens the scanner's own link as a serial port, as keyboard mode is used after the session.
    wedgePort.SetDevice(rig.Scanner().Link());
    ASSERT_TRUE(wedgePort.Open());
    EXPECT_EQ(rig.Scanner().Control("scan " + kA).substr(0, 2), "ok");
    std::string typed;
    // Reads until a CR arrives or a wait returns without data after the scaled 3 s.
    while (typed.find('\r') == std::string::npos &&
           wedgePort.WaitForData(Scaled(std::chrono::milliseconds(3000))) == WaitResult::kData) {
        std::uint8_t buffer[64];
        // Read returns how many bytes it put into the 64-byte buffer; only those are appended.
        const std::size_t n = wedgePort.Read(buffer);
        typed.append(buffer, buffer + n);
    }
    EXPECT_EQ(typed, kA + "\r");

    RecordingObserver h1;
    h1.wedgeItemChecked = true;
    // A separate rig with an empty lost list and a scanner that reports version H1.
    SessionRig other(Json(BaseState(QJsonArray{})));
    other.PlugScanner({"--version", "H1"});
    ASSERT_EQ(other.Run(h1), SessionEnd::Orderly);
    // After the session the item is both unchecked and disabled, and the session ends with the
    // plain connected caption.
    EXPECT_FALSE(h1.wedgeItemChecked) << "not a W scanner: the item is unchecked";
    EXPECT_FALSE(h1.wedgeItemEnabled);
    EXPECT_EQ(h1.captions.back(), "Progress: Scanner connected, safe to remove");
    const auto codes = Codes(other.Scanner().WireLog());
    // No VY is sent to this scanner.
    EXPECT_EQ(std::find(codes.begin(), codes.end(), "VY"), codes.end());
}

} // namespace
} // namespace tallybird::test
