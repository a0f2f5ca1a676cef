#include "runtime/keyboard_history.h"

#include "history/history_store.h"
#include "support/test_support.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tallybird {
namespace {

using test::TempDir;

// The wedge's log lines while it lives; they come from the history's thread.
class WedgeLog {
public:
    WedgeLog() {
        const std::lock_guard lock(mutex);
        lines.clear();
        previous = qInstallMessageHandler(&Handle);
    }
    ~WedgeLog() { qInstallMessageHandler(previous); }
    WedgeLog(const WedgeLog&) = delete;
    WedgeLog& operator=(const WedgeLog&) = delete;

    std::vector<std::string> Lines() const {
        const std::lock_guard lock(mutex);
        return lines;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && context.category != nullptr &&
            std::string(context.category) == "tallybird.wedge") {
            const std::lock_guard lock(mutex);
            lines.push_back(text.toStdString());
        }
    }

    static inline std::mutex mutex;
    static inline std::vector<std::string> lines;
    QtMessageHandler previous = nullptr;
};

struct Kept {
    std::string scanner;
    std::string text;
    std::int64_t time;
    bool operator==(const Kept&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Kept& kept) {
    return out << kept.scanner << ' ' << kept.text << " at " << kept.time;
}

// Every read in the history, each checked to be in a keyboard session.
std::vector<Kept> KeyboardReads(const std::filesystem::path& file) {
    HistoryStore store(file);
    std::vector<Kept> kept;
    for (const StoredRead& read : store.Reads({})) {
        EXPECT_EQ(read.end, kKeyboardEnd) << read.text;
        kept.push_back({read.scanner, read.text, read.time});
    }
    return kept;
}

// Each run of the wedge is one keyboard session of its scanner, begun at its
// first read; each read keeps its own time. A run without reads leaves
// nothing.
TEST(KeyboardHistoryTest, EachRunIsAKeyboardSessionOfItsScannerWithItsReadsAtTheirTimes) {
    TempDir dir;
    const auto file = HistoryFile(dir.Path());
    {
        KeyboardHistory history(file);
        history.StartRun("60540", "W2");
        history.Keep("826000000000002", 1000);
        history.Keep("9A78563412", 1003);
        history.StartRun("60541", "W3");
        history.StartRun("60542", "W3");
        history.Keep("826000000000002", 2000);
    }
    EXPECT_EQ(KeyboardReads(file), (std::vector<Kept>{{"60540", "826000000000002", 1000},
                                                      {"60540", "9A78563412", 1003},
                                                      {"60542", "826000000000002", 2000}}));
    HistoryStore store(file);
    const std::vector<StoredSession> sessions = store.Sessions({});
    ASSERT_EQ(sessions.size(), 2u);
    // Newest first.
    EXPECT_EQ(sessions[0].record.version, "W3");
    EXPECT_EQ(sessions[0].chipsRead, 1);
    EXPECT_EQ(sessions[1].record.started, 1000);
    EXPECT_EQ(sessions[1].record.ended, 1003);
    EXPECT_EQ(sessions[1].chipsRead, 2);
    // The same chip in two runs is seen before.
    const auto seen = store.Seen({"826000000000002"});
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->at(0).reads, 2);
}

// Another program holds the history past the 5 s wait: handing reads over
// still returns at once, the failure is logged once, and the read that was
// refused goes in, before the next, once the history is free.
TEST(KeyboardHistoryTest, AHeldHistoryDelaysNoReadAndLosesNone) {
    TempDir dir;
    const auto file = HistoryFile(dir.Path());
    ASSERT_TRUE(HistoryStore(file).Open());
    WedgeLog log;
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
        holder.setDatabaseName(QString::fromStdString(file.string()));
        ASSERT_TRUE(holder.open());
        QSqlQuery hold(holder);
        ASSERT_TRUE(hold.exec("BEGIN IMMEDIATE")) << hold.lastError().text().toStdString();

        KeyboardHistory history(file);
        history.StartRun("60540", "W2");
        const auto before = std::chrono::steady_clock::now();
        history.Keep("826000000000002", 1000);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));

        const auto deadline =
            std::chrono::steady_clock::now() + test::Scaled(std::chrono::seconds(20));
        while (log.Lines().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find("the typed chips wait"), std::string::npos) << log.Lines()[0];

        ASSERT_TRUE(hold.exec("ROLLBACK"));
        hold.finish();
        holder.close();
        history.Keep("900164000123456", 1002);
    }
    QSqlDatabase::removeDatabase("holder");
    EXPECT_EQ(KeyboardReads(file), (std::vector<Kept>{{"60540", "826000000000002", 1000},
                                                      {"60540", "900164000123456", 1002}}));
    EXPECT_EQ(log.Lines().size(), 1u);
}

// Nothing can be written where the history should be (a directory has its
// name): the reads are handed over all the same, and the log says why once,
// not once a read or once a run.
TEST(KeyboardHistoryTest, AnUnwritableHistoryIsSaidOnce) {
    TempDir dir;
    const auto file = HistoryFile(dir.Path());
    std::filesystem::create_directories(file);
    WedgeLog log;
    {
        KeyboardHistory history(file);
        history.StartRun("60540", "W2");
        for (int i = 0; i < 3; ++i) {
            history.Keep("826000000000002", 1000 + i);
        }
        history.StartRun("60540", "W2");
        history.Keep("826000000000002", 2000);
    }
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("not a regular file"), std::string::npos) << lines[0];
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

} // namespace
} // namespace tallybird
