/*
 * Runs the two terminal commands that drive scanner sessions. sync resolves one port, runs a
 * single session on it and maps how it ended to an exit status. watch holds the single-instance
 * lock and loops detection passes and wedge ticks until a signal sets the stop flag. Each builds a
 * Program and a CliObserver over that program's export text and keyboard state.
 */
#include "cli/session_commands.h"

#include "cli/cli_observer.h"
#include "cli/port_argument.h"
#include "cli/program.h"
#include "platform/single_instance.h"
#include "runtime/detection_runner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <thread>

namespace tallybird::cli {
namespace {

// NotRun and Orderly both give 0; only Failure (1) and SoftwareError (2) make the exit status
// non-zero.
int ExitCodeOf(SessionEnd end) {
    switch (end) {
    case SessionEnd::Failure:
        return 1;
    case SessionEnd::SoftwareError:
        return 2;
    case SessionEnd::Orderly:
    case SessionEnd::NotRun:
        break;
    }
    return 0;
}

// Set by the signal handler and polled by both watch loops, so SIGINT or SIGTERM ends watch within
// one 50 ms sleep after the current pass or tick.
std::atomic<bool> stopRequested{false};

extern "C" void RequestStop(int) {
    stopRequested = true;
}

} // namespace

int RunSync(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const bool testMode = line.Has("test-mode");
    const bool reset = line.Has("reset");
    const std::optional<std::string> saveFile = line.Value("save");
    // at(0) has a word to take: the command table lets sync run only with exactly one.
    const auto device = ResolvePort(line.positional.at(0), err);
    if (!device) {
        return kUsageError;
    }
    // A refused port is only reported; the session below still runs.
    ReportIfRefused(device->path, err);

    Program program;
    if (testMode) {
        program.state.testMode = true;
        program.state.showProgress = true;
    }
    if (reset) {
        // Reset Scanner asks first; a command line cannot, so it says what
        // the reset costs before the session starts.
        err << kResetWarning << '\n';
        program.state.resets.Request(program.settings, ResetKind::DiscardsScans);
    }
    CliObserver observer(out, err, program.exportText, program.state.keyboard);
    const SessionEnd end = program.Session(device->path, device->number, observer);
    // The chip list is saved however the session ended.
    if (saveFile) {
        SaveExportText(*saveFile, program.exportText.Text()); // silent, as File > Save
    }
    return ExitCodeOf(end);
}

int RunWatch(const CommandLine&, std::ostream& out, std::ostream& err) {
    // One program runs sessions for this account: never two watches, nor a
    // watch beside the desktop program.
    SingleInstance instance(SingleInstance::DefaultLockFile());
    if (!instance.Acquire()) {
        err << "tallybird-cli: " << instance.HolderText()
            << " already synchronises scanners for this account; watch does not start\n";
        return 1;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);

    Program program;
    CliObserver observer(out, err, program.exportText, program.state.keyboard);
    DetectionRunner detection(program.state, program.settings, observer);
    while (!stopRequested) {
        // The deadline is set before the pass, so a slow pass uses up part of the second instead
        // of lengthening it.
        const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        detection.RunPass();
        // The keyboard wedge ticks twice between passes.
        auto wedgeTick = std::chrono::steady_clock::now();
        while (!stopRequested && std::chrono::steady_clock::now() < next) {
            if (std::chrono::steady_clock::now() >= wedgeTick) {
                detection.WedgeTick();
                wedgeTick += KeyboardWedge::kTick;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return 0;
}

} // namespace tallybird::cli
