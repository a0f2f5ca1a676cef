/*
 * Holds the state the program's threads share. The last scanner's serial, version and keystroke
 * path sit behind one mutex. The pending reset lives in ResetRequests, which keeps an in-memory
 * flag and a request counter in step with the settings keys. LoadSharedState fills the plain
 * fields from the settings and data folder and switches test mode, progress and the wedge's active
 * state off. Each reset request gets a new number, so a session can clear only the request it
 * acted on.
 */
#include "model/shared_state.h"

#include "model/settings.h"

#include <utility>

namespace tallybird {

void SharedState::NoteScannerSerial(std::int64_t wireSerial) {
    const std::lock_guard lock(scannerMutex_);
    lastScannerSerial_ = wireSerial;
}

void SharedState::NoteScannerVersion(std::string version) {
    const std::lock_guard lock(scannerMutex_);
    lastScannerVersion_ = std::move(version);
}

std::int64_t SharedState::LastScannerSerial() const {
    const std::lock_guard lock(scannerMutex_);
    return lastScannerSerial_;
}

std::string SharedState::LastScannerVersion() const {
    const std::lock_guard lock(scannerMutex_);
    return lastScannerVersion_;
}

void SharedState::NoteKeystrokePath(std::string path) {
    const std::lock_guard lock(scannerMutex_);
    keystrokePath_ = std::move(path);
}

std::string SharedState::KeystrokePath() const {
    const std::lock_guard lock(scannerMutex_);
    return keystrokePath_;
}

void LoadSharedState(SharedState& state, const Settings& settings,
                     const std::filesystem::path& dataFolder) {
    state.dataFolder = dataFolder;
    state.wedgeEndChar = WedgeEndCharFrom(settings.WedgeEnd());
    state.serverBaseUrl = settings.ServerBaseUrl();
    state.testMode = false;
    state.showProgress = false;
    state.keyboard.SetItemChecked(settings.Keyboard());
    state.keyboard.SetActive(false);
    // Only the pending flag is loaded; whether scans are discarded is read from the settings each
    // time it is asked for.
    state.resets.Load(settings);
}

void ResetRequests::Load(const Settings& settings) {
    const std::lock_guard lock(mutex_);
    pending_ = settings.ResetPending();
}

// If a Reset Scanner request is already pending, a new one keeps discarding; otherwise only the
// new kind decides. For example, a KeepsScans request after a DiscardsScans request still
// discards.
ResetRequest ResetRequests::Request(Settings& settings, ResetKind kind) {
    const std::lock_guard lock(mutex_);
    // A request on top of a pending Reset Scanner keeps its warning's consent.
    const bool discards =
        kind == ResetKind::DiscardsScans || (pending_ && settings.ResetDiscardsScans());
    settings.SetResetPending(discards ? ResetKind::DiscardsScans : ResetKind::KeepsScans);
    pending_ = true;
    // The number rises with every request, including one that arrives while a reset is already
    // pending.
    return {true, discards, ++number_};
}

ResetRequest ResetRequests::Current(const Settings& settings) const {
    const std::lock_guard lock(mutex_);
    if (!pending_) {
        // The number is returned even when nothing is pending, so a later ClearActedOn with this
        // request does nothing.
        return {false, false, number_};
    }
    return {true, settings.ResetDiscardsScans(), number_};
}

void ResetRequests::Clear(Settings& settings) {
    const std::lock_guard lock(mutex_);
    // Clears whatever is pending, whatever its number, unlike ClearActedOn.
    settings.ClearResetPending();
    pending_ = false;
}

bool ResetRequests::ClearActedOn(Settings& settings, const ResetRequest& actedOn) {
    const std::lock_guard lock(mutex_);
    // Suppose a session acted on request 4 and a new Request has since made it 5. Then this
    // returns false, and the newer reset stays pending for the next session.
    if (!actedOn.pending || number_ != actedOn.number) {
        return false;
    }
    settings.ClearResetPending();
    pending_ = false;
    return true;
}

bool ResetRequests::IsPending() const {
    return pending_;
}

} // namespace tallybird
