/*
 * Feeds the History window's three tables from a chip-history file without the window thread ever
 * touching it. HistoryWorker owns one thread and one HistoryStore made on it. Each model posts its
 * queries there, tagged with its own line counter. Each answer comes back as a queued call to the
 * model, which drops it unless its generation is still the line's newest. Raising a line's counter
 * skips that line's queued queries and, through the store's stop check, ends the one running. The
 * session and chip models reload whole and reset; the read model holds pages of kPageRows rows
 * fetched as the view paints them, with a count that arrives after the first page.
 */
#include "desktop/history_model.h"

#include "history/history_export.h"
#include "model/chip_code_note.h"

#include <QDateTime>
#include <QFont>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

namespace tallybird {
namespace {

// Pages of reads kept for the view; the farthest from the newest page go.
constexpr std::size_t kPagesKept = 64;
// Pages the view asked for that still wait; older wishes are dropped (the
// view has scrolled past them).
constexpr std::size_t kPagesWanted = 8;

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

// Converts in the machine's local time zone, to the minute; seconds are left out of the text.
QString LocalTimeText(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// When a session ended: the time alone on the day it started.
QString EndedText(const SessionRecord& record) {
    // A zero or negative end time gives an empty cell rather than a time near the epoch.
    if (record.ended <= 0) {
        return {};
    }
    const QDateTime started = QDateTime::fromSecsSinceEpoch(record.started);
    const QDateTime ended = QDateTime::fromSecsSinceEpoch(record.ended);
    // Only a session that crosses midnight in local time repeats its date: one ending the day it
    // began shows as, say, "14:05", one ending a later day as the full "yyyy-MM-dd HH:mm".
    return started.date() == ended.date() ? ended.toString(QStringLiteral("HH:mm"))
                                          : LocalTimeText(record.ended);
}

// How a session ended, in words: "Orderly end", "Failure path at step CO".
QString ResultText(const SessionRecord& record) {
    QString text = ToQ(record.end);
    if (!text.isEmpty()) {
        // Only the first character is raised, so "orderly end" reads "Orderly end"; the rest keeps
        // its case.
        text[0] = text[0].toUpper();
    }
    if (!record.step.empty()) {
        text += QStringLiteral(" at step ") + ToQ(record.step);
    }
    return text;
}

// A day as the chip lists give it: "02/11/26", in local time.
QString ShortDateText(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("dd/MM/yy"));
}

// The search that finds every read of the received `text`, and perhaps a few
// that hold it, which the caller leaves out: the text itself, unless it reads
// as another chip's text (a space in it, small letters), where it would find
// that chip instead; then a part of it that names no chip.
std::string SearchForReadsOf(const std::string& text) {
    const std::optional<std::string> chip = ChipTextOfQuery(text);
    // No chip reading, a chip reading equal to the text itself, or a one-character text leaves the
    // text as the search.
    if (!chip || *chip == text || text.size() < 2) {
        return text;
    }
    // Drops one character from the front, then from the back: for "abc" it tries "bc", then "ab",
    // and takes the first that names no chip. Either is part of the text, so every read of the
    // text still matches it.
    for (std::string part : {text.substr(1), text.substr(0, text.size() - 1)}) {
        if (!ChipTextOfQuery(part)) {
            return part;
        }
    }
    return text;
}

// A query's order as a view asks for it; true when that changed it. The
// view asks twice for one sort (the header's indicator, then the view
// itself): the second is no new query.
template <typename Query, typename Order>
bool SetOrder(Query& query, Order by, Qt::SortOrder order) {
    // Asking twice for descending Chips: the first call sets both fields and returns true, the
    // second finds them equal and returns false, so only one query goes out.
    const bool descending = order == Qt::DescendingOrder;
    const bool changed = query.order != by || query.descending != descending;
    query.order = by;
    query.descending = descending;
    return changed;
}

} // namespace

HistoryWorker::HistoryWorker(std::filesystem::path file)
    : file_(std::move(file)), thread_(new QThread), context_(new QObject) {
    thread_->setObjectName(QStringLiteral("history"));
    // Queued calls aimed at context_ run on the thread it lives on, so this move is what sends
    // every posted task to the worker.
    context_->moveToThread(thread_);
    thread_->start();
}

HistoryWorker::~HistoryWorker() {
    // Set first, so a query already running sees it through the stop check and ends, and every
    // task still queued returns without running.
    closing_ = true;
    // The store closes its connection on the thread that opened it.
    QMetaObject::invokeMethod(
        context_,
        [this] {
            store_.reset();
            thread_->quit();
        },
        Qt::QueuedConnection);
    // Waits for the queued reset, which sits behind any waiting tasks; those return at once
    // because closing_ is set.
    thread_->wait();
    delete context_;
    delete thread_;
}

void HistoryWorker::Post(const Line& line, std::uint64_t generation,
                         std::function<void(HistoryStore&)> task) {
    QMetaObject::invokeMethod(
        context_,
        [this, &line, generation, task = std::move(task)] {
            // Checked when the task comes up, not when it is posted: a caller that asked again in
            // between has raised the line past generation, and the stale query never touches the
            // file.
            if (closing_ || line.load() != generation) {
                return;
            }
            // The store is made on first use on this thread, so its connection is opened, used
            // and, in the destructor, closed on the same thread.
            if (!store_) {
                store_ = std::make_unique<HistoryStore>(file_);
                // The store's stop check: true once the worker is closing or the running task's
                // line has moved on, which is how a newer Ask ends an older query part-way.
                store_->SetStopCheck([this] {
                    return closing_.load(std::memory_order_relaxed) ||
                           (runningLine_ != nullptr &&
                            runningLine_->load(std::memory_order_relaxed) != runningGeneration_);
                });
                // The country names are read once, here rather than on the
                // window thread.
                SystemCountryNames();
            }
            // Recorded for the stop check; cleared afterwards so a check made between tasks names
            // no line.
            runningLine_ = &line;
            runningGeneration_ = generation;
            task(*store_);
            runningLine_ = nullptr;
        },
        Qt::QueuedConnection);
}

HistorySessionModel::HistorySessionModel(HistoryWorker& worker, QObject* parent)
    : QAbstractTableModel(parent), worker_(worker) {}

void HistorySessionModel::Show(const HistoryFilter& filter) {
    query_.filter = filter;
    Ask();
}

void HistorySessionModel::Ask() {
    asked_ = true;
    loading_ = true;
    // Raising the line makes any session query still queued or running stale; generation tags this
    // one.
    const std::uint64_t generation = ++line_;
    // The query is copied into the task, so a later sort or Show on the window thread cannot
    // change it while it runs.
    worker_.Post(line_, generation, [this, generation, query = query_](HistoryStore& store) {
        std::vector<StoredSession> sessions = store.SortedSessions(query);
        // An interrupted query sends nothing back: its line has moved on or the worker is closing.
        if (store.Interrupted()) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, sessions = std::move(sessions), error = store.Error()]() mutable {
                Arrived(generation, std::move(sessions), std::move(error));
            },
            Qt::QueuedConnection);
    });
}

void HistorySessionModel::Arrived(std::uint64_t generation, std::vector<StoredSession> sessions,
                                  std::string error) {
    // Answers from older generations are dropped, so only the newest query replaces the rows and
    // loading_ stays true until it arrives.
    if (generation != line_.load()) {
        return;
    }
    beginResetModel();
    sessions_ = std::move(sessions);
    error_ = std::move(error);
    loading_ = false;
    endResetModel();
    Q_EMIT Loaded();
}

// A row out of range gives 0.
std::int64_t HistorySessionModel::IdAt(int row) const {
    return row >= 0 && row < rowCount() ? sessions_[static_cast<std::size_t>(row)].id : 0;
}

std::int64_t HistorySessionModel::StartedAt(int row) const {
    return row >= 0 && row < rowCount() ? sessions_[static_cast<std::size_t>(row)].record.started
                                        : 0;
}

// Linear scan over the loaded rows; -1 when the id is not among them.
int HistorySessionModel::RowOf(std::int64_t id) const {
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        if (sessions_[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int HistorySessionModel::rowCount(const QModelIndex& parent) const {
    // Clamped because Qt counts rows in int.
    return parent.isValid() ? 0
                            : static_cast<int>(std::min<std::size_t>(sessions_.size(), INT_MAX));
}

int HistorySessionModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant HistorySessionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const StoredSession& s = sessions_[static_cast<std::size_t>(index.row())];
    // A session's stored reason shows only as the tooltip of the result column.
    if (role == Qt::ToolTipRole && index.column() == kResult && !s.record.reason.empty()) {
        return ToQ(s.record.reason);
    }
    if (role == Qt::TextAlignmentRole && (index.column() == kChips || index.column() == kMissing)) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
    case kStarted:
        return LocalTimeText(s.record.started);
    case kEnded:
        return EndedText(s.record);
    case kScanner:
        return ToQ(s.record.scanner);
    case kChips:
        return QString::number(s.chipsRead);
    case kMissing:
        return QString::number(s.chipsMissing);
    case kResult:
        return ResultText(s.record);
    default:
        return {};
    }
}

QVariant HistorySessionModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Indexed by Column, so this order must match the enum; these names do not go through tr.
    static const char* const names[kColumns] = {"Started", "Ended",   "Scanner",
                                                "Chips",   "Missing", "How it ended"};
    return section >= 0 && section < kColumns ? QString::fromLatin1(names[section]) : QVariant();
}

void HistorySessionModel::sort(int column, Qt::SortOrder order) {
    // Indexed by Column: each column sorts by the SessionOrder in the same position.
    static const SessionOrder orders[kColumns] = {SessionOrder::Started, SessionOrder::Ended,
                                                  SessionOrder::Scanner, SessionOrder::Chips,
                                                  SessionOrder::Missing, SessionOrder::End};
    if (column < 0 || column >= kColumns) {
        return;
    }
    // Before the first Show a sort only records the order; afterwards only a real change queries
    // again.
    if (SetOrder(query_, orders[column], order) && asked_) {
        Ask();
    }
}

HistoryReadModel::HistoryReadModel(HistoryWorker& worker, QObject* parent)
    : QAbstractTableModel(parent), worker_(worker) {}

void HistoryReadModel::Show(const HistoryFilter& filter,
                            std::optional<std::vector<std::int64_t>> sessions) {
    query_.filter = filter;
    query_.sessions = std::move(sessions);
    Ask();
}

void HistoryReadModel::SetFormat(ChipFormat format) {
    format_ = format;
    // Only the chip column's text depends on the format, so only that column is repainted, over
    // every row, and nothing is fetched again.
    if (rows_ > 0) {
        Q_EMIT dataChanged(index(0, kChip), index(static_cast<int>(rows_) - 1, kChip));
    }
}

void HistoryReadModel::Ask(bool reordered) {
    asked_ = true;
    // Sorted anew, the same reads stay: neither counted again nor laid out
    // again (millions of rows cost the view a moment).
    reordered_ = reordered && !loading_ && !counting_ && total_.has_value();
    // A reorder is treated as one only when the last query had both its first page and its count;
    // otherwise it becomes a full query with reset and count.
    loading_ = true;
    counting_ = !reordered_;
    // Wishes and the page in flight belong to the old query; the in-flight answer will be dropped
    // for its stale generation, so FetchNext may send a new one.
    wanted_.clear();
    inFlight_.reset();
    const std::uint64_t generation = ++line_;
    Q_EMIT StatusChanged();
    worker_.Post(line_, generation, [this, generation, query = query_](HistoryStore& store) {
        // Page 0 is read first for every query; its arrival is what swaps the model's rows.
        std::vector<StoredRead> rows = store.ReadPage(query, 0, kPageRows);
        if (store.Interrupted()) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, rows = std::move(rows), error = store.Error()]() mutable {
                PageArrived(generation, 0, std::move(rows), std::move(error));
            },
            Qt::QueuedConnection);
    });
    if (reordered_) {
        return;
    }
    // Posted after the page on the same worker, the count runs and reports after it, so rows_
    // grows only once page 0 has reset the model.
    worker_.Post(line_, generation, [this, generation, query = query_](HistoryStore& store) {
        const std::optional<std::int64_t> count = store.CountReads(query);
        if (store.Interrupted()) {
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, generation, count] { CountArrived(generation, count); },
            Qt::QueuedConnection);
    });
}

void HistoryReadModel::Want(std::int64_t page) const {
    // Called from data() while the view paints, hence const with mutable members; a page already
    // held or being read needs no wish.
    if (pages_.contains(page) || inFlight_ == page) {
        return;
    }
    // A repeated wish moves to the back, so the page last painted is read first.
    const auto known = std::find(wanted_.begin(), wanted_.end(), page);
    if (known != wanted_.end()) {
        wanted_.erase(known);
    }
    wanted_.push_back(page);
    // A ninth wish pushes out the oldest: scrolling fast past many pages leaves only the last
    // eight to read.
    if (wanted_.size() > kPagesWanted) {
        wanted_.pop_front();
    }
    // Once the view has painted: one paint asks for its rows together.
    if (!fetchQueued_) {
        fetchQueued_ = true;
        auto* self = const_cast<HistoryReadModel*>(this);
        QMetaObject::invokeMethod(
            self,
            [self] {
                self->fetchQueued_ = false;
                self->FetchNext();
            },
            Qt::QueuedConnection);
    }
}

void HistoryReadModel::FetchNext() {
    // One page at a time, and none while a new query's first page is due; PageArrived calls back
    // here as each answer lands, which works through the wishes.
    if (loading_ || inFlight_) {
        return;
    }
    // Wishes already met, such as page 0 after a reset, are dropped from the newest end before
    // choosing.
    while (!wanted_.empty() && pages_.contains(wanted_.back())) {
        wanted_.pop_back();
    }
    if (wanted_.empty()) {
        return;
    }
    const std::int64_t page = wanted_.back();
    wanted_.pop_back();
    inFlight_ = page;
    // The line is read, not raised: the page belongs to the current query, and a new Ask makes it
    // stale.
    const std::uint64_t generation = line_.load();
    worker_.Post(
        line_, generation,
        [this, generation, page, query = query_, total = total_](HistoryStore& store) {
            const std::int64_t offset = page * kPageRows;
            std::vector<StoredRead> rows;
            // Only when the count is known and the page starts in the second half; offset < total
            // leaves out pages past the end.
            if (total && offset > *total / 2 && offset < *total) {
                // Past the middle the page is read from the other end: every
                // order is total (it ends in the read's own key), so the rows are
                // the same, and SQLite skips fewer of them.
                ReadQuery reversed = query;
                reversed.descending = !query.descending;
                // With total 1000, page 3 (offset 600): end is 800, so the reversed query reads
                // 200 rows from offset 200, which are forward rows 799 down to 600; reversing
                // restores 600..799. A short last page: total 950, page 4 gives end 950 and 150
                // rows.
                const std::int64_t end = std::min(offset + kPageRows, *total);
                rows = store.ReadPage(reversed, *total - end, static_cast<int>(end - offset));
                std::reverse(rows.begin(), rows.end());
            } else {
                rows = store.ReadPage(query, offset, kPageRows);
            }
            if (store.Interrupted()) {
                return;
            }
            QMetaObject::invokeMethod(
                this,
                [this, generation, page, rows = std::move(rows), error = store.Error()]() mutable {
                    PageArrived(generation, page, std::move(rows), std::move(error));
                },
                Qt::QueuedConnection);
        });
}

void HistoryReadModel::PageArrived(std::uint64_t generation, std::int64_t page,
                                   std::vector<StoredRead> rows, std::string error) {
    if (generation != line_.load()) {
        return;
    }
    // A reorder's first page: the row count is unchanged, so the rows are swapped under the view
    // with one dataChanged over every cell instead of a reset.
    if (page == 0 && loading_ && reordered_) {
        // Every old page holds the old order, so all go, even those on screen; their rows read
        // empty and ask for their pages again through data().
        pages_.clear();
        pages_[0] = std::move(rows);
        error_ = std::move(error);
        loading_ = false;
        if (rows_ > 0) {
            Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(rows_) - 1, kColumns - 1));
        }
        Q_EMIT StatusChanged();
        // Serves wishes made while the first page was due, which FetchNext refused then.
        FetchNext();
        return;
    }
    if (page == 0 && loading_) {
        // The answer to a new query replaces the rows shown in one step.
        beginResetModel();
        pages_.clear();
        // Until the count arrives the model shows only the first page's rows, at most kPageRows.
        rows_ = static_cast<std::int64_t>(rows.size());
        pages_[0] = std::move(rows);
        // The old total belongs to the old query; Total() stays empty until CountArrived.
        total_.reset();
        error_ = std::move(error);
        loading_ = false;
        endResetModel();
        Q_EMIT StatusChanged();
        FetchNext();
        return;
    }
    // An ordinary page: the slot is free again for the next wish.
    inFlight_.reset();
    // A page's error is kept, but its rows, possibly none, are still stored.
    if (!error.empty()) {
        error_ = std::move(error);
        Q_EMIT StatusChanged();
    }
    const std::int64_t first = page * kPageRows;
    // Clamped to rows_ so the signal names no row past the model's end; a page wholly beyond it
    // gives last < first and no signal.
    const std::int64_t last = std::min(first + static_cast<std::int64_t>(rows.size()), rows_) - 1;
    pages_[page] = std::move(rows);
    // At most kPagesKept pages stay; each eviction drops the page farthest in number from the one
    // just arrived, so with page 100 arriving the lowest pages go first. Evicted rows read empty
    // and are fetched again when painted.
    while (pages_.size() > kPagesKept) {
        const auto farthest =
            std::max_element(pages_.begin(), pages_.end(), [page](const auto& a, const auto& b) {
                return std::llabs(a.first - page) < std::llabs(b.first - page);
            });
        pages_.erase(farthest);
    }
    if (last >= first) {
        Q_EMIT dataChanged(index(static_cast<int>(first), 0),
                           index(static_cast<int>(last), kColumns - 1));
    }
    FetchNext();
}

void HistoryReadModel::CountArrived(std::uint64_t generation, std::optional<std::int64_t> count) {
    if (generation != line_.load()) {
        return;
    }
    counting_ = false;
    total_ = count;
    // Rows grow only when no first page is due; a count with no value leaves the rows at the first
    // page's.
    if (count && !loading_) {
        SetRows(*count);
    }
    Q_EMIT StatusChanged();
}

void HistoryReadModel::SetRows(std::int64_t rows) {
    rows = std::min<std::int64_t>(rows, INT_MAX);
    // Rows are added or removed at the end only: with rows_ 200 and a count of 12345, rows
    // 200..12344 are inserted and the held pages keep their places.
    if (rows > rows_) {
        beginInsertRows({}, static_cast<int>(rows_), static_cast<int>(rows - 1));
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        beginRemoveRows({}, static_cast<int>(rows), static_cast<int>(rows_ - 1));
        rows_ = rows;
        endRemoveRows();
    }
}

const StoredRead* HistoryReadModel::ReadAt(int row) const {
    if (row < 0 || row >= rows_) {
        return nullptr;
    }
    // Row 450 lies in page 2 at position 50; a page not held, or one shorter than that, gives
    // null.
    const auto page = pages_.find(row / kPageRows);
    if (page == pages_.end()) {
        return nullptr;
    }
    const auto at = static_cast<std::size_t>(row % kPageRows);
    return at < page->second.size() ? &page->second[at] : nullptr;
}

int HistoryReadModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_);
}

int HistoryReadModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QString HistoryReadModel::Cell(const StoredRead& read, int column) const {
    switch (column) {
    case kTime:
        return LocalTimeText(read.time);
    case kScanner:
        return ToQ(read.scanner);
    case kChip:
        return ToQ(FormatChipText(read.text, format_));
    case kSeen:
        // Empty for a chip with no earlier reads; the count shows with the last date when one is
        // stored.
        if (read.seenBefore <= 0) {
            return {};
        }
        return read.lastSeen
                   ? tr("%1× · last %2").arg(read.seenBefore).arg(ShortDateText(*read.lastSeen))
                   : tr("%1×").arg(read.seenBefore);
    case kCountry:
        return ToQ(NoteForChipText(read.text).text);
    case kMissing:
        return read.missing ? QStringLiteral("Yes") : QString();
    case kUploaded:
        return read.uploaded ? QStringLiteral("Yes") : QStringLiteral("No");
    case kKind:
        return QString::fromLatin1(ChipKindName(read.kind));
    case kReceived:
        return ToQ(read.text);
    case kNote:
        // The main window's list gives these no row.
        return ShownInChipList(read.text) ? QString() : QStringLiteral("not in the chip list");
    default:
        return {};
    }
}

QVariant HistoryReadModel::data(const QModelIndex& index, int role) const {
    // Only display, font and the Seen column's tooltip are served; other roles return empty
    // without touching the pages.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::FontRole &&
                             !(role == Qt::ToolTipRole && index.column() == kSeen))) {
        return {};
    }
    const StoredRead* read = ReadAt(index.row());
    if (read == nullptr) {
        // A row whose page is not held asks for it and shows empty for now; the dataChanged from
        // PageArrived repaints it.
        if (index.row() < rows_) {
            Want(index.row() / kPageRows);
        }
        return {};
    }
    if (role == Qt::FontRole) {
        // Reads the main window's chip list does not show are set in italics; the rest keep the
        // view's font.
        if (ShownInChipList(read->text)) {
            return {};
        }
        QFont font;
        font.setItalic(true);
        return font;
    }
    if (role == Qt::ToolTipRole) {
        // The tooltip needs both the first and last times; without either it shows none.
        if (read->seenBefore <= 0 || !read->firstSeen || !read->lastSeen) {
            return {};
        }
        if (read->seenBefore == 1) {
            return tr("Read once before, at %1").arg(LocalTimeText(*read->lastSeen));
        }
        return tr("Read %1 times before: first at %2, last at %3")
            .arg(QString::number(read->seenBefore), LocalTimeText(*read->firstSeen),
                 LocalTimeText(*read->lastSeen));
    }
    return Cell(*read, index.column());
}

QVariant HistoryReadModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    static const char* const names[kColumns] = {QT_TR_NOOP("Time"),        QT_TR_NOOP("Scanner"),
                                                QT_TR_NOOP("Chip number"), QT_TR_NOOP("Seen"),
                                                QT_TR_NOOP("Code note"),   QT_TR_NOOP("Missing"),
                                                QT_TR_NOOP("Uploaded"),    QT_TR_NOOP("Kind"),
                                                QT_TR_NOOP("As received"), QT_TR_NOOP("Note")};
    return section >= 0 && section < kColumns ? tr(names[section]) : QVariant();
}

void HistoryReadModel::sort(int column, Qt::SortOrder order) {
    // The "seen before" column has no order: it keeps the one in force.
    static const ReadOrder orders[kColumns] = {
        ReadOrder::Time,       ReadOrder::Scanner, ReadOrder::ChipNumber, ReadOrder::Time,
        ReadOrder::ChipNumber, ReadOrder::Missing, ReadOrder::Uploaded,   ReadOrder::Kind,
        ReadOrder::Received,   ReadOrder::Listed};
    // kSeen is refused here though the table holds an entry for it; the code-note column sorts by
    // chip number.
    if (column < 0 || column >= kColumns || column == kSeen) {
        return;
    }
    // Ask(true) keeps the count and rows when the last query had finished.
    if (SetOrder(query_, orders[column], order) && asked_) {
        Ask(true);
    }
}

HistoryChipModel::HistoryChipModel(HistoryWorker& worker, QObject* parent)
    : QAbstractTableModel(parent), worker_(worker) {}

void HistoryChipModel::Show(const std::string& text, const QString& desk) {
    text_ = text;
    desk_ = desk;
    loading_ = true;
    // The generation is raised even for an empty text, so an earlier chip's answer still on its
    // way is dropped; that case calls Arrived at once, with no rows and no error, so Loaded still
    // fires.
    const std::uint64_t generation = ++line_;
    if (QString::fromStdString(text).trimmed().isEmpty()) {
        // An empty search would pass every read of the history.
        Arrived(generation, {}, {}, {});
        return;
    }
    worker_.Post(line_, generation, [this, generation, text](HistoryStore& store) {
        ReadQuery query;
        // The search may also find reads that only contain the text; the callback keeps exact
        // matches alone.
        query.filter.search = SearchForReadsOf(text);
        query.order = ReadOrder::Time;
        query.descending = false;
        std::vector<StoredRead> reads;
        // The callback always returns true, so every read the search passes is visited.
        const bool read = store.ForEachRead(query, [&reads, &text](const StoredRead& r) {
            if (r.text == text) {
                reads.push_back(r);
            }
            return true;
        });
        if (store.Interrupted()) {
            return;
        }
        // The error stays empty when the walk succeeded.
        std::string error = read ? std::string() : store.Error();
        std::map<std::int64_t, std::int64_t> started;
        // Start times are looked up only when there are reads to label, with the same filter as
        // the reads; the lookup's error then replaces the empty one.
        if (read && !reads.empty()) {
            SessionQuery sessions;
            sessions.filter = query.filter;
            for (const StoredSession& s : store.SortedSessions(sessions)) {
                started[s.id] = s.record.started;
            }
            if (store.Interrupted()) {
                return;
            }
            // Without the start times the sessions are named by their ids.
            error = store.Error();
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, reads = std::move(reads), started = std::move(started),
             error = std::move(error)]() mutable {
                Arrived(generation, std::move(reads), std::move(started), std::move(error));
            },
            Qt::QueuedConnection);
    });
}

void HistoryChipModel::Arrived(std::uint64_t generation, std::vector<StoredRead> reads,
                               std::map<std::int64_t, std::int64_t> started, std::string error) {
    // Stale answers are dropped here too, including the empty answer given to a blank text.
    if (generation != line_.load()) {
        return;
    }
    beginResetModel();
    reads_ = std::move(reads);
    started_ = std::move(started);
    error_ = std::move(error);
    loading_ = false;
    endResetModel();
    Q_EMIT Loaded();
}

int HistoryChipModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::min<std::size_t>(reads_.size(), INT_MAX));
}

int HistoryChipModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant HistoryChipModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const StoredRead& read = reads_[static_cast<std::size_t>(index.row())];
    // The session column's tooltip gives the id even when the cell shows the start time.
    if (role == Qt::ToolTipRole && index.column() == kSession) {
        return tr("Session %1").arg(read.session);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
    case kTime:
        return LocalTimeText(read.time);
    case kScanner:
        return ToQ(read.scanner);
    case kDesk:
        return desk_;
    case kSession: {
        const auto started = started_.find(read.session);
        // A session missing from the map, as when the lookup failed, is named by its id, such as
        // "#42".
        return started != started_.end() ? LocalTimeText(started->second)
                                         : tr("#%1").arg(read.session);
    }
    default:
        return {};
    }
}

QVariant HistoryChipModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    static const char* const names[kColumns] = {QT_TR_NOOP("Time"), QT_TR_NOOP("Scanner"),
                                                QT_TR_NOOP("Desk"), QT_TR_NOOP("Session started")};
    return section >= 0 && section < kColumns ? tr(names[section]) : QVariant();
}

} // namespace tallybird
