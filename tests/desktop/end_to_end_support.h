#pragma once

// What the end-to-end tests of the desktop program share: the service's
// list, two chips, the status line, and the commands the scanner received.
#include "desktop/main_window.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <filesystem>
#include <string>

namespace tallybird::test {

// On the service's list of missing animals, and not on it.
inline const std::string kMissing = "826000000000002";
inline const std::string kOther = "985000000000001";

// The service with country 1's list holding kMissing.
inline std::string ServiceState() {
    const QJsonObject country{
        {"lost",
         QJsonArray{QJsonObject{{"chip", QString::fromStdString(kMissing)}, {"attribute", 0}}}},
        {"organisations", QJsonArray{"Vets North", "01632 960001"}}};
    const QJsonObject state{{"time", 1765350000.0}, {"countries", QJsonObject{{"1", country}}}};
    return Json(state);
}

inline std::string Caption(MainWindow& window) {
    return window.findChild<QLabel*>("ProgressLabel")->text().toStdString();
}

// The scanner's command log (`--log`) holds `code` and a command after it:
// the reply to `code` came in and the session went on.
inline bool AnsweredAndWentOn(const std::filesystem::path& commandLog, const std::string& code) {
    const Bytes bytes = ReadFile(commandLog);
    const std::string log(bytes.begin(), bytes.end());
    const std::size_t at = log.find(code + "\n");
    return at != std::string::npos && at + code.size() + 1 < log.size();
}

} // namespace tallybird::test
