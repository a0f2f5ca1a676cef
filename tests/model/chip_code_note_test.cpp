/*
 * Checks how NoteForChipText sorts a scanned chip text into a ChipCodeNoteKind with a name and a
 * display text, and which codes ManufacturerOfCode names. Country names come from an
 * IsoCountryNames table read from the fixture JSON, from an empty table, or from the system's own
 * file when NoteForChipText gets the chip text alone. Tests that expect English names unset
 * LANGUAGE and switch to the C locale first, because a country's name follows the user's language,
 * as the French test shows.
 */
#include "model/chip_code_note.h"
#include "support/scoped_locale.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tallybird {
namespace {

using Kind = ChipCodeNoteKind;

// Folder of test data, fixed at build time by TALLYBIRD_FIXTURES_DIR.
const std::filesystem::path kFixtures = TALLYBIRD_FIXTURES_DIR;

using test::ScopedLocale;

// One expected result: the chip text read, and the kind, name and text its note must carry; name
// stays empty wherever the note names nothing.
struct Case {
    std::string_view chip;
    Kind kind;
    std::string_view name;
    std::string_view text;
};

// The countries of the fixture (France, United Kingdom, South Korea, Åland
// Islands, Albania), English under the C locale.
TEST(ChipCodeNoteTest, EachReadGetsTheNoteOnItsCode) {
    test::ScopedEnvironment env;
    env.Unset("LANGUAGE");
    const ScopedLocale locale("C");
    const auto countries = IsoCountryNames::Read(kFixtures / "iso_3166-1.json");
    ASSERT_FALSE(countries.Empty());
    for (const Case& c : {
             // A fifteen-digit decimal read is judged by its first three digits: 250 names France
             // from the fixture, while 111, 001 and 899 are not in it and so are unassigned; 900
             // is shared, 901 to 998 are manufacturer codes named only when known, 999 is a test
             // chip and 000 is invalid. Sixteen digits starting with 1 are OutsideIso, and any
             // other shape (empty, fourteen digits, a leading space, a letter) is unrecognised.
             Case{"250269604123456", Kind::Country, "France", "France"},
             Case{"826098100000001", Kind::Country, "United Kingdom", "United Kingdom"},
             Case{"410000000000001", Kind::Country, "South Korea", "South Korea"},
             Case{"111000000000001", Kind::UnassignedCountry, "", "unassigned country code"},
             Case{"001000000000001", Kind::UnassignedCountry, "", "unassigned country code"},
             Case{"899000000000001", Kind::UnassignedCountry, "", "unassigned country code"},
             Case{"900164000000001", Kind::SharedManufacturer, "", "shared manufacturer code"},
             Case{"901000000000001", Kind::Manufacturer, "", "manufacturer code"},
             Case{"956000001234567", Kind::Manufacturer, "Trovan", "manufacturer: Trovan"},
             Case{"981020000000001", Kind::Manufacturer, "Datamars", "manufacturer: Datamars"},
             Case{"982000000000001", Kind::Manufacturer, "Allflex", "manufacturer: Allflex"},
             Case{"985112000000001", Kind::Manufacturer, "Destron Fearing",
                  "manufacturer: Destron Fearing"},
             Case{"998000000000001", Kind::Manufacturer, "", "manufacturer code"},
             Case{"999000000000001", Kind::TestChip, "", "test chip"},
             Case{"000000000000001", Kind::InvalidCode, "", "not a valid code"},
             Case{"1000000000000001", Kind::OutsideIso, "", "outside ISO 11784"},
             Case{"1023274877906943", Kind::OutsideIso, "", "outside ISO 11784"},
             // A national number wider than 38 bits is no ISO number either.
             Case{"250274877906944", Kind::OutsideIso, "", "outside ISO 11784"},
             // Hexadecimal, whatever code its bits hold, is not a country.
             Case{"9A78563412", Kind::HexadecimalRead, "", "hexadecimal read, shown as received"},
             Case{"3e80000001", Kind::HexadecimalRead, "", "hexadecimal read, shown as received"},
             Case{"250*123*45", Kind::ThreeGroupRead, "", "three-group read, shown as received"},
             Case{"", Kind::UnrecognisedRead, "", "unrecognised read, shown as received"},
             Case{"25026960412345", Kind::UnrecognisedRead, "",
                  "unrecognised read, shown as received"},
             Case{" 250269604123456", Kind::UnrecognisedRead, "",
                  "unrecognised read, shown as received"},
             Case{"2502696041234X6", Kind::UnrecognisedRead, "",
                  "unrecognised read, shown as received"},
         }) {
        // Each field is compared on its own and streams the chip text, so a failure names the read
        // that broke it.
        const ChipCodeNote note = NoteForChipText(c.chip, countries);
        EXPECT_EQ(note.kind, c.kind) << c.chip;
        EXPECT_EQ(note.name, c.name) << c.chip;
        EXPECT_EQ(note.text, c.text) << c.chip;
    }
}

// Without iso-codes there is no telling an assigned country code from an
// unassigned one: the note says only what it knows.
TEST(ChipCodeNoteTest, WithoutCountryDataACountryCodeIsNamedNeitherWay) {
    // Default-constructed, the table is empty; the last two checks show that test chips and
    // manufacturer names do not depend on it.
    const IsoCountryNames none;
    for (const std::string_view chip : {"250269604123456", "111000000000001"}) {
        const ChipCodeNote note = NoteForChipText(chip, none);
        EXPECT_EQ(note.kind, Kind::Country) << chip;
        EXPECT_EQ(note.name, "") << chip;
        EXPECT_EQ(note.text, "country code") << chip;
    }
    EXPECT_EQ(NoteForChipText("999000000000001", none).text, "test chip");
    EXPECT_EQ(NoteForChipText("981020000000001", none).text, "manufacturer: Datamars");
}

TEST(ChipCodeNoteTest, ACountryIsNamedInTheUsersLanguage) {
    // The French name comes from the system's iso-codes translation, not from the fixture, so the
    // test is skipped where that catalogue is missing or no C.UTF-8 locale exists.
    if (!std::filesystem::exists("/usr/share/locale/fr/LC_MESSAGES/iso_3166-1.mo")) {
        GTEST_SKIP() << "no French iso-codes translation installed";
    }
    test::ScopedEnvironment env;
    env.Set("LANGUAGE", "fr");
    const ScopedLocale locale("C.UTF-8");
    if (!locale.Ok()) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    const auto countries = IsoCountryNames::Read(kFixtures / "iso_3166-1.json");
    const ChipCodeNote note = NoteForChipText("826098100000001", countries);
    EXPECT_EQ(note.kind, Kind::Country);
    EXPECT_EQ(note.name, "Royaume-Uni");
    EXPECT_EQ(note.text, "Royaume-Uni");
    // The program's own wording is translated by the windows, from the kind.
    EXPECT_EQ(NoteForChipText("999000000000001", countries).text, "test chip");
}

TEST(ChipCodeNoteTest, TheSystemsCountriesNameTheCode) {
    // Called with the chip text alone, NoteForChipText reads kIsoCountryFile itself, so this runs
    // only where that file is installed.
    if (!std::filesystem::exists(kIsoCountryFile)) {
        GTEST_SKIP() << kIsoCountryFile << " is not installed";
    }
    test::ScopedEnvironment env;
    env.Unset("LANGUAGE");
    const ScopedLocale locale("C");
    EXPECT_EQ(NoteForChipText("250269604123456").text, "France");
    EXPECT_EQ(NoteForChipText("111000000000001").kind, Kind::UnassignedCountry);
}

// A manufacturer's name is only for the manufacturers' codes.
TEST(ChipCodeNoteTest, OnlyManufacturerCodesHaveAManufacturer) {
    // Every value from 0 to 1023 outside 901 to 998 must give no manufacturer; inside that range a
    // name is optional, as 901 in the first test shows, so only 977 is checked there.
    for (unsigned code = 0; code <= 1023; ++code) {
        if (code < 901 || code > 998) {
            EXPECT_EQ(ManufacturerOfCode(code), std::nullopt) << code;
        }
    }
    EXPECT_EQ(ManufacturerOfCode(977), "AVID");
}

} // namespace
} // namespace tallybird
