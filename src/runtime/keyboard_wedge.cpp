/*
 * Turns the text a scanner sends in keyboard mode into keystrokes for the focused window. Each
 * Tick drains the port into a WedgeBuffer, which hands back every completed line at once. Type
 * splits them at CR, refuses lines that are not chip text, and passes the rest first to the
 * history callback, then to TypeLine. TypeLine maps each byte and the configured end character to
 * keysyms and sends them with the configured pause. Tick does nothing until Start has run, and
 * Stop, which the destructor also calls, drops the port and the key sender.
 */
#include "runtime/keyboard_wedge.h"

#include "base/leading_number.h"
#include "base/single_byte_text.h"

#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <ctime>
#include <utility>

namespace tallybird {
namespace {

Q_LOGGING_CATEGORY(lcWedge, "tallybird.wedge")

constexpr char kNul = '\0';
constexpr char kCr = '\r';

// The code point of a Windows-1252 byte.
char32_t CodePointOf(std::uint8_t code) {
    const std::uint8_t byte[] = {code};
    const std::string utf8 = FromSingleByte(ByteView(byte, 1));
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    // FromSingleByte yields UTF-8; the switch undoes a one-, two- or three-byte sequence, and any
    // other length gives 0, which KeysymOfCharacter treats as a control character without a key.
    switch (utf8.size()) {
    case 1:
        return s[0];
    case 2:
        return ((s[0] & 0x1fu) << 6) | (s[1] & 0x3fu);
    case 3:
        return ((s[0] & 0x0fu) << 12) | ((s[1] & 0x3fu) << 6) | (s[2] & 0x3fu);
    default:
        return 0;
    }
}

} // namespace

std::optional<WedgeChip> WedgeBuffer::Append(std::string_view received) {
    buffer_.append(received);
    // Only one leading NUL is dropped, and everything from the last NUL on is then cut, pending
    // text included: "12\0\r" leaves "12" and no chip.
    if (!buffer_.empty() && buffer_.front() == kNul) {
        buffer_.erase(0, 1);
    }
    if (const auto nul = buffer_.rfind(kNul); nul != std::string::npos) {
        buffer_.resize(nul);
    }
    // Splitting at the last CR hands several chips over as one: "AB\rCD\rE" gives typed "AB\rCD"
    // and caption "AB\rCD\r", and "E" waits for the next tick.
    const auto cr = buffer_.rfind(kCr);
    if (cr == std::string::npos) {
        // Without a CR only the newest kMaxPending bytes stay, so a later CR completes the end of
        // a long run, not its start.
        if (buffer_.size() > kMaxPending) {
            buffer_.erase(0, buffer_.size() - kMaxPending);
        }
        return std::nullopt;
    }
    WedgeChip chip{buffer_.substr(0, cr), buffer_.substr(0, cr + 1)};
    buffer_.erase(0, cr + 1);
    return chip;
}

bool IsChipLine(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') ||
               c == '*';
    });
}

Keysym KeysymOfCharacter(std::uint8_t code) {
    switch (code) {
    // These four are mapped before the code point test, which would otherwise reject them as
    // control characters.
    case 8:
        return kKeysymBackSpace;
    case 9:
        return kKeysymTab;
    case 13:
        return kKeysymReturn;
    case 27:
        return kKeysymEscape;
    default:
        break;
    }
    const char32_t point = CodePointOf(code);
    if (point < 0x20 || (point >= 0x7f && point < 0xa0)) {
        return 0; // a control character: no key types it
    }
    if (point <= 0xff) {
        return point; // Latin-1 keysyms are their code points
    }
    // Beyond Latin-1, the X11 form of 0x01000000 plus the Unicode code point names the key.
    return 0x01000000u | point;
}

Keysym KeysymOfEndChar(int code) {
    // The virtual-key ranges are tested first: 112 gives F1 and 100 gives keypad 4. Codes outside
    // 1..255 give Enter, and the rest go through the character mapping, so 1 yields 0 and TypeLine
    // adds no end key.
    if (code >= 96 && code <= 105) {
        return kKeysymKeypad0 + static_cast<Keysym>(code - 96);
    }
    if (code >= 106 && code <= 111) {
        return kKeysymKeypadMultiply + static_cast<Keysym>(code - 106);
    }
    if (code >= 112 && code <= 135) {
        return kKeysymF1 + static_cast<Keysym>(code - 112);
    }
    if (code < 1 || code > 255) {
        return kKeysymReturn;
    }
    // 8, 9, 13, 27, space, digits and capitals are their characters' keys.
    return KeysymOfCharacter(static_cast<std::uint8_t>(code));
}

int WedgeEndCharFromEntry(std::string_view entry) {
    constexpr int kEnter = 13;
    // The test is written negated so that a NaN also gives Enter. For example, "12.5" rounds to
    // 12, "13.5" to 14, and "300" gives 13.
    const double rounded = RoundHalfToEven(LeadingNumber(entry));
    if (!(rounded >= 1 && rounded <= 255)) {
        return kEnter; // also what is too large to hold, and no number at all
    }
    return static_cast<int>(rounded);
}

KeyboardWedge::KeyboardWedge(Parts parts) : parts_(std::move(parts)) {}

KeyboardWedge::~KeyboardWedge() {
    Stop();
}

bool KeyboardWedge::Start(const std::filesystem::path& device) {
    // Stopping first closes a port left open by an earlier Start, and clearing the buffer keeps
    // that run's unfinished text out of the next chip.
    Stop();
    parts_.port.SetDevice(device);
    if (!parts_.port.Open()) {
        qCWarning(lcWedge) << "the keyboard wedge cannot open" << device.c_str();
        return false;
    }
    buffer_.Clear();
    KeySenderChoice choice = parts_.openSender();
    sender_ = std::move(choice.sender);
    running_ = true;
    parts_.state.NoteKeystrokePath(sender_ ? sender_->Name() : "none: " + choice.why);
    if (sender_) {
        qCInfo(lcWedge).noquote() << "keyboard wedge on" << device.c_str() << "types through"
                                  << sender_->Name().c_str();
    } else {
        qCWarning(lcWedge).noquote()
            << "keyboard wedge on" << device.c_str() << "types nothing:" << choice.why.c_str();
        // The flag is not reset by Start, so the callback fires only for the first Start without a
        // sender on this object.
        if (!toldUnavailable_) {
            toldUnavailable_ = true;
            parts_.keystrokesUnavailable(choice.why);
        }
    }
    return true;
}

void KeyboardWedge::Stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    parts_.port.Close();
    sender_.reset();
    qCInfo(lcWedge) << "keyboard wedge stopped";
}

std::string KeyboardWedge::SenderName() const {
    return sender_ ? sender_->Name() : std::string();
}

void KeyboardWedge::Tick() {
    if (!running_ || !parts_.state.keyboard.Active()) {
        return;
    }
    // While the wedge is inactive or nothing has arrived, bytes stay in the port instead of being
    // read and dropped.
    if (parts_.port.BytesWaiting() == 0) {
        return;
    }
    std::string received;
    std::array<std::uint8_t, 256> chunk{};
    // The port is read in 256-byte chunks until nothing waits or a read returns 0, and the arrival
    // time is taken once for the whole batch.
    while (parts_.port.BytesWaiting() > 0) {
        const std::size_t n = parts_.port.Read(chunk);
        if (n == 0) {
            break;
        }
        received.append(reinterpret_cast<const char*>(chunk.data()), n);
    }
    const std::int64_t arrived =
        parts_.now ? parts_.now() : static_cast<std::int64_t>(std::time(nullptr));
    if (const auto chip = buffer_.Append(received)) {
        Type(*chip, arrived);
    }
}

// Each line of what arrived is a chip of its own: typed with the end key
// after it when it is chip text, not typed at all otherwise. What is typed,
// and only that, goes to the chip history, before its keys so that a slow
// history never holds them up.
void KeyboardWedge::Type(const WedgeChip& chip, std::int64_t arrived) {
    if (!sender_) {
        return; // nothing typed; the status line keeps "Keyboard Wedge Mode"
    }
    std::string shown;
    int refused = 0;
    std::string_view rest = chip.typed;
    for (;;) {
        const auto cr = rest.find(kCr);
        const std::string_view line = rest.substr(0, cr);
        // An empty line, such as the one between two adjacent CRs, is skipped without counting as
        // refused.
        if (!line.empty()) {
            if (IsChipLine(line)) {
                if (parts_.keepRead) {
                    parts_.keepRead(std::string(line), arrived);
                }
                // afterAnother becomes true once an earlier line of the same chip was typed, so
                // the pause also separates lines, not just keys.
                TypeLine(line, !shown.empty());
                shown.append(line).push_back(kCr);
            } else {
                ++refused;
            }
        }
        if (cr == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(cr + 1);
    }
    if (refused > 0) {
        // The text itself is not logged: it may be anything.
        qCWarning(lcWedge) << refused
                           << "received line(s) with characters no chip text has; not typed";
        if (!toldRefused_ && parts_.lineRefused) {
            toldRefused_ = true;
            parts_.lineRefused(kLineRefusedText);
        }
    }
    if (!shown.empty()) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(shown.data());
        // The caption holds only the typed lines, converted from Windows-1252; refused lines never
        // appear in it.
        parts_.showCaption(FromSingleByte(ByteView(bytes, shown.size())));
    }
}

void KeyboardWedge::TypeLine(std::string_view line, bool afterAnother) {
    std::vector<Keysym> keys;
    for (const char c : line) {
        keys.push_back(KeysymOfCharacter(static_cast<std::uint8_t>(c)));
    }
    if (const Keysym end = KeysymOfEndChar(parts_.state.wedgeEndChar)) {
        keys.push_back(end); // a control code without a key types nothing
    }
    // The delay is read once per line and clamped to 0..100 ms. A keystroke that fails is logged,
    // and the remaining keys are still sent.
    const int delay = std::clamp(parts_.keyDelay(), 0, kMaxWedgeKeyDelayMs);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if ((i > 0 || afterAnother) && delay > 0) {
            parts_.pause(std::chrono::milliseconds(delay));
        }
        if (!sender_->Type(keys[i])) {
            qCWarning(lcWedge) << "keystroke" << i << "of a chip could not be sent";
        }
    }
}

} // namespace tallybird
