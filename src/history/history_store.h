#pragma once

#include "base/chip_format.h"
#include "model/session_record.h"
#include "platform/file_system_kind.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSqlError;
class QSqlQuery;

namespace tallybird {

// The chip history's file in the data folder.
std::filesystem::path HistoryFile(const std::filesystem::path& dataFolder);

// Which sessions and reads a look at the history takes in.
struct HistoryFilter {
    // Sessions that started at or after `since` and before `until` (seconds
    // since 1970).
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
    std::optional<std::int64_t> session; // one session by its id
    // A chip in any format, or part of a received text.
    std::string search;
    bool missingOnly = false;
    // Only reads of a chip read before (at an earlier time, or earlier in
    // the same session).
    bool seenBeforeOnly = false;
};

// The orders the History window offers, one per column it sorts by. Ties
// keep the order of the reads (session, then the scanner's order) in the
// same direction. Each is served by an index, so a page of 3 million reads
// in any order takes milliseconds.
enum class SessionOrder { Started, Ended, Scanner, Chips, Missing, End };
enum class ReadOrder { Time, Scanner, ChipNumber, Received, Kind, Uploaded, Missing, Listed };

struct SessionQuery {
    HistoryFilter filter;
    SessionOrder order = SessionOrder::Started;
    bool descending = true;
};

struct ReadQuery {
    HistoryFilter filter;
    // Only the reads of these sessions; every session the filter passes
    // when absent.
    std::optional<std::vector<std::int64_t>> sessions;
    ReadOrder order = ReadOrder::Time;
    bool descending = true;
};

struct StoredSession {
    std::int64_t id = 0;
    SessionRecord record; // without its reads
    int chipsRead = 0;
    int chipsUploaded = 0;
    int chipsMissing = 0;
};

struct StoredRead {
    std::int64_t session = 0;
    int position = 0;      // order within its session, from 0
    std::int64_t time = 0; // when it was read: its own time, or its session's start
    std::string scanner;
    std::string text; // as received
    ChipKind kind = ChipKind::Other;
    bool uploaded = false;
    bool missing = false;
    // How its session ended, and why when it failed.
    std::string end;
    std::string step;
    std::string reason;
    // "Seen before": how many reads of the same chip came earlier (by time,
    // then in the order kept), and the time of the first and of the last of
    // them. A fact about a number, never about an animal.
    int seenBefore = 0;
    std::optional<std::int64_t> firstSeen;
    std::optional<std::int64_t> lastSeen;
};

// What the history knows of one chip: every read of its text.
struct ChipSeen {
    std::int64_t reads = 0;
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    std::string lastScanner; // the serial as shown of the last read's scanner
};

// How a keyboard session ends in the history: the reads the wedge typed.
inline constexpr const char* kKeyboardEnd = "keyboard";

// Names the kind of file system a folder is on (FileSystemKindOf); tests
// pass one that reports the kind they need.
using FileSystemProbe = std::function<FileSystemKind(const std::filesystem::path&)>;

// How a store's connection keeps the history, as SQLite reports it.
struct JournalSetting {
    std::string mode;     // "wal" or "delete"
    int synchronous = -1; // 2 is FULL: every commit is synced
};

// The chip history: an SQLite file with the sessions and every chip each of
// them read. Every commit is synced before it counts, so a power cut takes
// back no session that was kept. On a local disk the file keeps a
// write-ahead log; on a network or FUSE file system, whose locks and shared
// memory may not reach the other programs using the file, a rollback
// journal. Nothing is opened until it is first used; one object belongs to
// the thread that uses it.
class HistoryStore {
public:
    explicit HistoryStore(std::filesystem::path file,
                          FileSystemProbe fileSystemOf = FileSystemKindOf);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens the file, creating it or bringing its schema up to date. A file
    // that is not a sound database is moved aside under a time-stamped name
    // and a new history started (MovedAside() names it).
    bool Open();
    // The session and its reads in one transaction: all of it or nothing.
    bool Append(const SessionRecord& session);

    // A keyboard session of a scanner (end kind "keyboard"), to which the
    // reads the wedge types are added one by one as they arrive. Its id, or
    // nothing when the history cannot take it.
    std::optional<std::int64_t> StartKeyboardSession(const std::string& scanner,
                                                     const std::string& version,
                                                     std::int64_t started);
    // One read the wedge typed, at `time`, in its own transaction.
    bool AppendKeyboardRead(std::int64_t session, const std::string& text, std::int64_t time);

    // For each chip text (as the history keeps it: ChipTextOfQuery, or the
    // text as received), every read of it so far; nothing when the history
    // cannot be read.
    std::optional<std::vector<ChipSeen>> Seen(const std::vector<std::string>& texts);

    // Newest first.
    std::vector<StoredSession> Sessions(const HistoryFilter& filter);
    std::vector<StoredSession> SortedSessions(const SessionQuery& request);
    // In session order, then in the order the scanner held them.
    std::vector<StoredRead> Reads(const HistoryFilter& filter);

    // How many reads the query passes; nothing when it could not be told.
    std::optional<std::int64_t> CountReads(const ReadQuery& request);
    // `limit` reads from `offset` on, in the query's order.
    std::vector<StoredRead> ReadPage(const ReadQuery& request, std::int64_t offset, int limit);
    // Hands every read the query passes to `sink` in order, without holding
    // them all. False when reading failed or `sink` asked to stop (by
    // returning false).
    bool ForEachRead(const ReadQuery& request, const std::function<bool(const StoredRead&)>& sink);

    // While `stop` returns true, a query under way is abandoned (it fails
    // with Interrupted() set). Called from inside SQLite on this object's
    // thread, so it must be cheap: an atomic read.
    void SetStopCheck(std::function<bool()> stop);
    // The last failure was a query abandoned by the stop check.
    bool Interrupted() const { return interrupted_; }

    // The journal mode and synchronous level of this store's connection;
    // nothing when the history cannot be opened.
    std::optional<JournalSetting> Journal();

    const std::string& Error() const { return error_; }
    const std::optional<std::filesystem::path>& MovedAside() const { return movedAside_; }

    // The schema version this program writes.
    static int SchemaVersion();

private:
    bool OpenConnection();
    void CloseConnection();
    bool MoveAside();
    bool Migrate();
    bool ChooseJournal(QSqlQuery& query);
    bool Fail(const std::string& what, const QSqlError& error);
    bool ChooseSessions(const std::optional<std::vector<std::int64_t>>& sessions);
    // Opens the history and chooses the sessions a look at the reads asks
    // for (`chosen` says whether it asked for any); false on a failure,
    // whose reason is Error().
    bool StartLook(const ReadQuery& request, bool& chosen);
    static int StopCheck(void* self);

    std::filesystem::path file_;
    FileSystemProbe fileSystemOf_;
    std::string connection_;
    bool open_ = false;
    std::string error_;
    // The last failure was SQLite finding the file damaged or no database.
    bool damaged_ = false;
    std::optional<std::filesystem::path> movedAside_;
    std::function<bool()> stop_;
    bool interrupted_ = false;
};

// Sessions that could not be written wait beside the history, each in a
// file "history.sqlite.waiting-<start>-<n>.session", for a later write.
inline constexpr const char* kWaitingInfix = ".waiting-";
inline constexpr const char* kWaitingSuffix = ".session";
// A session of a full scan log is some 100 KB; anything far larger is no
// waiting session.
inline constexpr std::size_t kWaitingSessionMaxBytes = std::size_t{16} << 20;
// The waiting sessions beside the history `file`, oldest first.
std::vector<std::filesystem::path> WaitingSessionFiles(const std::filesystem::path& historyFile);
// Writes the waiting sessions into `store`'s history; false (with the
// store's error) at the first that it does not take.
bool WriteWaitingSessions(HistoryStore& store, const std::filesystem::path& historyFile);

// Keeps a finished session in the history at `file`, after the sessions
// that waited. Never throws and never fails the session. A history that
// cannot take it (held by another program past the wait, unwritable) keeps
// the session waiting beside it; the log says why and `tellUser` hears it
// once, as it hears that a damaged history was moved aside.
void KeepInHistory(const std::filesystem::path& file, const SessionRecord& session,
                   const std::function<void(const std::string&)>& tellUser);

} // namespace tallybird
