#pragma once

#include "link/transport.h"
#include "model/organisation_table.h"
#include "model/registration_record.h"
#include "model/settings.h"
#include "model/shared_state.h"
#include "platform/clock.h"
#include "session/session.h"
#include "session/session_observer.h"
#include "web/service_client.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tallybird {

// What a front end holds for a session besides the device: the program's
// state, the organisation table of the run, the observer and the service.
struct SessionParts {
    SharedState& state;
    Settings& settings;
    OrganisationTable& organisations;
    SessionObserver& observer;
    ServiceClient& service;
    int portNumber = 1;
    // The registration record read from the data folder, with its defaults,
    // unless one is given here.
    std::optional<RegistrationRecord> record = std::nullopt;
    Sleeper sleep = SleepFor;
};

// "Seen before" for a session's chip list, from the chip history in
// `dataFolder`: every read of each text the history holds. A history that
// cannot be read, or takes longer than a moment, answers nothing and the log
// says why; one that does not exist yet answers that no chip was read. A
// damaged history that the look moves aside is told to `tellUser`, as the
// session's own write would have told it.
SeenLookup SeenBeforeInHistory(const std::filesystem::path& dataFolder,
                               std::function<void(const std::string&)> tellUser);

// One synchronisation session with the scanner on `device`, over `transport`
// (its port is opened and closed by the session; its captions reach the
// observer). A caller that runs many sessions keeps one transport, and so
// one reply buffer, for all of them.
SessionEnd RunSessionOnDevice(Transport& transport, const std::filesystem::path& device,
                              SessionParts parts);

// The same over a serial port and a transport of its own.
SessionEnd RunSessionOnDevice(const std::filesystem::path& device, SessionParts parts);

} // namespace tallybird
