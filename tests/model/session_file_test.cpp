/*
 * Checks the session file codec: how a file name is built from a serial, the byte offsets where
 * the encoder places each field, the largest size the layout allows, and that decoding returns the
 * encoded data but yields nothing for inputs of the wrong size.
 */
#include "model/session_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tallybird {
namespace {

// Puts a distinct value into one slot of each part of the layout, so each offset checked below has
// a known value to find. The two organisation texts, of five bytes and one byte, add 5 + 1 to the
// size after the fixed part.
SessionFileData Sample() {
    SessionFileData data;
    data.timeStamp = 1733875200;
    data.list.values[0] = 985000000000001.0;
    data.list.values[1] = 0;
    data.list.attributes[0] = 3;
    data.list.count = 2;
    data.scannedValues[3100] = 13000000000001.0;
    data.organisations.entries[0] = Bytes{'T', 'a', 'l', 'l', 'y'};
    data.organisations.entries[1] = Bytes{0xE9};
    return data;
}

TEST(SessionFileTest, NamesCarryTheEightDigitWireSerial) {
    // The serial 66051 is zero-padded to eight digits after the TBM prefix. Only the extension
    // tells the session name from the error marker's name.
    EXPECT_EQ(SessionFileName(66051), "TBM00066051.tbf");
    EXPECT_EQ(ErrorMarkerFileName(66051), "TBM00066051.err");
}

TEST(SessionFileTest, LayoutOffsets) {
    const Bytes bytes = EncodeSessionFile(Sample());
    EXPECT_EQ(kSessionFileFixedSize, 2524830u);
    // After the fixed part come 257 organisation texts, each behind a two-byte length, so the
    // sample adds 514 + 5 + 1 bytes.
    EXPECT_EQ(bytes.size(), kSessionFileFixedSize + 257 * 2 + 5 + 1);
    auto doubleAt = [&](std::size_t offset) {
        double v;
        std::memcpy(&v, bytes.data() + offset, 8);
        return v;
    };
    EXPECT_EQ(doubleAt(0), 1733875200.0);
    EXPECT_EQ(doubleAt(8), 985000000000001.0);
    // Offset 24 is the list's third value, a slot beyond the count of 2, and it reads back as
    // -1.0.
    EXPECT_EQ(doubleAt(8 + 8 * 2), -1.0);
    EXPECT_EQ(bytes[2000016], 3);
    EXPECT_EQ(doubleAt(2500018 + 8 * 3100), 13000000000001.0);
    EXPECT_EQ(bytes[2524826], 2);
    // The first length starts exactly at the fixed size, and its text starts two bytes later.
    EXPECT_EQ(bytes[2524830], 5) << "first organisation text's length";
    EXPECT_EQ(bytes[2524832], 'T');
}

// The size limit a reader of the data folder applies is exactly the largest
// file the layout allows: every organisation text at its longest.
TEST(SessionFileTest, TheLargestFileIsTheFixedPartAndEveryTextAtItsLongest) {
    SessionFileData data;
    for (Bytes& text : data.organisations.entries) {
        text.assign(70'000, 'o'); // cut to 65,535 bytes when written
    }
    const Bytes bytes = EncodeSessionFile(data);
    EXPECT_EQ(bytes.size(), kSessionFileMaxSize);
    EXPECT_TRUE(DecodeSessionFile(bytes).has_value());
}

TEST(SessionFileTest, RoundTripAndWrongSizesAreAbsent) {
    const SessionFileData data = Sample();
    Bytes bytes = EncodeSessionFile(data);
    EXPECT_EQ(DecodeSessionFile(bytes), data);

    EXPECT_FALSE(DecodeSessionFile(Bytes{}));
    EXPECT_FALSE(DecodeSessionFile(ByteView(bytes).first(bytes.size() - 1))) << "short";
    Bytes longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(DecodeSessionFile(longer)) << "long";
    // The size fits 257 empty texts, but with every byte 0x41 each length claims far more text
    // than the 514 bytes that follow, so decoding yields nothing.
    EXPECT_FALSE(DecodeSessionFile(Bytes(kSessionFileFixedSize + 514, 0x41))) << "garbage";
}

} // namespace
} // namespace tallybird
