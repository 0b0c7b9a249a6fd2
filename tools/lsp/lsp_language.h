// What an editor asks of the GLSL in a document, answered from its index
// (lsp_index.h) as the protocol's results: hover, definition and
// declaration, references, highlights, rename, completion and signature
// help. Each takes the request's Position in the agreed encoding and gives
// its ranges in it; a position outside every block finds nothing.
//
//     const IndexedText document{*text, index.of(text, blocks, settings), Encoding::Utf16};
//     json result = hover_result(document, params.at("position"), true);

#ifndef VANTOREL_LSP_LANGUAGE_H
#define VANTOREL_LSP_LANGUAGE_H

#include "glsl_index.h"
#include "lsp_documents.h"

#include <string>

namespace lsp {

struct IndexedText {
    const DocumentText& document;
    const glsl_index::Index& index;
    Encoding encoding;
};

// A Hover ({"contents": MarkupContent, "range"}), or null. The contents
// are Markdown with a GLSL code block when `markdown`, else plain text.
json hover_result(const IndexedText& text, const json& position, bool markdown);

// Location[]: where the name is defined (a function's body), or with
// `declaration` declared (its prototypes); empty for built-ins.
json definition_result(const IndexedText& text, const json& position, bool declaration);

// Location[] of every use through the programs' joins; its declarations
// too when `withDeclarations`.
json references_result(const IndexedText& text, const json& position, bool withDeclarations);

// DocumentHighlight[] of the uses in the block of the position.
json highlights_result(const IndexedText& text, const json& position);

// {"range", "placeholder"} of the name a rename would change, or null.
json prepare_rename_result(const IndexedText& text, const json& position);

// A WorkspaceEdit renaming the name at the position to `newName`; false,
// with why, when it cannot be renamed so.
bool rename_result(const IndexedText& text, const json& position, const std::string& newName,
                   json& edit, std::string& why);

// The index's CompletionItems at the position, appended to `items` in its
// order (their sortText keeps it).
void completion_items(const IndexedText& text, const json& position, json& items);

// A SignatureHelp with the active signature and parameter, or null.
json signature_help_result(const IndexedText& text, const json& position);

} // namespace lsp

#endif
