/*
 * Checks how settings are kept and read. SettingsStore reads and writes one user INI file and
 * layers administrator default files beneath it, and Settings turns its words into typed values,
 * each with a default and a clamp. Each Settings reads through its store, so a value saved by any
 * store on the same file shows at the next read. The tests also cover the parsing of the wedge end
 * character and how LoadSharedState and the reset bookkeeping in SharedState read and write these
 * values.
 */
#include "model/settings.h"
#include "model/shared_state.h"
#include "support/hostile_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace tallybird {
namespace {

// Each test gets a fresh temporary folder, so the INI file starts out absent.
class SettingsTest : public testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path ini = dir / "Tallybird.ini";
};

// An administrator's file beneath the user's: a clinic sets the service
// address once for every account, and each user's own choice still wins.
TEST_F(SettingsTest, AdministratorDefaultsLieBeneathTheUsersFile) {
    test::ScopedEnvironment env;
    // The variable's entries are separated by colons. Each absolute entry gains
    // Tallybird/Tallybird.ini, and the relative middle entry is dropped.
    env.Set("XDG_CONFIG_DIRS", (dir / "site").string() + ":relative:" + (dir / "vendor").string());
    const auto files = SettingsStore::AdministratorDefaultFiles();
    ASSERT_EQ(files,
              (std::vector<std::filesystem::path>{dir / "site" / "Tallybird" / "Tallybird.ini",
                                                  dir / "vendor" / "Tallybird" / "Tallybird.ini"}))
        << "relative entries are ignored";
    std::filesystem::create_directories(dir / "site" / "Tallybird");
    std::filesystem::create_directories(dir / "vendor" / "Tallybird");
    test::WriteTextFile(files[0], "[Settings]\nServerBaseUrl=https://clinic.example/alpha/\n");
    test::WriteTextFile(files[1], "[Settings]\nServerBaseUrl=https://vendor.example/alpha/\n"
                                  "WedgeEnd=9\n");

    // The store reads the user's file first and then the defaults in list order, but it writes
    // only the user's file.
    SettingsStore store(ini, files);
    Settings settings(store);
    EXPECT_EQ(settings.ServerBaseUrl(), "https://clinic.example/alpha/") << "first listed first";
    // Only the vendor file holds WedgeEnd, so the lookup falls through to the second default.
    EXPECT_EQ(settings.WedgeEnd(), "9");
    EXPECT_EQ(settings.StartUp(), "") << "a key no file holds keeps its default";
    store.Save("Settings", "WedgeEnd", "27");
    EXPECT_EQ(settings.WedgeEnd(), "27") << "the user's own value wins";
    // Comparing sizes shows that the save added nothing to the vendor file.
    EXPECT_EQ(test::ReadFile(files[1]).size(), std::string("[Settings]\nServerBaseUrl=https://"
                                                           "vendor.example/alpha/\nWedgeEnd=9\n")
                                                   .size())
        << "the defaults are only read";

    env.Unset("XDG_CONFIG_DIRS");
    // With the variable unset, the list falls back to the single directory that the XDG base
    // directory convention names.
    EXPECT_EQ(SettingsStore::AdministratorDefaultFiles(),
              std::vector<std::filesystem::path>{"/etc/xdg/Tallybird/Tallybird.ini"});
}

TEST_F(SettingsTest, AbsentKeysReadAsTheirDefaults) {
    SettingsStore store(ini);
    Settings settings(store);
    EXPECT_EQ(settings.WedgeEnd(), "13");
    EXPECT_FALSE(settings.ShowRequested());
    EXPECT_EQ(settings.StartUp(), "");
    EXPECT_FALSE(settings.Keyboard());
    EXPECT_EQ(settings.Comm(), 0);
    EXPECT_EQ(settings.ServerBaseUrl(), "http://127.0.0.1:8642/alpha/");
    EXPECT_FALSE(settings.ResetPending());
    EXPECT_FALSE(settings.ResetDiscardsScans());
    EXPECT_TRUE(settings.PortMap().empty());
    EXPECT_EQ(settings.WedgeKeyDelay(), 0);
    EXPECT_EQ(settings.StaleListDays(), 7);
    EXPECT_EQ(settings.LookupUrl(), "");
}

TEST_F(SettingsTest, StaleListDaysIsAWholeNumberOfDaysAndZeroIsNever) {
    SettingsStore store(ini);
    Settings settings(store);
    for (const auto& [text, days] : std::vector<std::pair<const char*, int>>{
             {"14", 14}, {"0", 0}, {"-1", 0}, {"x", 7}, {"", 7}, {"2.5", 2}, {"1e12", 36'500}}) {
        store.Save("Settings", "StaleListDays", text);
        EXPECT_EQ(settings.StaleListDays(), days) << text;
    }
}

// An address with commas and several placeholders comes back exactly as an
// administrator wrote it.
TEST_F(SettingsTest, TheLookupAddressComesBackAsWritten) {
    SettingsStore store(ini);
    Settings settings(store);
    // The commas and the placeholder that appears twice are what a comma-splitting INI reader
    // would break apart.
    const std::string address = "https://r.example/find?chip={chip}&fields=a,b&again={chip}";
    store.Save("Settings", "LookupUrl", address);
    EXPECT_EQ(settings.LookupUrl(), address);
}

TEST_F(SettingsTest, WedgeKeyDelayStaysWithin0To100) {
    SettingsStore store(ini);
    Settings settings(store);
    for (const auto& [text, ms] : std::vector<std::pair<const char*, int>>{
             {"35", 35}, {"250", 100}, {"-3", 0}, {"x", 0}, {"12.5", 12}}) {
        store.Save("Settings", "WedgeKeyDelay", text);
        EXPECT_EQ(settings.WedgeKeyDelay(), ms) << text;
    }
    // The setter clamps before it writes, so 400 is stored as "100".
    settings.SetWedgeKeyDelay(400);
    EXPECT_EQ(store.Get("Settings", "WedgeKeyDelay", ""), "100");
}

TEST_F(SettingsTest, ValuesAreWordsInTheSettingsSectionOfAnIniFile) {
    {
        SettingsStore store(ini);
        Settings settings(store);
        settings.SetKeyboard(true);
        settings.SetRunning(false);
        settings.SetStartUp("Registered");
        // One call writes two keys: ResetPending and ResetDiscardsScans.
        settings.SetResetPending(ResetKind::DiscardsScans);
    }
    const std::string text(reinterpret_cast<const char*>(test::ReadFile(ini).data()),
                           test::ReadFile(ini).size());
    EXPECT_NE(text.find("[Settings]"), std::string::npos);
    EXPECT_NE(text.find("Keyboard=True"), std::string::npos);
    EXPECT_NE(text.find("Running=False"), std::string::npos);
    EXPECT_NE(text.find("StartUp=Registered"), std::string::npos);
    EXPECT_NE(text.find("ResetPending=True"), std::string::npos);
    EXPECT_NE(text.find("ResetDiscardsScans=True"), std::string::npos);
}

// The first store is not reopened, yet it sees the second instance's write, so each read goes back
// to the file.
TEST_F(SettingsTest, ReadsWhatAnotherProcessWroteMeanwhile) {
    SettingsStore running(ini);
    Settings settings(running);
    EXPECT_FALSE(settings.ShowRequested());
    {
        SettingsStore secondInstance(ini);
        Settings(secondInstance).SetShowRequested(true);
    }
    EXPECT_TRUE(settings.ShowRequested());
}

TEST_F(SettingsTest, HandWrittenFileWithPortsAndComm) {
    // Keys that are not port numbers are dropped from the map: 300 and x both are. Keyboard is
    // written here as lowercase true.
    test::WriteTextFile(ini, "[Settings]\ncomm=5\nKeyboard=true\nServerBaseUrl="
                             "http://127.0.0.1:9000/alpha/\n\n[Ports]\n7=/tmp/kivo0\n"
                             "300=/dev/null\nx=/dev/null\n");
    SettingsStore store(ini);
    Settings settings(store);
    EXPECT_EQ(settings.Comm(), 5);
    EXPECT_FALSE(settings.Keyboard()) << "only the exact word True is true";
    EXPECT_EQ(settings.ServerBaseUrl(), "http://127.0.0.1:9000/alpha/");
    const auto ports = settings.PortMap();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports.at(7), "/tmp/kivo0");
}

TEST_F(SettingsTest, CommFarOutsideThePortsKeepsItsMeaning) {
    const struct {
        const char* text;
        int comm;
    } cases[] = {{"7", 7},     {"7.5", 8},          {"", 0},
                 {"abc", 0},   {"-3", 0},           {"-99999999999", 0},
                 {"300", 256}, {"7888888888", 256}, {"1e400", 256}};
    for (const auto& c : cases) {
        test::WriteTextFile(ini, std::string("[Settings]\ncomm=") + c.text + "\n");
        SettingsStore store(ini);
        EXPECT_EQ(Settings(store).Comm(), c.comm) << c.text;
    }
}

TEST_F(SettingsTest, HandWrittenValuesWithCommasComeBackWhole) {
    // StartUp holds empty pieces between its commas, and those must come back as well.
    test::WriteTextFile(ini, "[Settings]\nServerBaseUrl=http://host/alpha,x/\nStartUp=,a,,b,\n\n"
                             "[Ports]\n7=/tmp/kivo,0\n");
    SettingsStore store(ini);
    Settings settings(store);
    EXPECT_EQ(settings.ServerBaseUrl(), "http://host/alpha,x/");
    EXPECT_EQ(settings.StartUp(), ",a,,b,") << "empty pieces stay";
    EXPECT_EQ(settings.PortMap().at(7), "/tmp/kivo,0");
}

TEST_F(SettingsTest, SavedValuesWithCommasComeBackWhole) {
    // Leading and trailing spaces and a trailing comma must survive a save and a fresh read,
    // through both Get and Section.
    const std::string value = " a, b ,c,";
    SettingsStore(ini).Save("Ports", "9", value);
    SettingsStore store(ini);
    EXPECT_EQ(store.Get("Ports", "9", ""), value);
    EXPECT_EQ(store.Section("Ports").at("9"), value);
}

TEST_F(SettingsTest, AFifoOrADirectoryInPlaceOfTheFileReadsAsNoSettings) {
    for (const auto kind : {test::HostileFile::Fifo, test::HostileFile::Directory}) {
        SCOPED_TRACE(test::Name(kind));
        const auto file = dir / (test::Name(kind) + ".ini");
        ASSERT_TRUE(test::PlaceHostileFile(kind, file));
        // The lambda returns 0 only when every read gives its default and the Keyboard setter has
        // no effect. The five-second limit makes an open that blocks on the FIFO show up as a
        // failure rather than a hang.
        const auto readsDefaults = [&] {
            SettingsStore store(file);
            Settings settings(store);
            settings.SetKeyboard(true);
            return settings.ServerBaseUrl() == kDefaultServerBaseUrl && !settings.Keyboard() &&
                           settings.PortMap().empty()
                       ? 0
                       : 1;
        };
        EXPECT_EQ(test::ExitCodeWithin(std::chrono::seconds(5), readsDefaults), 0);
    }
}

// Pairs a text with the character code WedgeEndCharFrom should give for it.
struct WedgeEndCase {
    std::string text;
    int code;
};

class WedgeEndTest : public testing::TestWithParam<WedgeEndCase> {};

TEST_P(WedgeEndTest, UnusableValuesGive13) {
    EXPECT_EQ(WedgeEndCharFrom(GetParam().text), GetParam().code) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, WedgeEndTest,
                         testing::Values(WedgeEndCase{"0", 13}, WedgeEndCase{"256", 13},
                                         WedgeEndCase{"-5", 13}, WedgeEndCase{"x", 13},
                                         WedgeEndCase{"", 13}, WedgeEndCase{"9x", 13},
                                         WedgeEndCase{"12.5", 12}, WedgeEndCase{"13.5", 14},
                                         WedgeEndCase{"0.5", 13}, WedgeEndCase{"255.5", 13},
                                         WedgeEndCase{"1", 1}, WedgeEndCase{" 9 ", 9},
                                         WedgeEndCase{"255", 255}));

TEST_F(SettingsTest, LoadingTheSharedStateResetsFlagsAndReadsTheSettings) {
    test::WriteTextFile(ini, "[Settings]\nWedgeEnd=9\nResetPending=True\n");
    SettingsStore store(ini);
    Settings settings(store);
    SharedState state;
    state.testMode = true;
    state.showProgress = true;
    // These three flags are set so the test can show that loading clears them.
    state.keyboard.SetActive(true);
    LoadSharedState(state, settings, dir.Path());
    EXPECT_EQ(state.dataFolder, dir.Path());
    EXPECT_EQ(state.wedgeEndChar, 9);
    // The file has no ServerBaseUrl, so the state takes the default.
    EXPECT_EQ(state.serverBaseUrl, kDefaultServerBaseUrl);
    EXPECT_FALSE(state.testMode);
    EXPECT_FALSE(state.showProgress);
    EXPECT_FALSE(state.keyboard.Active());
    // The pending flag comes from the file, not from any earlier Request on this state.
    EXPECT_TRUE(state.resets.IsPending()) << "a pending reset survives a restart";
}

TEST_F(SettingsTest, ResetRequestsPersistUntilCleared) {
    SettingsStore store(ini);
    Settings settings(store);
    SharedState state;

    state.resets.Request(settings, ResetKind::KeepsScans); // country change
    EXPECT_TRUE(state.resets.IsPending());
    EXPECT_TRUE(settings.ResetPending());
    EXPECT_FALSE(settings.ResetDiscardsScans());

    state.resets.Request(settings, ResetKind::DiscardsScans); // Reset Scanner
    // Once a request has discarded scans, a later request that keeps scans does not clear that
    // consent.
    state.resets.Request(settings, ResetKind::KeepsScans);
    EXPECT_TRUE(settings.ResetDiscardsScans()) << "a later request keeps the user's consent";

    state.resets.Clear(settings);
    EXPECT_FALSE(state.resets.IsPending());
    EXPECT_FALSE(settings.ResetPending());
    EXPECT_FALSE(settings.ResetDiscardsScans());
    // Clearing writes the word False instead of removing the key.
    EXPECT_EQ(store.Get("Settings", "ResetPending", ""), "False");
}

// A session clears the reset it found when it started, never one the user
// asked for while it ran.
TEST_F(SettingsTest, ASessionClearsOnlyTheResetItActedOn) {
    SettingsStore store(ini);
    Settings settings(store);
    SharedState state;
    state.resets.Request(settings, ResetKind::KeepsScans);
    LoadSharedState(state, settings, dir.Path()); // found pending at start-up

    const ResetRequest found = state.resets.Current(settings);
    ASSERT_TRUE(found.pending);
    EXPECT_FALSE(found.discardsScans);
    state.resets.Request(settings, ResetKind::DiscardsScans); // chosen during the session
    // The request found at start-up no longer matches the current one, so nothing is cleared and
    // the call returns false.
    EXPECT_FALSE(state.resets.ClearActedOn(settings, found));
    EXPECT_TRUE(state.resets.IsPending());
    EXPECT_TRUE(settings.ResetPending());
    EXPECT_TRUE(settings.ResetDiscardsScans());

    const ResetRequest next = state.resets.Current(settings);
    EXPECT_TRUE(next.discardsScans);
    // The snapshot matches the current request, so it is cleared.
    EXPECT_TRUE(state.resets.ClearActedOn(settings, next));
    EXPECT_FALSE(state.resets.IsPending());
    EXPECT_FALSE(settings.ResetPending());

    const ResetRequest none = state.resets.Current(settings);
    EXPECT_FALSE(none.pending);
    state.resets.Request(settings, ResetKind::KeepsScans);
    // A snapshot with nothing pending never clears a request made after it was taken.
    EXPECT_FALSE(state.resets.ClearActedOn(settings, none)) << "nothing was acted on";
    EXPECT_TRUE(settings.ResetPending());
}

} // namespace
} // namespace tallybird
