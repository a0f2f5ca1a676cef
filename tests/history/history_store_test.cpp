/*
 * Exercises HistoryStore and KeepInHistory against real SQLite files in temporary folders.
 * Sessions are appended, read back, searched, paged in every sort order and counted, and each
 * result is compared with one the test works out itself. Extra QSqlDatabase connections build old
 * schemas, hold locks or read the journal mode; each uses its own connection name and is removed
 * after it is closed. A probe from Reports fixes the file system kind, which decides between WAL
 * and a rollback journal. Failure cases cover damaged, unwritable, linked and FIFO-adjacent files,
 * where sessions wait beside the history until a later KeepInHistory writes them in order.
 */
#include "history/history_store.h"

#include "support/test_support.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace tallybird {
namespace {

using test::TempDir;

// Builds a session that ends 40 seconds after it starts, with scanner 126590, version W2 and an
// orderly end. Tests change fields afterwards when they need a failure or another scanner.
SessionRecord OneSession(std::int64_t started, std::vector<ReadRecord> reads) {
    SessionRecord s;
    s.started = started;
    s.ended = started + 40;
    s.scanner = "126590";
    s.version = "W2";
    s.end = "orderly end";
    s.reads = std::move(reads);
    return s;
}

// Keeps only the texts, in the order the store returned them, so a whole result compares as one
// vector.
std::vector<std::string> Texts(const std::vector<StoredRead>& reads) {
    std::vector<std::string> texts;
    for (const StoredRead& read : reads) {
        texts.push_back(read.text);
    }
    return texts;
}

// The tables as the first schema made them, for histories written by
// earlier versions.
constexpr const char* kFirstSessions =
    "CREATE TABLE sessions (id INTEGER PRIMARY KEY, started INTEGER NOT NULL,"
    " ended INTEGER NOT NULL, scanner TEXT NOT NULL, version TEXT NOT NULL,"
    " end_kind TEXT NOT NULL, step TEXT NOT NULL, reason TEXT NOT NULL,"
    " chips_read INTEGER NOT NULL, chips_uploaded INTEGER NOT NULL,"
    " chips_missing INTEGER NOT NULL)";
// Reads are keyed by (session, position) with no rowid. kind is an integer and chip_key a number
// or NULL, as the hand-made rows below insert them.
constexpr const char* kFirstReads =
    "CREATE TABLE reads (session INTEGER NOT NULL REFERENCES sessions(id),"
    " position INTEGER NOT NULL, chip_text TEXT NOT NULL, kind INTEGER NOT NULL,"
    " chip_key INTEGER, uploaded INTEGER NOT NULL, missing INTEGER NOT NULL,"
    " PRIMARY KEY (session, position)) WITHOUT ROWID";

// A probe that takes every folder for one kind of file system.
FileSystemProbe Reports(FileSystemKind kind) {
    // Every path is reported as the given kind, whatever folder it names.
    return [kind](const std::filesystem::path&) { return kind; };
}

// The journal mode a connection of its own finds in the file.
std::string JournalModeOnDisk(const std::filesystem::path& file) {
    std::string mode;
    {
        // A separate connection named on-disk reports the mode the file itself is in, not a
        // setting held by the store's own connection.
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("on-disk"));
        db.setDatabaseName(QString::fromStdString(file.string()));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next()) {
                mode = query.value(0).toString().toStdString();
            }
        }
        // The database handle leaves its scope before removeDatabase, which Qt needs so that no
        // connection is still in use when it is removed.
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("on-disk"));
    return mode;
}

// Every kind of read comes back as it was received, in scanner order, with
// its kind and both marks; a search in any format finds the chip.
TEST(HistoryStoreTest, KeepsEveryKindOfRead) {
    TempDir dir;
    // One read of each kind, two of them marked missing. The 13-digit text is expected to be
    // classified Other.
    const std::vector<ReadRecord> reads = {
        {"985141000123456", true, true}, {"1000000000000001", true, false},
        {"9A78563412", true, true},      {"123*188*016", true, false},
        {"123*188*24910", true, false},  {"9851410001234", true, false},
    };
    {
        // Written by one store and read by a fresh one, so the results come from the file and not
        // from memory.
        HistoryStore store(HistoryFile(dir.Path()));
        ASSERT_TRUE(store.Append(OneSession(1765350000, reads))) << store.Error();
    }
    HistoryStore store(HistoryFile(dir.Path()));
    const auto stored = store.Reads({});
    ASSERT_EQ(stored.size(), reads.size()) << store.Error();
    // Expected kinds, in read order: the 15- and 16-digit texts are Decimal and both star texts
    // are ThreeGroup.
    const ChipKind kinds[] = {ChipKind::Decimal,    ChipKind::Decimal,    ChipKind::Hexadecimal,
                              ChipKind::ThreeGroup, ChipKind::ThreeGroup, ChipKind::Other};
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(stored[i].text, reads[i].text);
        EXPECT_EQ(stored[i].kind, kinds[i]) << reads[i].text;
        EXPECT_EQ(stored[i].uploaded, reads[i].uploaded);
        EXPECT_EQ(stored[i].missing, reads[i].missing) << reads[i].text;
        EXPECT_EQ(stored[i].position, static_cast<int>(i));
        EXPECT_EQ(stored[i].scanner, "126590");
        EXPECT_EQ(stored[i].time, 1765350000);
    }
    const auto sessions = store.Sessions({});
    ASSERT_EQ(sessions.size(), 1u);
    // Session counts are totals of the marks: six reads, all uploaded, two missing.
    EXPECT_EQ(sessions[0].chipsRead, 6);
    EXPECT_EQ(sessions[0].chipsUploaded, 6);
    EXPECT_EQ(sessions[0].chipsMissing, 2);

    struct Search {
        std::string text;
        std::vector<std::string> found;
    };
    // Plain, grouped and DotHex forms all find the decimal chip. Part of a text finds every read
    // containing it. A text one digit off finds nothing.
    for (const Search& s : {
             Search{"985141000123456", {"985141000123456"}},
             Search{"985 141000123456", {"985141000123456"}},
             Search{"3D9.20D4432440", {"985141000123456"}},
             // A hexadecimal read is its own text: an ISO number it would
             // stand for does not find it, its text in any case does.
             Search{"002.1A78563412", {}},
             Search{"002 113688065042", {}},
             Search{"9a78563412", {"9A78563412"}},
             Search{"a785", {"9A78563412"}},
             Search{"1000000000000001", {"1000000000000001"}},
             Search{"123*188", {"123*188*016", "123*188*24910"}},
             Search{"24910", {"123*188*24910"}},
             Search{"985141000123457", {}},
             Search{"50%", {}},
         }) {
        HistoryFilter filter;
        filter.search = s.text;
        // 50% must match nothing, so % is no wildcard. 9a78563412 finds the upper-case hexadecimal
        // read, so hex text is matched without regard to case.
        EXPECT_EQ(Texts(store.Reads(filter)), s.found) << s.text;
    }
    // missingOnly keeps the two reads marked missing, still in scanner order.
    HistoryFilter missing;
    missing.missingOnly = true;
    EXPECT_EQ(Texts(store.Reads(missing)),
              (std::vector<std::string>{"985141000123456", "9A78563412"}));
}

TEST(HistoryStoreTest, SessionsNewestFirstFilteredByTimeAndChip) {
    TempDir dir;
    HistoryStore store(HistoryFile(dir.Path()));
    // Sessions start at 1000, 2000 and 3000. The middle one failed in the upscan step and uploaded
    // nothing; the last one has no reads.
    ASSERT_TRUE(store.Append(OneSession(1000, {{"985000000000001", true, false}})));
    SessionRecord failed = OneSession(2000, {{"985000000000002", false, false}});
    failed.end = "software error";
    failed.step = "upscan";
    failed.reason = "HTTP 500; \"upscan.php\" — refusé";
    ASSERT_TRUE(store.Append(failed));
    ASSERT_TRUE(store.Append(OneSession(3000, {})));

    // Newest first: index 0 started at 3000 and index 2 at 1000.
    const auto all = store.Sessions({});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].record.started, 3000);
    EXPECT_EQ(all[1].record.reason, failed.reason);
    EXPECT_EQ(all[1].record.step, "upscan");
    EXPECT_EQ(all[1].chipsUploaded, 0);
    EXPECT_EQ(all[2].chipsRead, 1);

    // Only the session at 2000 comes back, so since is inclusive and until excludes 3000.
    HistoryFilter range;
    range.since = 2000;
    range.until = 3000;
    const auto inRange = store.Sessions(range);
    ASSERT_EQ(inRange.size(), 1u);
    EXPECT_EQ(inRange[0].record.started, 2000);
    EXPECT_EQ(Texts(store.Reads(range)), std::vector<std::string>{"985000000000002"});

    // A chip search selects the sessions that hold a matching read. Its grouped form finds the
    // read of the session at 1000.
    HistoryFilter chip;
    chip.search = "985 000000000001";
    const auto withChip = store.Sessions(chip);
    ASSERT_EQ(withChip.size(), 1u);
    EXPECT_EQ(withChip[0].record.started, 1000);
}

// Every order the History window offers, both ways, read a page at a time
// (with and without chosen sessions and a search), gives exactly the reads
// a plain sort of all of them gives; the counts match.
TEST(HistoryStoreTest, PagesInEveryOrderMatchAPlainSort) {
    TempDir dir;
    HistoryStore store(HistoryFile(dir.Path()));
    // Session ids follow the order of writing, not of starting.
    const std::vector<std::pair<std::int64_t, std::string>> sessions = {
        {3000, "126591"}, {1000, "126590"}, {2000, "126592"}};
    // Seven reads per session with marks that vary by session. The last text differs per session:
    // 020..., 021... and 022....
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        std::vector<ReadRecord> reads = {{"985141000123456", s != 1, s == 0},
                                         {"9A78563412", true, false},
                                         {"123*188*016", false, true},
                                         {"123*188*24910", true, false},
                                         {"1000000000000001", true, s == 2},
                                         {"826000000000002", s == 0, true},
                                         {"02" + std::to_string(s) + "000000000009", false, false}};
        SessionRecord session = OneSession(sessions[s].first, reads);
        session.scanner = sessions[s].second;
        ASSERT_TRUE(store.Append(session)) << store.Error();
    }
    // ForEachRead in ascending order gives all 21 reads as the reference list. The callback
    // returns true to keep going.
    ReadQuery everything;
    everything.descending = false;
    std::vector<StoredRead> all;
    ASSERT_TRUE(store.ForEachRead(everything, [&all](const StoredRead& read) {
        all.push_back(read);
        return true;
    })) << store.Error();
    // Three sessions of seven reads each give 21.
    ASSERT_EQ(all.size(), 21u);

    using Key = std::tuple<std::string, std::int64_t, std::string, std::int64_t, int>;
    // Mirrors the store's sort. The chosen column comes first. Time, Scanner, ChipNumber and
    // Received then break ties by time; Kind, Uploaded, Missing and Listed go straight to session
    // and position. Received sorts like ChipNumber, by text.
    const auto keyOf = [](ReadOrder order, const StoredRead& r) -> Key {
        switch (order) {
        case ReadOrder::Time:
            return {"", r.time, "", r.session, r.position};
        case ReadOrder::Scanner:
            return {r.scanner, r.time, "", r.session, r.position};
        case ReadOrder::ChipNumber:
        case ReadOrder::Received:
            return {r.text, r.time, "", r.session, r.position};
        case ReadOrder::Kind:
            return {"", static_cast<int>(r.kind), "", r.session, r.position};
        case ReadOrder::Uploaded:
            return {"", r.uploaded, "", r.session, r.position};
        case ReadOrder::Missing:
            return {"", r.missing, "", r.session, r.position};
        case ReadOrder::Listed:
            return {"", ShownInChipList(r.text), "", r.session, r.position};
        }
        return {};
    };
    struct Case {
        std::optional<std::vector<std::int64_t>> sessions;
        std::string search;
        bool seenBefore = false;
    };
    // The reads of a chip read in an earlier session: sessions start at
    // 3000, 1000 and 2000, so the one of 1000 holds the first reads.
    const auto readBefore = [&all](const StoredRead& read) {
        return std::any_of(all.begin(), all.end(), [&read](const StoredRead& other) {
            return other.text == read.text && std::tie(other.time, other.session, other.position) <
                                                  std::tie(read.time, read.session, read.position);
        });
    };
    // The cases cover all reads, two chosen sessions, the substrings '2' and '*', the DotHex form,
    // '188*' and a shared tail. The last two keep only reads seen before, one of them with search
    // 826.
    for (const Case& c : {Case{std::nullopt, ""}, Case{std::vector<std::int64_t>{1, 3}, ""},
                          Case{std::nullopt, "2"}, Case{std::vector<std::int64_t>{2}, "*"},
                          Case{std::nullopt, "3D9.20D4432440"}, Case{std::nullopt, "188*"},
                          Case{std::vector<std::int64_t>{1, 2}, "000000000009"},
                          Case{std::nullopt, "", true}, Case{std::nullopt, "826", true}}) {
        for (const ReadOrder order :
             {ReadOrder::Time, ReadOrder::Scanner, ReadOrder::ChipNumber, ReadOrder::Received,
              ReadOrder::Kind, ReadOrder::Uploaded, ReadOrder::Missing, ReadOrder::Listed}) {
            for (const bool descending : {false, true}) {
                ReadQuery query;
                query.sessions = c.sessions;
                query.filter.search = c.search;
                query.filter.seenBeforeOnly = c.seenBefore;
                query.order = order;
                query.descending = descending;
                std::vector<StoredRead> expected;
                for (const StoredRead& read : all) {
                    const bool chosen =
                        !c.sessions || std::find(c.sessions->begin(), c.sessions->end(),
                                                 read.session) != c.sessions->end();
                    // The DotHex query is the only search that is not a substring of the text it
                    // finds, so its match is named by hand. Every other search is a plain
                    // substring test.
                    const bool found = c.search.empty() || c.search == "3D9.20D4432440"
                                           ? (c.search.empty() || read.text == "985141000123456")
                                           : read.text.find(c.search) != std::string::npos;
                    if (chosen && found && (!c.seenBefore || readBefore(read))) {
                        expected.push_back(read);
                    }
                }
                // Every key ends in session and position, which are unique, so the expected order
                // is total and the pages must match it exactly.
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](const StoredRead& a, const StoredRead& b) {
                                     return descending ? keyOf(order, b) < keyOf(order, a)
                                                       : keyOf(order, a) < keyOf(order, b);
                                 });
                std::vector<std::string> paged;
                // Pages of four are fetched until one comes back short. A count that is a multiple
                // of four ends with an empty page.
                for (std::int64_t offset = 0;; offset += 4) {
                    const auto page = store.ReadPage(query, offset, 4);
                    ASSERT_TRUE(store.Error().empty()) << store.Error();
                    for (const StoredRead& read : page) {
                        paged.push_back(std::to_string(read.session) + ":" +
                                        std::to_string(read.position));
                    }
                    if (page.size() < 4) {
                        break;
                    }
                }
                std::vector<std::string> want;
                for (const StoredRead& read : expected) {
                    want.push_back(std::to_string(read.session) + ":" +
                                   std::to_string(read.position));
                }
                EXPECT_EQ(paged, want)
                    << "order " << static_cast<int>(order) << (descending ? " descending" : "")
                    << ", search '" << c.search << "', " << (c.sessions ? "chosen" : "all")
                    << (c.seenBefore ? ", seen before only" : "");
                // CountReads with the same query must equal the number of rows the pages gave.
                EXPECT_EQ(store.CountReads(query), static_cast<std::int64_t>(want.size()));
            }
        }
    }
    ReadQuery missing;
    missing.filter.missingOnly = true;
    // Eight missing reads: 985141000123456 in session 0, the 123*188*016 and 826 reads in all
    // three sessions, and 1000000000000001 in session 2.
    EXPECT_EQ(store.CountReads(missing), 8);
}

// A query the stop check ends fails as interrupted; the next one runs.
TEST(HistoryStoreTest, StopCheckEndsAQueryAndOnlyThatOne) {
    TempDir dir;
    HistoryStore store(HistoryFile(dir.Path()));
    std::vector<ReadRecord> reads;
    // 20,000 distinct texts; '77' is a substring of some of them.
    for (int i = 0; i < 20000; ++i) {
        reads.push_back({"985" + std::to_string(100000000000LL + i), true, false});
    }
    ASSERT_TRUE(store.Append(OneSession(1000, reads)));
    bool stop = true;
    // The check reads stop through a reference, so changing stop later affects the next query.
    store.SetStopCheck([&stop] { return stop; });
    ReadQuery query;
    query.filter.search = "77";
    // A stopped query gives nullopt rather than a partial count, and sets Interrupted.
    EXPECT_EQ(store.CountReads(query), std::nullopt);
    EXPECT_TRUE(store.Interrupted());
    stop = false;
    const auto found = std::count_if(reads.begin(), reads.end(), [](const ReadRecord& read) {
        return read.text.find("77") != std::string::npos;
    });
    // The expected count is a plain substring scan of the same texts. Interrupted is cleared once
    // a query runs to its end.
    EXPECT_EQ(store.CountReads(query), found) << store.Error();
    EXPECT_FALSE(store.Interrupted());
}

// A file that is not a database is moved aside under a time-stamped name,
// the session goes into a new history, and the user hears of it once.
TEST(HistoryStoreTest, DamagedFileIsMovedAsideAndTheUserToldOnce) {
    TempDir dir;
    const auto file = HistoryFile(dir.Path());
    // 8 KiB of 'x' is not an SQLite file.
    const std::string garbage(8192, 'x');
    test::WriteTextFile(file, garbage);
    std::vector<std::string> notices;
    const auto tell = [&notices](const std::string& text) { notices.push_back(text); };
    // The first call finds the damaged file and moves it aside. The second finds the new history
    // and raises no second notice.
    KeepInHistory(file, OneSession(1000, {{"985000000000001", true, false}}), tell);
    KeepInHistory(file, OneSession(2000, {{"985000000000002", true, false}}), tell);
    ASSERT_EQ(notices.size(), 1u);

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        // The moved file keeps the history's name plus a .damaged- suffix.
        if (entry.path().filename().string().starts_with("history.sqlite.damaged-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    // The notice names the path the damaged file was moved to.
    EXPECT_NE(notices[0].find(aside[0].string()), std::string::npos) << notices[0];
    const Bytes kept = test::ReadFile(aside[0]);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), garbage) << "the damaged file is kept as is";
    HistoryStore store(file);
    EXPECT_EQ(Texts(store.Reads({})),
              (std::vector<std::string>{"985000000000001", "985000000000002"}));
}

// Every connection the store opens syncs each commit. On a network or FUSE
// file system the history keeps a rollback journal, also when the file was
// in WAL mode before (with a session still in its log, as a power cut leaves
// it) or was damaged and started anew; on a local disk it keeps its WAL.
TEST(HistoryStoreTest, JournalFollowsTheFileSystemAndEveryCommitIsSynced) {
    // What lies at the path before the store opens it: nothing, a copied WAL pair whose log still
    // holds a session, or a damaged file.
    enum class Before { Nothing, WalHoldingASession, Damaged };
    struct Case {
        std::optional<FileSystemKind> kind; // none: the folder's own
        Before before;
        std::string mode;
    };
    for (const Case& c : {
             // With no kind given, the temporary folder's real probe is used and is expected to
             // report a local disk.
             Case{std::nullopt, Before::Nothing, "wal"},
             Case{FileSystemKind::Local, Before::Damaged, "wal"},
             Case{FileSystemKind::Nfs, Before::Nothing, "delete"},
             Case{FileSystemKind::Smb, Before::WalHoldingASession, "delete"},
             Case{FileSystemKind::Fuse, Before::WalHoldingASession, "delete"},
             Case{FileSystemKind::Fuse, Before::Damaged, "delete"},
             Case{FileSystemKind::NineP, Before::Nothing, "delete"},
         }) {
        SCOPED_TRACE(std::string(c.kind ? FileSystemKindName(*c.kind) : "this folder's") + ", " +
                     std::to_string(static_cast<int>(c.before)));
        TempDir dir;
        const auto file = HistoryFile(dir.Path());
        const std::string wal = file.string() + "-wal";
        std::vector<std::string> kept;
        TempDir live;
        // A second store on a local probe makes a WAL history. It stays open while its file and
        // -wal are copied, so the copied log still holds the session.
        HistoryStore writer(HistoryFile(live.Path()), Reports(FileSystemKind::Local));
        if (c.before == Before::WalHoldingASession) {
            ASSERT_TRUE(writer.Append(OneSession(1000, {{"985000000000001", true, false}})));
            const std::string liveWal = HistoryFile(live.Path()).string() + "-wal";
            ASSERT_GT(std::filesystem::file_size(liveWal), 0u);
            std::filesystem::copy_file(HistoryFile(live.Path()), file);
            std::filesystem::copy_file(liveWal, wal);
            kept.push_back("985000000000001");
        } else if (c.before == Before::Damaged) {
            test::WriteTextFile(file, std::string(8192, 'x'));
        }
        {
            // The case's kind decides the probe; the session at 2000 is appended to whatever was
            // there.
            HistoryStore store = c.kind ? HistoryStore(file, Reports(*c.kind)) : HistoryStore(file);
            ASSERT_TRUE(store.Append(OneSession(2000, {{"985000000000002", true, false}})))
                << store.Error();
            kept.push_back("985000000000002");
            // Only a damaged file is moved aside. A WAL pair keeps its session, as kept shows.
            EXPECT_EQ(store.MovedAside().has_value(), c.before == Before::Damaged);
            const auto journal = store.Journal();
            ASSERT_TRUE(journal) << store.Error();
            EXPECT_EQ(journal->mode, c.mode);
            // synchronous 2 is SQLite's FULL level.
            EXPECT_EQ(journal->synchronous, 2) << "FULL";
            EXPECT_EQ(Texts(store.Reads({})), kept);
            // In delete mode the -wal file is gone, so the session in it reached the main file
            // first.
            if (c.mode == "delete") {
                EXPECT_FALSE(std::filesystem::exists(wal));
            }
        }
        // A separate connection confirms the mode the file is left in after the store closes.
        EXPECT_EQ(JournalModeOnDisk(file), c.mode);
    }
}

// The log says once that the history keeps a rollback journal and names the
// file system; a history on a local disk says nothing of it.
TEST(HistoryStoreTest, TheLogSaysOnceThatTheHistoryKeepsARollbackJournal) {
    // Static so the capture-less lambda passed to qInstallMessageHandler can reach it.
    static std::vector<std::string> lines;
    lines.clear();
    // Only the tallybird.history category is kept, and the earlier handler is restored afterwards.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (context.category != nullptr &&
                std::string(context.category) == "tallybird.history") {
                lines.push_back(text.toStdString());
            }
        });
    TempDir network;
    TempDir local;
    // Two rounds of an NFS store and a local store yield one line in all: the journal message is
    // not repeated for each open, and a local history gives none.
    for (int run = 0; run < 2; ++run) {
        HistoryStore store(HistoryFile(network.Path()), Reports(FileSystemKind::Nfs));
        EXPECT_TRUE(store.Open()) << store.Error();
        HistoryStore onDisk(HistoryFile(local.Path()), Reports(FileSystemKind::Local));
        EXPECT_TRUE(onDisk.Open()) << onDisk.Error();
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(lines, std::vector<std::string>{"the chip history is on a network or FUSE file system"
                                              " (nfs): it uses a rollback journal, not WAL"});
}

std::size_t WaitingCount(const std::filesystem::path& history) {
    return WaitingSessionFiles(history).size();
}

// Nothing can be written where the history should be: no exception, nothing
// moved; the session waits beside the history and the user hears it once.
TEST(HistoryStoreTest, UnwritableHistoryIsLeftAloneAndTheSessionWaits) {
    TempDir dir;
    const auto file = HistoryFile(dir.Path());
    // A folder where the file should be makes every open fail, with nothing to move aside.
    std::filesystem::create_directories(file);
    std::vector<std::string> notices;
    const auto tell = [&notices](const std::string& text) { notices.push_back(text); };
    KeepInHistory(file, OneSession(1000, {{"985000000000001", true, false}}), tell);
    KeepInHistory(file, OneSession(2000, {{"985000000000002", true, false}}), tell);
    ASSERT_EQ(notices.size(), 1u) << "said once, not after every session";
    EXPECT_NE(notices[0].find("could not be written"), std::string::npos) << notices[0];
    EXPECT_TRUE(std::filesystem::is_directory(file));
    // Both sessions wait as files beside the history, as listed by WaitingSessionFiles.
    EXPECT_EQ(WaitingCount(file), 2u);

    // Never written through a symbolic link: its target stays as it was.
    const auto elsewhere = dir / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    test::WriteTextFile(elsewhere / "target", "");
    std::filesystem::create_directories(dir / "linked");
    // The history path is a symbolic link to an empty file elsewhere. The target must keep size 0,
    // and the session waits instead.
    std::filesystem::create_symlink(elsewhere / "target", HistoryFile(dir / "linked"));
    KeepInHistory(HistoryFile(dir / "linked"), OneSession(1000, {{"985000000000001", true, false}}),
                  tell);
    EXPECT_EQ(std::filesystem::file_size(elsewhere / "target"), 0u);
    EXPECT_EQ(WaitingCount(HistoryFile(dir / "linked")), 1u);
    // A missing parent folder makes Append fail with an error text.
    HistoryStore store(dir / "missing-folder" / "history.sqlite");
    EXPECT_FALSE(store.Append(OneSession(1000, {})));
    EXPECT_FALSE(store.Error().empty());
}

// A FIFO in the place of one of SQLite's companion files would block its
// open() for ever: the history refuses to open instead, the session waits,
// and once the FIFO is gone both sessions are written, in order.
TEST(HistoryStoreTest, AFifoBesideTheHistoryBlocksNothingAndTheSessionsWaitForIt) {
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        SCOPED_TRACE(companion);
        TempDir dir;
        const auto file = HistoryFile(dir.Path());
        // The first session creates the history, so the FIFO sits beside an existing file. Any
        // real companion of that name is removed first.
        KeepInHistory(file, OneSession(1000, {{"985000000000001", true, false}}), nullptr);
        const std::string fifo = file.string() + companion;
        std::filesystem::remove(fifo);
        // mkfifo returns 0 on success.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> notices;
        KeepInHistory(file, OneSession(2000, {{"985000000000002", true, false}}),
                      [&notices](const std::string& text) { notices.push_back(text); });
        EXPECT_EQ(notices.size(), 1u);
        EXPECT_EQ(WaitingCount(file), 1u);
        // On both a local and a FUSE probe, the open is refused with an error saying the companion
        // is not a regular file.
        for (const FileSystemKind kind : {FileSystemKind::Local, FileSystemKind::Fuse}) {
            HistoryStore refused(file, Reports(kind));
            EXPECT_FALSE(refused.Append(OneSession(3000, {})));
            EXPECT_NE(refused.Error().find("is not a regular file"), std::string::npos);
        }

        std::filesystem::remove(fifo);
        // With the FIFO gone, this call writes the waiting session before its own, so the three
        // texts come back in session order.
        KeepInHistory(file, OneSession(3000, {{"985000000000003", true, false}}), nullptr);
        EXPECT_EQ(WaitingCount(file), 0u);
        HistoryStore store(file);
        EXPECT_EQ(
            Texts(store.Reads({})),
            (std::vector<std::string>{"985000000000001", "985000000000002", "985000000000003"}));
    }
}

// Another program holding the history for a moment is waited for: the
// session is written, not lost.
TEST(HistoryStoreTest, AHistoryHeldForAMomentIsWaitedFor) {
    TempDir dir;
    const auto file = HistoryFile(dir.Path());
    KeepInHistory(file, OneSession(1000, {{"985000000000001", true, false}}), nullptr);
    {
        // A second connection takes an exclusive lock. A thread commits it after 1.5 s while
        // KeepInHistory runs on this thread.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "holder");
        other.setDatabaseName(QString::fromStdString(file.string()));
        ASSERT_TRUE(other.open());
        QSqlQuery hold(other);
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            << hold.lastError().text().toStdString();
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            QSqlQuery end(other);
            end.exec(QStringLiteral("COMMIT"));
        });
        KeepInHistory(file, OneSession(2000, {{"985000000000002", true, false}}), nullptr);
        release.join();
        other.close();
    }
    QSqlDatabase::removeDatabase("holder");
    // Nothing is left waiting, so the session was written once the lock ended rather than set
    // aside.
    EXPECT_EQ(WaitingCount(file), 0u);
    HistoryStore store(file);
    EXPECT_EQ(Texts(store.Reads({})),
              (std::vector<std::string>{"985000000000001", "985000000000002"}));
}

// A WAL history on a FUSE folder that another program has open (an older
// Tallybird) can leave WAL mode only once it is the store's alone: the
// store waits for that as for a lock, then writes through a rollback
// journal.
TEST(HistoryStoreTest, AWalHistoryOpenElsewhereIsWaitedForBeforeItLeavesWal) {
    TempDir dir;
    const auto file = HistoryFile(dir.Path());
    {
        // A local probe leaves the file in WAL mode.
        HistoryStore local(file, Reports(FileSystemKind::Local));
        ASSERT_TRUE(local.Append(OneSession(1000, {{"985000000000001", true, false}})));
    }
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "older");
        other.setDatabaseName(QString::fromStdString(file.string()));
        ASSERT_TRUE(other.open());
        // A finished read on another connection keeps the file open in WAL mode; a thread closes
        // that connection after 1.5 s.
        QSqlQuery read(other);
        ASSERT_TRUE(read.exec(QStringLiteral("SELECT count(*) FROM sessions")) && read.next());
        // finish() releases the statement, so only the open connection holds the file, not a
        // running query.
        read.finish();
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            other.close();
        });
        HistoryStore store(file, Reports(FileSystemKind::Fuse));
        EXPECT_TRUE(store.Append(OneSession(2000, {{"985000000000002", true, false}})))
            << store.Error();
        release.join();
        EXPECT_EQ(store.Journal().value_or(JournalSetting{}).mode, "delete");
        EXPECT_EQ(Texts(store.Reads({})),
                  (std::vector<std::string>{"985000000000001", "985000000000002"}));
    }
    QSqlDatabase::removeDatabase("older");
}

TEST(SessionRecordTest, AWaitingSessionComesBackAsItWas) {
    SessionRecord session = OneSession(1000, {{"985000000000001", true, false},
                                              {"123*188*249", false, true},
                                              {"a\tb\\c\nd", false, false}});
    // Tabs, CR LF and backslashes in the reason and in a read's text, and an empty step, must all
    // come back as they were.
    session.reason = "upload: upscan.php answered\twith\r\nHTTP status 500";
    session.step = "";
    const auto back = DecodeSessionRecord(EncodeSessionRecord(session));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->reason, session.reason);
    EXPECT_EQ(back->started, 1000);
    EXPECT_EQ(back->ended, 1040);
    ASSERT_EQ(back->reads.size(), 3u);
    EXPECT_EQ(back->reads[2].text, "a\tb\\c\nd");
    EXPECT_TRUE(back->reads[1].missing);
    // Each of these is an empty text, or a header whose session line or read line is cut short or
    // malformed; none may decode.
    for (const char* broken : {"", "tallybird session 1\n", "tallybird session 1\n1\t2\n",
                               "tallybird session 1\nx\t2\ts\tv\te\t\t\n",
                               "tallybird session 1\n1\t2\ts\tv\te\t\t\nchip\t2\t0\n"}) {
        EXPECT_FALSE(DecodeSessionRecord(broken)) << broken;
    }
}

// A history written by a newer program is not written into.
// A history written by the first schema (before the sort indexes) opens,
// keeps its reads, gains the indexes and is searched and sorted as a new one.
TEST(HistoryStoreTest, FirstSchemaIsBroughtUpToDate) {
    TempDir dir;
    const auto file = HistoryFile(dir.Path());
    {
        auto db = QSqlDatabase::addDatabase("QSQLITE", "first");
        db.setDatabaseName(QString::fromStdString(file.string()));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // Builds a version-1 file by hand: the first tables, a partial chip_key index, one session
        // and two reads, with kind given as integers.
        for (const char* statement : {
                 kFirstSessions,
                 "CREATE INDEX sessions_started ON sessions(started)",
                 kFirstReads,
                 "CREATE INDEX reads_chip ON reads(chip_key) WHERE chip_key IS NOT NULL",
                 "PRAGMA user_version=1",
                 "INSERT INTO sessions VALUES (1, 1000, 1040, '126590', 'W2', 'orderly end', '',"
                 " '', 2, 2, 1)",
                 "INSERT INTO reads VALUES (1, 0, '985141000123456', 0, 985141000123456, 1, 1)",
                 "INSERT INTO reads VALUES (1, 1, '123*188*016', 2, NULL, 1, 0)",
             }) {
            ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("first");
    HistoryStore store(file);
    ReadQuery query;
    query.order = ReadOrder::Received;
    query.descending = false;
    // Received order sorts by text, so the star text comes before the digits.
    EXPECT_EQ(Texts(store.ReadPage(query, 0, 10)),
              (std::vector<std::string>{"123*188*016", "985141000123456"}))
        << store.Error();
    // The DotHex form finds the old row's chip; after a new session with the same chip it counts
    // two.
    query.filter.search = "3D9.20D4432440";
    EXPECT_EQ(store.CountReads(query), 1);
    ASSERT_TRUE(store.Append(OneSession(2000, {{"985141000123456", true, false}})));
    EXPECT_EQ(store.CountReads(query), 2);
    query.filter.search = "188*0";
    EXPECT_EQ(store.CountReads(query), 1) << "the trigram index holds the first schema's reads";
    auto db = QSqlDatabase::addDatabase("QSQLITE", "check");
    db.setDatabaseName(QString::fromStdString(file.string()));
    ASSERT_TRUE(db.open());
    {
        QSqlQuery check(db);
        ASSERT_TRUE(check.exec("PRAGMA user_version") && check.next());
        // Opening the file raised user_version to the current SchemaVersion.
        EXPECT_EQ(check.value(0).toInt(), HistoryStore::SchemaVersion());
        ASSERT_TRUE(check.exec("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND"
                               " name IN ('reads_text', 'reads_number', 'reads_chip')") &&
                    check.next());
        EXPECT_EQ(check.value(0).toInt(), 1) << "one index by chip text, none by number";
    }
    db.close();
    // The handle is cleared before removeDatabase so no connection is still in use.
    db = {};
    QSqlDatabase::removeDatabase("check");
}

TEST(HistoryStoreTest, NewerSchemaIsNotTouched) {
    TempDir dir;
    const auto file = HistoryFile(dir.Path());
    {
        HistoryStore store(file);
        ASSERT_TRUE(store.Open());
    }
    {
        auto db = QSqlDatabase::addDatabase("QSQLITE", "newer");
        db.setDatabaseName(QString::fromStdString(file.string()));
        ASSERT_TRUE(db.open());
        // A user_version one above SchemaVersion marks the file as written by a newer program.
        QSqlQuery(db).exec(
            QString("PRAGMA user_version=%1").arg(HistoryStore::SchemaVersion() + 1));
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    HistoryStore store(file);
    // Append refuses, says so with the word newer, and moves nothing aside.
    EXPECT_FALSE(store.Append(OneSession(1000, {{"985000000000001", true, false}})));
    EXPECT_NE(store.Error().find("newer"), std::string::npos) << store.Error();
    EXPECT_FALSE(store.MovedAside());
}

// A writer killed in the middle of a session's write, through the
// write-ahead log and through the rollback journal: the history opens, the
// last session the writer kept is there, and every session in it is whole.
TEST(HistoryStoreTest, KillDuringAWriteLeavesWholeSessions) {
    for (const bool fuse : {false, true}) {
        SCOPED_TRACE(fuse ? "rollback journal" : "write-ahead log");
        TempDir dir;
        const auto file = HistoryFile(dir.Path());
        QStringList arguments{QString::fromStdString(file.string())};
        if (fuse) {
            arguments << QStringLiteral("fuse");
        }
        QProcess writer;
        // Each line the helper prints is read as a number; the last one is kept in written. The
        // fuse argument is passed for the rollback-journal round.
        writer.start(TALLYBIRD_HISTORY_WRITER, arguments);
        ASSERT_TRUE(writer.waitForStarted());
        int written = 0;
        const auto deadline =
            std::chrono::steady_clock::now() + test::Scaled(std::chrono::seconds(60));
        // Polls every 100 ms until three sessions are reported or the scaled minute runs out.
        while (written < 3 && std::chrono::steady_clock::now() < deadline) {
            writer.waitForReadyRead(100);
            while (writer.canReadLine()) {
                written = writer.readLine().trimmed().toInt();
            }
        }
        ASSERT_GE(written, 3) << writer.readAllStandardError().toStdString();
        // Half-way through the next session's write.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        // On Unix QProcess::kill sends SIGKILL, so the writer cannot finish or undo its write
        // itself.
        writer.kill();
        writer.waitForFinished();

        HistoryStore store(file, Reports(fuse ? FileSystemKind::Fuse : FileSystemKind::Local));
        const auto sessions = store.Sessions({});
        // There may be more sessions than reported, since one may have committed after the last
        // line was read.
        ASSERT_GE(static_cast<int>(sessions.size()), written) << store.Error();
        EXPECT_FALSE(store.MovedAside());
        // The writer numbers its sessions from 1 and starts session n at
        // 1765350000 + n.
        EXPECT_TRUE(std::any_of(
            sessions.begin(), sessions.end(),
            [written](const StoredSession& s) { return s.record.started == 1765350000 + written; }))
            << "the last session kept, " << written;
        for (const StoredSession& s : sessions) {
            HistoryFilter one;
            one.session = s.id;
            // Every session holds 3,100 reads, so a half-written one would show fewer.
            EXPECT_EQ(s.chipsRead, 3100);
            EXPECT_EQ(store.Reads(one).size(), 3100u) << "session " << s.id;
        }
        // The history still takes a new session and keeps the journal mode that matches its probe.
        EXPECT_TRUE(store.Append(OneSession(9999999999, {{"985000000000001", true, false}})))
            << store.Error();
        EXPECT_EQ(store.Journal().value_or(JournalSetting{}).mode, fuse ? "delete" : "wal");
    }
}

// "Seen before" is a fact about a text as received: every kind of read is
// counted under its own text, the same national number under two codes or
// as a hexadecimal record stays apart, and each read counts only the reads
// that came before it.
TEST(HistoryStoreTest, SeenBeforeCountsEachTextApart) {
    TempDir dir;
    HistoryStore store(HistoryFile(dir.Path()));
    // Eight texts of different kinds, with 250... and 826... sharing their last twelve digits, and
    // a decimal text next to the hexadecimal read.
    const std::vector<std::string> chips = {
        "250269604123456", "999000000000001", "000000000000001", "1000000000000001",
        "9A78563412",      "123*188*016",     "826269604123456", "002113688065042"};
    // Three sessions; the second reads the French chip twice; the third
    // reads only the first two chips again.
    std::vector<ReadRecord> first;
    for (const std::string& chip : chips) {
        first.push_back({chip, true, false});
    }
    ASSERT_TRUE(store.Append(OneSession(1000, first))) << store.Error();
    ASSERT_TRUE(store.Append(
        OneSession(2000, {{"250269604123456", true, false}, {"250269604123456", true, false}})));
    SessionRecord third =
        OneSession(3000, {{"250269604123456", true, false}, {"999000000000001", true, false}});
    third.scanner = "126591";
    ASSERT_TRUE(store.Append(third));

    struct Want {
        std::string chip;
        std::int64_t reads;
        std::optional<std::int64_t> first;
        std::optional<std::int64_t> last;
        std::string scanner;
    };
    // For each text: the number of reads, the first and last session times and the last scanner.
    // 250269604123456 is read at 1000, twice at 2000 and at 3000, giving 4 with scanner 126591. An
    // unknown text gets 0 and no times.
    const std::vector<Want> wants = {
        {"250269604123456", 4, 1000, 3000, "126591"},
        {"999000000000001", 2, 1000, 3000, "126591"},
        {"000000000000001", 1, 1000, 1000, "126590"},
        {"1000000000000001", 1, 1000, 1000, "126590"},
        {"9A78563412", 1, 1000, 1000, "126590"},
        {"123*188*016", 1, 1000, 1000, "126590"},
        {"826269604123456", 1, 1000, 1000, "126590"},
        {"002113688065042", 1, 1000, 1000, "126590"}, // the hexadecimal record's number
        {"985000000000009", 0, std::nullopt, std::nullopt, ""},
    };
    std::vector<std::string> texts;
    for (const Want& want : wants) {
        texts.push_back(want.chip);
    }
    // Seen returns one entry per text, in the order given.
    const auto seen = store.Seen(texts);
    ASSERT_TRUE(seen) << store.Error();
    for (std::size_t i = 0; i < wants.size(); ++i) {
        EXPECT_EQ((*seen)[i].reads, wants[i].reads) << wants[i].chip;
        EXPECT_EQ((*seen)[i].first, wants[i].first) << wants[i].chip;
        EXPECT_EQ((*seen)[i].last, wants[i].last) << wants[i].chip;
        EXPECT_EQ((*seen)[i].lastScanner, wants[i].scanner) << wants[i].chip;
    }

    // Read by read: the French chip's four reads count 0, 1, 2, 3 earlier
    // ones; the last of those it saw moves on with them.
    HistoryFilter french;
    french.search = "250 269604123456";
    const auto reads = store.Reads(french);
    ASSERT_EQ(reads.size(), 4u);
    // The fourth read's last-seen is 2000, its partner in the same session, so an equal time still
    // counts the earlier position.
    const std::optional<std::int64_t> lastSeen[] = {std::nullopt, 1000, 2000, 2000};
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].seenBefore, static_cast<int>(i));
        EXPECT_EQ(reads[i].lastSeen, lastSeen[i]) << i;
        EXPECT_EQ(reads[i].firstSeen, i == 0 ? std::nullopt : std::optional<std::int64_t>(1000));
    }
    // Only reads with an earlier read of the same text: three of 250269604123456 and the third
    // session's 999000000000001.
    HistoryFilter seenOnly;
    seenOnly.seenBeforeOnly = true;
    EXPECT_EQ(Texts(store.Reads(seenOnly)),
              (std::vector<std::string>{"250269604123456", "250269604123456", "250269604123456",
                                        "999000000000001"}));
}

// The keyboard wedge's reads: one keyboard session of the scanner, each
// read at its own time, searched and counted like any other.
TEST(HistoryStoreTest, KeyboardReadsKeepTheirOwnTimes) {
    TempDir dir;
    HistoryStore store(HistoryFile(dir.Path()));
    ASSERT_TRUE(store.Append(OneSession(1000, {{"985141000123456", true, false}})));
    // A keyboard session starts at 5000, and each read carries its own time. The session's end
    // follows its last read.
    const auto session = store.StartKeyboardSession("126590", "W2", 5000);
    ASSERT_TRUE(session) << store.Error();
    ASSERT_TRUE(store.AppendKeyboardRead(*session, "985141000123456", 5007)) << store.Error();
    ASSERT_TRUE(store.AppendKeyboardRead(*session, "9A78563412", 5090)) << store.Error();
    // An id that names no keyboard session is refused.
    EXPECT_FALSE(store.AppendKeyboardRead(*session + 7, "9A78563412", 5100))
        << "no such keyboard session";

    HistoryFilter one;
    one.session = *session;
    const auto reads = store.Reads(one);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].time, 5007);
    EXPECT_EQ(reads[1].time, 5090);
    // The first keyboard read counts the earlier session's read of the same chip, at 1000.
    EXPECT_EQ(reads[0].seenBefore, 1);
    EXPECT_EQ(reads[0].lastSeen, 1000);
    EXPECT_EQ(reads[1].end, "keyboard");
    const auto sessions = store.Sessions(one);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].chipsRead, 2);
    EXPECT_EQ(sessions[0].record.ended, 5090);
    const auto seen = store.Seen({"985141000123456"});
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)[0].reads, 2);
    // Seen's last time is the keyboard read's own 5007, not the session's start.
    EXPECT_EQ((*seen)[0].last, 5007);
}

// A history of the previous schema (sort indexes, chip numbers as keys)
// is brought forward with every row: each read keeps its text, kind, marks
// and session, gains its session's time, and is found by the new indexes.
TEST(HistoryStoreTest, PreviousSchemaMigratesEveryRow) {
    TempDir dir;
    const auto file = HistoryFile(dir.Path());
    // 40 sessions of 250 reads make 10,000 rows, inserted in one transaction.
    constexpr int kSessions = 40;
    constexpr int kReads = 250;
    {
        auto db = QSqlDatabase::addDatabase("QSQLITE", "previous");
        db.setDatabaseName(QString::fromStdString(file.string()));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const char* statement : {
                 kFirstSessions,
                 "CREATE INDEX sessions_started ON sessions(started)",
                 kFirstReads,
                 "CREATE INDEX reads_number ON reads(chip_key, chip_text)",
                 "CREATE INDEX reads_text ON reads(chip_text)",
                 "CREATE INDEX reads_kind ON reads(kind)",
                 "CREATE INDEX reads_uploaded ON reads(uploaded)",
                 "CREATE INDEX reads_missing ON reads(missing)",
                 "CREATE INDEX sessions_scanner ON sessions(scanner, started)",
                 "PRAGMA user_version=2",
             }) {
            ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        }
        ASSERT_TRUE(db.transaction());
        for (int s = 1; s <= kSessions; ++s) {
            ASSERT_TRUE(query.exec(QString("INSERT INTO sessions VALUES (%1, %2, %3, '12659%4',"
                                           " 'W2', 'orderly end', '', '', %5, %5, 0)")
                                       .arg(s)
                                       .arg(1000 * s)
                                       .arg(1000 * s + 40)
                                       .arg(s % 3)
                                       .arg(kReads)));
            // r % 10 == 0 gives 985 plus r padded to twelve digits, and 1 gives a star text from
            // r; both repeat in every session. Every other r gives an 826 text unique to its
            // session and position.
            for (int r = 0; r < kReads; ++r) {
                // Two reads in ten are of chips that come back in every session.
                const QString text = r % 10 == 0 ? QString("985%1").arg(r, 12, 10, QChar('0'))
                                     : r % 10 == 1
                                         ? QString("%1*188*016").arg(r % 1000, 3, 10, QChar('0'))
                                         : QString("826%1").arg(s * 1000 + r, 12, 10, QChar('0'));
                // Kind 2 for star texts and 0 otherwise, uploaded for odd r, missing for every
                // seventh r, and chip_key NULL in every row.
                ASSERT_TRUE(query.exec(QString("INSERT INTO reads VALUES (%1, %2, '%3', %4, NULL,"
                                               " %5, %6)")
                                           .arg(s)
                                           .arg(r)
                                           .arg(text)
                                           .arg(r % 10 == 1 ? 2 : 0)
                                           .arg(r % 2)
                                           .arg(r % 7 == 0 ? 1 : 0)));
            }
        }
        ASSERT_TRUE(db.commit());
        db.close();
    }
    QSqlDatabase::removeDatabase("previous");

    HistoryStore store(file);
    const auto reads = store.Reads({});
    ASSERT_EQ(reads.size(), static_cast<std::size_t>(kSessions * kReads)) << store.Error();
    for (const StoredRead& read : reads) {
        const int r = read.position;
        // Each read gains its session's start, 1000 × session.
        EXPECT_EQ(read.time, 1000 * read.session);
        EXPECT_EQ(read.scanner, "12659" + std::to_string(read.session % 3));
        EXPECT_EQ(read.uploaded, r % 2 == 1);
        EXPECT_EQ(read.missing, r % 7 == 0);
        EXPECT_EQ(read.kind, r % 10 == 1 ? ChipKind::ThreeGroup : ChipKind::Decimal);
        // Repeating texts count one earlier read per earlier session, so session s counts s − 1;
        // unique texts count 0.
        EXPECT_EQ(read.seenBefore, r % 10 <= 1 ? read.session - 1 : 0) << read.text;
        // Stops at the first failing row so 10,000 rows cannot flood the output.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    HistoryFilter chip;
    // 985 000000000020 is the text for r = 20, which recurs in all 40 sessions.
    chip.search = "985 000000000020";
    EXPECT_EQ(store.Reads(chip).size(), static_cast<std::size_t>(kSessions));
    HistoryFilter part;
    // A substring search must find exactly what a plain scan of all texts finds.
    part.search = "0000010";
    const auto holding = std::count_if(reads.begin(), reads.end(), [](const StoredRead& read) {
        return read.text.find("0000010") != std::string::npos;
    });
    ASSERT_GT(holding, 0);
    EXPECT_EQ(static_cast<std::ptrdiff_t>(store.Reads(part).size()), holding);
    const auto sessions = store.Sessions({});
    ASSERT_EQ(sessions.size(), static_cast<std::size_t>(kSessions));
    // Each session holds 250 reads, so the newest one, at the front, does too.
    EXPECT_EQ(sessions.front().chipsRead, kReads);
}

} // namespace
} // namespace tallybird
