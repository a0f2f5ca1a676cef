/*
 * Turns the scanners' list dates into the text that the tray and the windows show, and decides
 * when the once-a-day stale-list notice is due. ListDateLines and NoticeForStaleList only format
 * text. StaleListNoticeDue passes the current time to JudgeStaleLists and records the day in
 * noticeDay, so the notice is not repeated that day. OpenChipLookup builds the look-up address
 * with ChipLookupAddress, parses it and hands it to the desktop. Its failures only go to the log.
 */
#include "desktop/scanner_lists.h"

#include "model/scanner_serial.h"
#include "runtime/chip_lookup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>

namespace tallybird {
namespace {

Q_LOGGING_CATEGORY(lcLists, "tallybird.desktop")

QString Tr(const char* text) {
    return QCoreApplication::translate("ScannerLists", text);
}

// QT_TRANSLATE_NOOP marks the text for translation without translating it; Tr translates it where
// it is used.
constexpr const char* kWhatToDo = QT_TRANSLATE_NOOP(
    "ScannerLists", "Plug the scanner in while this computer is online to bring its list of "
                    "missing animals up to date.");

} // namespace

QString ShownSerial(std::int64_t wireSerial) {
    // Zero-padded to at least six digits: a displayed serial of 4821 becomes "004821", and longer
    // numbers are not cut.
    return QStringLiteral("%1").arg(static_cast<qlonglong>(DisplayedSerial(wireSerial)), 6, 10,
                                    QLatin1Char('0'));
}

QString ListDateText(std::int64_t upToDate) {
    // Zero or a negative time means the list was never brought up to date.
    if (upToDate <= 0) {
        return Tr("never");
    }
    // fromSecsSinceEpoch gives local time, so the text follows this computer's time zone.
    return QDateTime::fromSecsSinceEpoch(upToDate).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QStringList ListDateLines(const std::vector<ScannerListDate>& scanners, int most) {
    QStringList lines;
    if (scanners.empty()) {
        return lines;
    }
    lines << Tr("Missing-animal list brought up to date:");
    const auto listed = MostRecentlySeenFirst(scanners);
    // A negative most counts as 0. For example, 6 scanners with most 4 give the heading, 4 scanner
    // lines and "2 more in About > System Info".
    const auto shown = std::min(listed.size(), static_cast<std::size_t>(std::max(most, 0)));
    for (std::size_t i = 0; i < shown; ++i) {
        lines << Tr("Scanner %1: %2")
                     .arg(ShownSerial(listed[i].wireSerial), ListDateText(listed[i].upToDate));
    }
    if (listed.size() > shown) {
        // The %n form lets the translation pick singular or plural from the count.
        lines << QCoreApplication::translate("ScannerLists", "%n more in About > System Info",
                                             nullptr, static_cast<int>(listed.size() - shown));
    }
    return lines;
}

StaleListNotice NoticeForStaleList(const StaleListVerdict& verdict) {
    StaleListNotice notice;
    notice.title = Tr("Missing-animal list out of date");
    const QString serial = verdict.stale ? ShownSerial(verdict.stale->wireSerial) : QString();
    // The dated wording needs both the day count and the stale scanner; otherwise the
    // never-brought-up-to-date wording is used.
    if (verdict.days && verdict.stale) {
        notice.text = Tr("The list of missing animals on scanner %1 was last brought up to date "
                         "%2 days ago, on %3.")
                          .arg(serial)
                          .arg(static_cast<qlonglong>(*verdict.days))
                          .arg(ListDateText(verdict.stale->upToDate));
    } else {
        notice.text = Tr("The list of missing animals on scanner %1 has not been brought up to "
                         "date on this computer.")
                          .arg(serial);
    }
    notice.text += QLatin1Char(' ') + Tr(kWhatToDo);
    return notice;
}

std::optional<StaleListNotice> StaleListNoticeDue(const std::vector<ScannerListDate>& scanners,
                                                  int staleDays, StaleNoticeDay& noticeDay) {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // today comes from the same now that JudgeStaleLists receives, so the verdict and the
    // remembered day agree.
    const std::string today = LocalDayOf(now);
    const StaleListVerdict verdict =
        JudgeStaleLists(scanners, now, staleDays, today, noticeDay.Last());
    if (!verdict.noticeDue) {
        return std::nullopt;
    }
    // A failure to remember the day is only logged; the notice is still returned this time.
    if (!noticeDay.Remember(today)) {
        qCWarning(lcLists) << "the day of the stale-list notice cannot be kept; a restart today "
                              "may give it again";
    }
    return NoticeForStaleList(verdict);
}

bool LookupOffered(const std::string& setting) {
    // Text made only of whitespace counts as unset.
    return !QString::fromStdString(setting).trimmed().isEmpty();
}

void OpenChipLookup(const std::string& setting, const std::string& chip) {
    const LookupAddress lookup = ChipLookupAddress(setting, chip);
    // An empty address opens nothing; the log gets a line only when ChipLookupAddress gave a
    // reason.
    if (lookup.address.empty()) {
        if (!lookup.why.empty()) {
            qCWarning(lcLists).noquote() << "Look Up Chip opens nothing:" << lookup.why.c_str();
        }
        return;
    }
    // StrictMode makes a malformed address fail the isValid check below instead of being
    // corrected.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(lookup.address), QUrl::StrictMode);
    if (!url.isValid()) {
        qCWarning(lcLists).noquote()
            << "Look Up Chip opens nothing: the LookupUrl setting is not a valid address ("
            << url.errorString() << ")";
        return;
    }
    // A false return from openUrl is only logged; the user sees nothing.
    if (!QDesktopServices::openUrl(url)) {
        qCWarning(lcLists) << "Look Up Chip: the desktop could not open the address";
    }
}

} // namespace tallybird
