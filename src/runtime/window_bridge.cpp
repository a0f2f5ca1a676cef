/*
 * Hands each window-surface call from the worker to the window's thread through Qt's invocation
 * queue. Most calls go through Post, which returns at once and copies its arguments into the
 * queued call. ShowMessage goes through Wait, which blocks until the window thread has run it. A
 * shared atomic `closed_` flag is read when each call runs, so nothing reaches the surface after
 * Close.
 */
#include "runtime/window_bridge.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

namespace tallybird {

WindowBridge::WindowBridge(QObject& window, WindowSurface& surface, KeyboardMode& keyboard)
    : window_(window), surface_(surface), keyboard_(keyboard) {}

// The lambda owns a moved copy of `call`; `closed_` is read when it runs on the window thread, so
// calls queued before Close are dropped.
template <typename F> void WindowBridge::Post(F&& call) {
    QMetaObject::invokeMethod(
        &window_,
        [this, call = std::forward<F>(call)] {
            if (!closed_) {
                call();
            }
        },
        Qt::QueuedConnection);
}

// Returns at once when closed, so a finishing session never blocks on a window that will not
// answer.
template <typename F> void WindowBridge::Wait(F&& call) {
    if (closed_) {
        return;
    }
    // On the window's own thread a blocking hand-over would wait for itself.
    if (QThread::currentThread() == window_.thread()) {
        call();
        return;
    }
    // `call` is captured by reference, which holds because BlockingQueuedConnection keeps this
    // thread waiting until the lambda has run.
    QMetaObject::invokeMethod(
        &window_,
        [this, &call] {
            // Checked again because Close can come while the call waits in the queue.
            if (!closed_) {
                call();
            }
        },
        Qt::BlockingQueuedConnection);
}

void WindowBridge::ShowCaption(const std::string& caption) {
    // The caption is captured by value: the caller's string may be gone before the queued call
    // runs.
    Post([this, caption] { surface_.ShowCaption(caption); });
}

void WindowBridge::SetWindowTitle(const std::string& title) {
    Post([this, title] { surface_.SetWindowTitle(title); });
}

void WindowBridge::EnableKeyboardWedgeItem(bool enabled) {
    Post([this, enabled] { surface_.EnableKeyboardWedgeItem(enabled); });
}

// Unchecked at once, so that nothing on the worker reads the old check mark
// while the menu item waits for the window thread to follow.
void WindowBridge::UncheckKeyboardWedgeItem() {
    keyboard_.SetItemChecked(false);
    Post([this] { surface_.UncheckKeyboardWedgeItem(); });
}

void WindowBridge::SetUpdateLabel(const std::string& text) {
    Post([this, text] { surface_.SetUpdateLabel(text); });
}

void WindowBridge::ShowChipList(const ChipList& chips) {
    Post([this, chips] { surface_.ShowChipList(chips); });
}

void WindowBridge::ShowMessage(const std::string& title, const std::string& text,
                               MessageIcon icon) {
    // Captured by reference, unlike the posted calls, because Wait does not return until the
    // message box has been shown and closed.
    Wait([this, &title, &text, icon] { surface_.ShowMessage(title, text, icon); });
}

void WindowBridge::StartKeyboardWedge() {
    Post([this] { surface_.StartKeyboardWedge(); });
}

void WindowBridge::HistoryNotice(const std::string& text) {
    Post([this, text] { surface_.HistoryNotice(text); });
}

void WindowBridge::ShowStepProgress(int done, int total) {
    Post([this, done, total] { surface_.ShowStepProgress(done, total); });
}

void WindowBridge::ScannerConnected() {
    Post([this] { surface_.ScannerConnected(); });
}

void WindowBridge::ScannerGone() {
    Post([this] { surface_.ScannerGone(); });
}

void WindowBridge::SessionStopped(const SessionStop& stop) {
    Post([this, stop] { surface_.SessionStopped(stop); });
}

void WindowBridge::ScannerReset() {
    Post([this] { surface_.ScannerReset(); });
}

void WindowBridge::SessionStarted() {
    Post([this] { surface_.SessionStarted(); });
}

void WindowBridge::SessionEnded(SessionEnd end) {
    Post([this, end] { surface_.SessionEnded(end); });
}

void WindowBridge::PortRefused(const std::string& device) {
    Post([this, device] { surface_.PortRefused(device); });
}

void WindowBridge::KeystrokesUnavailable(const std::string& why) {
    Post([this, why] { surface_.KeystrokesUnavailable(why); });
}

void WindowBridge::WedgeLineRefused(const std::string& text) {
    Post([this, text] { surface_.WedgeLineRefused(text); });
}

void WindowBridge::ServiceUnreachable(const std::string& address) {
    Post([this, address] { surface_.ServiceUnreachable(address); });
}

} // namespace tallybird
