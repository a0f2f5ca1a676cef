/*
 * Writes a chip-history session as text and reads it back. The text is a fixed first line, then a
 * header line of seven tab-separated fields (two decimal times and five escaped texts). After that
 * comes one line per read: the escaped chip text and two 0/1 flags. Every line ends in a line
 * break. Escaping turns a backslash, tab, line feed or carriage return into two characters, so no
 * field contains a separator. Decoding rejects the whole text on any malformed line, field count,
 * number or escape.
 */
#include "model/session_record.h"

#include <charconv>
#include <string_view>

namespace tallybird {
namespace {

// DecodeSessionRecord compares this exactly; a text with any other first line is not a session.
constexpr std::string_view kFirstLine = "tallybird session 1";

// Backslash is escaped as well. A text holding a backslash followed by t is written as two
// backslashes and t, so Unescaped reads it back as backslash and t, not as a tab.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so the text is invalid.
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            // Escaped never writes any other escape, so a text containing one is rejected.
            return std::nullopt;
        }
    }
    return out;
}

// Always returns at least one part. "a\tb" gives "a" and "b", "" gives one empty part, and a
// trailing separator gives a final empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // When end is npos, end - start is still large enough that substr takes the rest of the
        // text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::optional<std::int64_t> Number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the parse to reach the end rejects "12x" and the empty text; a value outside the
    // 64-bit range comes back as an error.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string EncodeSessionRecord(const SessionRecord& session) {
    std::string text(kFirstLine);
    text += '\n';
    text += std::to_string(session.started) + '\t' + std::to_string(session.ended) + '\t' +
            Escaped(session.scanner) + '\t' + Escaped(session.version) + '\t' +
            Escaped(session.end) + '\t' + Escaped(session.step) + '\t' + Escaped(session.reason) +
            '\n';
    for (const ReadRecord& read : session.reads) {
        // The read's time is not written, so every decoded read has no time.
        text += Escaped(read.text) + '\t' + (read.uploaded ? '1' : '0') + '\t' +
                (read.missing ? '1' : '0') + '\n';
    }
    return text;
}

std::optional<SessionRecord> DecodeSessionRecord(const std::string& text) {
    std::vector<std::string_view> lines = Split(text, '\n');
    // Because each line ends in a break, splitting leaves an empty last part. A session with no
    // reads therefore still has three parts: first line, header and the empty one. A text without
    // a final break is rejected.
    if (lines.size() < 3 || lines[0] != kFirstLine || !lines.back().empty()) {
        return std::nullopt;
    }
    lines.pop_back(); // after the last line break
    const auto head = Split(lines[1], '\t');
    if (head.size() != 7) {
        return std::nullopt;
    }
    SessionRecord session;
    const auto started = Number(head[0]);
    const auto ended = Number(head[1]);
    auto scanner = Unescaped(head[2]);
    auto version = Unescaped(head[3]);
    auto end = Unescaped(head[4]);
    auto step = Unescaped(head[5]);
    auto reason = Unescaped(head[6]);
    if (!started || !ended || !scanner || !version || !end || !step || !reason) {
        return std::nullopt;
    }
    session.started = *started;
    session.ended = *ended;
    session.scanner = std::move(*scanner);
    session.version = std::move(*version);
    session.end = std::move(*end);
    session.step = std::move(*step);
    session.reason = std::move(*reason);
    // Every line after the header must be a read; an empty line in between fails the three-field
    // check.
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const auto fields = Split(lines[i], '\t');
        // A wrong field count skips Unescaped and fails the check below before fields[1] or
        // fields[2] is indexed.
        auto read = fields.size() == 3 ? Unescaped(fields[0]) : std::nullopt;
        if (!read || (fields[1] != "0" && fields[1] != "1") ||
            (fields[2] != "0" && fields[2] != "1")) {
            return std::nullopt;
        }
        session.reads.push_back({std::move(*read), fields[1] == "1", fields[2] == "1"});
    }
    return session;
}

} // namespace tallybird
