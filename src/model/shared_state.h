#pragma once

#include "model/settings.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace tallybird {

// A reset request as a session found it when it started.
struct ResetRequest {
    bool pending = false;
    // Reset Scanner: the user was warned that the scan log is lost.
    bool discardsScans = false;
    std::uint64_t number = 0;
};

// The reset the next session is to carry out. The window thread asks for one
// (Reset Scanner, a country change) while a session on the worker looks at,
// and clears, the one it found: both go through these calls, which keep the
// request and the settings' copy of it ("ResetPending", "ResetDiscardsScans")
// in step under one lock. Every request is numbered, so that a session
// clears only the request it acted on and never one the user made while it
// ran.
class ResetRequests {
public:
    // Start-up: a reset that a closed program left pending in the settings is
    // pending again. The numbering goes on.
    void Load(const Settings& settings);

    // Asks the next session for a reset and keeps the request in the settings
    // until a session clears it. `ResetKind::DiscardsScans` only for Reset
    // Scanner, which warned the user that the scan log is lost. Returns the
    // request as it now stands.
    ResetRequest Request(Settings& settings, ResetKind kind);
    // The request pending now, for a session starting.
    ResetRequest Current(const Settings& settings) const;
    // Clears the pending request whatever it is.
    void Clear(Settings& settings);
    // Clears the request a session acted on; a request made since stays
    // pending for the next session. Returns whether it cleared.
    bool ClearActedOn(Settings& settings, const ResetRequest& actedOn);

    // Whether a reset waits for the next session (the window's line under
    // the status). Takes no lock, so the window never waits for a settings
    // file the worker is writing.
    bool IsPending() const;

private:
    // Held while the settings' copy changes with the request.
    mutable std::mutex mutex_;
    std::atomic<bool> pending_{false}; // written only under mutex_
    std::uint64_t number_ = 0;         // guarded by mutex_
};

// Keyboard mode, the one record of it for the whole run. Two facts, each
// with one meaning:
// - the "Keyboard Wedge On" check mark: what the user chose (the window
//   shows it and keeps it in "Keyboard"), read by the session at its
//   orderly end, which unchecks it for a scanner without keyboard mode;
// - active: the last orderly end left its scanner in keyboard mode and no
//   scanner has gone since. The wedge types only while it is active.
// The window thread and the worker both read and write it; nothing else
// keeps a copy (the menu item only shows the check mark).
class KeyboardMode {
public:
    bool ItemChecked() const { return itemChecked_; }
    void SetItemChecked(bool checked) { itemChecked_ = checked; }

    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }

private:
    std::atomic<bool> itemChecked_{false};
    std::atomic<bool> active_{false};
};

// Program state shared by the window, detection, the session and the wedge
// for the whole run. What the window thread changes while a session runs on
// the worker is an atomic or a class that locks for itself; the rest is set
// at start-up, before the worker starts.
struct SharedState {
    // Set at start-up (LoadSharedState), read-only afterwards.
    std::filesystem::path dataFolder;
    std::string serverBaseUrl;
    // Written by the wedge setup on the window thread, read by the wedge at
    // each chip.
    std::atomic<int> wedgeEndChar{13};
    // Switched together by the hidden test mode on the window thread (or by
    // `tallybird-cli sync --test-mode` before its session); the session
    // reads them at each step.
    std::atomic<bool> showProgress{false};
    std::atomic<bool> testMode{false};
    KeyboardMode keyboard;
    ResetRequests resets;

    // The scanner identified last since start-up, for the About window.
    void NoteScannerSerial(std::int64_t wireSerial);
    void NoteScannerVersion(std::string version);
    // Wire serial 0 and an empty version: none identified yet.
    std::int64_t LastScannerSerial() const;
    std::string LastScannerVersion() const;
    // How the keyboard wedge sent keystrokes when it last started ("X11
    // (XTest)", "remote-desktop portal", or why nothing could be sent); empty
    // until it first starts. For About.
    void NoteKeystrokePath(std::string path);
    std::string KeystrokePath() const;

private:
    mutable std::mutex scannerMutex_;
    std::int64_t lastScannerSerial_ = 0;
    std::string lastScannerVersion_;
    std::string keystrokePath_;
};

// Fills the state from the settings and the data folder as start-up does:
// data folder, wedge end character, service address, the "Keyboard Wedge On"
// check mark; test mode and keyboard mode off; a reset that a closed program
// left pending is picked up again.
void LoadSharedState(SharedState& state, const Settings& settings,
                     const std::filesystem::path& dataFolder);

} // namespace tallybird
