#include "memory_loading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tallybird::sim {

namespace {

// Organisation texts: 256 slots of 32 bytes from this offset of the top
// 64 KiB block, each text ended by a 0 and padded with erased bytes.
constexpr std::uint32_t kOrganisationOffset = 0xE000;
constexpr std::size_t kOrganisationSlots = 256;
constexpr std::size_t kOrganisationSlotSize = 32;

// The whole file, or nothing (with the reason) when it cannot be read: a
// file that is missing, unreadable or a folder is an error, never an empty
// list.
std::optional<Bytes> ReadListFile(const std::filesystem::path& file, std::string& error) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    Bytes raw;
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        raw.insert(raw.end(), buffer, buffer + got);
    }
    const bool failed = std::ferror(in) != 0;
    const int reason = errno;
    std::fclose(in);
    if (failed) {
        error = std::strerror(reason);
        return std::nullopt;
    }
    return raw;
}

// Returns the address after the bytes loaded.
std::uint32_t LoadAt(ScannerModel& model, std::uint32_t address, const Bytes& bytes) {
    model.Memory().Load(address, bytes);
    return address + static_cast<std::uint32_t>(bytes.size());
}

// `count` list records of chips 985100000000000 + k, attribute k mod 256.
Bytes MadeUpListRecords(long count) {
    Bytes block;
    block.reserve(static_cast<std::size_t>(count) * 7);
    for (long k = 0; k < count; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "985%012ld", 100000000000L + k);
        const Bytes record = ListRecordFor(text, static_cast<std::uint8_t>(k % 256));
        block.insert(block.end(), record.begin(), record.end());
    }
    return block;
}

void LoadOrganisations(const std::vector<std::string>& texts, ScannerModel& model) {
    const std::uint32_t area =
        static_cast<std::uint32_t>(model.FlashTopByte()) * 65536 + kOrganisationOffset;
    for (std::size_t k = 0; k < texts.size() && k < kOrganisationSlots; ++k) {
        Bytes slot(texts[k].begin(), texts[k].end());
        slot.push_back(0);
        slot.resize(kOrganisationSlotSize, 255);
        model.Memory().Load(area + static_cast<std::uint32_t>(k * kOrganisationSlotSize), slot);
    }
}

} // namespace

std::string LoadScannerContents(const ScannerOptions& options, ScannerModel& model) {
    // The list memory from address 0: the file, then the records given one
    // by one, then the made-up ones.
    std::uint32_t address = 0;
    if (!options.listFile.empty()) {
        std::string reason;
        const std::optional<Bytes> raw = ReadListFile(options.listFile, reason);
        if (!raw) {
            return "cannot read the list file " + options.listFile.string() + ": " + reason;
        }
        address = LoadAt(model, address, *raw);
    }
    for (const Bytes& record : options.listRecords) {
        address = LoadAt(model, address, record);
    }
    if (options.listCount > 0) {
        LoadAt(model, address, MadeUpListRecords(options.listCount));
    }
    for (const Bytes& scan : options.scans) {
        model.Scan(scan);
    }
    LoadOrganisations(options.organisations, model);
    return {};
}

} // namespace tallybird::sim
