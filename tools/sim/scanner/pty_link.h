#pragma once

// The simulated scanner's end of the line: a pseudo-terminal whose slave is
// linked at a path, as a USB serial port appears when it is plugged in.
#include <filesystem>

namespace tallybird::sim {

class PtyLink {
public:
    explicit PtyLink(std::filesystem::path link) : link_(std::move(link)) {}
    ~PtyLink() { CloseDescriptors(); }
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // A fresh pty, raw at 115200 baud, its slave linked at the path (an old
    // link there is replaced). False when any of it failed; then nothing is
    // left open.
    bool Open();
    // Removes the link and closes the pty: the scanner is unplugged.
    void Close();

    bool IsOpen() const { return master_ >= 0; }
    // The side the simulator reads commands from and writes replies to
    // (non-blocking); -1 while unplugged.
    int Master() const { return master_; }

private:
    bool OpenMaster();
    void CloseDescriptors();
    bool OpenRawSlave(const char* name);

    std::filesystem::path link_;
    int master_ = -1;
    int slave_ = -1;
};

} // namespace tallybird::sim
