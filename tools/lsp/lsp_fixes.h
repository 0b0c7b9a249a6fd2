// Quick fixes of the driver's diagnostics (textDocument/codeAction), each a
// CodeAction of kind "quickfix" whose WorkspaceEdit makes its diagnostic go:
//
//   - a name the driver calls undeclared ("`colr' undeclared", "no function
//     with name 'normalise'") that one edit makes a name declared there:
//     the name replaced, one action for each such name, nearest first;
//   - an error of a shader without #version that the compile thread found
//     gone once the #version line of the file's other blocks is put first
//     (the diagnostic's data says so, see kVersionFix): that line inserted
//     at the top of the shader's first block;
//   - a program's input that the previous stage does not write (the
//     linker's "... varying NAME not written by ..."): the output declared
//     in that stage, as the input is, unless it is declared there, and
//     written (with zeros) at the start of its main, so that the linker
//     finds it written.
//
//     json actions = quick_fixes(document, blocks, diagnostics, published);

#ifndef VANTOREL_LSP_FIXES_H
#define VANTOREL_LSP_FIXES_H

#include "lsp_language.h"

namespace lsp {

// The key of a diagnostic's data that marks an error the #version line
// makes go: {"versionFix": {"block": NAME}}, NAME the shader's first block.
inline constexpr const char* kVersionFix = "versionFix";

// The diagnostics of `diagnostics` (as published) on the lines of `range`.
json diagnostics_in(const json& diagnostics, const json& range);

// The quick fixes of `diagnostics` (as a client sends them back, or as
// published) in the document of `text`, whose blocks are `blocks`.
// `published`: the document's diagnostics as the server published them,
// whose data a client may not send back.
json quick_fixes(const IndexedText& text, const GlBlockTable& blocks, const json& diagnostics,
                 const json& published);

} // namespace lsp

#endif
