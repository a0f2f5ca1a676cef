// `tallybird-sim scanner`: a Kivo Scanner on a pseudo-terminal. The slave
// side is linked at --link PATH; the program opens that path as its serial
// port. The options (scanner_options.*) set up the model and its memory
// (memory_loading.*); the pty server (pty_server.*) answers on the link and
// on the control socket until it is told to end.
#include "memory_loading.h"
#include "pty_server.h"
#include "scanner_model.h"
#include "scanner_options.h"
#include "sim_commands.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace tallybird::sim {

namespace {

// --log: one line per command received, written at once.
class CommandLog {
public:
    CommandLog() = default;
    ~CommandLog() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;

    // Starts the file afresh and hands the model's commands to it.
    bool Open(const std::filesystem::path& path, ScannerModel& model) {
        file_ = std::fopen(path.c_str(), "w");
        if (file_ == nullptr) {
            return false;
        }
        model.logSink = [this](const std::string& line) {
            std::fprintf(file_, "%s\n", line.c_str());
            std::fflush(file_);
        };
        return true;
    }

private:
    std::FILE* file_ = nullptr;
};

// --keyboard: as if the program had sent "RO" 1 before anything else.
void StartInKeyboardMode(ScannerModel& model) {
    static constexpr std::uint8_t kKeyboardOn[] = {'R', 'O', 1, '\r'};
    model.Feed(ByteView(kKeyboardOn, sizeof kKeyboardOn));
}

} // namespace

int RunScannerSimulator(int argc, char** argv) {
    ScannerOptions options;
    bool help = false;
    const std::string error = ParseScannerOptions(argc, argv, options, help);
    if (help) {
        std::cout << kScannerHelp;
        return 0;
    }
    if (!error.empty()) {
        std::cerr << "tallybird-sim scanner: " << error << "\n(see --help)\n";
        return kUsageError;
    }

    ScannerModel model(options.config);
    CommandLog log;
    if (!options.logFile.empty() && !log.Open(options.logFile, model)) {
        std::cerr << "tallybird-sim: cannot write " << options.logFile << '\n';
        return 1;
    }
    if (const std::string failed = LoadScannerContents(options, model); !failed.empty()) {
        std::cerr << "tallybird-sim scanner: " << failed << '\n';
        return 1;
    }
    if (options.keyboard) {
        StartInKeyboardMode(model);
    }
    PtyServer server(std::move(options), model);
    return server.Run();
}

} // namespace tallybird::sim
