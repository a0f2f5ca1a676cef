#pragma once

// The simulated scanner at work: one thread, one poll() loop over the pty,
// the control socket and the stop signals. Commands from the pty go to the
// model; its replies go back after the latency, paced at the byte rate.
#include "control_socket.h"
#include "pty_link.h"
#include "scanner_model.h"
#include "scanner_options.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace tallybird::sim {

class PtyServer {
public:
    using Clock = std::chrono::steady_clock;

    PtyServer(ScannerOptions options, ScannerModel& model);

    // Listens for control, plugs the link and serves until SIGINT, SIGTERM
    // or "quit"; then writes the dump on exit and unplugs. The exit code.
    int Run();

private:
    // Bytes on their way to the program.
    struct Outgoing {
        Bytes bytes;
        std::size_t sent = 0;
        Clock::time_point readyAt;
        bool dropLink = false;
        std::size_t keepBytes = 0;
    };

    int Start();
    bool ServeOnce();
    bool WantsPollOut(Clock::time_point now) const;
    void ServeLink(const pollfd& pty, Clock::time_point now);
    void Finish();

    bool Plug();
    void Unplug();
    void Queue(std::vector<Reply> replies, Clock::time_point now);
    void QueueText(Bytes bytes);
    void ReadPty(Clock::time_point now);
    void NoteArrival(std::size_t bytes, Clock::time_point now);
    void WritePty(Clock::time_point now);
    bool SendFront(Clock::time_point now);
    std::optional<std::size_t> PaceLine(std::size_t want, Clock::time_point now);
    bool WriteToPty(Outgoing& item, std::size_t count);
    std::optional<Clock::duration> NextWait(Clock::time_point now) const;

    std::string Control(const std::string& line);
    std::string ScanCommand(const std::string& command, const std::string& argument);
    std::string DumpCommand(const std::string& argument) const;
    std::string StatusLine() const;
    std::string SetFault(const std::string& argument);
    void WriteDump(const std::filesystem::path& file) const;

    ScannerOptions o_;
    ScannerModel& model_;
    PtyLink pty_;
    ControlSocket control_;
    int signals_ = -1;
    bool quit_ = false;
    std::deque<Outgoing> out_;
    Clock::time_point lastInput_;
    std::uint64_t bytesIn_ = 0;  // received from the program
    std::uint64_t bytesOut_ = 0; // sent to the program
    // When the last command byte received has crossed a throttled line.
    Clock::time_point commandArrived_;
    Clock::time_point rateMark_;
    double allowance_ = 0;
};

} // namespace tallybird::sim
