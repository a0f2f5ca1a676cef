#include "runtime/session_wiring.h"

#include "history/history_store.h"
#include "link/serial_port.h"
#include "link/transport_link.h"

#include <QLoggingCategory>

#include <chrono>
#include <system_error>
#include <utility>

namespace tallybird {
namespace {

Q_LOGGING_CATEGORY(lcHistory, "tallybird.history")

// The chip list is shown without its counts rather than wait longer for the
// history than this.
constexpr std::chrono::milliseconds kSeenLookupLimit{2000};

} // namespace

SeenLookup SeenBeforeInHistory(const std::filesystem::path& dataFolder,
                               std::function<void(const std::string&)> tellUser) {
    return [file = HistoryFile(dataFolder), tell = std::move(tellUser)](
               const std::vector<std::string>& texts) -> std::optional<std::vector<SeenBefore>> {
        // No history yet: nothing was read before, and no file is made for
        // the question (the session's own write makes it).
        std::error_code ec;
        if (std::filesystem::symlink_status(file, ec).type() ==
            std::filesystem::file_type::not_found) {
            return std::vector<SeenBefore>(texts.size());
        }
        const auto deadline = std::chrono::steady_clock::now() + kSeenLookupLimit;
        HistoryStore store(file);
        store.SetStopCheck([deadline] { return std::chrono::steady_clock::now() > deadline; });
        const auto seen = store.Seen(texts);
        if (store.MovedAside() && tell) {
            tell("The chip history was damaged. It was moved aside to " +
                 store.MovedAside()->string() + " and a new history was started.");
        }
        if (!seen) {
            qCWarning(lcHistory).noquote()
                << "cannot tell which chips were read before:"
                << (store.Interrupted() ? std::string("the history took too long") : store.Error())
                       .c_str()
                << "- the chip list goes without it";
            return std::nullopt;
        }
        std::vector<SeenBefore> counts;
        counts.reserve(seen->size());
        for (const ChipSeen& chip : *seen) {
            counts.push_back({chip.reads, chip.last});
        }
        return counts;
    };
}

SessionEnd RunSessionOnDevice(Transport& transport, const std::filesystem::path& device,
                              SessionParts parts) {
    RegistrationRecord record;
    if (parts.record) {
        record = std::move(*parts.record);
    } else {
        record = ReadRegistrationRecord(parts.state.dataFolder);
        ApplyRegistrationDefaults(record);
    }
    SessionObserver& observer = parts.observer;
    transport.SetCaptionSink([&observer](const std::string& c) { observer.ShowCaption(c); });
    transport.SetProgressSink(
        [&observer](int done, int total) { observer.ShowStepProgress(done, total); });
    TransportLink link(transport, device);
    SessionContext context{parts.state, parts.settings, std::move(record), parts.organisations,
                           observer,    link,           parts.service,     parts.portNumber};
    context.sleep = std::move(parts.sleep);
    if (!parts.state.dataFolder.empty()) {
        context.seenBefore =
            SeenBeforeInHistory(parts.state.dataFolder, [&observer](const std::string& text) {
                observer.HistoryNotice(text);
            });
    }
    SessionRecord history;
    context.historyRecord = &history;
    const SessionEnd end = RunSession(context);
    // The observer may not outlive the session.
    transport.SetCaptionSink({});
    transport.SetProgressSink({});
    // After the session's own end, so a history that cannot be written
    // changes nothing the session did or said. A session that never learnt
    // which scanner it had read nothing and leaves nothing, in the history as
    // in the data folder.
    if (end != SessionEnd::NotRun && !history.scanner.empty() && !parts.state.dataFolder.empty()) {
        KeepInHistory(HistoryFile(parts.state.dataFolder), history,
                      [&observer](const std::string& text) { observer.HistoryNotice(text); });
    }
    return end;
}

SessionEnd RunSessionOnDevice(const std::filesystem::path& device, SessionParts parts) {
    QtSerialPort port;
    const SteadyClock clock;
    Transport transport(port, clock);
    return RunSessionOnDevice(transport, device, std::move(parts));
}

} // namespace tallybird
