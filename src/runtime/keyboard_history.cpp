#include "runtime/keyboard_history.h"

#include "history/history_store.h"

#include <QLoggingCategory>
#include <QThread>

#include <deque>
#include <optional>
#include <set>
#include <utility>

namespace tallybird {
namespace {

Q_LOGGING_CATEGORY(lcWedge, "tallybird.wedge")

// What went wrong, each said once until the history takes a read again.
enum class Failure { Session, Read, GivenUp };

// The history's side: one connection, the run being written and its
// keyboard session, and the reads still waiting, oldest first.
class Writer {
public:
    explicit Writer(const std::filesystem::path& file) : store_(file) {}

    void Add(std::vector<KeyboardHistory::Read>& reads) {
        for (KeyboardHistory::Read& read : reads) {
            waiting_.push_back(std::move(read));
        }
        if (waiting_.size() > KeyboardHistory::kMaxWaiting) {
            const std::size_t dropped = waiting_.size() - KeyboardHistory::kMaxWaiting;
            waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<long>(dropped));
            Tell(Failure::GivenUp, std::to_string(dropped) +
                                       " typed chip(s) that waited too long for the chip"
                                       " history were given up, the oldest first");
        }
    }

    // Writes the waiting reads in order; stops at the first the history
    // does not take, which waits for the next try.
    void WriteWaiting() {
        while (!waiting_.empty() && Write(waiting_.front())) {
            waiting_.pop_front();
        }
    }

private:
    bool Write(const KeyboardHistory::Read& read) {
        if (read.run != run_) {
            run_ = read.run;
            session_.reset();
        }
        if (!session_) {
            session_ = store_.StartKeyboardSession(read.scanner, read.version, read.time);
            if (!session_) {
                Tell(Failure::Session, "no keyboard session can be started in the chip history (" +
                                           store_.Error() + "); the typed chips wait");
                return false;
            }
        }
        if (!store_.AppendKeyboardRead(*session_, read.text, read.time)) {
            Tell(Failure::Read, "a typed chip could not be written into the chip history (" +
                                    store_.Error() + "); it waits for the next one");
            return false;
        }
        if (!told_.empty()) {
            told_.clear();
            qCInfo(lcWedge) << "the chip history takes the typed chips again";
        }
        return true;
    }

    void Tell(Failure kind, const std::string& why) {
        if (told_.insert(kind).second) {
            qCWarning(lcWedge).noquote() << why.c_str();
        }
    }

    HistoryStore store_;
    int run_ = 0;
    std::optional<std::int64_t> session_;
    std::set<Failure> told_;
    std::deque<KeyboardHistory::Read> waiting_;
};

} // namespace

KeyboardHistory::KeyboardHistory(std::filesystem::path historyFile)
    : file_(std::move(historyFile)), thread_(QThread::create([this] { Run(); })) {
    thread_->setObjectName(QStringLiteral("keyboard history"));
    thread_->start();
}

KeyboardHistory::~KeyboardHistory() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    arrived_.notify_one();
    thread_->wait();
}

void KeyboardHistory::StartRun(std::string scanner, std::string version) {
    ++run_;
    scanner_ = std::move(scanner);
    version_ = std::move(version);
}

void KeyboardHistory::Keep(std::string text, std::int64_t arrived) {
    {
        const std::lock_guard lock(mutex_);
        handedOver_.push_back({run_, scanner_, version_, std::move(text), arrived});
    }
    arrived_.notify_one();
}

// The store is made and ends on this thread: it belongs to the thread that
// uses it. Waiting reads are tried again when the next one arrives, not in a
// loop, so a history that takes nothing costs one try per typed chip.
void KeyboardHistory::Run() {
    Writer writer(file_);
    for (;;) {
        std::vector<Read> reads;
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            arrived_.wait(lock, [this] { return stopping_ || !handedOver_.empty(); });
            reads.swap(handedOver_);
            last = stopping_;
        }
        writer.Add(reads);
        writer.WriteWaiting();
        if (last) {
            return;
        }
    }
}

} // namespace tallybird
