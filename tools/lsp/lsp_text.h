// An editor's text as the Language Server Protocol points into it: lines
// ended by "\n", "\r\n" or a lone "\r", and characters counted in the
// position encoding agreed at initialize (UTF-8 code units, that is bytes,
// or UTF-16 code units, the protocol's default).
//
//     const LspText text(std::move(bytes));
//     const json at = text.position(offset, Encoding::Utf16);   // {"line", "character"}
//     std::size_t offset;
//     if (text.offset(at, Encoding::Utf16, true, offset)) ...
//
// The shader reader counts lines at line feeds only; reader_line_start
// finds where its lines begin, so that what it reports lands where the
// editor shows it even in a text with lone carriage returns. Bytes that are
// no UTF-8 count one UTF-16 unit each, as editors show them (U+FFFD).
//
// An LspText does not change once made (a change makes a new one): several
// threads may read it.

#ifndef VANTOREL_LSP_TEXT_H
#define VANTOREL_LSP_TEXT_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lsp {

using nlohmann::json;

enum class Encoding { Utf8, Utf16 };

// "utf-8" or "utf-16", as positionEncoding names them.
const char* encoding_name(Encoding encoding);

// The code units of `text` in `encoding`.
std::size_t unit_count(std::string_view text, Encoding encoding);

class LspText {
  public:
    explicit LspText(std::string text);

    const std::string& text() const { return text_; }

    // Lines from 0; there is always one, and a text that ends in a line
    // break has an empty last line after it.
    std::size_t line_count() const { return starts_.size(); }
    std::size_t line_start(std::size_t line) const { return starts_[line]; }
    std::size_t line_end(std::size_t line) const; // where its line break begins
    std::string_view line(std::size_t line) const;
    std::size_t line_of(std::size_t offset) const;

    // Where the reader's line `readerLine` (from 1, ended by "\n" only)
    // begins; the text's size past the last.
    std::size_t reader_line_start(unsigned long long readerLine) const;
    // Where it ends, before its "\n" (or "\r\n").
    std::size_t reader_line_end(unsigned long long readerLine) const;
    unsigned long long reader_line_count() const;

    // The position of a byte offset (at most the text's size); an offset
    // inside a character counts as the start of it.
    json position(std::size_t offset, Encoding encoding) const;

    // The offset of a position. `exact`: false when the line is past the
    // last, or the character past the line's end or inside a character
    // (half a surrogate pair, a byte inside a UTF-8 sequence). Not exact:
    // the nearest place in the text, as the protocol asks of positions past
    // a line's end; false only when the position is not two numbers.
    bool offset(const json& position, Encoding encoding, bool exact, std::size_t& offset) const;

  private:
    std::string text_;
    std::vector<std::size_t> starts_;       // of the protocol's lines
    std::vector<std::size_t> readerStarts_; // of the reader's, when a lone "\r" makes them differ
};

// `text` with each lone "\r" made a "\n", so that lines counted at line
// feeds are the protocol's lines (as the compiler counts them too).
std::string lone_returns_as_feeds(std::string_view text);

// Applies one entry of didChange's contentChanges to `text`: the whole new
// text, or, with a "range" (in `encoding`), the text put in place of that
// range. False, with why, when the entry is not one of those or its range
// does not fit the text exactly (see offset); `text` is then unchanged.
bool apply_change(LspText& text, const json& change, Encoding encoding, std::string& why);

} // namespace lsp

#endif
