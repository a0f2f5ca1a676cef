/*
 * Converts the registration record to the file's bytes and back, and reads, writes and fills in
 * defaults for the record in the data folder. Encoding appends each text as a 16-bit little-endian
 * length followed by its single-byte form, and the country as a 16-bit value. Decoding walks the
 * same order with a cursor that will not read past the end. Reading goes through a size-capped
 * whole-file read. Writing encodes the record and hands the bytes to the atomic writer.
 */
#include "model/registration_record.h"

#include "base/single_byte_text.h"
#include "platform/atomic_file.h"

#include <limits>

namespace tallybird {
namespace {

// Low byte first: 0x1234 is written as 0x34 then 0x12, which is how ReadU16 puts it back together.
void AppendU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendText(Bytes& out, const std::string& text) {
    Bytes bytes = ToSingleByte(text);
    // A text longer than a 16-bit length can express is cut to 65,535 bytes. This keeps the
    // written length equal to the bytes that follow and keeps the file within
    // kRegistrationRecordMaxSize.
    if (bytes.size() > std::numeric_limits<std::uint16_t>::max()) {
        bytes.resize(std::numeric_limits<std::uint16_t>::max());
    }
    AppendU16(out, static_cast<std::uint16_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A cursor over the bytes. Each read either takes its whole field and returns true, or returns
// false without writing its output.
class FieldReader {
public:
    explicit FieldReader(ByteView bytes) : bytes_(bytes) {}

    bool ReadU16(std::uint16_t& value) {
        // pos_ only moves after a check passes, so it never exceeds the size and the subtraction
        // cannot wrap.
        if (bytes_.size() - pos_ < 2) {
            return false;
        }
        value = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }

    bool ReadText(std::string& text) {
        std::uint16_t length = 0;
        // A length larger than the bytes left (10 with only 4 left, say) fails here instead of
        // reading past the end. The length's own two bytes stay consumed.
        if (!ReadU16(length) || bytes_.size() - pos_ < length) {
            return false;
        }
        text = FromSingleByte(bytes_.subspan(pos_, length));
        pos_ += length;
        return true;
    }

private:
    ByteView bytes_;
    std::size_t pos_ = 0;
};

} // namespace

Bytes EncodeRegistrationRecord(const RegistrationRecord& record) {
    Bytes out;
    AppendText(out, record.ownerName);
    AppendText(out, record.addressLine1);
    AppendText(out, record.emailAddress);
    AppendText(out, record.city);
    AppendText(out, record.county);
    // The signed country is written as its 16-bit pattern, so -1 becomes FF FF.
    AppendU16(out, static_cast<std::uint16_t>(record.countryNumber));
    AppendText(out, record.postCode);
    AppendText(out, record.phoneNumber);
    return out;
}

RegistrationRecord DecodeRegistrationRecord(ByteView bytes) {
    RegistrationRecord record;
    FieldReader reader(bytes);
    // The country is read as unsigned and stored as signed, so FF FF comes back as -1.
    std::uint16_t country = 0;
    // Each step runs only while the ones before it found their bytes.
    (void)(reader.ReadText(record.ownerName) && reader.ReadText(record.addressLine1) &&
           reader.ReadText(record.emailAddress) && reader.ReadText(record.city) &&
           reader.ReadText(record.county) && reader.ReadU16(country) &&
           (record.countryNumber = static_cast<std::int16_t>(country), true) &&
           reader.ReadText(record.postCode) && reader.ReadText(record.phoneNumber));
    return record;
}

RegistrationRecord ReadRegistrationRecord(const std::filesystem::path& dataFolder) {
    const auto bytes =
        ReadWholeFile(dataFolder / kRegistrationFileName, kRegistrationRecordMaxSize);
    // Any failed read gives the empty record, whose country is 0.
    return bytes ? DecodeRegistrationRecord(*bytes) : RegistrationRecord{};
}

bool WriteRegistrationRecord(const std::filesystem::path& dataFolder,
                             const RegistrationRecord& record) {
    return WriteFileAtomically(dataFolder / kRegistrationFileName,
                               EncodeRegistrationRecord(record));
}

// Only empty texts and a country of 0 are replaced. Values the owner entered stay as they are.
void ApplyRegistrationDefaults(RegistrationRecord& record) {
    if (record.ownerName.empty()) {
        record.ownerName = "Not Registered";
    }
    if (record.postCode.empty()) {
        record.postCode = "AA0 0AA";
    }
    if (record.countryNumber == 0) {
        record.countryNumber = 1;
    }
}

} // namespace tallybird
