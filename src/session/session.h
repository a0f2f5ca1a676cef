#pragma once

#include "link/session_link.h"
#include "model/chip_list.h"
#include "model/organisation_table.h"
#include "model/registration_record.h"
#include "model/session_record.h"
#include "model/settings.h"
#include "model/shared_state.h"
#include "platform/clock.h"
#include "session/session_observer.h"
#include "web/service_client.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallybird {

// How a synchronisation session ended.
enum class SessionEnd {
    Orderly,       // the scanner sleeps (or types chips): safe to remove
    Failure,       // a scanner command failed; a marker tells the next session
    SoftwareError, // anything else went wrong; nothing more was sent
    NotRun,        // the port number is out of range
};

// How the log and the chip history name an end: "orderly end", "failure
// path", "software error", "not run".
const char* SessionEndName(SessionEnd end);

// "Seen before" of chip texts as received, one answer per text in their
// order; nothing when the history could not be read.
using SeenLookup =
    std::function<std::optional<std::vector<SeenBefore>>(const std::vector<std::string>& texts)>;

// Everything one session works with. The organisation table lives for the
// whole run and is shared by its sessions.
struct SessionContext {
    SharedState& state;
    Settings& settings;
    RegistrationRecord record;
    OrganisationTable& organisationTable;
    SessionObserver& observer;
    SessionLink& link;
    ServiceClient& service;
    int portNumber = 1;
    Sleeper sleep = SleepFor;
    // The session's one wall clock: the dates of the chip lines, the times
    // of the history record, and this computer's time that the service's
    // clock is checked against.
    LocalClock clock = LocalTimeNow;
    // Filled at the session's end, however it ended, for the chip history.
    SessionRecord* historyRecord = nullptr;
    // Asked before each showing of the chip list, while the history holds
    // none of this session's reads yet, so its counts are of the reads
    // before this session. Without it the rows carry no such counts.
    SeenLookup seenBefore = nullptr;
};

// One synchronisation session with the scanner on the context's link, from
// identification to sleep, ending in exactly one of the three ends.
SessionEnd RunSession(SessionContext& context);

// What a step does to the scanner, in words for the status line and the
// notice ("clearing the scan log"); the step's code stays in the message box
// and the log.
std::string StepInWords(const std::string& step);

// The marker the failure path leaves for a failed step.
std::string MarkerForStep(const std::string& step);

// The caption of the reset's n-th second (0..30): "Progress: Resetting
// Scanner 00%" .. "Progress: Resetting Scanner 100%".
std::string ResetCaption(int second);
// The percentage that caption shows.
int ResetPercent(int second);

} // namespace tallybird
