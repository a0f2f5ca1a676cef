#include "model/chip_code_note.h"

#include "base/chip_format.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tallybird {
namespace {

// ISO 11784 code ranges (ICAR allocates 900..998 to manufacturers).
constexpr unsigned kLastCountryCode = 899;
constexpr unsigned kSharedManufacturerCode = 900;
constexpr unsigned kLastManufacturerCode = 998;
constexpr unsigned kTestCode = 999;

// The digits of an ISO number: a 3-digit code and a 12-digit national number.
constexpr std::size_t kIsoDigits = 15;

// Manufacturer codes, as of 2026, from ICAR's public lists of manufacturer
// codes allocated to chip makers. Only codes whose maker is widely known are
// here; a code left out is a "manufacturer code" without a name, which is
// better than a wrong name. A name says who the code was allocated to, not
// who registered the animal or where: the registry is always the one to ask.
// Sorted by code.
constexpr std::array<std::pair<unsigned, std::string_view>, 5> kManufacturers{{
    {956, "Trovan"},
    {977, "AVID"},
    {981, "Datamars"},
    {982, "Allflex"}, // now part of MSD Animal Health; the code keeps its name
    {985, "Destron Fearing"},
}};

struct Wording {
    ChipCodeNoteKind kind;
    std::string_view unnamed;
    std::string_view named;
};

// Every English text of the notes, in one place. Short, and never a claim
// about the animal: a code says who may issue the number, nothing more.
constexpr std::array<Wording, 10> kWordings{{
    {ChipCodeNoteKind::Country, "country code", "%1"},
    {ChipCodeNoteKind::UnassignedCountry, "unassigned country code", ""},
    {ChipCodeNoteKind::SharedManufacturer, "shared manufacturer code", ""},
    {ChipCodeNoteKind::Manufacturer, "manufacturer code", "manufacturer: %1"},
    {ChipCodeNoteKind::TestChip, "test chip", ""},
    {ChipCodeNoteKind::InvalidCode, "not a valid code", ""},
    {ChipCodeNoteKind::OutsideIso, "outside ISO 11784", ""},
    {ChipCodeNoteKind::HexadecimalRead, "hexadecimal read, shown as received", ""},
    {ChipCodeNoteKind::ThreeGroupRead, "three-group read, shown as received", ""},
    {ChipCodeNoteKind::UnrecognisedRead, "unrecognised read, shown as received", ""},
}};

ChipCodeNote MakeNote(ChipCodeNoteKind kind, std::string name = {}) {
    ChipCodeNote note;
    note.kind = kind;
    const std::string_view wording = ChipCodeNoteWording(kind, !name.empty());
    note.text = std::string(wording);
    if (const auto at = note.text.find("%1"); at != std::string::npos) {
        note.text.replace(at, 2, name);
    }
    note.name = std::move(name);
    return note;
}

ChipCodeNote NoteForCode(unsigned code, const IsoCountryNames& countries) {
    if (code == 0) {
        return MakeNote(ChipCodeNoteKind::InvalidCode);
    }
    if (code <= kLastCountryCode) {
        if (countries.Empty()) {
            return MakeNote(ChipCodeNoteKind::Country); // no data to tell assigned from not
        }
        if (auto name = countries.Name(code)) {
            return MakeNote(ChipCodeNoteKind::Country, std::move(*name));
        }
        return MakeNote(ChipCodeNoteKind::UnassignedCountry);
    }
    if (code == kSharedManufacturerCode) {
        return MakeNote(ChipCodeNoteKind::SharedManufacturer);
    }
    if (code <= kLastManufacturerCode) {
        const auto maker = ManufacturerOfCode(code);
        return MakeNote(ChipCodeNoteKind::Manufacturer, maker ? std::string(*maker) : "");
    }
    if (code == kTestCode) {
        return MakeNote(ChipCodeNoteKind::TestChip);
    }
    return MakeNote(ChipCodeNoteKind::OutsideIso);
}

} // namespace

std::string_view ChipCodeNoteWording(ChipCodeNoteKind kind, bool named) {
    for (const Wording& wording : kWordings) {
        if (wording.kind == kind) {
            return named && !wording.named.empty() ? wording.named : wording.unnamed;
        }
    }
    return kWordings.back().unnamed;
}

std::optional<std::string_view> ManufacturerOfCode(unsigned code) {
    const auto* found = std::ranges::lower_bound(kManufacturers, code, {},
                                                 [](const auto& entry) { return entry.first; });
    if (found == kManufacturers.end() || found->first != code) {
        return std::nullopt;
    }
    return found->second;
}

ChipCodeNote NoteForChipText(std::string_view chipText, const IsoCountryNames& countries) {
    switch (ClassifyChipText(chipText)) {
    case ChipKind::Decimal: {
        // 16 digits are the codes 1000..1023; a 15-digit text whose national
        // number does not fit 38 bits is no ISO 11784 number either.
        const auto code = ChipCodeOfText(chipText);
        if (chipText.size() != kIsoDigits || !code) {
            return MakeNote(ChipCodeNoteKind::OutsideIso);
        }
        return NoteForCode(code->country, countries);
    }
    case ChipKind::Hexadecimal:
        return MakeNote(ChipCodeNoteKind::HexadecimalRead);
    case ChipKind::ThreeGroup:
        return MakeNote(ChipCodeNoteKind::ThreeGroupRead);
    case ChipKind::Other:
        break;
    }
    return MakeNote(ChipCodeNoteKind::UnrecognisedRead);
}

ChipCodeNote NoteForChipText(std::string_view chipText) {
    return NoteForChipText(chipText, SystemCountryNames());
}

} // namespace tallybird
