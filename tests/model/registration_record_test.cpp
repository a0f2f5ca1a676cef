/*
 * Checks the registration record's byte format, its reading and writing in a data folder, and the
 * defaults for empty fields. Each text is a two-byte length, low byte first, followed by its
 * Windows-1252 bytes, and the country number takes two bytes, all in field order. Reads of
 * missing, truncated, oversized or non-regular files must return the empty record.
 */
#include "model/registration_record.h"
#include "support/hostile_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tallybird {
namespace {

TEST(RegistrationRecordTest, ThreeCharacterNameGivesNineteenBytes) {
    RegistrationRecord record;
    record.ownerName = "Ann";
    const Bytes bytes = EncodeRegistrationRecord(record);
    // Length 3, low byte first, the three letters, then seven zero pairs: six empty texts and a
    // country number of 0.
    EXPECT_EQ(bytes, (Bytes{3, 0, 'A', 'n', 'n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(RegistrationRecordTest, FieldsKeepTheirOrderAndCodePage) {
    const RegistrationRecord record{"Zoë", "1 Rose Lane", "z@x.org", "Cork", "Co. Cork",
                                    84,    "T12",         "+353 1"};
    const Bytes bytes = EncodeRegistrationRecord(record);
    // Sixteen bytes are the seven two-byte lengths and the two-byte country number; the rest are
    // the seven texts counted in Windows-1252, where Zoë is three bytes.
    EXPECT_EQ(bytes.size(), 16u + 3 + 11 + 7 + 4 + 8 + 3 + 6);
    EXPECT_EQ(bytes[4], 0xEB) << "e with diaeresis in Windows-1252";
    EXPECT_EQ(DecodeRegistrationRecord(bytes), record);
}

TEST(RegistrationRecordTest, ShortFilesLeaveTheRemainingFieldsEmpty) {
    const RegistrationRecord full{"Ann", "Lane", "a@b", "Town", "Shire", 3, "AB1", "0123"};
    const Bytes bytes = EncodeRegistrationRecord(full);

    EXPECT_EQ(DecodeRegistrationRecord({}), RegistrationRecord{});

    // Cut inside the address text: the name stays, the rest is empty.
    RegistrationRecord cut = DecodeRegistrationRecord(ByteView(bytes).first(8));
    EXPECT_EQ(cut.ownerName, "Ann");
    EXPECT_EQ(cut.addressLine1, "");
    EXPECT_EQ(cut.countryNumber, 0);

    // Cut just after the country number.
    const std::size_t countryEnd = 5 + 6 + 5 + 6 + 7 + 2;
    cut = DecodeRegistrationRecord(ByteView(bytes).first(countryEnd));
    EXPECT_EQ(cut.county, "Shire");
    EXPECT_EQ(cut.countryNumber, 3);
    EXPECT_EQ(cut.postCode, "");
}

TEST(RegistrationRecordTest, FileIsReplacedWholeAndReadBack) {
    test::TempDir dir;
    EXPECT_EQ(ReadRegistrationRecord(dir.Path()), RegistrationRecord{}) << "missing file";
    test::WriteFile(dir / kRegistrationFileName, Bytes{});
    EXPECT_EQ(ReadRegistrationRecord(dir.Path()), RegistrationRecord{}) << "0-byte file";

    // An older, longer file is replaced, not overwritten in place.
    test::WriteFile(dir / kRegistrationFileName, Bytes(500, 'x'));
    RegistrationRecord record;
    record.ownerName = "Ann";
    // WriteRegistrationRecord returns true on success; the 19-byte size after it shows nothing of
    // the 500-byte file is left.
    ASSERT_TRUE(WriteRegistrationRecord(dir.Path(), record));
    EXPECT_EQ(std::filesystem::file_size(dir / kRegistrationFileName), 19u);
    EXPECT_EQ(ReadRegistrationRecord(dir.Path()), record);
    EXPECT_FALSE(WriteRegistrationRecord(dir / "missing-folder", record));
}

class HostileRegistrationFileTest : public testing::TestWithParam<test::HostileFile> {};

TEST_P(HostileRegistrationFileTest, ReadsAsTheEmptyRecordAtOnce) {
    test::TempDir dir;
    if (!test::PlaceHostileFile(GetParam(), dir / kRegistrationFileName)) {
        GTEST_SKIP() << "this process may not make a " << test::Name(GetParam());
    }
    const auto readsEmpty = [&] {
        // Gives 0 only when the read yields the empty record; ExitCodeWithin must report 0 within
        // five seconds, so a read that blocks or returns data fails.
        return ReadRegistrationRecord(dir.Path()) == RegistrationRecord{} ? 0 : 1;
    };
    EXPECT_EQ(test::ExitCodeWithin(std::chrono::seconds(5), readsEmpty), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileRegistrationFileTest,
                         testing::Values(test::HostileFile::Directory, test::HostileFile::Fifo,
                                         test::HostileFile::DanglingSymlink,
                                         test::HostileFile::SymlinkToDevZero,
                                         test::HostileFile::CharDevice),
                         [](const auto& instance) { return test::Name(instance.param); });

// The longest record is read; a file larger than any record can be (a
// sparse 2 GiB one) is damaged and read as the empty record, without being
// read into memory.
TEST(RegistrationRecordTest, AFileLargerThanAnyRecordReadsAsTheEmptyRecord) {
    test::TempDir dir;
    const std::string longest(65'535, 'x');
    const RegistrationRecord full{longest, longest, longest, longest,
                                  longest, 44,      longest, longest};
    ASSERT_TRUE(WriteRegistrationRecord(dir.Path(), full));
    // Seven texts at the 65,535-byte limit of a two-byte length, plus the two-byte number: 7 ×
    // 65,537 + 2 = 458,761 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir / kRegistrationFileName), kRegistrationRecordMaxSize);
    EXPECT_EQ(ReadRegistrationRecord(dir.Path()), full);

    // One byte past the largest possible record already counts as damage; the 2 GiB file is
    // sparse, so it takes no disk space.
    std::filesystem::resize_file(dir / kRegistrationFileName, kRegistrationRecordMaxSize + 1);
    EXPECT_EQ(ReadRegistrationRecord(dir.Path()), RegistrationRecord{});
    std::filesystem::resize_file(dir / kRegistrationFileName, std::uintmax_t{2} << 30);
    EXPECT_EQ(ReadRegistrationRecord(dir.Path()), RegistrationRecord{});
}

TEST(RegistrationRecordTest, DefaultsFillOnlyEmptyFields) {
    RegistrationRecord empty;
    // The empty record gets "Not Registered", the placeholder post code and country 1; the filled
    // one keeps its own name, post code and country.
    ApplyRegistrationDefaults(empty);
    EXPECT_EQ(empty.ownerName, "Not Registered");
    EXPECT_EQ(empty.postCode, "AA0 0AA");
    EXPECT_EQ(empty.countryNumber, 1);

    RegistrationRecord filled{"Ann", "", "", "", "", 3, "AB1", ""};
    ApplyRegistrationDefaults(filled);
    EXPECT_EQ(filled.ownerName, "Ann");
    EXPECT_EQ(filled.postCode, "AB1");
    EXPECT_EQ(filled.countryNumber, 3);
}

} // namespace
} // namespace tallybird
