/*
 * Runs detection passes: each port in the configured range is looked at first, then each found
 * port, and each waiting port that is available and due for a retry, gets a service check and
 * perhaps its session, and last a caption is chosen. Per-port state, backoff, retry times and
 * refusal flags sit in 256-cell arrays, reached through CellOf and kept from pass to pass.
 */
#include "runtime/detection.h"

#include <algorithm>

namespace tallybird {

namespace {

// The waits after the first misses; after them every 60 seconds.
constexpr std::array<std::chrono::seconds, 6> kBackoffSteps{
    std::chrono::seconds(1), std::chrono::seconds(2),  std::chrono::seconds(4),
    std::chrono::seconds(8), std::chrono::seconds(16), std::chrono::seconds(32)};
constexpr std::chrono::seconds kLongestBackoff{60};

} // namespace

// compare_exchange_strong lets only one caller turn running_ from false to true; a call made while
// a pass runs returns false at once.
bool Detector::RunPass(DetectionEnvironment& env) {
    bool expected = false;
    if (!running_.compare_exchange_strong(expected, true)) {
        return false;
    }
    Pass(env);
    running_ = false;
    return true;
}

// Ports outside 0..255 fold onto the nearest cell: -3 gives 0 and 300 gives 255, so no array is
// indexed out of range.
std::size_t Detector::CellOf(int port) {
    return static_cast<std::size_t>(std::clamp(port, 0, 255));
}

bool Detector::ProbeDue(int port) const {
    const Backoff& waiting = backoff_[CellOf(port)];
    return waiting.misses == 0 || clock_.Now() >= waiting.nextProbe;
}

void Detector::NoteMiss(int port) {
    Backoff& waiting = backoff_[CellOf(port)];
    // The misses so far pick the wait: with 0 the next probe is 1 s away, with 3 it is 8 s, and
    // from 6 on it is 60 s.
    const auto step = static_cast<std::size_t>(waiting.misses);
    waiting.nextProbe =
        clock_.Now() + (step < kBackoffSteps.size() ? kBackoffSteps[step] : kLongestBackoff);
    ++waiting.misses;
}

void Detector::Forget(int port) {
    backoff_[CellOf(port)] = {};
    refusalReported_[CellOf(port)] = false;
}

void Detector::Pass(DetectionEnvironment& env) {
    const PortRange portRange = PortRangeOf(settings_);
    std::vector<int> range;
    for (int port = portRange.first; port <= portRange.last; ++port) {
        range.push_back(port);
    }
    // Ports that answered "available" in this pass: a waiting scanner's
    // session needs its port free.
    std::array<bool, 256> available{};
    for (const int port : range) {
        available[CellOf(port)] = LookAt(env, port);
    }

    // Each service check overwrites this, so the last port checked in the range decides the
    // caption; a pass with no check leaves it true.
    bool serviceUp = true;
    for (const int port : range) {
        const PortState state = ports_[CellOf(port)];
        const bool retryDue = state == PortState::kWaiting && available[CellOf(port)] &&
                              clock_.Now() >= serviceRetryAt_[CellOf(port)];
        if (state == PortState::kFound || retryDue) {
            serviceUp = SessionIfServiceAnswers(env, port);
        }
    }

    if (env.WedgeRunning()) {
        env.ShowCaption("Progress: Keyboard Wedge Mode");
    } else if (std::none_of(ports_.begin(), ports_.end(), [](PortState s) {
                   return s == PortState::kHandled || s == PortState::kWaiting ||
                          s == PortState::kReplugged;
               })) {
        env.ShowCaption("Progress: No scanner attached");
    } else if (!serviceUp) {
        env.ShowCaption("Progress: No internet");
    }
}

bool Detector::LookAt(DetectionEnvironment& env, int port) {
    PortState& cell = ports_[CellOf(port)];
    if (cell == PortState::kUnknown && !ProbeDue(port)) {
        // Waiting for its next probe: not even opened to ask its status.
        if (!env.PortPresent(port)) {
            Forget(port);
        }
        return false;
    }
    switch (env.PortStatusOf(port)) {
    case PortStatus::kAvailable:
        // Only an unknown or replugged port is probed; a port in any other state keeps it and
        // counts as available.
        if (cell != PortState::kUnknown && cell != PortState::kReplugged) {
            return true;
        }
        // A reply holding this marker makes the port found; any other reply, including a
        // non-candidate's empty one, is a miss that starts or lengthens the backoff.
        if (env.Probe(port).find("Kivo") != std::string::npos) {
            env.ShowCaption("Progress: Scanner connected");
            cell = PortState::kFound;
            env.ScannerConnected(port);
        } else {
            if (cell == PortState::kReplugged) {
                cell = PortState::kUnknown;
                env.ScannerGone(port); // something else came back on the port
            }
            NoteMiss(port);
        }
        return true;
    case PortStatus::kBusy:
        // Reported at most once per attachment: the flag stays set until Forget clears it when the
        // port goes.
        if (!refusalReported_[CellOf(port)] && env.PermissionDenied(port)) {
            refusalReported_[CellOf(port)] = true;
            env.ReportPermissionDenied(port);
        }
        // A scanner waiting for the service keeps waiting while another
        // program holds its port for a moment.
        if (cell != PortState::kWaiting) {
            cell = PortState::kBusy;
        }
        return false;
    case PortStatus::kAbsent:
        Forget(port);
        if (cell == PortState::kBusy || cell == PortState::kHandled ||
            cell == PortState::kWaiting || cell == PortState::kReplugged) {
            cell = PortState::kUnknown;
            env.ScannerGone(port);
        }
        return false;
    }
    return false;
}

bool Detector::SessionIfServiceAnswers(DetectionEnvironment& env, int port) {
    PortState& cell = ports_[CellOf(port)];
    // A nonzero service time means the service answered; the session runs inside this pass.
    if (env.ServiceCheck() != 0) {
        env.RunSession(port);
        cell = env.ScannerLeftDuringSession(port) ? PortState::kReplugged : PortState::kHandled;
        return true;
    }
    // The next check counts from the end of this one, which may have waited
    // for the connection's time limit.
    serviceRetryAt_[CellOf(port)] = clock_.Now() + serviceRetry_;
    // Only the step from found to waiting reports; a waiting port that fails again stays silent.
    if (cell == PortState::kFound) {
        env.ReportServiceUnreachable(port); // once per attachment
    }
    cell = PortState::kWaiting;
    return false;
}

} // namespace tallybird
