/*
 * Converts between byte offsets in a text and the protocol's line and character positions, and
 * applies a client's edits to that text. The constructor builds the line tables that the lookups
 * share: one breaks lines at \n, \r\n and a lone \r, the other, for the reader's line numbers, at
 * \n only. Columns are counted by one UTF-8 decoder, so both directions agree even on malformed
 * bytes. An edit is resolved against the current text and then replaces the whole object, so
 * offsets taken before it no longer apply.
 */
#include "lsp_text.h"

#include <algorithm>

namespace lsp {

namespace {

// One character of UTF-8 at the start of `text`: its bytes and its UTF-16
// units. A byte that begins no well-formed sequence (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF) is a character of its own,
// of one unit.
struct Character {
    std::size_t bytes;
    std::size_t utf16;
};

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

Character character_at(std::string_view text) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c < 0x80)
        return {1, 1};
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte
    unsigned char high = 0xBF;
    // C0 and C1 could only begin overlong forms, so they fall through to the single-byte case.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
        // surrogate.
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, 1};
    }
    // Must come before the reads below: a sequence cut off by the end of the view counts byte by
    // byte.
    if (text.size() < length)
        return {1, 1};
    const unsigned char second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high)
        return {1, 1};
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[i])))
            return {1, 1};
    }
    // Four bytes encode a code point above U+FFFF, which UTF-16 writes as a surrogate pair.
    return {length, length == 4 ? 2u : 1u};
}

std::size_t units_of(const Character& character, Encoding encoding) {
    return encoding == Encoding::Utf8 ? character.bytes : character.utf16;
}

// A number of a position: a JSON integer of at least 0.
bool read_count(const json& value, std::size_t& count) {
    // A non-negative number may also be stored as a signed integer, so both kinds are accepted;
    // null, which stands for a missing key, is refused.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<long long>() >= 0))
        return false;
    count = value.get<std::size_t>();
    return true;
}

} // namespace

const char* encoding_name(Encoding encoding) {
    return encoding == Encoding::Utf8 ? "utf-8" : "utf-16";
}

std::size_t unit_count(std::string_view text, Encoding encoding) {
    if (encoding == Encoding::Utf8)
        return text.size();
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Character character = character_at(text.substr(at));
        units += character.utf16;
        at += character.bytes;
    }
    return units;
}

// For "a\r\nb\rc", starts_ becomes {0, 3, 5} and readerStarts_ {0, 3}. Without a lone \r both
// would be equal, so readerStarts_ stays empty and the reader_ methods fall back to starts_.
LspText::LspText(std::string text) : text_(std::move(text)) {
    starts_.push_back(0);
    bool loneReturn = false;
    for (std::size_t at = 0; at < text_.size(); ++at) {
        if (text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n')
            ++at;
        else if (text_[at] == '\r')
            loneReturn = true;
        else if (text_[at] != '\n')
            continue;
        starts_.push_back(at + 1);
    }
    if (!loneReturn)
        return;
    readerStarts_.push_back(0);
    for (std::size_t at = text_.find('\n'); at != std::string::npos; at = text_.find('\n', at + 1))
        readerStarts_.push_back(at + 1);
}

// The end excludes the line break; the last line has none and ends with the text.
std::size_t LspText::line_end(std::size_t line) const {
    if (line + 1 >= starts_.size())
        return text_.size();
    const std::size_t next = starts_[line + 1];
    // The length test comes first because for a text starting with "\n" next is 1, and next - 2
    // would wrap around.
    const bool crlf =
        next >= starts_[line] + 2 && text_[next - 1] == '\n' && text_[next - 2] == '\r';
    return next - (crlf ? 2 : 1);
}

std::string_view LspText::line(std::size_t line) const {
    return std::string_view(text_).substr(starts_[line], line_end(line) - starts_[line]);
}

std::size_t LspText::line_of(std::size_t offset) const {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                    starts_.begin()) -
           1;
}

std::size_t LspText::reader_line_start(unsigned long long readerLine) const {
    const std::vector<std::size_t>& starts = readerStarts_.empty() ? starts_ : readerStarts_;
    if (readerLine < 1 || readerLine > starts.size())
        return readerLine < 1 ? 0 : text_.size();
    return starts[readerLine - 1];
}

std::size_t LspText::reader_line_end(unsigned long long readerLine) const {
    if (readerStarts_.empty())
        return readerLine >= 1 && readerLine <= starts_.size() ? line_end(readerLine - 1)
                                                               : text_.size();
    if (readerLine < 1 || readerLine >= readerStarts_.size())
        return text_.size();
    std::size_t end = readerStarts_[readerLine] - 1;
    // The first test keeps an empty line from looking before its own start. Only the \r next to
    // the \n is dropped; lone ones within the line stay.
    if (end > readerStarts_[readerLine - 1] && text_[end - 1] == '\r')
        --end;
    return end;
}

unsigned long long LspText::reader_line_count() const {
    return readerStarts_.empty() ? starts_.size() : readerStarts_.size();
}

// An offset past the text, inside a line break or inside a character is moved back to the end of
// the text, the end of the line or the start of the character.
json LspText::position(std::size_t offset, Encoding encoding) const {
    offset = std::min(offset, text_.size());
    const std::size_t line = line_of(offset);
    const std::string_view text = this->line(line);
    const std::size_t within = std::min(offset - starts_[line], text.size());
    std::size_t units = 0;
    for (std::size_t at = 0; at < within;) {
        const Character character = character_at(text.substr(at));
        if (at + character.bytes > within)
            break;
        units += units_of(character, encoding);
        at += character.bytes;
    }
    return {{"line", line}, {"character", units}};
}

// With `exact`, a position outside the text or inside a character fails; without it, it is clamped
// and only a malformed position fails. `offset` may be written even when the result is false.
bool LspText::offset(const json& position, Encoding encoding, bool exact,
                     std::size_t& offset) const {
    std::size_t line = 0;
    std::size_t units = 0;
    if (!position.is_object() || !read_count(position.value("line", json()), line) ||
        !read_count(position.value("character", json()), units))
        return false;
    if (line >= starts_.size()) {
        offset = text_.size();
        return !exact;
    }
    const std::string_view text = this->line(line);
    std::size_t at = 0;
    std::size_t counted = 0;
    while (at < text.size() && counted < units) {
        const Character character = character_at(text.substr(at));
        // In UTF-16, for an "a" followed by a four-byte character, character 2 falls between the
        // surrogates: 1 + 2 > 2, so the offset is that character's start, 1.
        if (counted + units_of(character, encoding) > units) {
            offset = starts_[line] + at;
            return !exact; // inside this character
        }
        counted += units_of(character, encoding);
        at += character.bytes;
    }
    offset = starts_[line] + at;
    // Fewer units counted than asked for means the line ended first.
    return counted == units || !exact;
}

// Replaces byte for byte, so offsets into the result equal those into `text`, and its \n count now
// matches the breaks LspText finds. "a\rb\r\n" becomes "a\nb\r\n".
std::string lone_returns_as_feeds(std::string_view text) {
    std::string fed(text);
    for (std::size_t at = fed.find('\r'); at != std::string::npos; at = fed.find('\r', at + 1)) {
        if (at + 1 == fed.size() || fed[at + 1] != '\n')
            fed[at] = '\n';
    }
    return fed;
}

// On failure `text` is left as it was and `why` is set. Positions refer to the text as it stands
// at the call, so several changes have to be applied in order.
bool apply_change(LspText& text, const json& change, Encoding encoding, std::string& why) {
    if (!change.is_object() || !change.contains("text") || !change["text"].is_string()) {
        why = "a change is an object with a \"text\"";
        return false;
    }
    const std::string& replacement = change["text"].get_ref<const std::string&>();
    if (!change.contains("range")) {
        text = LspText(replacement);
        return true;
    }
    const json& range = change["range"];
    std::size_t start = 0;
    std::size_t end = 0;
    // A reversed range is refused here, as end - start below would wrap around.
    if (!range.is_object() || !text.offset(range.value("start", json()), encoding, true, start) ||
        !text.offset(range.value("end", json()), encoding, true, end) || start > end) {
        why = "the range " + range.dump() + " is not in the text (" +
              std::to_string(text.line_count()) + " lines, positions in " +
              encoding_name(encoding) + ")";
        return false;
    }
    std::string changed;
    changed.reserve(text.text().size() - (end - start) + replacement.size());
    changed.append(text.text(), 0, start).append(replacement).append(text.text(), end);
    text = LspText(std::move(changed));
    return true;
}

} // namespace lsp
