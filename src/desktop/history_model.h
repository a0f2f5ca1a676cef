#pragma once

#include "base/chip_format.h"
#include "history/history_store.h"

#include <QAbstractTableModel>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace tallybird {

// The chip history's own thread, with its own connection to the file: every
// query the History window makes runs there, in the order asked, so the
// window thread never waits for SQLite (a search over millions of reads
// takes seconds). Each query belongs to a line of wishes (the sessions pane,
// the reads pane, one page); when the window asks anew on that line, a query
// still waiting is skipped and one under way is stopped.
class HistoryWorker final {
public:
    explicit HistoryWorker(std::filesystem::path file);
    // Stops the query under way and ends the thread.
    ~HistoryWorker();
    HistoryWorker(const HistoryWorker&) = delete;
    HistoryWorker& operator=(const HistoryWorker&) = delete;

    // A line's newest generation; a query asked for an older one is stale.
    using Line = std::atomic<std::uint64_t>;
    // Runs `task` on the worker's thread unless `line` has moved past
    // `generation` by then.
    void Post(const Line& line, std::uint64_t generation, std::function<void(HistoryStore&)> task);

private:
    std::filesystem::path file_;
    std::unique_ptr<HistoryStore> store_; // made, used and closed on the thread
    QThread* thread_ = nullptr;
    QObject* context_ = nullptr; // lives on the thread: queued calls run there
    std::atomic<bool> closing_{false};
    // The query under way (touched on the worker's thread only).
    const Line* runningLine_ = nullptr;
    std::uint64_t runningGeneration_ = 0;
};

// The sessions pane: every session the filters pass, read whole on the
// worker (a history holds thousands of sessions, not millions) and sorted
// there.
class HistorySessionModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kStarted, kEnded, kScanner, kChips, kMissing, kResult, kColumns };

    HistorySessionModel(HistoryWorker& worker, QObject* parent);

    void Show(const HistoryFilter& filter);
    bool Loading() const { return loading_; }
    std::int64_t IdAt(int row) const;
    std::int64_t StartedAt(int row) const;
    int RowOf(std::int64_t id) const;
    const std::string& Error() const { return error_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

Q_SIGNALS:
    // The rows of the newest query are in.
    void Loaded();

private:
    void Ask();
    void Arrived(std::uint64_t generation, std::vector<StoredSession> sessions, std::string error);

    HistoryWorker& worker_;
    HistoryWorker::Line line_{0};
    SessionQuery query_;
    bool asked_ = false;
    bool loading_ = false;
    std::string error_;
    std::vector<StoredSession> sessions_;
};

// The reads pane: a window onto millions of reads. Rows come from the worker
// a page at a time as the view shows them; the count comes after the first
// page; sorting and filtering are queries, never work on the window thread.
class HistoryReadModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        kTime,
        kScanner,
        kChip,
        kSeen, // "seen before": no order of its own
        kCountry,
        kMissing,
        kUploaded,
        kKind,
        kReceived,
        kNote,
        kColumns
    };
    static constexpr int kPageRows = 200;

    HistoryReadModel(HistoryWorker& worker, QObject* parent);

    // The reads of `sessions` (every session the filter passes when absent)
    // that the filter passes, in the model's order. The rows shown stay
    // until the first page of the answer is in.
    void Show(const HistoryFilter& filter, std::optional<std::vector<std::int64_t>> sessions);
    // The query as it stands (filter, sessions, order), for an export of
    // what is shown.
    const ReadQuery& Query() const { return query_; }
    void SetFormat(ChipFormat format);

    // The first page of the newest query is not in yet.
    bool Loading() const { return loading_; }
    // How many reads the query passes, once counted.
    std::optional<std::int64_t> Total() const { return total_; }
    // The read of a row, when its page is in.
    const StoredRead* ReadAt(int row) const;
    // No page is being read or waits to be.
    bool Idle() const { return !loading_ && !inFlight_ && wanted_.empty() && !counting_; }
    const std::string& Error() const { return error_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

Q_SIGNALS:
    // Loading, the count or the error changed.
    void StatusChanged();

private:
    // A new query; `reordered` when only the order changed, so the count
    // and the number of rows stay.
    void Ask(bool reordered = false);
    void Want(std::int64_t page) const;
    void FetchNext();
    void PageArrived(std::uint64_t generation, std::int64_t page, std::vector<StoredRead> rows,
                     std::string error);
    void CountArrived(std::uint64_t generation, std::optional<std::int64_t> count);
    void SetRows(std::int64_t rows);
    QString Cell(const StoredRead& read, int column) const;

    HistoryWorker& worker_;
    HistoryWorker::Line line_{0};
    ReadQuery query_;
    bool asked_ = false;
    ChipFormat format_ = ChipFormat::Digits;
    bool loading_ = false;
    bool counting_ = false;
    bool reordered_ = false;
    std::string error_;
    std::int64_t rows_ = 0;
    std::optional<std::int64_t> total_;
    std::map<std::int64_t, std::vector<StoredRead>> pages_;
    // Pages the view asked for, newest last; the newest is read first.
    mutable std::deque<std::int64_t> wanted_;
    std::optional<std::int64_t> inFlight_;
    mutable bool fetchQueued_ = false;
};

// Every read of one chip (its text as received), oldest first: when, by
// which scanner, at which desk and in which session. Read on the worker like
// the other panes: a chip has few reads, but the file may be held by another
// program for seconds.
class HistoryChipModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kTime, kScanner, kDesk, kSession, kColumns };

    HistoryChipModel(HistoryWorker& worker, QObject* parent);

    // The reads of the chip `text`; `desk` names this computer on each.
    void Show(const std::string& text, const QString& desk);
    // The chip shown (or asked for); empty before the first.
    const std::string& Text() const { return text_; }
    bool Loading() const { return loading_; }
    const std::string& Error() const { return error_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    // The reads of the newest chip are in.
    void Loaded();

private:
    void Arrived(std::uint64_t generation, std::vector<StoredRead> reads,
                 std::map<std::int64_t, std::int64_t> started, std::string error);

    HistoryWorker& worker_;
    HistoryWorker::Line line_{0};
    std::string text_;
    QString desk_;
    bool loading_ = false;
    std::string error_;
    std::vector<StoredRead> reads_;
    // When each of their sessions started, by id.
    std::map<std::int64_t, std::int64_t> started_;
};

} // namespace tallybird
