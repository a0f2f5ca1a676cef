/*
 * Serves line commands on a Unix stream socket from the caller's poll loop. Listen binds the path;
 * each round the caller appends descriptors with AddTo, polls, then hands that slice to Serve,
 * which accepts a pending client, reads every ready client, answers each complete line through the
 * Answerer and drops clients that closed. AddTo and Serve rely on the same order: listener first,
 * then clients_ in order.
 */
#include "control_socket.h"

#include "scanner_options.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tallybird::sim {

namespace {

// A client that sends this much without a newline loses what it sent.
constexpr std::size_t kLongestLine = 65536;

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        // A failed or zero-length write abandons the rest of this answer; the client itself stays
        // connected.
        if (put <= 0) {
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

// The next whole line of `partial` without its end (LF or CR LF), taken out
// of it; false when none is whole yet.
bool TakeLine(std::string& partial, std::string& line) {
    const std::size_t newline = partial.find('\n');
    if (newline == std::string::npos) {
        return false;
    }
    line = partial.substr(0, newline);
    partial.erase(0, newline + 1);
    // A CR is removed only when it directly precedes the LF, so "a\r\n" gives "a" while a CR
    // inside a line stays.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

} // namespace

ControlSocket::~ControlSocket() {
    for (const auto& client : clients_) {
        close(client.first);
    }
    if (listen_ >= 0) {
        close(listen_);
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

int ControlSocket::Listen(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path needs room for the terminating NUL as well, hence >= rather than >.
    if (text.size() >= sizeof address.sun_path) {
        std::cerr << "tallybird-sim: control path too long\n";
        return kUsageError;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    path_ = path;
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::error_code ec;
    // A socket file left from an earlier run would make bind fail, so whatever is at the path is
    // removed first.
    std::filesystem::remove(path, ec);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_, 8) != 0) {
        std::cerr << "tallybird-sim: cannot listen on " << text << '\n';
        return 1;
    }
    return 0;
}

void ControlSocket::AddTo(std::vector<pollfd>& fds) const {
    // Placing the listener first is what lets Serve read fds[0] as the listener and fds[i + 1] as
    // client i.
    fds.push_back({listen_, POLLIN, 0});
    for (const auto& client : clients_) {
        fds.push_back({client.first, POLLIN, 0});
    }
}

void ControlSocket::Serve(const pollfd* fds, std::size_t count, const Answerer& answer) {
    if (listen_ >= 0 && (fds[0].revents & POLLIN)) {
        Accept();
    }
    // Clients accepted just now were not polled: they come next time.
    for (std::size_t i = 0; i + 1 < count && i < clients_.size(); ++i) {
        if (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ReadClient(i, answer);
        }
    }
    // Closed clients are marked -1 and removed only after the loop, keeping clients_[i] aligned
    // with fds[i + 1] while it runs.
    std::erase_if(clients_, [](const auto& client) { return client.first < 0; });
}

void ControlSocket::Accept() {
    const int fd = accept(listen_, nullptr, nullptr);
    if (fd >= 0) {
        clients_.emplace_back(fd, std::string());
    }
}

void ControlSocket::ReadClient(std::size_t index, const Answerer& answer) {
    char buffer[4096];
    auto& [fd, partial] = clients_[index];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // Zero means the peer closed and negative a read error; both close the client, and the
    // structured binding writes -1 back into clients_.
    if (got <= 0) {
        close(fd);
        fd = -1;
        return;
    }
    partial.append(buffer, static_cast<std::size_t>(got));
    std::string line;
    // Several lines arriving in one read each get an answer, in order; any unfinished tail stays
    // in partial for the next read.
    while (TakeLine(partial, line)) {
        WriteAll(fd, answer(line) + "\n");
    }
    // Only bytes without a newline remain here, so an over-long unfinished line is discarded and
    // reading continues afresh with the next bytes.
    if (partial.size() > kLongestLine) {
        partial.clear();
    }
}

} // namespace tallybird::sim
