#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QThread;

namespace tallybird {

// Keeps each chip the keyboard wedge types in the chip history, at the
// moment it arrived, in a keyboard session of its scanner: one session per
// run of the wedge, started at the run's first read. The history is written
// on a thread of its own, with its own connection: another program may hold
// the file for seconds, and the typing never waits for that. A read the
// history does not take waits in memory and goes in, in order, with the next
// one; why it did not is logged once per kind of failure until the history
// takes a read again.
class KeyboardHistory {
public:
    // Reads that wait in memory for a history that takes none; beyond this
    // the oldest are given up (a day's scanning at a busy desk is far less).
    static constexpr std::size_t kMaxWaiting = 10000;

    explicit KeyboardHistory(std::filesystem::path historyFile);
    // Writes what still waits, up to the first read the history does not
    // take, and ends the thread.
    ~KeyboardHistory();
    KeyboardHistory(const KeyboardHistory&) = delete;
    KeyboardHistory& operator=(const KeyboardHistory&) = delete;

    // The wedge starts (again) on `scanner` (its serial as shown) of
    // `version`: the reads from now on go into a new keyboard session.
    void StartRun(std::string scanner, std::string version);
    // One chip the wedge typed, as typed, and when it arrived (seconds since
    // 1970). Returns at once.
    void Keep(std::string text, std::int64_t arrived);

    // A read on its way into the history, with the run it belongs to.
    struct Read {
        int run = 0;
        std::string scanner;
        std::string version;
        std::string text;
        std::int64_t time = 0;
    };

private:
    void Run();

    std::filesystem::path file_;
    // Written by the wedge's thread only.
    int run_ = 0;
    std::string scanner_;
    std::string version_;

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Read> handedOver_; // guarded by mutex_
    bool stopping_ = false;        // guarded by mutex_
    std::unique_ptr<QThread> thread_;
};

} // namespace tallybird
