#include "pty_server.h"

#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace tallybird::sim {

namespace {

using std::chrono::milliseconds;
using Clock = PtyServer::Clock;

// A command whose bytes stop arriving for this long ends at its last CR.
constexpr milliseconds kIdleFlush{50};

// Where each descriptor sits in the poll set; the control socket's follow.
constexpr std::size_t kSignalsAt = 0;
constexpr std::size_t kPtyAt = 1;
constexpr std::size_t kControlAt = 2;

Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// SIGINT and SIGTERM end the loop through a descriptor of their own; a
// control client that goes away mid-answer is no reason to die.
int StopSignals() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &mask, SFD_CLOEXEC);
}

// Blocks until a descriptor is ready or `wait` is over (none: no limit).
// False when the poll itself failed.
bool Poll(std::vector<pollfd>& fds, std::optional<Clock::duration> wait) {
    timespec timeout{};
    if (wait) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*wait).count();
        timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    return ppoll(fds.data(), fds.size(), wait ? &timeout : nullptr, nullptr) >= 0 || errno == EINTR;
}

// "WORD REST": the word and the rest (empty without a space).
std::pair<std::string, std::string> SplitWord(const std::string& line) {
    const auto space = line.find(' ');
    return {line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)};
}

} // namespace

PtyServer::PtyServer(ScannerOptions options, ScannerModel& model)
    : o_(std::move(options)), model_(model), pty_(o_.link) {}

int PtyServer::Run() {
    if (const int failed = Start(); failed != 0) {
        return failed;
    }
    while (!quit_ && ServeOnce()) {
    }
    Finish();
    return 0;
}

int PtyServer::Start() {
    signals_ = StopSignals();
    if (!o_.control.empty()) {
        if (const int failed = control_.Listen(o_.control); failed != 0) {
            return failed;
        }
    }
    if (!Plug()) {
        std::cerr << "tallybird-sim: cannot create the pseudo-terminal\n";
        return 1;
    }
    rateMark_ = Clock::now();
    return 0;
}

// One poll and what it found. False when the simulator is to end.
bool PtyServer::ServeOnce() {
    const bool wantWrite = WantsPollOut(Clock::now());
    std::vector<pollfd> fds;
    fds.push_back({signals_, POLLIN, 0});
    fds.push_back({pty_.Master(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0});
    control_.AddTo(fds);
    // POLLOUT says when the pty takes more; otherwise the next timed event.
    const std::optional<Clock::duration> wait = wantWrite ? std::nullopt : NextWait(Clock::now());
    if (!Poll(fds, wait)) {
        return false;
    }
    if (fds[kSignalsAt].revents & POLLIN) {
        return false;
    }
    ServeLink(fds[kPtyAt], Clock::now());
    control_.Serve(fds.data() + kControlAt, fds.size() - kControlAt,
                   [this](const std::string& line) { return Control(line); });
    return true;
}

// Throttled output goes by the timer; POLLOUT would wake the loop at once.
bool PtyServer::WantsPollOut(Clock::time_point now) const {
    return pty_.IsOpen() && !out_.empty() && out_.front().readyAt <= now && o_.byteRate == 0;
}

void PtyServer::ServeLink(const pollfd& pty, Clock::time_point now) {
    if (pty_.IsOpen() && (pty.revents & POLLIN)) {
        ReadPty(now);
    }
    if (pty_.IsOpen() && model_.MidCommand() && now - lastInput_ >= kIdleFlush) {
        Queue(model_.IdleFlush(), now);
    }
    if (pty_.IsOpen()) {
        WritePty(now);
    }
}

void PtyServer::Finish() {
    if (!o_.dumpOnExit.empty()) {
        WriteDump(o_.dumpOnExit);
    }
    Unplug();
}

bool PtyServer::Plug() {
    return pty_.Open();
}

void PtyServer::Unplug() {
    pty_.Close();
    out_.clear();
    model_.Unplugged();
}

void PtyServer::Queue(std::vector<Reply> replies, Clock::time_point now) {
    for (Reply& reply : replies) {
        Outgoing item;
        item.bytes = std::move(reply.bytes);
        item.readyAt = std::max(now + milliseconds(o_.latencyMs), commandArrived_);
        item.dropLink = reply.dropLink;
        item.keepBytes = reply.keepBytes;
        out_.push_back(std::move(item));
    }
}

void PtyServer::QueueText(Bytes bytes) {
    Outgoing item;
    item.bytes = std::move(bytes);
    item.readyAt = Clock::now();
    out_.push_back(std::move(item));
}

void PtyServer::ReadPty(Clock::time_point now) {
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = read(pty_.Master(), buffer, sizeof buffer);
        if (got <= 0) {
            return;
        }
        NoteArrival(static_cast<std::size_t>(got), now);
        Queue(model_.Feed(ByteView(buffer, static_cast<std::size_t>(got))), now);
    }
}

void PtyServer::NoteArrival(std::size_t bytes, Clock::time_point now) {
    lastInput_ = now;
    bytesIn_ += bytes;
    if (o_.byteRate > 0) {
        // The program's bytes take their time on the line too: a reply
        // starts once its command has wholly arrived.
        commandArrived_ = std::max(commandArrived_, now) +
                          Seconds(static_cast<double>(bytes) / static_cast<double>(o_.byteRate));
    }
}

void PtyServer::WritePty(Clock::time_point now) {
    while (pty_.IsOpen() && !out_.empty() && out_.front().readyAt <= now) {
        if (!SendFront(now)) {
            return;
        }
    }
}

// Sends what the line takes of the first item. True when the item is gone
// and the next may follow at once.
bool PtyServer::SendFront(Clock::time_point now) {
    Outgoing& item = out_.front();
    const std::size_t end = item.dropLink ? item.keepBytes : item.bytes.size();
    const std::optional<std::size_t> count = PaceLine(end - item.sent, now);
    if (!count) {
        return false;
    }
    if (*count > 0 && !WriteToPty(item, *count)) {
        return false;
    }
    if (item.sent < end) {
        return false;
    }
    if (item.dropLink) {
        Unplug();
        return false;
    }
    out_.pop_front();
    return true;
}

// How many of `want` bytes may go now; none when the line must wait first.
// Without a byte rate, all of them.
std::optional<std::size_t> PtyServer::PaceLine(std::size_t want, Clock::time_point now) {
    if (o_.byteRate <= 0) {
        return want;
    }
    const double cap = static_cast<double>(o_.byteRate) / 50; // 20 ms burst
    allowance_ = std::min(cap, allowance_ + std::chrono::duration<double>(now - rateMark_).count() *
                                                static_cast<double>(o_.byteRate));
    rateMark_ = now;
    // Whole slices of 10 ms worth of bytes, never a trickle of single bytes
    // (which would wake the reader for every byte).
    const auto slice = std::max<std::size_t>(1, static_cast<std::size_t>(o_.byteRate / 100));
    if (allowance_ < static_cast<double>(std::min(want, slice))) {
        return std::nullopt;
    }
    return std::min(want, static_cast<std::size_t>(allowance_));
}

// False when the pty takes nothing now; poll says when it takes more.
bool PtyServer::WriteToPty(Outgoing& item, std::size_t count) {
    const ssize_t put = write(pty_.Master(), item.bytes.data() + item.sent, count);
    if (put <= 0) {
        return false;
    }
    item.sent += static_cast<std::size_t>(put);
    bytesOut_ += static_cast<std::uint64_t>(put);
    allowance_ -= static_cast<double>(put);
    return true;
}

// How long to wait for the next timed event (none: until something arrives).
// Not rounded to milliseconds: a paced line has sub-millisecond steps.
std::optional<Clock::duration> PtyServer::NextWait(Clock::time_point now) const {
    auto next = Clock::time_point::max();
    if (model_.MidCommand()) {
        next = lastInput_ + kIdleFlush;
    }
    if (pty_.IsOpen() && !out_.empty()) {
        if (out_.front().readyAt > now) {
            next = std::min(next, out_.front().readyAt);
        } else if (o_.byteRate > 0) {
            // Wait until at least 10 ms worth of bytes may go.
            const double need = std::max(1.0, static_cast<double>(o_.byteRate) / 100) - allowance_;
            next = std::min(next,
                            now + Seconds(std::max(0.0, need) / static_cast<double>(o_.byteRate)));
        }
    }
    if (next == Clock::time_point::max()) {
        return std::nullopt;
    }
    return std::max(Clock::duration::zero(), next - now);
}

std::string PtyServer::Control(const std::string& line) {
    const auto [command, argument] = SplitWord(line);
    if (command == "scan" || command == "scan-record") {
        return ScanCommand(command, argument);
    }
    if (command == "unplug") {
        Unplug();
        return "ok";
    }
    if (command == "replug") {
        return pty_.IsOpen() || Plug() ? "ok" : "error cannot create the pty";
    }
    if (command == "dump") {
        return DumpCommand(argument);
    }
    if (command == "bytes") {
        return "ok in=" + std::to_string(bytesIn_) + " out=" + std::to_string(bytesOut_);
    }
    if (command == "fault") {
        return SetFault(argument);
    }
    if (command == "status") {
        return StatusLine();
    }
    if (command == "quit") {
        quit_ = true;
        return "ok";
    }
    return "error unknown command";
}

// A chip read: logged; in keyboard mode its text goes to the program at once.
std::string PtyServer::ScanCommand(const std::string& command, const std::string& argument) {
    std::optional<Bytes> record;
    if (command == "scan" && IsChipText(argument)) {
        record = ScanRecordFor(argument);
    } else if (command == "scan-record" && argument.size() == 12) {
        record = ParseHex(argument);
    }
    if (!record) {
        return "error bad chip";
    }
    if (auto text = model_.Scan(*record); text && pty_.IsOpen()) {
        QueueText(std::move(*text));
    }
    return "ok";
}

// The state as one line of JSON, or written to a file (memory included).
std::string PtyServer::DumpCommand(const std::string& argument) const {
    if (!argument.empty()) {
        WriteDump(argument);
        return "ok";
    }
    return QJsonDocument(model_.Dump(false)).toJson(QJsonDocument::Compact).toStdString();
}

std::string PtyServer::StatusLine() const {
    return "ok plugged=" + std::to_string(pty_.IsOpen() ? 1 : 0) +
           " keyboard=" + std::to_string(model_.KeyboardMode() ? 1 : 0) +
           " commands=" + std::to_string(model_.CommandCount());
}

std::string PtyServer::SetFault(const std::string& argument) {
    if (argument == "none") {
        model_.ClearFaults();
        o_.latencyMs = 0;
        return "ok";
    }
    const auto [kind, value] = SplitWord(argument);
    long n = 0;
    if (kind == "latency" && ParseNumber(value, n)) {
        o_.latencyMs = n;
        return "ok";
    }
    return model_.SetFault(kind, value) ? "ok" : "error bad fault";
}

void PtyServer::WriteDump(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << QJsonDocument(model_.Dump(true)).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace tallybird::sim
