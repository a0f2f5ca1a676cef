#pragma once

#include "session/session.h"
#include "session/session_observer.h"
#include "web/url_codec.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tallybird {

// A desktop notification: what the tray shows when a session is over.
struct SessionNotice {
    std::string title;
    std::string text;
    bool warning = false;
    // A chip of a missing animal was read: the user must see it at once.
    bool critical = false;
};

// What the window saw of one session, for its notice.
struct SessionSummary {
    std::size_t chips = 0;   // rows the session put in the chip list
    std::size_t missing = 0; // of them, chips on the missing-animal list
    bool reset = false;      // the scanner was reset
    // Of the rows, chips the history had read before this session; 0 also
    // when it could not be asked.
    std::size_t seenBefore = 0;
    // Why it stopped, when it did.
    std::optional<SessionStop> stop;
};

// The notice for a session's end. Nothing for a session that never ran.
std::optional<SessionNotice> NoticeForSessionEnd(SessionEnd end, const SessionSummary& summary);

// How many of a session's chips were read before, as one sentence; empty
// when none was.
std::string SeenBeforeText(std::size_t chips, std::size_t seenBefore);

// What became of the chips a stopped session read, as one sentence; empty
// when it read none or they already left the scanner.
std::string ChipsKeptText(std::size_t chipsKept);

// The status line after a session that stopped: why, and where the chips are.
std::string StopStatusText(const SessionStop& stop);

// The words that tell the user a scanner's port was refused for lack of
// permission, with the remedy: the package's udev rule, or the dialout group.
std::string PermissionRemedyText(const std::string& device);

// The notification for such a port.
SessionNotice NoticeForPermissionDenied(const std::string& device);

// The notification for a scanner found while the service at `address` does
// not answer: what to do, and that the scanner is updated by itself once the
// service answers. The address is shown without its user information.
SessionNotice NoticeForServiceUnreachable(const std::string& address);

} // namespace tallybird
