/*
 * Tests that WindowBridge carries a worker thread's window calls to the thread owning the window
 * object, in the order they were made. Calls are queued and run only when that thread processes Qt
 * events. ShowMessage blocks its caller until it is handled, while the keyboard item's check mark
 * is answered at once from the shared KeyboardMode record. Close releases a waiting message and
 * drops later calls. The file also checks that DetectionRunner's keyboard mode ends when a scanner
 * goes.
 */
#include "runtime/window_bridge.h"

#include "model/settings.h"
#include "platform/settings_store.h"
#include "runtime/detection_runner.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tallybird {
namespace {

// Records each call with the thread it ran on.
class RecordingSurface final : public WindowSurface {
public:
    // Parallel vectors: entry i of threads is the thread that made call i.
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;

    void Record(std::string call) {
        calls.push_back(std::move(call));
        threads.push_back(std::this_thread::get_id());
    }
    void ShowCaption(const std::string& caption) override { Record(caption); }
    void SetWindowTitle(const std::string& title) override { Record("title " + title); }
    void EnableKeyboardWedgeItem(bool) override { Record("enable"); }
    bool KeyboardWedgeItemChecked() override {
        Record("read the menu");
        return false;
    }
    void UncheckKeyboardWedgeItem() override { Record("uncheck"); }
    void SetUpdateLabel(const std::string& text) override { Record(text); }
    void ShowChipList(const ChipList& chips) override {
        Record("rows " + std::to_string(chips.rows.size()));
    }
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon) override {
        Record(title + ": " + text);
    }
    void StartKeyboardWedge() override { Record("wedge"); }
    void ScannerConnected() override { Record("connected"); }
    void ScannerGone() override { Record("gone"); }
    void SessionStopped(const SessionStop& stop) override { Record("stopped: " + stop.reason); }
    void SessionStarted() override { Record("started"); }
    void SessionEnded(SessionEnd) override { Record("ended"); }
    void HistoryNotice(const std::string& text) override { Record("history: " + text); }
};

// Runs queued events on this thread until done holds, giving up after ten seconds so that a lost
// call fails the test instead of hanging it.
void ProcessEventsUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

TEST(WindowBridgeTest, WorkerCallsRunOnTheWindowThreadInOrderAndMessagesWait) {
    QObject window;
    RecordingSurface surface;
    KeyboardMode keyboard;
    // The record starts checked while the surface would answer false, so checkedSeen shows which
    // of the two answered.
    keyboard.SetItemChecked(true);
    WindowBridge bridge(window, surface, keyboard);

    std::atomic<bool> messageReturned{false};
    std::atomic<bool> workerDone{false};
    bool checkedSeen = false;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            bridge.ShowCaption("Progress: " + std::to_string(i));
        }
        checkedSeen = bridge.KeyboardWedgeItemChecked();
        bridge.ShowMessage("USB Fail", "Device Unplugged during write: WC2", MessageIcon::Critical);
        messageReturned = true;
        bridge.ShowChipList(ChipList{{"a", "b"}, {"a", "b"}, ""});
        bridge.StartKeyboardWedge();
        bridge.SessionStarted();
        bridge.SessionStopped({SessionStop::Cause::Scanner, "the scanner stopped answering", 0});
        bridge.HistoryNotice("moved aside");
        bridge.SessionEnded(SessionEnd::Failure);
        workerDone = true;
    });

    // This thread processes no events while it sleeps, so the worker's calls stay queued and its
    // ShowMessage cannot return.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(messageReturned) << "the worker waits until the box was handled";
    EXPECT_TRUE(surface.calls.empty()) << "nothing runs on the worker";

    // 57 calls are 50 captions plus seven after them; the check-mark read adds none because the
    // surface is never asked.
    ProcessEventsUntil([&] { return workerDone.load() && surface.calls.size() == 57; });
    worker.join();
    ASSERT_EQ(surface.calls.size(), 57U);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(surface.calls[static_cast<std::size_t>(i)], "Progress: " + std::to_string(i));
    }
    EXPECT_EQ(surface.calls[50], "USB Fail: Device Unplugged during write: WC2");
    EXPECT_EQ(surface.calls[51], "rows 2");
    EXPECT_EQ(surface.calls[52], "wedge");
    EXPECT_EQ(surface.calls[53], "started");
    EXPECT_EQ(surface.calls[54], "stopped: the scanner stopped answering");
    EXPECT_EQ(surface.calls[55], "history: moved aside");
    EXPECT_EQ(surface.calls[56], "ended");
    // Every call, including each one made from the worker, must have run on this thread.
    for (const auto id : surface.threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
    EXPECT_TRUE(checkedSeen) << "the check mark comes from the keyboard record, not the menu";
}

// The session unchecks the item from the worker for a scanner without
// keyboard mode: the record holds it at once, so nothing on the worker reads
// the old check mark while the menu waits for the window thread.
TEST(WindowBridgeTest, AnUncheckFromTheWorkerHoldsAtOnceAndTheMenuFollows) {
    QObject window;
    RecordingSurface surface;
    KeyboardMode keyboard;
    keyboard.SetItemChecked(true);
    WindowBridge bridge(window, surface, keyboard);

    bool checkedAfter = true;
    std::thread worker([&] {
        bridge.UncheckKeyboardWedgeItem();
        checkedAfter = bridge.KeyboardWedgeItemChecked();
    });
    // The worker is joined before any events are processed, so its read after the uncheck can only
    // have come from the record.
    worker.join();
    EXPECT_FALSE(checkedAfter);
    EXPECT_FALSE(keyboard.ItemChecked());
    EXPECT_TRUE(surface.calls.empty()) << "the menu is the window thread's";

    ProcessEventsUntil([&] { return !surface.calls.empty(); });
    EXPECT_EQ(surface.calls, std::vector<std::string>{"uncheck"});
}

// Keyboard mode, as an orderly end leaves it, holds until a scanner goes;
// detection shows it ("Keyboard Wedge Mode") for as long.
TEST(DetectionRunnerTest, KeyboardModeLastsUntilAScannerGoes) {
    const test::TempDir dir;
    SettingsStore store(dir / "Tallybird.ini");
    Settings settings(store);
    SharedState state;
    RecordingSurface surface;
    DetectionRunner detection(state, settings, surface);
    EXPECT_FALSE(detection.WedgeRunning());

    // Setting the record active is enough for WedgeRunning to report true.
    state.keyboard.SetActive(true);
    EXPECT_TRUE(detection.WedgeRunning());
    detection.WedgeTick(); // no wedge yet: nothing to read

    // Losing a scanner clears the record and reaches the surface as its only call.
    detection.ScannerGone(3);
    EXPECT_FALSE(state.keyboard.Active());
    EXPECT_FALSE(detection.WedgeRunning());
    EXPECT_EQ(surface.calls, std::vector<std::string>{"gone"});
}

TEST(WindowBridgeTest, OnceClosedAWaitingMessageIsReleasedAndNothingMoreReachesTheWindow) {
    QObject window;
    RecordingSurface surface;
    KeyboardMode keyboard;
    WindowBridge bridge(window, surface, keyboard);

    std::atomic<bool> messageReturned{false};
    std::thread worker([&] {
        bridge.ShowCaption("Progress: Updating Scanner");
        // The failure path's box, waiting for the window as the program ends.
        bridge.ShowMessage("USB Fail", "Device Unplugged during write: WC2", MessageIcon::Critical);
        messageReturned = true;
        bridge.ShowMessage("USB Fail", "a second box", MessageIcon::Critical);
        bridge.SessionEnded(SessionEnd::Failure);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(messageReturned);
    // Close comes while the worker is blocked inside the first ShowMessage; even the caption
    // queued before it must never reach the surface.
    bridge.Close();
    ProcessEventsUntil([&] { return messageReturned.load(); });
    worker.join();
    // Flushes anything still queued, so a call that slipped past the close would show up in
    // surface.calls.
    QCoreApplication::processEvents();
    EXPECT_TRUE(messageReturned) << "the worker is not left waiting";
    EXPECT_TRUE(surface.calls.empty()) << "no box and no call after the close";
}

TEST(WindowBridgeTest, AMessageFromTheWindowThreadItselfDoesNotDeadlock) {
    QObject window;
    RecordingSurface surface;
    KeyboardMode keyboard;
    WindowBridge bridge(window, surface, keyboard);
    // Called on the window thread with no event processing, yet the box is shown at once instead
    // of waiting on a queue.
    bridge.ShowMessage("Tallybird", "text", MessageIcon::Information);
    EXPECT_EQ(surface.calls, std::vector<std::string>{"Tallybird: text"});
}

} // namespace
} // namespace tallybird
