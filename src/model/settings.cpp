/*
 * Reads and writes the program's keys in sections [Settings] and [Ports] through a SettingsStore,
 * turning stored texts into typed values with defaults and limits. Booleans are saved as "True"
 * and "False" and read as true only for "True". Numeric texts go through WholeNumber or
 * LeadingNumber and RoundHalfToEven, then are clamped or replaced by a default. The two reset keys
 * are always written together, and Desk falls back to the host name.
 */
#include "model/settings.h"

#include "base/leading_number.h"

#include <algorithm>
#include <string>

#include <unistd.h>

namespace tallybird {
namespace {

constexpr const char* kSection = "Settings";
constexpr const char* kPortsSection = "Ports";
constexpr int kDefaultWedgeEndChar = 13;
constexpr double kMaxWedgeKeyDelay = 100;
constexpr int kDefaultStaleListDays = 7;
// A hundred years: anything longer means never, and stays a whole number.
constexpr double kMaxStaleListDays = 36'500;

} // namespace

// These defaults are listed separately from the ones the getters pass and must agree with them.
// For example, "7" here matches kDefaultStaleListDays and the default in StaleListDays.
std::vector<KnownSetting> KnownSettings() {
    return {{"ChipFormat", "Digits"},
            {"comm", ""},
            {"Desk", ""},
            {"Keyboard", "False"},
            {"LookupUrl", ""},
            {"ResetDiscardsScans", "False"},
            {"ResetPending", "False"},
            {"Running", ""},
            {"ServerBaseUrl", kDefaultServerBaseUrl},
            {"Show", ""},
            {"StaleListDays", "7"},
            {"StartUp", ""},
            {"WedgeEnd", "13"},
            {"WedgeKeyDelay", "0"}};
}

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

int WedgeEndCharFrom(const std::string& text) {
    const auto number = WholeNumber(text);
    if (!number) {
        return kDefaultWedgeEndChar;
    }
    // Halves round to even, so 12.5 gives 12 and 13.5 gives 14. A rounded value of 0 or 256 falls
    // back to 13.
    const double rounded = RoundHalfToEven(*number);
    if (rounded < 1 || rounded > 255) {
        return kDefaultWedgeEndChar;
    }
    return static_cast<int>(rounded);
}

std::string Settings::Get(const char* key, const char* defaultValue) const {
    return store_.Get(kSection, key, defaultValue);
}

bool Settings::GetBool(const char* key, bool defaultValue) const {
    // Any text other than exactly "True", "true" and "1" included, reads as false.
    return Get(key, BoolText(defaultValue)) == "True";
}

void Settings::SaveBool(const char* key, bool value) {
    store_.Save(kSection, key, BoolText(value));
}

std::string Settings::WedgeEnd() const {
    return Get("WedgeEnd", "13");
}
// The code is stored without a range check; WedgeEndCharFrom limits it when it is read.
void Settings::SetWedgeEnd(int code) {
    store_.Save(kSection, "WedgeEnd", std::to_string(code));
}

int Settings::WedgeKeyDelay() const {
    const auto number = WholeNumber(Get("WedgeKeyDelay", "0"));
    if (!number) {
        return 0;
    }
    // A value outside the range takes the nearest bound: 250 gives 100 and -3 gives 0.
    return static_cast<int>(std::clamp(RoundHalfToEven(*number), 0.0, kMaxWedgeKeyDelay));
}
void Settings::SetWedgeKeyDelay(int ms) {
    // The value is clamped on saving too, so 150 is stored as 100.
    store_.Save(kSection, "WedgeKeyDelay", std::to_string(std::clamp(ms, 0, 100)));
}

bool Settings::ShowRequested() const {
    return Get("Show", "") == "True";
}
void Settings::SetShowRequested(bool show) {
    SaveBool("Show", show);
}

std::string Settings::StartUp() const {
    return Get("StartUp", "");
}
void Settings::SetStartUp(const std::string& value) {
    store_.Save(kSection, "StartUp", value);
}

bool Settings::Keyboard() const {
    return GetBool("Keyboard", false);
}
void Settings::SetKeyboard(bool on) {
    SaveBool("Keyboard", on);
}

void Settings::SetRunning(bool running) {
    SaveBool("Running", running);
}

int Settings::Comm() const {
    const double value = RoundHalfToEven(LeadingNumber(Get("comm", "")));
    // Below 1 means every port and above 255 none: a hand-written number far
    // outside either end keeps that meaning without leaving the int range.
    if (!(value >= 0)) {
        // The negated comparison also catches NaN, so it gives 0 like any negative value. A huge
        // value such as 1e9 is capped at 256 before the cast.
        return 0;
    }
    return static_cast<int>(std::min(value, 256.0));
}

std::string Settings::ServerBaseUrl() const {
    return Get("ServerBaseUrl", kDefaultServerBaseUrl);
}

std::string Settings::Desk() const {
    // A name of blanks names nothing.
    const std::string desk = Get("Desk", "");
    // Only spaces and tabs count as blanks; "  desk 1 " gives "desk 1".
    const auto first = desk.find_first_not_of(" \t");
    if (first != std::string::npos) {
        return desk.substr(first, desk.find_last_not_of(" \t") - first + 1);
    }
    char host[256] = {};
    // One byte is held back and the buffer starts zeroed, so the name stays terminated even if
    // gethostname truncates it. A failure gives an empty name.
    if (::gethostname(host, sizeof host - 1) != 0) {
        return {};
    }
    return host;
}

std::string Settings::ChipFormat() const {
    return Get("ChipFormat", "Digits");
}

void Settings::SetChipFormat(const std::string& name) {
    store_.Save(kSection, "ChipFormat", name);
}

int Settings::StaleListDays() const {
    const auto number = WholeNumber(Get("StaleListDays", "7"));
    if (!number) {
        return kDefaultStaleListDays;
    }
    // For example, -5 gives 0 (never out of date) and 40,000 gives 36,500.
    return static_cast<int>(std::clamp(RoundHalfToEven(*number), 0.0, kMaxStaleListDays));
}

std::string Settings::LookupUrl() const {
    return Get("LookupUrl", "");
}

bool Settings::ResetPending() const {
    return GetBool("ResetPending", false);
}
bool Settings::ResetDiscardsScans() const {
    return GetBool("ResetDiscardsScans", false);
}

void Settings::SetResetPending(ResetKind kind) {
    // Both keys are written on every request, so a later request overwrites the scan flag of an
    // earlier one.
    SaveBool("ResetPending", true);
    SaveBool("ResetDiscardsScans", kind == ResetKind::DiscardsScans);
}

void Settings::ClearResetPending() {
    SaveBool("ResetPending", false);
    SaveBool("ResetDiscardsScans", false);
}

std::map<int, std::filesystem::path> Settings::PortMap() const {
    std::map<int, std::filesystem::path> ports;
    for (const auto& [key, path] : store_.Section(kPortsSection)) {
        const auto number = WholeNumber(key);
        // The range check comes first, so the int cast only sees values within 1..255. The
        // comparison with the cast then rejects fractions such as 2.5. Entries with an empty path
        // are skipped. If two keys give the same number, the one iterated last wins.
        if (number && *number >= 1 && *number <= 255 && *number == static_cast<int>(*number) &&
            !path.empty()) {
            ports[static_cast<int>(*number)] = path;
        }
    }
    return ports;
}

} // namespace tallybird
