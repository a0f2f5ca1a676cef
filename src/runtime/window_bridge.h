#pragma once

#include "model/shared_state.h"
#include "runtime/window_surface.h"

#include <atomic>

class QObject;

namespace tallybird {

// The bridge from the worker thread to the window: every call is handed to the
// window's thread as a queued invocation, in the order made, so captions keep
// their order. A message box blocks the worker until the user has closed it.
// The "Keyboard Wedge On" check mark is read from, and unchecked in, the
// program's one record of keyboard mode (`KeyboardMode`), never the menu
// itself; the menu item only follows it. Once closed (the program is ending),
// calls still on their way reach the window no more and message boxes are
// skipped, so a session that is finishing never waits for a window that has
// gone.
class WindowBridge final : public WindowSurface {
public:
    WindowBridge(QObject& window, WindowSurface& surface, KeyboardMode& keyboard);

    // From the window's thread: nothing more reaches the window.
    void Close() { closed_ = true; }

    void ShowCaption(const std::string& caption) override;
    void SetWindowTitle(const std::string& title) override;
    void EnableKeyboardWedgeItem(bool enabled) override;
    bool KeyboardWedgeItemChecked() override { return keyboard_.ItemChecked(); }
    void UncheckKeyboardWedgeItem() override;
    void SetUpdateLabel(const std::string& text) override;
    void ShowChipList(const ChipList& history) override;
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) override;
    void StartKeyboardWedge() override;
    void ShowStepProgress(int done, int total) override;
    void ScannerConnected() override;
    void ScannerGone() override;
    void SessionStopped(const SessionStop& stop) override;
    void ScannerReset() override;
    void HistoryNotice(const std::string& text) override;
    void SessionStarted() override;
    void SessionEnded(SessionEnd end) override;
    void PortRefused(const std::string& device) override;
    void KeystrokesUnavailable(const std::string& why) override;
    void WedgeLineRefused(const std::string& text) override;
    void ServiceUnreachable(const std::string& address) override;

private:
    template <typename F> void Post(F&& call);
    template <typename F> void Wait(F&& call);

    QObject& window_;
    WindowSurface& surface_;
    KeyboardMode& keyboard_;
    std::atomic<bool> closed_{false};
};

} // namespace tallybird
