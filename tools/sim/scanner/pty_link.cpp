#include "pty_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace tallybird::sim {

bool PtyLink::Open() {
    const char* name = OpenMaster() ? ptsname(master_) : nullptr;
    if (name == nullptr || !OpenRawSlave(name)) {
        CloseDescriptors();
        return false;
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    std::error_code ec;
    std::filesystem::remove(link_, ec);
    if (symlink(name, link_.c_str()) != 0) {
        std::cerr << "tallybird-sim: cannot link " << link_ << ": " << std::strerror(errno) << '\n';
        CloseDescriptors();
        return false;
    }
    return true;
}

void PtyLink::Close() {
    std::error_code ec;
    std::filesystem::remove(link_, ec);
    CloseDescriptors();
}

void PtyLink::CloseDescriptors() {
    if (master_ >= 0) {
        close(master_);
    }
    if (slave_ >= 0) {
        close(slave_);
    }
    master_ = slave_ = -1;
}

bool PtyLink::OpenMaster() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    return master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0;
}

// The simulator keeps the slave open itself: the master never sees a
// hang-up when the program closes its port, and the line is raw (no echo,
// no line editing, every byte as it is) before anyone opens it.
bool PtyLink::OpenRawSlave(const char* name) {
    slave_ = open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        return false;
    }
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    cfsetispeed(&raw, B115200);
    cfsetospeed(&raw, B115200);
    tcsetattr(slave_, TCSANOW, &raw);
    return true;
}

} // namespace tallybird::sim
