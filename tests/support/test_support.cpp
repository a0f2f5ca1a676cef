/*
 * Gives the tests their shared helpers: a private temporary folder made by mkdtemp and removed
 * recursively, a guard that restores environment variables and the working folder, a wait scaler
 * driven by TALLYBIRD_TEST_TIME_FACTOR, whole-file binary and text I/O, compact JSON text and the
 * 15-digit chip text.
 */
#include "support/test_support.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tallybird::test {

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable
    // std::string buffer rather than a literal.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tallybird-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind silently.
    std::filesystem::remove_all(path_, ec);
}

// The working folder is captured here, so the destructor restores it whether or not ChangeFolder
// was ever called.
ScopedEnvironment::ScopedEnvironment() : folder_(std::filesystem::current_path()) {}

ScopedEnvironment::~ScopedEnvironment() {
    // Each variable goes back to the value it had before its first change; one that was unset then
    // is unset again.
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::error_code ec;
    std::filesystem::current_path(folder_, ec);
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
    Remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& name) {
    Remember(name);
    ::unsetenv(name.c_str());
}

void ScopedEnvironment::ChangeFolder(const std::filesystem::path& folder) {
    std::filesystem::current_path(folder);
}

void ScopedEnvironment::Remember(const std::string& name) {
    // Only the first change of a name is recorded, so Set("A","1") then Set("A","2") still
    // restores A's original value, not "1".
    if (saved_.count(name) == 0) {
        const char* value = std::getenv(name.c_str());
        saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
}

double TimeFactor() {
    const char* text = std::getenv("TALLYBIRD_TEST_TIME_FACTOR");
    const double factor = text != nullptr ? std::atof(text) : 1.0;
    // An unset variable, unparsable text (atof gives 0) or any factor below 1 yields 1, so "0.5"
    // gives 1 and "3" gives 3.
    return factor >= 1.0 ? factor : 1.0;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds wait) {
    // The product is truncated toward zero: 333 ms at factor 1.5 is 499.5 and becomes 499 ms.
    return std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(wait.count()) * TimeFactor()));
}

void WriteFile(const std::filesystem::path& file, ByteView contents) {
    // trunc drops any old tail a shorter write would otherwise leave; open or write failures are
    // not reported.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()),
              static_cast<std::streamsize>(contents.size()));
}

void WriteTextFile(const std::filesystem::path& file, const std::string& contents) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
}

Bytes ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses stop the declaration being parsed as a function; a missing file reads
    // as no bytes.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadTextFile(const std::filesystem::path& file) {
    const Bytes bytes = ReadFile(file);
    return std::string(bytes.begin(), bytes.end());
}

std::string Json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string ChipText(double number) {
    char text[32];
    // The whole-number format pads with leading zeros to 15 characters: 42 gives
    // "000000000000042".
    std::snprintf(text, sizeof text, "%015.0f", number);
    return text;
}

std::vector<double> Sorted(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values;
}

} // namespace tallybird::test
