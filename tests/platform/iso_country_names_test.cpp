#include "platform/iso_country_names.h"
#include "support/scoped_locale.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>

namespace tallybird {
namespace {

const std::filesystem::path kFixtures = TALLYBIRD_FIXTURES_DIR;
const std::filesystem::path kFrenchCatalogue = "/usr/share/locale/fr/LC_MESSAGES/iso_3166-1.mo";

using test::ScopedLocale;

TEST(IsoCountryNamesTest, ReadsTheCodesAndPrefersTheCommonName) {
    const auto names = IsoCountryNames::Read(kFixtures / "iso_3166-1.json");
    struct Case {
        unsigned code;
        std::optional<std::string> name;
    };
    for (const Case& c : {
             Case{250, "France"},         // the first entry of a code holds
             Case{826, "United Kingdom"}, // no common name: the name
             Case{410, "South Korea"},    // not "Korea, Republic of"
             Case{248, "Åland Islands"},  // UTF-8 kept
             Case{8, "Albania"},          // a common name with a tab: the name
             Case{25, std::nullopt},      // "25" is no three-digit code
             Case{0, std::nullopt},       // "000" names no country
             Case{4, std::nullopt},       // an entry without a name
             Case{12, std::nullopt},      // a number, not a text
             Case{999, std::nullopt},
         }) {
        EXPECT_EQ(names.EnglishName(c.code), c.name) << c.code;
    }
    EXPECT_EQ(names.Size(), 5u);
}

TEST(IsoCountryNamesTest, AFileThatIsNoCountryListGivesNoNames) {
    test::TempDir dir;
    test::WriteTextFile(dir / "array.json", R"([{"numeric": "250", "name": "France"}])");
    test::WriteTextFile(dir / "other.json", R"({"639-2": [{"numeric": "250", "name": "x"}]})");
    test::WriteTextFile(dir / "empty.json", "");
    std::filesystem::create_directory(dir / "folder.json");
    {
        // Sparse: larger than any iso-codes file, refused before it is read.
        std::ofstream(dir / "huge.json").put('{');
        std::filesystem::resize_file(dir / "huge.json", kIsoCountryFileLimit + 1);
    }
    for (const auto& file :
         {kFixtures / "iso_3166-1-cut.json", dir / "missing.json", dir / "array.json",
          dir / "other.json", dir / "empty.json", dir / "folder.json", dir / "huge.json"}) {
        const auto names = IsoCountryNames::Read(file);
        EXPECT_TRUE(names.Empty()) << file;
        EXPECT_EQ(names.Name(250), std::nullopt) << file;
    }
}

TEST(IsoCountryNamesTest, TheCLocaleGivesEnglishWhateverLanguageIsSet) {
    test::ScopedEnvironment env;
    env.Set("LANGUAGE", "fr");
    const ScopedLocale locale("C");
    ASSERT_TRUE(locale.Ok());
    const auto names = IsoCountryNames::Read(kFixtures / "iso_3166-1.json");
    EXPECT_EQ(names.Name(826), "United Kingdom");
    EXPECT_EQ(names.Name(410), "South Korea");
}

TEST(IsoCountryNamesTest, TheUsersLanguageTranslatesTheName) {
    if (!std::filesystem::exists(kFrenchCatalogue)) {
        GTEST_SKIP() << kFrenchCatalogue << " is not installed";
    }
    test::ScopedEnvironment env;
    env.Set("LANGUAGE", "fr");
    const ScopedLocale locale("C.UTF-8");
    if (!locale.Ok()) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    const auto names = IsoCountryNames::Read(kFixtures / "iso_3166-1.json");
    EXPECT_EQ(names.Name(826), "Royaume-Uni");
    EXPECT_EQ(names.Name(410), "Corée du Sud") << "the common name is translated too";
    EXPECT_EQ(names.EnglishName(826), "United Kingdom");
    EXPECT_EQ(names.Name(999), std::nullopt);
}

// The system's own file, as the program reads it.
TEST(IsoCountryNamesTest, TheSystemsDataNameTheCountries) {
    if (!std::filesystem::exists(kIsoCountryFile)) {
        GTEST_SKIP() << kIsoCountryFile << " is not installed";
    }
    test::ScopedEnvironment env;
    env.Unset("LANGUAGE");
    const ScopedLocale locale("C");
    const IsoCountryNames& names = SystemCountryNames();
    EXPECT_EQ(&names, &SystemCountryNames()) << "read once";
    EXPECT_GT(names.Size(), 240u);
    EXPECT_EQ(names.Name(250), "France");
    EXPECT_EQ(names.Name(826), "United Kingdom");
    EXPECT_EQ(names.Name(364), "Iran");
    EXPECT_EQ(names.Name(111), std::nullopt);
}

} // namespace
} // namespace tallybird
