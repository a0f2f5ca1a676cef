/*
 * Implements the detection environment over real devices: a port directory built from the [Ports]
 * map, a cached list of serial device names in /dev, Qt serial ports for probing, sessions and the
 * keyboard wedge, and the service client. RunPass re-reads the map and the device list only when
 * their file watches report a change, then hands itself to the Detector, which calls back into the
 * overrides below. Sessions run synchronously within the pass; after an orderly end that leaves
 * keyboard mode on, the wedge and keyboard history are created once and started on the port.
 * DetectionThread posts passes and wedge ticks to one worker QThread, one pass at a time.
 */
#include "runtime/detection_runner.h"

#include "history/history_store.h"
#include "link/probe.h"
#include "model/scanner_serial.h"
#include "runtime/session_notice.h"
#include "runtime/session_wiring.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>

#include <thread>

namespace tallybird {
namespace {

Q_LOGGING_CATEGORY(lcDetection, "tallybird.link")

const std::filesystem::path kDeviceFolder = "/dev";

// When /dev cannot be read or an entry fails, iteration stops and the names gathered so far are
// returned, possibly none.
std::set<std::string> SerialDeviceNames() {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(kDeviceFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with("ttyUSB") || name.starts_with("ttyACM")) {
            names.insert(std::move(name));
        }
    }
    return names;
}

} // namespace

DetectionRunner::DetectionRunner(SharedState& state, Settings& settings, WindowSurface& window,
                                 std::chrono::milliseconds serviceRetry)
    : state_(state), settings_(settings), window_(window), service_(state.serverBaseUrl, http_),
      detector_(settings, clock_, serviceRetry), settingsWatch_(settings.Store().File()),
      deviceFolderWatch_(kDeviceFolder) {}

DetectionRunner::~DetectionRunner() = default;

// A newly built directory counts as having a fresh system list, so Probe does not refresh it again
// in the same pass.
PortDirectory& DetectionRunner::Directory() {
    if (!directory_) {
        directory_.emplace(mapped_);
        systemListFresh_ = true;
    }
    return *directory_;
}

void DetectionRunner::RunPass() {
    if (settingsWatch_.Changed()) {
        auto mapped = settings_.PortMap();
        // The directory is dropped when none exists yet or the map really changed; a settings
        // change elsewhere keeps it.
        if (!directory_ || mapped != mapped_) {
            mapped_ = std::move(mapped);
            directory_.reset();
        }
    }
    if (deviceFolderWatch_.Changed()) {
        devices_ = SerialDeviceNames();
        // A device came or went: which ports are candidates may have changed.
        if (directory_) {
            // A directory not yet built reads the current state when Directory builds it.
            directory_->Refresh();
        }
    }
    // Cleared each pass so the first probe of an unmapped port in this pass refreshes the system
    // list; Directory then builds the directory if the settings dropped it.
    systemListFresh_ = false;
    Directory();
    detector_.RunPass(*this);
}

bool DetectionRunner::PortPresent(int port) {
    PortDirectory& directory = Directory();
    const std::filesystem::path device = directory.Path(port);
    // An unmapped port under /dev is answered from the cached names, without a look-up; other
    // ports need an existence check, and an empty path is not present.
    if (!directory.IsMapped(port) && device.parent_path() == kDeviceFolder) {
        return devices_.contains(device.filename().string());
    }
    std::error_code ec;
    return !device.empty() && std::filesystem::exists(device, ec);
}

PortStatus DetectionRunner::PortStatusOf(int port) {
    PortDirectory& directory = Directory();
    if (!directory.IsMapped(port)) {
        const std::filesystem::path device = directory.Path(port);
        if (device.parent_path() == kDeviceFolder &&
            !devices_.contains(device.filename().string())) {
            return PortStatus::kAbsent;
        }
    }
    const PortCheck check = directory.Check(port);
    if (check.status == PortStatus::kBusy) {
        // The reason is logged only when it differs from the last one, so a port that stays busy
        // for many passes logs once per distinct reason.
        if (refusals_[port].text != check.failure.text) {
            qCInfo(lcDetection) << "port" << port
                                << "cannot be opened:" << check.failure.text.c_str();
        }
        refusals_[port] = check.failure;
    } else {
        // Dropping the record makes PermissionDenied false until the port is refused again;
        // PermissionDenied reads what this call stored, so it must follow it.
        refusals_.erase(port);
    }
    return check.status;
}

bool DetectionRunner::PermissionDenied(int port) {
    const auto found = refusals_.find(port);
    return found != refusals_.end() && found->second.kind == OpenError::kPermission;
}

void DetectionRunner::ReportPermissionDenied(int port) {
    const std::string device = Directory().Path(port).string();
    qCWarning(lcDetection) << "permission denied for the scanner's port" << device.c_str();
    window_.PortRefused(device);
}

std::string DetectionRunner::Probe(int port) {
    PortDirectory& directory = Directory();
    // The system list is read at most once per pass, and only before probing an unmapped port;
    // mapped ports have fixed paths.
    if (!systemListFresh_ && !directory.IsMapped(port)) {
        directory.Refresh();
        systemListFresh_ = true;
    }
    if (!probePort_) {
        probePort_ = std::make_unique<QtSerialPort>();
    }
    return ProbePort(*probePort_, directory.Path(port), directory.Description(port), clock_);
}

double DetectionRunner::ServiceCheck() {
    // Per the interface, 0 stands for an unreachable service.
    return service_.FetchServiceTime().value;
}

void DetectionRunner::ReportServiceUnreachable(int port) {
    // The address as the user may read it: without a user name or password.
    const std::string address = AddressWithoutUserInfo(state_.serverBaseUrl);
    qCWarning(lcDetection).noquote()
        << "a scanner is on" << Directory().Path(port).c_str() << "but the service at"
        << address.c_str() << "does not answer: it is asked again while the scanner stays";
    window_.ServiceUnreachable(address);
}

void DetectionRunner::RunSession(int port) {
    // The session port and its transport are made once and reused by every later session.
    if (!transport_) {
        sessionPort_ = std::make_unique<QtSerialPort>();
        transport_ = std::make_unique<Transport>(*sessionPort_, clock_);
    }
    // Cleared so the first caption after the session reaches the window even when it equals the
    // one shown before.
    lastCaption_.clear(); // the session writes the status line now
    window_.SessionStarted();
    // Clears a break left by an earlier session, so PortBroke afterwards tells about this session
    // only.
    transport_->ForgetPortBreak();
    const SessionEnd end = RunSessionOnDevice(*transport_, Directory().Path(port),
                                              {.state = state_,
                                               .settings = settings_,
                                               .organisations = organisations_,
                                               .observer = window_,
                                               .service = service_,
                                               .portNumber = port});
    window_.SessionEnded(end);
    // The port broke under the session: the scanner was unplugged, and may
    // be back before the next pass could see it go.
    if (transport_->PortBroke()) {
        qCInfo(lcDetection) << "the scanner on port" << port
                            << "was unplugged during its session - a new attachment";
    }
    // The orderly end just left this scanner in keyboard mode: the wedge reads
    // its port from now on.
    if (end == SessionEnd::Orderly && state_.keyboard.Active()) {
        // The history is made only when a data folder is known; keepRead checks for it, since the
        // wedge may run without one.
        if (!keyboardHistory_ && !state_.dataFolder.empty()) {
            keyboardHistory_ = std::make_unique<KeyboardHistory>(HistoryFile(state_.dataFolder));
        }
        // The wedge is built once; later keyboard-mode ends only start a new history run and
        // restart it on the port.
        if (!wedge_) {
            wedgePort_ = std::make_unique<QtSerialPort>();
            wedge_ = std::make_unique<KeyboardWedge>(KeyboardWedge::Parts{
                .port = *wedgePort_,
                .state = state_,
                .keyDelay = [this] { return settings_.WedgeKeyDelay(); },
                .openSender = [] { return OpenKeySender(DefaultPortalTokenFile()); },
                .pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
                .showCaption = [this](const std::string& caption) { ShowCaption(caption); },
                .keystrokesUnavailable =
                    [this](const std::string& why) { window_.KeystrokesUnavailable(why); },
                .lineRefused = [this](const std::string& text) { window_.WedgeLineRefused(text); },
                .keepRead =
                    [this](const std::string& text, std::int64_t arrived) {
                        if (keyboardHistory_) {
                            keyboardHistory_->Keep(text, arrived);
                        }
                    }});
        }
        // The session that just ended identified the scanner: its reads from
        // now on are a keyboard session of that scanner.
        if (keyboardHistory_) {
            keyboardHistory_->StartRun(std::to_string(DisplayedSerial(state_.LastScannerSerial())),
                                       state_.LastScannerVersion());
        }
        wedge_->Start(Directory().Path(port));
    }
}

// Asked right after the port's session: its transport still holds the
// answer until the next session starts.
bool DetectionRunner::ScannerLeftDuringSession(int /*port*/) {
    return transport_ && transport_->PortBroke();
}

void DetectionRunner::WedgeTick() {
    if (wedge_) {
        wedge_->Tick();
    }
}

void DetectionRunner::ShowCaption(const std::string& caption) {
    // Repeated captions are swallowed: an idle pass showing the same caption every second reaches
    // the window once.
    if (caption != lastCaption_) {
        lastCaption_ = caption;
        window_.ShowCaption(caption);
    }
}

void DetectionRunner::ScannerConnected(int) {
    window_.ScannerConnected();
}

void DetectionRunner::ScannerGone(int) {
    // Keyboard mode ends with any scanner that goes; the wedge's port went
    // with it.
    state_.keyboard.SetActive(false);
    if (wedge_) {
        wedge_->Stop();
    }
    window_.ScannerGone();
}

// Also while the wedge could not open the port: the scanner is in keyboard
// mode all the same.
bool DetectionRunner::WedgeRunning() {
    return state_.keyboard.Active() || (wedge_ && wedge_->Running());
}

DetectionThread::DetectionThread(DetectionRunner& detection)
    : detection_(detection), context_(new QObject) {
    thread_.setObjectName("tallybird-detection");
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

DetectionThread::~DetectionThread() {
    Stop(std::chrono::milliseconds::max());
}

bool DetectionThread::StartPass() {
    bool expected = false;
    // busy_ is set here and cleared by the queued lambda after RunPass returns, so a pass and the
    // session it starts block further StartPass calls.
    if (stopped_ || !busy_.compare_exchange_strong(expected, true)) {
        return false;
    }
    QMetaObject::invokeMethod(
        context_,
        [this] {
            detection_.RunPass();
            busy_ = false;
        },
        Qt::QueuedConnection);
    return true;
}

void DetectionThread::WedgeTick() {
    if (!stopped_) {
        // Queued behind any pass already posted, so a tick never runs during a pass.
        QMetaObject::invokeMethod(
            context_, [this] { detection_.WedgeTick(); }, Qt::QueuedConnection);
    }
}

bool DetectionThread::Stop(std::chrono::milliseconds wait) {
    // Set first so no further pass or tick is posted; quit lets the event being handled finish
    // before the loop ends.
    stopped_ = true;
    if (thread_.isFinished()) {
        return true;
    }
    thread_.quit();
    // The maximum wait stands for no limit, which the destructor uses to wait for the worker
    // however long it takes.
    if (wait == std::chrono::milliseconds::max()) {
        return thread_.wait();
    }
    return thread_.wait(QDeadlineTimer(wait.count()));
}

} // namespace tallybird
