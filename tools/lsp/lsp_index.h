// The GLSL symbol index (glsl_index.h) of an editor's document, in the
// protocol's terms: the blocks the reader found, given to the index at the
// protocol's lines, and positions between the protocol's units (UTF-8 or
// UTF-16, lsp_text.h) and the index's (the file's line, bytes into it).
//
//     DocumentIndex index;                       // one a document, kept from text to text
//     const glsl_index::Index& found = index.of(text, blocks, settings);
//     glsl_index::Position at;
//     if (index_position(text->text, position, Encoding::Utf16, at))
//         ... found.hover(at) ...
//
// The index is given each block's text with every lone carriage return made
// a line feed, so that its lines are the protocol's, and the blocks'
// protocol lines. It is updated only when the text or the settings changed,
// and then parses only the shaders whose blocks changed (see glsl_index.h).
// A DocumentIndex is used by one thread at a time, as the index is.

#ifndef VANTOREL_LSP_INDEX_H
#define VANTOREL_LSP_INDEX_H

#include "glsl_index.h"
#include "lsp_documents.h"
#include "lsp_text.h"

#include <memory>
#include <string>
#include <vector>

namespace lsp {

// The index's settings of the server's: profile, programs and defines.
glsl_index::Settings index_settings(const LspSettings& settings);

// A protocol Position as the index's; the nearest place in the text for
// one past a line's end. False when it is no {"line": N, "character": N}.
bool index_position(const LspText& text, const json& position, Encoding encoding,
                    glsl_index::Position& at);

// The byte offset in `text` of an index position (at most the line's end).
std::size_t index_offset(const LspText& text, std::size_t line, std::size_t column);

// The protocol Range of a name the index found.
json location_range(const LspText& text, const glsl_index::Location& at, Encoding encoding);

class DocumentIndex {
  public:
    // The index of `text`, whose blocks are `blocks`, under `settings`:
    // updated when the text or the settings are not those of the last call.
    const glsl_index::Index& of(const std::shared_ptr<const DocumentText>& text,
                                const GlBlockTable& blocks, const LspSettings& settings);

    // What the last update did (for tests and measurements).
    const glsl_index::UpdateStats& last_update() const { return stats_; }

  private:
    glsl_index::Index index_;
    std::vector<glsl_index::Block> blocks_;    // as last given to it
    std::shared_ptr<const DocumentText> text_; // the text the index is of
    glsl_index::Settings settings_;
    glsl_index::UpdateStats stats_;
};

} // namespace lsp

#endif
