#include "history/history_store.h"

#include "model/session_record.h"
#include "platform/atomic_file.h"
#include "platform/local_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(lcHistory, "tallybird.history")

namespace tallybird {
namespace {

// SQLite's result codes for a file that is not, or no longer, a database.
constexpr const char* kCorruptCode = "11";
constexpr const char* kNotADatabaseCode = "26";

// Whether the main window's chip list gives a read a row (ShownInChipList):
// 10 characters, 15 digits, or a three-group text of 11. One text for the
// index and the queries, so SQLite matches them.
#define TALLYBIRD_LISTED(r)                                                                        \
    "(CASE WHEN instr(" r "chip_text, '*') > 0 THEN length(" r "chip_text) = 11 ELSE"              \
    " length(" r "chip_text) = 10 OR (length(" r "chip_text) = 15 AND " r "chip_text NOT GLOB"     \
    " '*[^0-9]*') END)"

// Where a read is, as one number: its session and its position. The trigram
// index knows a read by it.
#define TALLYBIRD_READ_ID(r) "((" r "session << 24) | " r "position)"
constexpr std::int64_t kReadsPerSessionLimit = std::int64_t{1} << 24;

// A read came earlier than the read `r`: by time, then in the order kept.
#define TALLYBIRD_EARLIER(e, r)                                                                    \
    "(" e "chip_text = " r "chip_text AND (" e "read_time, " e "session, " e "position) < (" r     \
    "read_time, " r "session, " r "position))"

// SQLite's result code of a statement stopped by the progress handler.
constexpr const char* kInterruptedCode = "9";
// SQLite's result code for a file another connection holds.
constexpr const char* kBusyCode = "5";
// How long another program holding the history is waited for.
constexpr int kBusyWaitMs = 5000;
// How many virtual-machine steps pass between two looks at the stop check.
constexpr int kStopCheckSteps = 2000;

// Each schema version's statements; the file's user_version counts the
// steps already taken. Add a step, never edit one that has shipped.
const std::vector<std::vector<const char*>>& Migrations() {
    static const std::vector<std::vector<const char*>> steps = {
        {
            "CREATE TABLE sessions ("
            " id INTEGER PRIMARY KEY,"
            " started INTEGER NOT NULL,"
            " ended INTEGER NOT NULL,"
            " scanner TEXT NOT NULL,"
            " version TEXT NOT NULL,"
            " end_kind TEXT NOT NULL,"
            " step TEXT NOT NULL,"
            " reason TEXT NOT NULL,"
            " chips_read INTEGER NOT NULL,"
            " chips_uploaded INTEGER NOT NULL,"
            " chips_missing INTEGER NOT NULL)",
            "CREATE INDEX sessions_started ON sessions(started)",
            // chip_key: country * 10^12 + national number of a decimal or
            // hexadecimal read, so a search in any format is one index look-up.
            "CREATE TABLE reads ("
            " session INTEGER NOT NULL REFERENCES sessions(id),"
            " position INTEGER NOT NULL,"
            " chip_text TEXT NOT NULL,"
            " kind INTEGER NOT NULL,"
            " chip_key INTEGER,"
            " uploaded INTEGER NOT NULL,"
            " missing INTEGER NOT NULL,"
            " PRIMARY KEY (session, position)) WITHOUT ROWID",
            "CREATE INDEX reads_chip ON reads(chip_key) WHERE chip_key IS NOT NULL",
        },
        // The History window pages through millions of reads in the order of
        // any of its columns: each order walks an index instead of sorting
        // every read for every page. The chip-number index also serves the
        // search by chip, so the partial one goes.
        {
            "DROP INDEX reads_chip",
            "CREATE INDEX reads_number ON reads(chip_key, chip_text)",
            "CREATE INDEX reads_text ON reads(chip_text)",
            "CREATE INDEX reads_kind ON reads(kind)",
            "CREATE INDEX reads_uploaded ON reads(uploaded)",
            "CREATE INDEX reads_missing ON reads(missing)",
            "CREATE INDEX reads_listed ON reads(" TALLYBIRD_LISTED("") ")",
            "CREATE INDEX sessions_scanner ON sessions(scanner, started)",
        },
        // Every read keeps its own time (a read the keyboard wedge typed has
        // one of its own). A chip is known by its text as received: one
        // index by text and time answers "seen before" and the search for a
        // whole chip, and serves both chip orders. A trigram index finds part
        // of a number without reading every read; it holds no text of its
        // own, only where each read is (its session and position), and no
        // positions: the reads holding every trigram of a search are few,
        // and their text tells which of them hold the search.
        {
            "ALTER TABLE reads ADD COLUMN read_time INTEGER NOT NULL DEFAULT 0",
            "UPDATE reads SET read_time = (SELECT s.started FROM sessions s"
            " WHERE s.id = reads.session)",
            "DROP INDEX reads_number",
            "DROP INDEX reads_text",
            "ALTER TABLE reads DROP COLUMN chip_key",
            "CREATE INDEX reads_chip ON reads(chip_text, read_time)",
            "CREATE VIRTUAL TABLE reads_part USING fts5(chip_text, content='', columnsize=0,"
            " detail=none, tokenize='trigram')",
            "INSERT INTO reads_part (rowid, chip_text) SELECT " TALLYBIRD_READ_ID(
                "") ", chip_text FROM reads",
        },
    };
    return steps;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QVariant& value) {
    return value.toString().toStdString();
}

bool IsDamaged(const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    return code == QLatin1String(kCorruptCode) || code == QLatin1String(kNotADatabaseCode);
}

std::string NextConnectionName() {
    static std::atomic<int> counter{0};
    return "tallybird-history-" + std::to_string(++counter);
}

// The histories whose rollback journal the log has named: once a run.
std::mutex gJournalNoticeMutex;
std::set<std::filesystem::path> gJournalNoticeGiven;

bool FirstRollbackJournalNotice(const std::filesystem::path& file) {
    const std::lock_guard lock(gJournalNoticeMutex);
    return gJournalNoticeGiven.insert(file).second;
}

std::string StampText(std::time_t now) {
    const std::tm local = LocalTimeAt(now);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// The WHERE clause of a filter over reads `r` joined to sessions `s`, with
// its values in order.
struct Clause {
    QString sql;
    QVariantList values;
};

// Both clauses must hold.
Clause BothOf(Clause first, const Clause& second) {
    if (second.sql.isEmpty()) {
        return first;
    }
    first.sql = first.sql.isEmpty() ? second.sql : first.sql + QStringLiteral(" AND ") + second.sql;
    first.values += second.values;
    return first;
}

// Prepares `select` with the clause's terms and values and the order, and
// runs it.
bool RunSelect(QSqlQuery& query, const QString& select, const Clause& where, const QString& order) {
    query.setForwardOnly(true);
    query.prepare(
        select + (where.sql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.sql) + order);
    for (const QVariant& value : where.values) {
        query.addBindValue(value);
    }
    return query.exec();
}

Clause SessionClause(const HistoryFilter& filter) {
    Clause clause;
    QStringList terms;
    if (filter.since) {
        terms << QStringLiteral("s.started >= ?");
        clause.values << QVariant::fromValue<qlonglong>(*filter.since);
    }
    if (filter.until) {
        terms << QStringLiteral("s.started < ?");
        clause.values << QVariant::fromValue<qlonglong>(*filter.until);
    }
    if (filter.session) {
        terms << QStringLiteral("s.id = ?");
        clause.values << QVariant::fromValue<qlonglong>(*filter.session);
    }
    clause.sql = terms.join(QStringLiteral(" AND "));
    return clause;
}

// The trigram index's query for reads holding every trigram of `search`
// (three characters or more), each quoted, its quotes doubled. Nothing for a
// shorter text, which the trigrams cannot find.
std::optional<QString> TrigramPhrase(const std::string& search) {
    const QString text = Q(search).trimmed();
    if (text.size() < 3) {
        return std::nullopt;
    }
    QStringList trigrams;
    for (qsizetype at = 0; at + 3 <= text.size(); ++at) {
        QString trigram = text.mid(at, 3);
        trigram.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        trigram = QLatin1Char('"') + trigram + QLatin1Char('"');
        if (!trigrams.contains(trigram)) {
            trigrams << trigram;
        }
    }
    return trigrams.join(QStringLiteral(" AND "));
}

// Reads whose text holds `search` anywhere, as typed, in either case.
QString LikePattern(const std::string& search) {
    QString pattern = Q(search).trimmed();
    pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + pattern + QLatin1Char('%');
}

Clause ReadClause(const HistoryFilter& filter) {
    Clause clause;
    QStringList terms;
    if (filter.missingOnly) {
        terms << QStringLiteral("r.missing = 1");
    }
    if (filter.seenBeforeOnly) {
        // The texts read more than once come from one walk of the index by
        // text; only their reads are asked whether one came earlier.
        terms << QStringLiteral(
            "r.chip_text IN (SELECT chip_text FROM reads GROUP BY chip_text"
            " HAVING count(*) > 1) AND EXISTS (SELECT 1 FROM reads e WHERE " TALLYBIRD_EARLIER(
                "e.", "r.") ")");
    }
    if (const auto chip = ChipTextOfQuery(filter.search)) {
        terms << QStringLiteral("r.chip_text = ?");
        clause.values << Q(*chip);
    } else if (const auto trigrams = TrigramPhrase(filter.search)) {
        // The reads holding every trigram of the text are found without
        // reading the others; their text tells which hold it as typed.
        terms << QStringLiteral("(r.session, r.position) IN (SELECT rowid >> 24,"
                                " rowid & 16777215 FROM reads_part WHERE reads_part MATCH ?)")
              << QStringLiteral("r.chip_text LIKE ? ESCAPE '\\'");
        clause.values << *trigrams << LikePattern(filter.search);
    } else if (!filter.search.empty()) {
        terms << QStringLiteral("r.chip_text LIKE ? ESCAPE '\\'");
        clause.values << LikePattern(filter.search);
    }
    clause.sql = terms.join(QStringLiteral(" AND "));
    return clause;
}

bool Filters(const HistoryFilter& filter) {
    return filter.missingOnly || filter.seenBeforeOnly || !filter.search.empty();
}

// The search names a whole chip or part of one that the trigrams find: few
// reads pass, found through an index.
bool SearchesAChip(const HistoryFilter& filter) {
    return ChipTextOfQuery(filter.search).has_value() || TrigramPhrase(filter.search).has_value();
}

const Clause kChosen{QStringLiteral("s.id IN (SELECT id FROM temp.chosen)"), {}};

const char* const kReadColumns =
    "SELECT r.session AS session, r.position AS position, s.started AS started,"
    " s.scanner AS scanner, r.chip_text AS chip_text, r.kind AS kind, r.uploaded AS uploaded,"
    " r.missing AS missing, s.end_kind AS end_kind, s.step AS step, s.reason AS reason,"
    " r.read_time AS read_time,"
    " (SELECT count(*) FROM reads e WHERE " TALLYBIRD_EARLIER(
        "e.", "r.") ") AS seen,"
                    " (SELECT min(e.read_time) FROM reads e WHERE " TALLYBIRD_EARLIER(
                        "e.",
                        "r.") ") AS first_seen,"
                              " (SELECT max(e.read_time) FROM reads e WHERE " TALLYBIRD_EARLIER(
                                  "e.", "r.") ") AS last_seen";

// Where each column of a look at the reads lands, found by name once per
// query: a column added to the SELECT cannot shift the others.
struct ReadColumns {
    explicit ReadColumns(const QSqlRecord& row)
        : session(row.indexOf(QStringLiteral("session"))),
          position(row.indexOf(QStringLiteral("position"))),
          started(row.indexOf(QStringLiteral("started"))),
          scanner(row.indexOf(QStringLiteral("scanner"))),
          chipText(row.indexOf(QStringLiteral("chip_text"))),
          kind(row.indexOf(QStringLiteral("kind"))),
          uploaded(row.indexOf(QStringLiteral("uploaded"))),
          missing(row.indexOf(QStringLiteral("missing"))),
          endKind(row.indexOf(QStringLiteral("end_kind"))),
          step(row.indexOf(QStringLiteral("step"))), reason(row.indexOf(QStringLiteral("reason"))),
          readTime(row.indexOf(QStringLiteral("read_time"))),
          seen(row.indexOf(QStringLiteral("seen"))),
          firstSeen(row.indexOf(QStringLiteral("first_seen"))),
          lastSeen(row.indexOf(QStringLiteral("last_seen"))) {}
    int session;
    int position;
    int started;
    int scanner;
    int chipText;
    int kind;
    int uploaded;
    int missing;
    int endKind;
    int step;
    int reason;
    int readTime;
    int seen;
    int firstSeen;
    int lastSeen;
};

// The FROM and ORDER BY of a look at the reads. The orders of the session's
// columns walk the sessions (by an index) and each one's reads by their key;
// the orders of a read's columns walk that column's index. A search for one
// chip, or a few chosen sessions, leaves the plan to SQLite: few rows, and
// sorting them is cheap.
struct FromAndOrder {
    QString from;
    QString order;
    bool readsLead = false; // the reads' index leads, every session passes
};

FromAndOrder ReadFromAndOrder(const ReadQuery& query, bool chosen) {
    const QString dir = query.descending ? QStringLiteral(" DESC") : QString();
    const auto by = [&dir](std::initializer_list<const char*> terms) {
        QStringList parts;
        for (const char* term : terms) {
            parts << QString::fromLatin1(term) + dir;
        }
        return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
    };
    QString order;
    bool bySession = false;
    switch (query.order) {
    case ReadOrder::Time:
        order = by({"s.started", "s.id", "r.position"});
        bySession = true;
        break;
    case ReadOrder::Scanner:
        order = by({"s.scanner", "s.started", "s.id", "r.position"});
        bySession = true;
        break;
    case ReadOrder::ChipNumber:
    case ReadOrder::Received:
        // An ISO number's 15 digits sort as the number does; every other
        // read sorts as received.
        order = by({"r.chip_text", "r.read_time", "r.session", "r.position"});
        break;
    case ReadOrder::Kind:
        order = by({"r.kind", "r.session", "r.position"});
        break;
    case ReadOrder::Uploaded:
        order = by({"r.uploaded", "r.session", "r.position"});
        break;
    case ReadOrder::Missing:
        order = by({"r.missing", "r.session", "r.position"});
        break;
    case ReadOrder::Listed:
        order = by({TALLYBIRD_LISTED("r."), "r.session", "r.position"});
        break;
    }
    QString from;
    if (SearchesAChip(query.filter) || (chosen && !bySession)) {
        from = QStringLiteral(" FROM reads r JOIN sessions s ON s.id = r.session");
    } else if (bySession) {
        from = QStringLiteral(" FROM sessions s CROSS JOIN reads r ON r.session = s.id");
    } else {
        from = QStringLiteral(" FROM reads r CROSS JOIN sessions s ON s.id = r.session");
    }
    const bool readsLead = !bySession && !chosen && !SearchesAChip(query.filter) &&
                           SessionClause(query.filter).sql.isEmpty();
    return {from, order, readsLead};
}

// The same for a look at the sessions.
struct SessionColumns {
    explicit SessionColumns(const QSqlRecord& row)
        : id(row.indexOf(QStringLiteral("id"))), started(row.indexOf(QStringLiteral("started"))),
          ended(row.indexOf(QStringLiteral("ended"))),
          scanner(row.indexOf(QStringLiteral("scanner"))),
          version(row.indexOf(QStringLiteral("version"))),
          endKind(row.indexOf(QStringLiteral("end_kind"))),
          step(row.indexOf(QStringLiteral("step"))), reason(row.indexOf(QStringLiteral("reason"))),
          chipsRead(row.indexOf(QStringLiteral("chips_read"))),
          chipsUploaded(row.indexOf(QStringLiteral("chips_uploaded"))),
          chipsMissing(row.indexOf(QStringLiteral("chips_missing"))) {}
    int id;
    int started;
    int ended;
    int scanner;
    int version;
    int endKind;
    int step;
    int reason;
    int chipsRead;
    int chipsUploaded;
    int chipsMissing;
};

StoredRead ReadOfRow(const QSqlQuery& query, const ReadColumns& at) {
    StoredRead r;
    r.session = query.value(at.session).toLongLong();
    r.position = query.value(at.position).toInt();
    r.time = query.value(at.readTime).toLongLong();
    r.scanner = S(query.value(at.scanner));
    r.text = S(query.value(at.chipText));
    r.kind = static_cast<ChipKind>(query.value(at.kind).toInt());
    r.uploaded = query.value(at.uploaded).toInt() != 0;
    r.missing = query.value(at.missing).toInt() != 0;
    r.end = S(query.value(at.endKind));
    r.step = S(query.value(at.step));
    r.reason = S(query.value(at.reason));
    r.seenBefore = query.value(at.seen).toInt();
    if (r.seenBefore > 0) {
        r.firstSeen = query.value(at.firstSeen).toLongLong();
        r.lastSeen = query.value(at.lastSeen).toLongLong();
    }
    return r;
}

} // namespace

namespace {

// The history holds every chip read: it is the user's alone, whatever the
// umask. SQLite gives its journal, -wal and -shm files the database's mode,
// so they follow. A history the user made read-only stays so; where the
// file cannot be made (a read-only folder), SQLite says why.
void MakePrivate(const std::filesystem::path& file) {
    const int fd =
        ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0177) != 0) {
        ::fchmod(fd, info.st_mode & 0600);
    }
    ::close(fd);
}

} // namespace

std::filesystem::path HistoryFile(const std::filesystem::path& dataFolder) {
    return dataFolder / "history.sqlite";
}

int HistoryStore::SchemaVersion() {
    return static_cast<int>(Migrations().size());
}

HistoryStore::HistoryStore(std::filesystem::path file, FileSystemProbe fileSystemOf)
    : file_(std::move(file)),
      fileSystemOf_(fileSystemOf ? std::move(fileSystemOf) : FileSystemProbe(FileSystemKindOf)),
      connection_(NextConnectionName()) {}

HistoryStore::~HistoryStore() {
    CloseConnection();
}

bool HistoryStore::Fail(const std::string& what, const QSqlError& error) {
    error_ = what + ": " + error.text().toStdString();
    damaged_ = IsDamaged(error);
    interrupted_ = error.nativeErrorCode() == QLatin1String(kInterruptedCode);
    return false;
}

void HistoryStore::CloseConnection() {
    if (QSqlDatabase::contains(Q(connection_))) {
        {
            QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
            db.close();
        }
        QSqlDatabase::removeDatabase(Q(connection_));
    }
    open_ = false;
}

bool HistoryStore::OpenConnection() {
    CloseConnection();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Q(connection_));
    if (!db.isValid()) {
        error_ = "the SQLite driver of Qt SQL is not installed";
        return false;
    }
    db.setDatabaseName(QString::fromStdString(file_.string()));
    // Another program holding the history for a moment is waited for.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyWaitMs));
    if (!db.open()) {
        return Fail("cannot open " + file_.string(), db.lastError());
    }
    // A commit counts once it is on the disk: a power cut takes back no
    // session that was kept (in WAL mode the log is synced at each commit).
    QSqlQuery sync(db);
    if (!sync.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
        return Fail("cannot set up the history's journal", sync.lastError());
    }
    // The handle is the driver's, from the one system SQLite both link.
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        sqlite3* sqlite = *static_cast<sqlite3* const*>(handle.constData());
        sqlite3_progress_handler(sqlite, kStopCheckSteps, &HistoryStore::StopCheck, this);
    }
    return true;
}

bool HistoryStore::MoveAside() {
    const std::filesystem::path aside =
        file_.string() + ".damaged-" + StampText(std::time(nullptr));
    CloseConnection();
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (ec) {
        error_ = "cannot move the damaged history aside: " + ec.message();
        return false;
    }
    // Its journal or write-ahead log belongs to the damaged file alone: a
    // new history must not take it as its own.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        std::filesystem::rename(file_.string() + suffix, aside.string() + suffix, ec);
    }
    movedAside_ = aside;
    qCWarning(lcHistory) << "the chip history was damaged; moved aside to" << aside.c_str();
    return true;
}

bool HistoryStore::Migrate() {
    QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        return Fail("cannot read the history's schema version", query.lastError());
    }
    const int version = query.value(0).toInt();
    query.finish();
    if (version > SchemaVersion()) {
        error_ =
            "the history was written by a newer version (schema " + std::to_string(version) + ")";
        return false;
    }
    if (!ChooseJournal(query)) {
        return false;
    }
    // A page cache of 32 MiB: a session of 100,000 reads, or a sort over
    // millions, does not spill to the file over and over.
    if (!query.exec(QStringLiteral("PRAGMA cache_size=-32768"))) {
        return Fail("cannot set up the history's journal", query.lastError());
    }
    for (int step = version; step < SchemaVersion(); ++step) {
        if (!db.transaction()) {
            return Fail("cannot start the schema change", db.lastError());
        }
        for (const char* statement : Migrations()[static_cast<std::size_t>(step)]) {
            if (!query.exec(QString::fromLatin1(statement))) {
                const QSqlError error = query.lastError();
                db.rollback();
                return Fail("cannot change the history's schema", error);
            }
        }
        if (!query.exec(QStringLiteral("PRAGMA user_version=%1").arg(step + 1)) || !db.commit()) {
            const QSqlError error = query.lastError();
            db.rollback();
            return Fail("cannot change the history's schema", error);
        }
    }
    return true;
}

// A write-ahead log on a local disk. On a network or FUSE file system its
// shared memory and locks may not reach another computer (or be kept at
// all), and two writers corrupt the file: there the history keeps a
// rollback journal, and a file found in WAL mode is switched back.
bool HistoryStore::ChooseJournal(QSqlQuery& query) {
    const std::filesystem::path folder =
        file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
    const FileSystemKind kind = fileSystemOf_(folder);
    if (kind == FileSystemKind::Local) {
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
            return Fail("cannot set up the history's journal", query.lastError());
        }
        return true;
    }
    // Leaving WAL mode needs the file to itself, and SQLite does not wait
    // for that: another program that has it open is waited for as long as
    // for a lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitMs);
    const QString rollback = QStringLiteral("PRAGMA journal_mode=DELETE");
    bool left = query.exec(rollback);
    while (!left && query.lastError().nativeErrorCode() == QLatin1String(kBusyCode) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = query.exec(rollback);
    }
    if (!left || !query.next()) {
        return Fail("cannot leave WAL mode on a network or FUSE file system", query.lastError());
    }
    const QString mode = query.value(0).toString();
    query.finish();
    if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) {
        // Never written through a write-ahead log there.
        error_ = "the history is on a network or FUSE file system and stays in " +
                 mode.toStdString() + " mode";
        return false;
    }
    if (FirstRollbackJournalNotice(file_)) {
        qCInfo(lcHistory).noquote() << QStringLiteral("the chip history is on a network or FUSE"
                                                      " file system (%1): it uses a rollback"
                                                      " journal, not WAL")
                                           .arg(QLatin1String(FileSystemKindName(kind)));
    }
    return true;
}

bool HistoryStore::Open() {
    if (open_) {
        return true;
    }
    error_.clear();
    interrupted_ = false;
    // Nothing is written through a symbolic link, nor into a directory, a
    // FIFO or a device that has the history's name.
    // SQLite's companion files alike: it opens them with a plain open(),
    // which a FIFO in their place would block for ever.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::filesystem::path name = file_.string() + suffix;
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(name, ec);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
            error_ = name.string() + " is not a regular file";
            return false;
        }
    }
    MakePrivate(file_);
    // Only SQLite's own verdict moves a file aside: a busy or unreadable
    // history is left as it is. Its first statement reads the schema, so a
    // file that is no database fails there.
    damaged_ = false;
    if (!OpenConnection() || !Migrate()) {
        if (!damaged_ || !MoveAside() || !OpenConnection() || !Migrate()) {
            CloseConnection();
            return false;
        }
    }
    open_ = true;
    return true;
}

namespace {

// Writes reads into the table and the trigram index, with statements
// prepared once for a whole session.
class ReadWriter {
public:
    explicit ReadWriter(const QSqlDatabase& db) : row_(db), part_(db) {
        prepared_ =
            row_.prepare(QStringLiteral(
                "INSERT INTO reads (session, position, chip_text, kind, uploaded, missing,"
                " read_time) VALUES (?,?,?,?,?,?,?)")) &&
            part_.prepare(QStringLiteral("INSERT INTO reads_part (rowid, chip_text) VALUES (?,?)"));
    }

    // `time` is the read's own when it has one, else its session's start.
    bool Write(qlonglong session, std::int64_t position, const ReadRecord& read,
               std::int64_t sessionStart) {
        if (!prepared_ || position >= kReadsPerSessionLimit) {
            return false;
        }
        const QString text = Q(read.text);
        row_.bindValue(0, session);
        row_.bindValue(1, QVariant::fromValue<qlonglong>(position));
        row_.bindValue(2, text);
        row_.bindValue(3, static_cast<int>(ClassifyChipText(read.text)));
        row_.bindValue(4, read.uploaded ? 1 : 0);
        row_.bindValue(5, read.missing ? 1 : 0);
        row_.bindValue(6, QVariant::fromValue<qlonglong>(read.time.value_or(sessionStart)));
        if (!row_.exec()) {
            error_ = row_.lastError();
            return false;
        }
        part_.bindValue(0, QVariant::fromValue<qlonglong>((session << 24) | position));
        part_.bindValue(1, text);
        if (!part_.exec()) {
            error_ = part_.lastError();
            return false;
        }
        return true;
    }

    QSqlError Error() const {
        if (!prepared_) {
            return row_.lastError().isValid() ? row_.lastError() : part_.lastError();
        }
        return error_.isValid() ? error_
                                : QSqlError(QStringLiteral("too many reads in one session"),
                                            QString(), QSqlError::StatementError);
    }

private:
    QSqlQuery row_;
    QSqlQuery part_;
    bool prepared_ = false;
    QSqlError error_;
};

} // namespace

bool HistoryStore::Append(const SessionRecord& session) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Open()) {
            return false;
        }
        QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
        if (!db.transaction()) {
            return Fail("cannot start writing the history", db.lastError());
        }
        int uploaded = 0;
        int missing = 0;
        for (const ReadRecord& read : session.reads) {
            uploaded += read.uploaded ? 1 : 0;
            missing += read.missing ? 1 : 0;
        }
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO sessions (started, ended, scanner, version, end_kind, step, reason,"
            " chips_read, chips_uploaded, chips_missing) VALUES (?,?,?,?,?,?,?,?,?,?)"));
        insert.addBindValue(QVariant::fromValue<qlonglong>(session.started));
        insert.addBindValue(QVariant::fromValue<qlonglong>(session.ended));
        insert.addBindValue(Q(session.scanner));
        insert.addBindValue(Q(session.version));
        insert.addBindValue(Q(session.end));
        insert.addBindValue(Q(session.step));
        insert.addBindValue(Q(session.reason));
        insert.addBindValue(static_cast<int>(session.reads.size()));
        insert.addBindValue(uploaded);
        insert.addBindValue(missing);
        bool ok = insert.exec();
        QSqlError error = insert.lastError();
        if (ok) {
            const qlonglong id = insert.lastInsertId().toLongLong();
            ReadWriter writer(db);
            for (std::size_t i = 0; ok && i < session.reads.size(); ++i) {
                ok = writer.Write(id, static_cast<std::int64_t>(i), session.reads[i],
                                  session.started);
            }
            if (!ok) {
                error = writer.Error();
            }
        }
        if (ok && db.commit()) {
            return true;
        }
        if (ok) {
            error = db.lastError();
        }
        db.rollback();
        if (attempt == 0 && IsDamaged(error) && MoveAside()) {
            // The session goes into the new history.
            continue;
        }
        return Fail("cannot write the session into the history", error);
    }
    return false;
}

std::optional<std::int64_t> HistoryStore::StartKeyboardSession(const std::string& scanner,
                                                               const std::string& version,
                                                               std::int64_t started) {
    if (!Open()) {
        return std::nullopt;
    }
    QSqlQuery insert(QSqlDatabase::database(Q(connection_), false));
    insert.prepare(QStringLiteral(
        "INSERT INTO sessions (started, ended, scanner, version, end_kind, step, reason,"
        " chips_read, chips_uploaded, chips_missing) VALUES (?,?,?,?,?,'','',0,0,0)"));
    insert.addBindValue(QVariant::fromValue<qlonglong>(started));
    insert.addBindValue(QVariant::fromValue<qlonglong>(started));
    insert.addBindValue(Q(scanner));
    insert.addBindValue(Q(version));
    insert.addBindValue(QString::fromLatin1(kKeyboardEnd));
    if (!insert.exec()) {
        Fail("cannot start a keyboard session in the history", insert.lastError());
        return std::nullopt;
    }
    return insert.lastInsertId().toLongLong();
}

bool HistoryStore::AppendKeyboardRead(std::int64_t session, const std::string& text,
                                      std::int64_t time) {
    if (!Open()) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
    if (!db.transaction()) {
        return Fail("cannot start writing the history", db.lastError());
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT chips_read FROM sessions WHERE id = ? AND end_kind = ?"));
    query.addBindValue(QVariant::fromValue<qlonglong>(session));
    query.addBindValue(QString::fromLatin1(kKeyboardEnd));
    if (!query.exec() || !query.next()) {
        const QSqlError error = query.lastError();
        db.rollback();
        if (!error.isValid()) {
            error_ = "the history holds no keyboard session " + std::to_string(session);
            return false;
        }
        return Fail("cannot read the keyboard session", error);
    }
    const std::int64_t position = query.value(0).toLongLong();
    query.finish();
    ReadRecord read;
    read.text = text;
    read.time = time;
    ReadWriter writer(db);
    if (!writer.Write(session, position, read, time)) {
        const QSqlError error = writer.Error();
        db.rollback();
        return Fail("cannot write the keyboard read into the history", error);
    }
    query.prepare(QStringLiteral("UPDATE sessions SET chips_read = chips_read + 1,"
                                 " ended = max(ended, ?) WHERE id = ?"));
    query.addBindValue(QVariant::fromValue<qlonglong>(time));
    query.addBindValue(QVariant::fromValue<qlonglong>(session));
    if (!query.exec() || !db.commit()) {
        const QSqlError error = query.lastError().isValid() ? query.lastError() : db.lastError();
        db.rollback();
        return Fail("cannot write the keyboard read into the history", error);
    }
    return true;
}

std::optional<std::vector<ChipSeen>> HistoryStore::Seen(const std::vector<std::string>& texts) {
    if (!Open()) {
        return std::nullopt;
    }
    error_.clear();
    interrupted_ = false;
    // One statement for every chip: the texts go in as one JSON array, and
    // each is one look into the index by text (count, first and last time);
    // the last read's scanner comes from its session.
    QJsonArray asked;
    for (const std::string& text : texts) {
        asked.append(Q(text));
    }
    QSqlQuery query(QSqlDatabase::database(Q(connection_), false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT a.i AS i, a.reads AS reads, a.first_seen AS first_seen, a.last_seen AS last_seen,"
        " CASE WHEN a.reads > 0 THEN (SELECT s.scanner FROM reads l JOIN sessions s"
        "  ON s.id = l.session WHERE l.chip_text = a.chip ORDER BY l.read_time DESC,"
        "  l.session DESC, l.position DESC LIMIT 1) END AS scanner"
        " FROM (SELECT j.key AS i, j.value AS chip, count(r.chip_text) AS reads,"
        "  min(r.read_time) AS first_seen, max(r.read_time) AS last_seen"
        "  FROM json_each(?) j LEFT JOIN reads r ON r.chip_text = j.value GROUP BY j.key) a"
        " ORDER BY a.i"));
    query.addBindValue(QString::fromUtf8(QJsonDocument(asked).toJson(QJsonDocument::Compact)));
    if (!query.exec()) {
        Fail("cannot look up the chips", query.lastError());
        return std::nullopt;
    }
    std::vector<ChipSeen> seen(texts.size());
    while (query.next()) {
        const auto i = static_cast<std::size_t>(query.value(0).toLongLong());
        if (i >= seen.size()) {
            continue;
        }
        ChipSeen& chip = seen[i];
        chip.reads = query.value(1).toLongLong();
        if (chip.reads > 0) {
            chip.first = query.value(2).toLongLong();
            chip.last = query.value(3).toLongLong();
            chip.lastScanner = S(query.value(4));
        }
    }
    if (query.lastError().isValid()) {
        Fail("cannot look up the chips", query.lastError());
        return std::nullopt;
    }
    return seen;
}

std::vector<StoredSession> HistoryStore::Sessions(const HistoryFilter& filter) {
    SessionQuery query;
    query.filter = filter;
    return SortedSessions(query);
}

std::vector<StoredSession> HistoryStore::SortedSessions(const SessionQuery& request) {
    std::vector<StoredSession> sessions;
    if (!Open()) {
        return sessions;
    }
    error_.clear();
    interrupted_ = false;
    const HistoryFilter& filter = request.filter;
    Clause where = SessionClause(filter);
    if (Filters(filter)) {
        const Clause reads = ReadClause(filter);
        // One chip: its few reads by the chip index. Anything else: each
        // session stops looking at its first read that passes.
        where = BothOf(std::move(where),
                       {SearchesAChip(filter)
                            ? QStringLiteral("s.id IN (SELECT r.session FROM reads r WHERE ") +
                                  reads.sql + QStringLiteral(")")
                            : QStringLiteral("EXISTS (SELECT 1 FROM reads r WHERE r.session = s.id"
                                             " AND ") +
                                  reads.sql + QStringLiteral(")"),
                        reads.values});
    }
    const QString dir = request.descending ? QStringLiteral(" DESC") : QString();
    QString order;
    switch (request.order) {
    case SessionOrder::Started:
        order = QStringLiteral(" ORDER BY s.started%1, s.id%1");
        break;
    case SessionOrder::Ended:
        order = QStringLiteral(" ORDER BY s.ended%1, s.id%1");
        break;
    case SessionOrder::Scanner:
        order = QStringLiteral(" ORDER BY s.scanner%1, s.started%1, s.id%1");
        break;
    case SessionOrder::Chips:
        order = QStringLiteral(" ORDER BY s.chips_read%1, s.started%1, s.id%1");
        break;
    case SessionOrder::Missing:
        order = QStringLiteral(" ORDER BY s.chips_missing%1, s.started%1, s.id%1");
        break;
    case SessionOrder::End:
        order = QStringLiteral(" ORDER BY s.end_kind%1, s.step%1, s.started%1, s.id%1");
        break;
    }
    QSqlQuery query(QSqlDatabase::database(Q(connection_), false));
    if (!RunSelect(query,
                   QStringLiteral("SELECT s.id AS id, s.started AS started, s.ended AS ended,"
                                  " s.scanner AS scanner, s.version AS version,"
                                  " s.end_kind AS end_kind, s.step AS step, s.reason AS reason,"
                                  " s.chips_read AS chips_read,"
                                  " s.chips_uploaded AS chips_uploaded,"
                                  " s.chips_missing AS chips_missing FROM sessions s"),
                   where, order.arg(dir))) {
        Fail("cannot read the history", query.lastError());
        return sessions;
    }
    const SessionColumns at(query.record());
    while (query.next()) {
        StoredSession s;
        s.id = query.value(at.id).toLongLong();
        s.record.started = query.value(at.started).toLongLong();
        s.record.ended = query.value(at.ended).toLongLong();
        s.record.scanner = S(query.value(at.scanner));
        s.record.version = S(query.value(at.version));
        s.record.end = S(query.value(at.endKind));
        s.record.step = S(query.value(at.step));
        s.record.reason = S(query.value(at.reason));
        s.chipsRead = query.value(at.chipsRead).toInt();
        s.chipsUploaded = query.value(at.chipsUploaded).toInt();
        s.chipsMissing = query.value(at.chipsMissing).toInt();
        sessions.push_back(std::move(s));
    }
    if (query.lastError().isValid()) {
        Fail("cannot read the history", query.lastError());
        sessions.clear();
    }
    return sessions;
}

// Puts the chosen sessions into the connection's own temporary table, which
// the queries join; false when there is no choice (every session counts).
bool HistoryStore::ChooseSessions(const std::optional<std::vector<std::int64_t>>& sessions) {
    if (!sessions) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
    QSqlQuery query(db);
    bool ok = query.exec(QStringLiteral(
                  "CREATE TEMP TABLE IF NOT EXISTS chosen (id INTEGER PRIMARY KEY)")) &&
              db.transaction();
    ok = ok && query.exec(QStringLiteral("DELETE FROM temp.chosen"));
    ok = ok && query.prepare(QStringLiteral("INSERT OR IGNORE INTO temp.chosen (id) VALUES (?)"));
    for (std::size_t i = 0; ok && i < sessions->size(); ++i) {
        query.bindValue(0, QVariant::fromValue<qlonglong>((*sessions)[i]));
        ok = query.exec();
    }
    if (!ok) {
        Fail("cannot choose the sessions", query.lastError());
        db.rollback();
        return true;
    }
    db.commit();
    return true;
}

std::vector<StoredRead> HistoryStore::Reads(const HistoryFilter& filter) {
    std::vector<StoredRead> reads;
    ReadQuery query;
    query.filter = filter;
    query.descending = false;
    ForEachRead(query, [&reads](const StoredRead& read) {
        reads.push_back(read);
        return true;
    });
    if (!error_.empty()) {
        reads.clear();
    }
    return reads;
}

std::optional<std::int64_t> HistoryStore::CountReads(const ReadQuery& request) {
    if (!Open()) {
        return std::nullopt;
    }
    error_.clear();
    interrupted_ = false;
    const bool chosen = ChooseSessions(request.sessions);
    if (!error_.empty()) {
        return std::nullopt;
    }
    Clause sessions = SessionClause(request.filter);
    if (chosen) {
        sessions = BothOf(std::move(sessions), kChosen);
    }
    QSqlQuery query(QSqlDatabase::database(Q(connection_), false));
    bool ran = false;
    if (request.filter.search.empty() && !request.filter.seenBeforeOnly) {
        // Each session keeps its counts beside it.
        ran = RunSelect(
            query,
            request.filter.missingOnly
                ? QStringLiteral("SELECT coalesce(sum(s.chips_missing), 0) FROM sessions s")
                : QStringLiteral("SELECT coalesce(sum(s.chips_read), 0) FROM sessions s"),
            sessions, {});
    } else if (sessions.sql.isEmpty()) {
        ran = RunSelect(query, QStringLiteral("SELECT count(*) FROM reads r"),
                        ReadClause(request.filter), {});
    } else {
        ran = RunSelect(query,
                        QStringLiteral("SELECT count(*) FROM reads r JOIN sessions s"
                                       " ON s.id = r.session"),
                        BothOf(std::move(sessions), ReadClause(request.filter)), {});
    }
    if (!ran || !query.next()) {
        Fail("cannot count the reads", query.lastError());
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

namespace {

// The WHERE clause of a look at the reads: the filter, and the sessions
// chosen when there are any.
Clause ReadWhere(const ReadQuery& request, bool chosen) {
    Clause where = BothOf(SessionClause(request.filter), ReadClause(request.filter));
    return chosen ? BothOf(std::move(where), kChosen) : where;
}

} // namespace

bool HistoryStore::StartLook(const ReadQuery& request, bool& chosen) {
    if (!Open()) {
        return false;
    }
    error_.clear();
    interrupted_ = false;
    chosen = ChooseSessions(request.sessions);
    return error_.empty();
}

std::vector<StoredRead> HistoryStore::ReadPage(const ReadQuery& request, std::int64_t offset,
                                               int limit) {
    std::vector<StoredRead> reads;
    bool chosen = false;
    if (!StartLook(request, chosen)) {
        return reads;
    }
    const Clause where = ReadWhere(request, chosen);
    const FromAndOrder plan = ReadFromAndOrder(request, chosen);
    const QString page = QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset);
    QSqlQuery query(QSqlDatabase::database(Q(connection_), false));
    bool ran = false;
    if (plan.readsLead) {
        // The rows skipped before a deep page are walked in the index alone;
        // only the page's own rows are looked up.
        query.setForwardOnly(true);
        query.prepare(
            QString::fromLatin1(kReadColumns) +
            QStringLiteral(" FROM (SELECT r.session AS ps, r.position AS pp FROM reads r") +
            (where.sql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.sql) + plan.order +
            page +
            QStringLiteral(") p CROSS JOIN reads r ON r.session = p.ps AND"
                           " r.position = p.pp CROSS JOIN sessions s ON s.id = r.session") +
            plan.order);
        for (const QVariant& value : where.values) {
            query.addBindValue(value);
        }
        ran = query.exec();
    } else {
        ran = RunSelect(query, QString::fromLatin1(kReadColumns) + plan.from, where,
                        plan.order + page);
    }
    if (!ran) {
        Fail("cannot read the history", query.lastError());
        return reads;
    }
    reads.reserve(static_cast<std::size_t>(limit));
    const ReadColumns at(query.record());
    while (query.next()) {
        reads.push_back(ReadOfRow(query, at));
    }
    if (query.lastError().isValid()) {
        Fail("cannot read the history", query.lastError());
        reads.clear();
    }
    return reads;
}

bool HistoryStore::ForEachRead(const ReadQuery& request,
                               const std::function<bool(const StoredRead&)>& sink) {
    bool chosen = false;
    if (!StartLook(request, chosen)) {
        return false;
    }
    const Clause where = ReadWhere(request, chosen);
    const FromAndOrder plan = ReadFromAndOrder(request, chosen);
    QSqlQuery query(QSqlDatabase::database(Q(connection_), false));
    if (!RunSelect(query, QString::fromLatin1(kReadColumns) + plan.from, where, plan.order)) {
        return Fail("cannot read the history", query.lastError());
    }
    const ReadColumns at(query.record());
    while (query.next()) {
        if (!sink(ReadOfRow(query, at))) {
            return false;
        }
    }
    if (query.lastError().isValid()) {
        return Fail("cannot read the history", query.lastError());
    }
    return true;
}

std::optional<JournalSetting> HistoryStore::Journal() {
    if (!Open()) {
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(Q(connection_), false));
    JournalSetting setting;
    if (!query.exec(QStringLiteral("PRAGMA journal_mode")) || !query.next()) {
        Fail("cannot read the history's journal", query.lastError());
        return std::nullopt;
    }
    setting.mode = S(query.value(0));
    if (!query.exec(QStringLiteral("PRAGMA synchronous")) || !query.next()) {
        Fail("cannot read the history's journal", query.lastError());
        return std::nullopt;
    }
    setting.synchronous = query.value(0).toInt();
    return setting;
}

void HistoryStore::SetStopCheck(std::function<bool()> stop) {
    stop_ = std::move(stop);
}

int HistoryStore::StopCheck(void* self) {
    const auto* store = static_cast<const HistoryStore*>(self);
    return store->stop_ && store->stop_() ? 1 : 0;
}

std::vector<std::filesystem::path> WaitingSessionFiles(const std::filesystem::path& historyFile) {
    std::vector<std::filesystem::path> files;
    const std::string prefix = historyFile.filename().string() + kWaitingInfix;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(historyFile.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(kWaitingSuffix) && it->is_regular_file(ec)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end()); // in the order the sessions ended
    return files;
}

namespace {

// The histories whose user heard that they cannot be written, since they
// last could: said once, not after every session.
std::mutex gToldMutex;
std::set<std::filesystem::path> gWriteFailureTold;

// True the first time since the history at `file` could last be written.
bool FirstWriteFailure(const std::filesystem::path& file) {
    const std::lock_guard lock(gToldMutex);
    return gWriteFailureTold.insert(file).second;
}

void WriteSucceeded(const std::filesystem::path& file) {
    const std::lock_guard lock(gToldMutex);
    gWriteFailureTold.erase(file);
}

} // namespace

// The sessions that waited go in first, in order; false at the first that
// does not (it and those after it wait on).
bool WriteWaitingSessions(HistoryStore& store, const std::filesystem::path& file) {
    for (const std::filesystem::path& waiting : WaitingSessionFiles(file)) {
        const auto bytes = ReadWholeFile(waiting, kWaitingSessionMaxBytes);
        const auto session =
            bytes ? DecodeSessionRecord(std::string(bytes->begin(), bytes->end())) : std::nullopt;
        if (!session) {
            qCWarning(lcHistory) << "a session waiting for the chip history cannot be read:"
                                 << waiting.c_str();
            continue; // left where it is, for support
        }
        if (!store.Append(*session)) {
            return false;
        }
        std::error_code ec;
        std::filesystem::remove(waiting, ec);
    }
    return true;
}

namespace {

// Beside the history, named for its start, so the waiting sessions keep
// their order.
bool KeepWaiting(const std::filesystem::path& file, const SessionRecord& session) {
    char started[24];
    std::snprintf(started, sizeof started, "%020lld", static_cast<long long>(session.started));
    const std::string text = EncodeSessionRecord(session);
    for (int n = 0; n < 1000; ++n) {
        const std::filesystem::path waiting =
            file.string() + kWaitingInfix + started + "-" + std::to_string(n) + kWaitingSuffix;
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(waiting, ec))) {
            continue;
        }
        return WriteFileAtomically(
            waiting, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    return false;
}

} // namespace

void KeepInHistory(const std::filesystem::path& file, const SessionRecord& session,
                   const std::function<void(const std::string&)>& tellUser) {
    try {
        HistoryStore store(file);
        const bool kept = WriteWaitingSessions(store, file) && store.Append(session);
        if (store.MovedAside() && tellUser) {
            tellUser("The chip history was damaged. It was moved aside to " +
                     store.MovedAside()->string() + " and a new history was started.");
        }
        if (kept) {
            WriteSucceeded(file);
            return;
        }
        const bool waits = KeepWaiting(file, session);
        qCWarning(lcHistory).noquote()
            << "the session was not kept in the chip history:" << store.Error().c_str()
            << (waits ? "- it waits beside the history and is written with a later session"
                      : "- and it could not be kept beside it either");
        if (FirstWriteFailure(file) && tellUser) {
            tellUser("The chip history could not be written (" + store.Error() + "). " +
                     (waits ? "This session's chips are kept beside it and written with a later "
                              "session."
                            : "This session's chips are not in the history."));
        }
    } catch (const std::exception& error) {
        qCWarning(lcHistory) << "the session was not kept in the chip history:" << error.what();
    }
}

} // namespace tallybird
