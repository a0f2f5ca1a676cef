#pragma once

#include "model/list_dates.h"
#include "runtime/stale_list.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallybird {

// What the windows and the tray say of the scanners' lists of missing
// animals, and the look-up of a chip in the address an administrator set.

// The serial number as people see it ("126590").
QString ShownSerial(std::int64_t wireSerial);

// The local date and time a list was last brought up to date
// ("2026-12-13 14:05"), or "never".
QString ListDateText(std::int64_t upToDate);

// The tray tip's lines: a heading and one short line per scanner, seen last
// first; at most `most` scanners, then how many more there are. None without
// a scanner.
QStringList ListDateLines(const std::vector<ScannerListDate>& scanners, int most = 4);

// The notice for a list gone stale: its title and its text, which says what
// to do.
struct StaleListNotice {
    QString title;
    QString text;
};
StaleListNotice NoticeForStaleList(const StaleListVerdict& verdict);

// The notice due now for the scanners' lists, once a day at most: the day
// it is given is kept in `noticeDay`.
std::optional<StaleListNotice> StaleListNoticeDue(const std::vector<ScannerListDate>& scanners,
                                                  int staleDays, StaleNoticeDay& noticeDay);

// "Look Up Chip..." is offered: the setting holds an address.
bool LookupOffered(const std::string& setting);

// Opens the address of `setting` for `chip` (see ChipLookupAddress) in the
// desktop's browser; an address that is not to be opened is not, and the
// log says why.
void OpenChipLookup(const std::string& setting, const std::string& chip);

} // namespace tallybird
