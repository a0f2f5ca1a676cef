#pragma once

// The simulator's control channel: a Unix stream socket whose clients send
// one command a line and get one line back for each.
#include <poll.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tallybird::sim {

class ControlSocket {
public:
    // The one-line answer to one command line (without its newline).
    using Answerer = std::function<std::string(const std::string& line)>;

    ControlSocket() = default;
    // Closes every client and the socket, and removes its path.
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Listens at `path` (whatever was there is replaced). Returns 0, or the
    // exit code after saying on stderr why not.
    int Listen(const std::filesystem::path& path);

    // Appends the socket and every client to a poll set.
    void AddTo(std::vector<pollfd>& fds) const;
    // After the poll: takes a new client, and answers every whole line of
    // every client with bytes. `fds` starts where AddTo appended.
    void Serve(const pollfd* fds, std::size_t count, const Answerer& answer);

private:
    void Accept();
    void ReadClient(std::size_t index, const Answerer& answer);

    std::filesystem::path path_;
    int listen_ = -1;
    std::vector<std::pair<int, std::string>> clients_; // fd and partial line
};

} // namespace tallybird::sim
