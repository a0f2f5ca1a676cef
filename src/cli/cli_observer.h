#pragma once

#include "model/shared_state.h"
#include "runtime/chip_export.h"
#include "runtime/window_surface.h"

#include <ostream>

namespace tallybird {

// The session on a terminal: captions on stdout, one per line and in order;
// title changes as "Title: <text>"; message boxes on stderr as
// "<title>: <text>" (a terminal has no button to wait for). The "Keyboard
// Wedge On" check mark is the state's, loaded from "Keyboard"; a session
// unchecks it there for a scanner without keyboard mode.
class CliObserver : public WindowSurface {
public:
    CliObserver(std::ostream& out, std::ostream& err, ExportText& exportText,
                KeyboardMode& keyboard)
        : out_(out), err_(err), exportText_(exportText), keyboard_(keyboard) {}

    void ShowCaption(const std::string& caption) override;
    void SetWindowTitle(const std::string& title) override;
    void EnableKeyboardWedgeItem(bool) override {}
    bool KeyboardWedgeItemChecked() override { return keyboard_.ItemChecked(); }
    void UncheckKeyboardWedgeItem() override { keyboard_.SetItemChecked(false); }
    void SetUpdateLabel(const std::string&) override {}
    void ShowChipList(const ChipList& history) override;
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon) override;
    // watch's detection starts the wedge after the session; sync leaves the
    // scanner in keyboard mode and types nothing.
    void StartKeyboardWedge() override {}
    // The terminal has no window or tray to change.
    void ScannerConnected() override {}
    void ScannerGone() override {}
    void SessionEnded(SessionEnd) override {}
    // Why a session stopped goes to the log (-v); the terminal keeps to its
    // message line and the exit status.
    void SessionStopped(const SessionStop&) override {}
    // A scanner's port refused for lack of permission: one line with the
    // remedy (watch).
    void PortRefused(const std::string& device) override;
    // The one line watch writes when its keyboard wedge cannot type.
    void KeystrokesUnavailable(const std::string& why) override;
    // A damaged chip history that was moved aside: one message line.
    void HistoryNotice(const std::string& text) override {
        ShowMessage("Chip history", text, MessageIcon::Warning);
    }

    const std::vector<std::string>& Rows() const { return rows_; }

private:
    std::ostream& out_;
    std::ostream& err_;
    ExportText& exportText_;
    KeyboardMode& keyboard_;
    std::vector<std::string> rows_;
};

} // namespace tallybird
