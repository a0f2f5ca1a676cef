#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tallybird {

// Where Debian's iso-codes package keeps the ISO 3166-1 countries.
inline constexpr const char* kIsoCountryFile = "/usr/share/iso-codes/json/iso_3166-1.json";

// The file is about 43 kB; anything this large is not that file.
inline constexpr std::uintmax_t kIsoCountryFileLimit = std::uintmax_t{4} << 20; // 4 MiB

// The names of the ISO 3166-1 countries by numeric code (1..999), as the
// system's iso-codes data gives them.
//
// Each country is named by its "common_name" where the data has one, else by
// its "name": the list form "Korea, Republic of" or "Iran, Islamic Republic
// of" reads oddly beside a chip, while "South Korea" and "Iran" are what a
// person at the desk says; both forms are in iso-codes' translations.
class IsoCountryNames {
public:
    // No names: every code is unknown.
    IsoCountryNames() = default;

    // The names in an iso-codes JSON file. A missing, unreadable, too large
    // or broken file gives no names (and one log line); an entry without a
    // three-digit "numeric" or a usable name is left out.
    static IsoCountryNames Read(const std::filesystem::path& file);

    // The country's name in the user's language: the iso-codes translation
    // (gettext domain "iso_3166-1") for the language the process locale
    // chooses (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), the English name where
    // there is none and under the C or POSIX locale. Always UTF-8. Nothing
    // when the data name no country with this code.
    std::optional<std::string> Name(unsigned numeric) const;

    // The English name alone.
    std::optional<std::string> EnglishName(unsigned numeric) const;

    bool Empty() const { return english_.empty(); }
    std::size_t Size() const { return english_.size(); }

private:
    std::map<unsigned, std::string> english_;
};

// The names of kIsoCountryFile, read on the first call (from any thread;
// later calls wait for that read and then share it). No names when the
// system has no iso-codes data.
const IsoCountryNames& SystemCountryNames();

} // namespace tallybird
