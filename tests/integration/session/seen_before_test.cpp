// "Seen before" in the chip list: each row carries how many times the chip
// history read its chip before this session, and when last, while the
// export text stays as it was.
#include "support/session_rig.h"

#include "history/history_store.h"
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tallybird::test {
namespace {

constexpr const char* kState =
    R"({"time": 1765350000, "countries": {"1": {"lost": [{"chip": "826000000000002"}],
        "organisations": ["Vets North", "01632 960001"]}}})";
constexpr std::int64_t kServiceTime = 1765350000;

const std::string kListed = "826000000000002"; // on the missing-animal list
const std::string kHex = "9A78563412";
const std::string kGroups = "123*188*016";
const std::string kNew = "985000000000001";
// The four rows' records, in this order.
const QStringList kScans = {"--scan",        QString::fromStdString(kListed),
                            "--scan-record", "123456789AFF",
                            "--scan-record", "1000BC007B00",
                            "--scan",        QString::fromStdString(kNew)};

// The chip list as last shown, and what the user heard of the history.
class ListObserver final : public RecordingObserver {
public:
    void ShowChipList(const ChipList& chips) override {
        RecordingObserver::ShowChipList(chips);
        list = chips;
        ++listsShown;
    }
    void HistoryNotice(const std::string& text) override { notices.push_back(text); }

    ChipList list;
    int listsShown = 0;
    std::vector<std::string> notices;
};

// An earlier session of another scanner in the history, at `started`.
void KeepEarlierSession(const std::filesystem::path& dataFolder, std::int64_t started,
                        const std::vector<std::string>& texts) {
    SessionRecord session;
    session.started = started;
    session.ended = started + 60;
    session.scanner = "12345";
    session.version = "W2";
    session.end = "orderly end";
    for (const std::string& text : texts) {
        session.reads.push_back({text, true, false});
    }
    HistoryStore store(HistoryFile(dataFolder));
    ASSERT_TRUE(store.Append(session)) << store.Error();
}

std::vector<std::int64_t> Reads(const ChipList& list) {
    std::vector<std::int64_t> reads;
    for (const SeenBefore& seen : list.rowSeen) {
        reads.push_back(seen.reads);
    }
    return reads;
}

// Every kind of row asks by its text as received; the session's own chip
// lines for Save are the same bytes they were without the history.
TEST(SeenBeforeTest, RowsCarryTheEarlierReadsAndTheExportTextIsUnchanged) {
    SessionRig rig(kState);
    const std::int64_t monthAgo = kServiceTime - 30 * 86400;
    const std::int64_t twoDaysAgo = kServiceTime - 2 * 86400;
    KeepEarlierSession(rig.dataFolder(), monthAgo, {kListed, kHex});
    KeepEarlierSession(rig.dataFolder(), twoDaysAgo, {kListed, kGroups, "985000000000999"});
    rig.PlugScanner(kScans);

    QtSerialPort port;
    const SteadyClock steady;
    Transport transport(port, steady);
    TransportLink link(transport, rig.Scanner().Link());
    CurlHttpClient http;
    ServiceClient client(rig.state.serverBaseUrl, http);
    ListObserver observer;
    SessionContext context{rig.state, rig.settings(), rig.record, rig.organisations,
                           observer,  link,           client,     1};
    context.sleep = [](std::chrono::milliseconds) {};
    const auto now = static_cast<std::time_t>(kServiceTime);
    std::tm local{};
    localtime_r(&now, &local);
    context.clock = [local] { return local; };
    context.seenBefore = SeenBeforeInHistory(rig.dataFolder(), {});
    ASSERT_EQ(RunSession(context), SessionEnd::Orderly)
        << (observer.messages.empty() ? "" : observer.messages[0]);

    EXPECT_EQ(observer.list.rowChipNumbers,
              (std::vector<std::string>{kListed, kHex, kGroups, kNew}));
    EXPECT_EQ(observer.list.rowSeen,
              (std::vector<SeenBefore>{{2, twoDaysAgo}, {1, monthAgo}, {1, twoDaysAgo}, {}}));
    EXPECT_EQ(observer.list.chipsSeenBefore, 3U);

    char when[32];
    std::strftime(when, sizeof when, "%d/%m/%y %H:%M", &local);
    const std::string w = when;
    EXPECT_EQ(observer.exportText.Text(),
              kListed + "    " + w + "    Yes\r\n" +          //
                  kHex + "            " + w + "       \r\n" + //
                  kGroups + "            " + w + "       \r\n" + kNew + "    " + w + "       \r\n");
}

// Through the program's own wiring: the second session counts the first
// one's reads, and never its own, which the history takes only after it.
TEST(SeenBeforeTest, TheNextSessionCountsTheLastSessionsReadsButNotItsOwn) {
    SessionRig rig(kState);
    rig.PlugScanner(kScans);
    const std::int64_t before = std::time(nullptr);
    ListObserver first;
    ASSERT_EQ(rig.Run(first), SessionEnd::Orderly);
    const std::int64_t after = std::time(nullptr);
    EXPECT_EQ(Reads(first.list), (std::vector<std::int64_t>{0, 0, 0, 0})) << "no history yet";
    EXPECT_EQ(first.list.chipsSeenBefore, 0U);

    ASSERT_EQ(rig.Scanner().Control("scan " + kListed).substr(0, 2), "ok");
    ASSERT_EQ(rig.Scanner().Control("scan-record 123456789AFF").substr(0, 2), "ok");
    ASSERT_EQ(rig.Scanner().Control("scan 985000000000777").substr(0, 2), "ok");
    ListObserver second;
    ASSERT_EQ(rig.Run(second), SessionEnd::Orderly);
    ASSERT_EQ(second.list.rowChipNumbers,
              (std::vector<std::string>{kListed, kHex, "985000000000777"}));
    EXPECT_EQ(Reads(second.list), (std::vector<std::int64_t>{1, 1, 0}));
    ASSERT_TRUE(second.list.rowSeen[0].last.has_value());
    EXPECT_GE(*second.list.rowSeen[0].last, before);
    EXPECT_LE(*second.list.rowSeen[0].last, after);
    EXPECT_FALSE(second.list.rowSeen[2].last.has_value());
    EXPECT_EQ(second.list.chipsSeenBefore, 2U);

    HistoryStore store(HistoryFile(rig.dataFolder()));
    const auto kept = store.Seen({kListed});
    ASSERT_TRUE(kept) << store.Error();
    EXPECT_EQ((*kept)[0].reads, 2) << "the second session's read is kept after it";
}

// A history that cannot be read costs the session nothing: the rows come
// without counts. One that is damaged is moved aside by the look, and the
// user hears of it once.
TEST(SeenBeforeTest, AHistoryThatCannotBeReadLeavesTheCountsOut) {
    {
        SessionRig rig(kState);
        std::filesystem::create_directories(HistoryFile(rig.dataFolder()));
        rig.PlugScanner(kScans);
        ListObserver observer;
        ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);
        EXPECT_EQ(observer.list.rowChipNumbers.size(), 4U);
        EXPECT_TRUE(observer.list.rowSeen.empty());
        EXPECT_EQ(observer.list.chipsSeenBefore, 0U);
    }
    {
        SessionRig rig(kState);
        const std::filesystem::path history = HistoryFile(rig.dataFolder());
        ASSERT_TRUE(WriteFileAtomically(history, Bytes(4096, 'x')));
        rig.PlugScanner(kScans);
        ListObserver observer;
        ASSERT_EQ(rig.Run(observer), SessionEnd::Orderly);
        EXPECT_EQ(Reads(observer.list), (std::vector<std::int64_t>{0, 0, 0, 0}))
            << "a new history knows none";
        ASSERT_EQ(observer.notices.size(), 1U);
        EXPECT_TRUE(observer.notices[0].starts_with("The chip history was damaged."))
            << observer.notices[0];
        HistoryStore store(history);
        const auto kept = store.Seen({kListed});
        ASSERT_TRUE(kept) << store.Error();
        EXPECT_EQ((*kept)[0].reads, 1) << "the session is kept in the new history";
    }
}

} // namespace
} // namespace tallybird::test
