/*
 * Builds the texts the user sees when a synchronisation session ends, and for two setup problems.
 * NoticeForSessionEnd routes an orderly end to OrderlyNotice and a failure or software error to
 * StoppedNotice. Both build their sentences from small helpers, and a helper that returns an empty
 * string adds nothing, not even a space. Only the missing-animal notice sets critical, and every
 * stopped notice sets warning.
 */
#include "runtime/session_notice.h"

#include <algorithm>

namespace tallybird {

namespace {

std::string Chips(std::size_t count) {
    // For example, 1 gives "1 chip", 0 gives "0 chips" and 3 gives "3 chips".
    return count == 1 ? "1 chip" : std::to_string(count) + " chips";
}

// The user's words first, then why, for support.
SessionNotice WithReason(SessionNotice notice, const std::string& reason) {
    // An empty reason adds nothing, so the text never ends in a bare "Why:".
    if (!reason.empty()) {
        notice.text += "\nWhy: " + reason;
    }
    return notice;
}

std::string Sentence(std::string text) {
    // Turns a raw reason into a sentence: "service busy" becomes "Service busy.". Only an ASCII
    // lowercase first letter is capitalised.
    if (!text.empty() && text.back() != '.') {
        text += '.';
    }
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    }
    return text;
}

// After `first`, the sentence about the chips when there is one.
std::string AndChipsKept(std::string first, std::size_t chipsKept) {
    const std::string kept = ChipsKeptText(chipsKept);
    return kept.empty() ? first : first + " " + kept;
}

// The sentence about chips read before, with the space that leads it.
std::string AndSeenBefore(const SessionSummary& summary) {
    const std::string seen = SeenBeforeText(summary.chips, summary.seenBefore);
    return seen.empty() ? seen : " " + seen;
}

SessionNotice OrderlyNotice(const SessionSummary& summary) {
    // Missing animals take precedence over a reset and a plain update. With missing 2 and chips 5
    // the text opens "2 of 5 chips belong to missing animals.", and this is the only notice marked
    // critical.
    if (summary.missing > 0) {
        const std::string which =
            summary.missing == 1 ? "1 of " + Chips(summary.chips) + " belongs to a missing animal"
                                 : std::to_string(summary.missing) + " of " + Chips(summary.chips) +
                                       " belong to missing animals";
        SessionNotice notice{"Missing animal found",
                             which + ". Open Tallybird to see which." + AndSeenBefore(summary) +
                                 " The scanner is safe to remove.",
                             false, true};
        return notice;
    }
    if (summary.reset) {
        std::string text = "The scanner was reset and its list of missing animals loaded afresh.";
        // The chips are mentioned only when the session read some before the reset.
        if (summary.chips > 0) {
            text += " " + Chips(summary.chips) + " read before the reset " +
                    (summary.chips == 1 ? "was" : "were") + " uploaded first.";
        }
        return {"Kivo Scanner reset",
                text + AndSeenBefore(summary) + " The scanner is safe to remove.", false};
    }
    // For example, chips 0 gives "No new chips were read." and chips 3 gives "3 chips were read.".
    const std::string read = summary.chips == 0   ? "No new chips were read"
                             : summary.chips == 1 ? "1 chip was read"
                                                  : Chips(summary.chips) + " were read";
    return {"Kivo Scanner updated",
            read + "." + AndSeenBefore(summary) + " The scanner is safe to remove.", false};
}

SessionNotice StoppedNotice(SessionEnd end, const SessionStop& stop) {
    switch (stop.cause) {
    // For the service and the disk, the reason itself becomes the first sentence and there is no
    // "Why:" line. For the scanner it follows the fixed text as the "Why:" line.
    case SessionStop::Cause::Service:
        return {"Kivo Scanner not updated",
                AndChipsKept(Sentence(stop.reason), stop.chipsKept) +
                    " Leave the scanner plugged in or plug it in again later; nothing needs "
                    "restarting.",
                true};
    case SessionStop::Cause::Disk:
        return {"Kivo Scanner not updated",
                AndChipsKept(Sentence(stop.reason), stop.chipsKept) +
                    " Free some space on the disk, then plug the scanner in again.",
                true};
    case SessionStop::Cause::Scanner:
        return WithReason({"Kivo Scanner update failed",
                           AndChipsKept("The scanner was not updated. Plug it in again to finish "
                                        "the update.",
                                        stop.chipsKept),
                           true},
                          stop.reason);
    case SessionStop::Cause::Program:
        break;
    }
    // A Program cause is worded by how the session ended: a failure gets the same text as a
    // scanner cause, and a software error gets the advice to restart.
    if (end == SessionEnd::Failure) {
        return WithReason({"Kivo Scanner update failed",
                           AndChipsKept("The scanner was not updated. Plug it in again to finish "
                                        "the update.",
                                        stop.chipsKept),
                           true},
                          stop.reason);
    }
    return WithReason({"Kivo Scanner update stopped",
                       AndChipsKept("A software error stopped the update. Please close and "
                                    "restart the program.",
                                    stop.chipsKept),
                       true},
                      stop.reason);
}

} // namespace

std::string SeenBeforeText(std::size_t chips, std::size_t seenBefore) {
    if (seenBefore == 0) {
        return {};
    }
    if (chips == 1) {
        return "This chip was read before.";
    }
    // With chips 1 the count is not used. Otherwise seenBefore 1 gives "1 of these chips was read
    // before." and 4 gives "4 of these chips were read before.".
    return seenBefore == 1 ? "1 of these chips was read before."
                           : std::to_string(seenBefore) + " of these chips were read before.";
}

std::string ChipsKeptText(std::size_t chipsKept) {
    if (chipsKept == 0) {
        return {};
    }
    return chipsKept == 1 ? "The chip read is safe on the scanner and will be uploaded at the "
                            "next session."
                          : "The " + Chips(chipsKept) +
                                " read are safe on the scanner and will be uploaded at the next "
                                "session.";
}

std::string StopStatusText(const SessionStop& stop) {
    // The reason is used as given and only followed by a period, for example "Session did not
    // finish: no reply." followed by the sentence about kept chips.
    return AndChipsKept("Session did not finish: " + stop.reason + ".", stop.chipsKept);
}

std::optional<SessionNotice> NoticeForSessionEnd(SessionEnd end, const SessionSummary& summary) {
    switch (end) {
    case SessionEnd::Orderly:
        return OrderlyNotice(summary);
    case SessionEnd::Failure:
    case SessionEnd::SoftwareError:
        // A summary without a stop is worded as for a default-constructed SessionStop.
        return StoppedNotice(end, summary.stop.value_or(SessionStop{}));
    case SessionEnd::NotRun:
        break;
    }
    return std::nullopt;
}

std::string PermissionRemedyText(const std::string& device) {
    return "Permission denied: this account may not open the scanner's port " + device +
           ". Install the Tallybird package (its udev rule gives the user at the computer "
           "the scanner's port) and plug the scanner in again, or run "
           "\"sudo usermod -aG dialout $USER\" and log in again.";
}

SessionNotice NoticeForPermissionDenied(const std::string& device) {
    return {"Tallybird cannot open the scanner", PermissionRemedyText(device), true};
}

SessionNotice NoticeForServiceUnreachable(const std::string& address) {
    // Only the address with its user information removed reaches the notice text.
    return {"Kivo Scanner waiting for the service",
            "The Tallybird service at " + AddressWithoutUserInfo(address) +
                " does not answer. Check the internet connection; the scanner is updated by "
                "itself as soon as the service answers. Leave it plugged in.",
            true};
}

} // namespace tallybird
