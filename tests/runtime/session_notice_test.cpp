/*
 * Tests how NoticeForSessionEnd turns a session end kind and a SessionSummary into a notification
 * title, text, and warning and critical flags, and how StopStatusText words the status line for a
 * stopped session. Ended and Stopped build the two shapes of summary the cases use.
 */
#include "runtime/session_notice.h"

#include <gtest/gtest.h>

namespace tallybird {
namespace {

// A summary of a session that ran to its end, with no stop set.
SessionSummary Ended(std::size_t chips, std::size_t missing, bool reset) {
    SessionSummary summary;
    summary.chips = chips;
    summary.missing = missing;
    summary.reset = reset;
    return summary;
}

// The summary's chip count and the stop's kept count are both chipsKept, so the two always agree
// in these cases.
SessionSummary Stopped(SessionStop::Cause cause, std::string reason, std::size_t chipsKept) {
    SessionSummary summary;
    summary.chips = chipsKept;
    summary.stop = SessionStop{cause, std::move(reason), chipsKept};
    return summary;
}

// The notification leads with what matters most to the user: a missing
// animal, a reset, and for a stopped session why and where the chips are.
TEST(SessionNoticeTest, EachEndTellsWhatHappenedAndWhatToDo) {
    using Cause = SessionStop::Cause;
    // warning and critical are expected flags of the notice; in these cases no end sets both.
    struct Case {
        const char* name;
        SessionEnd end;
        SessionSummary summary;
        std::string title;
        std::string text;
        bool warning;
        bool critical;
    };
    const std::string restart =
        "A software error stopped the update. Please close and restart the program.";
    // A missing animal outranks a reset for the title and makes the notice critical. Stopped
    // sessions are warnings. The service reason is capitalised and closed with a period, the
    // scanner and program reasons follow a "Why:" line, and a stop with 0 chips kept says nothing
    // about chips. A software error with no stop gives only the restart sentence.
    const std::vector<Case> cases{
        {"orderly", SessionEnd::Orderly, Ended(2, 0, false), "Kivo Scanner updated",
         "2 chips were read. The scanner is safe to remove.", false, false},
        {"none read", SessionEnd::Orderly, Ended(0, 0, false), "Kivo Scanner updated",
         "No new chips were read. The scanner is safe to remove.", false, false},
        {"one missing", SessionEnd::Orderly, Ended(4, 1, false), "Missing animal found",
         "1 of 4 chips belongs to a missing animal. Open Tallybird to see which. The scanner is "
         "safe to remove.",
         false, true},
        {"two missing", SessionEnd::Orderly, Ended(2, 2, true), "Missing animal found",
         "2 of 2 chips belong to missing animals. Open Tallybird to see which. The scanner is "
         "safe to remove.",
         false, true},
        {"reset", SessionEnd::Orderly, Ended(3, 0, true), "Kivo Scanner reset",
         "The scanner was reset and its list of missing animals loaded afresh. 3 chips read "
         "before the reset were uploaded first. The scanner is safe to remove.",
         false, false},
        {"service refused", SessionEnd::SoftwareError,
         Stopped(Cause::Service,
                 "the service refused the upload (upscan.php answered with HTTP status 500)", 3),
         "Kivo Scanner not updated",
         "The service refused the upload (upscan.php answered with HTTP status 500). The 3 chips "
         "read are safe on the scanner and will be uploaded at the next session. Leave the "
         "scanner plugged in or plug it in again later; nothing needs restarting.",
         true, false},
        {"scanner", SessionEnd::Failure,
         Stopped(Cause::Scanner, "the scanner stopped answering while reading the scanned chips",
                 0),
         "Kivo Scanner update failed",
         "The scanner was not updated. Plug it in again to finish the update.\nWhy: the scanner "
         "stopped answering while reading the scanned chips",
         true, false},
        {"program", SessionEnd::SoftwareError,
         Stopped(Cause::Program, "the scanner's port could not be opened", 1),
         "Kivo Scanner update stopped",
         restart +
             " The chip read is safe on the scanner and will be uploaded at the next session.\n"
             "Why: the scanner's port could not be opened",
         true, false},
        {"no reason", SessionEnd::SoftwareError, Ended(0, 0, false), "Kivo Scanner update stopped",
         restart, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notice = NoticeForSessionEnd(c.end, c.summary);
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->title, c.title);
        EXPECT_EQ(notice->text, c.text);
        EXPECT_EQ(notice->warning, c.warning);
        EXPECT_EQ(notice->critical, c.critical);
    }
    // A session that never ran produces no notice at all.
    EXPECT_FALSE(NoticeForSessionEnd(SessionEnd::NotRun, {}).has_value());
}

// Chips the history read before this session get one sentence after the
// count of the chips; a session none of whose chips was read before (or whose
// history could not be asked) keeps the words it had.
TEST(SessionNoticeTest, ChipsReadBeforeAreCountedInOneSentence) {
    struct Case {
        const char* name;
        SessionSummary summary;
        std::string text;
    };
    // Takes the summary by value, so each case gets its own copy with seenBefore set.
    const auto seen = [](SessionSummary summary, std::size_t seenBefore) {
        summary.seenBefore = seenBefore;
        return summary;
    };
    const std::string safe = " The scanner is safe to remove.";
    // A seenBefore of 0 adds nothing. Otherwise one sentence follows the missing-animal or reset
    // sentences and precedes the safe-to-remove one, singular for 1 and "This chip" when the
    // session read only one.
    const std::vector<Case> cases{
        {"none seen", seen(Ended(3, 0, false), 0), "3 chips were read." + safe},
        {"one of three", seen(Ended(3, 0, false), 1),
         "3 chips were read. 1 of these chips was read before." + safe},
        {"two of three", seen(Ended(3, 0, false), 2),
         "3 chips were read. 2 of these chips were read before." + safe},
        {"the only chip", seen(Ended(1, 0, false), 1),
         "1 chip was read. This chip was read before." + safe},
        {"with a missing animal", seen(Ended(4, 1, false), 2),
         "1 of 4 chips belongs to a missing animal. Open Tallybird to see which. 2 of these chips "
         "were read before." +
             safe},
        {"after a reset", seen(Ended(2, 0, true), 1),
         "The scanner was reset and its list of missing animals loaded afresh. 2 chips read "
         "before the reset were uploaded first. 1 of these chips was read before." +
             safe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notice = NoticeForSessionEnd(SessionEnd::Orderly, c.summary);
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->text, c.text);
    }
}

// The reason follows "Session did not finish: " and ends with a period. With 2 chips kept a
// sentence says where they are, and with 0 it is left out.
TEST(SessionNoticeTest, TheStatusLineSaysWhyAndWhereTheChipsAre) {
    EXPECT_EQ(StopStatusText({SessionStop::Cause::Service,
                              "the service refused the upload (upscan.php answered with HTTP "
                              "status 500)",
                              2}),
              "Session did not finish: the service refused the upload (upscan.php answered with "
              "HTTP status 500). The 2 chips read are safe on the scanner and will be uploaded "
              "at the next session.");
    EXPECT_EQ(StopStatusText({SessionStop::Cause::Scanner, "the scanner did not answer", 0}),
              "Session did not finish: the scanner did not answer.");
}

} // namespace
} // namespace tallybird
