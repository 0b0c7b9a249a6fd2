// The documents a language server holds: shader source files of named blocks
// as the editor has them, read from memory, in two halves that live on two
// threads (lsp_server.h speaks the protocol around them):
//
//   - DocumentText: a text as one change left it, never changed once made,
//     shared by both halves;
//   - BlockDocument: the request thread's, with no OpenGL: the text's
//     blocks, read when first asked for, and the answers that need no
//     compile (outline, folds, completion, workspace symbols);
//   - DocumentBuild: the compile thread's, on the OpenGL context current
//     there: the shaders kept, and the diagnostics of a text (a linker's
//     line at the declarations of the variable it names, and the errors a
//     #version line would make go, found with an index of its own).
//
//     auto text = std::make_shared<const DocumentText>(DocumentText{uri, 1, LspText(bytes)});
//     BlockDocument document(text);
//     json outline = document.symbols(Encoding::Utf16);
//
//     DocumentBuild build;                        // where the context is current
//     json diagnostics;
//     if (build.diagnose(text, settings, [] { return false; }, diagnostics))
//         ...                                     // the array for publishDiagnostics

#ifndef VANTOREL_LSP_DOCUMENTS_H
#define VANTOREL_LSP_DOCUMENTS_H

#include "GlShaderBuild.h"
#include "GlShaderReader.h"
#include "compiler_log.h"
#include "glsl_index.h"
#include "lsp_text.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lsp {

using nlohmann::json;

class DocumentIndex;

struct LspSettings {
    bool coreProfile = false; // what the client asked for
    // Programs to link, each a list of shaders; a shader is a block's name
    // or names joined with '+', as vantorel-check takes them.
    std::vector<std::vector<std::string>> programs;
    // Macros for every shader, "NAME" or "NAME=VALUE" (checked with
    // read_define), in order, and their lines (define_lines of defines.h).
    std::vector<std::string> defines;
    std::string defineLines;
    bool trace = false;  // one line on standard error per shader compiled
    bool compile = true; // false without an OpenGL context: the reader's errors only
    Encoding encoding = Encoding::Utf16;
};

struct DocumentText {
    std::string uri;
    long long version = 0;
    LspText text;
};

class BlockDocument {
  public:
    explicit BlockDocument(std::shared_ptr<const DocumentText> text) : text_(std::move(text)) {}
    BlockDocument(const BlockDocument&) = delete;
    BlockDocument& operator=(const BlockDocument&) = delete;

    const DocumentText& text() const { return *text_; }
    const std::shared_ptr<const DocumentText>& shared_text() const { return text_; }

    // The blocks of the text, and what the reader found wrong, read at the
    // first call.
    const GlBlockTable& blocks();
    const GlReadResult& read_result();

    // documentSymbol, foldingRange and completion (at a Position) results.
    json symbols(Encoding encoding);
    json folding_ranges();
    json completion(const json& position, Encoding encoding);

    // Whether a Position is on a line of a block's text (between its begin
    // and end lines); false too for one that is no Position.
    bool in_block_text(const json& position, Encoding encoding);

    // Appends to `symbols` a SymbolInformation for each block whose name
    // holds the letters of `query` in order, in any letter case.
    void workspace_symbols(const std::string& query, Encoding encoding, json& symbols);

  private:
    void read_blocks();

    std::shared_ptr<const DocumentText> text_;
    bool read_ = false;
    GlBlockTable blocks_;
    GlReadResult readResult_;
};

class DocumentBuild {
  public:
    DocumentBuild();
    ~DocumentBuild(); // deletes the shaders it keeps
    DocumentBuild(const DocumentBuild&) = delete;
    DocumentBuild& operator=(const DocumentBuild&) = delete;

    // The diagnostics of `text`. Shaders whose blocks' texts were compiled
    // before are not compiled again. After each compile and link it asks
    // `yield`; when that says yes it stops and returns false: what was
    // compiled is kept for the next call, what neither this call nor the
    // last whole one used is deleted. A whole call deletes the shaders of
    // blocks it did not use.
    bool diagnose(const std::shared_ptr<const DocumentText>& text, const LspSettings& settings,
                  const std::function<bool()>& yield, json& diagnostics);

  private:
    // A shader: blocks of the table, the first of a shader type's its begin line.
    struct Unit {
        std::string name;
        std::vector<std::size_t> blocks;
    };
    // What the driver said of a shader; its log is placed in the blocks
    // where they stand when it is published.
    struct Compiled {
        bool compiled = false;
        std::string log;
        GLuint shader = 0;
        // A shader without #version that does not compile, compiled again
        // with the #version line of the file's other blocks first: that
        // line, and the driver's log then.
        std::string trialVersion;
        std::string trialLog;
        bool done = false;      // compiled, and the above filled in
        bool used = false;      // by the diagnosis under way
        bool lastWhole = false; // by the last diagnosis that was finished
    };
    struct Linked {
        bool linked = false;
        std::vector<Diagnostic> log; // its lines
        bool done = false;
        bool used = false;
        bool lastWhole = false;
    };

    const LspText& lines() const { return text_->text; }
    json line_diagnostic(unsigned long long readerLine, int severity, const std::string& message,
                         Encoding encoding) const;
    json log_diagnostic(const Diagnostic& found, const Unit& unit, Encoding encoding) const;
    unsigned long long unit_line(const Unit& unit) const;
    bool find_unit(const std::string& name, Unit& unit) const;
    std::vector<Unit> units(const LspSettings& settings) const;
    std::string unit_key(const Unit& unit) const;
    Compiled& compile(const Unit& unit, const LspSettings& settings, bool& compiledNow);
    bool try_version(const Unit& unit, Compiled& entry, const LspSettings& settings);
    std::vector<Diagnostic> unit_diagnostics(const Unit& unit, const std::string& log,
                                             const std::string& lines) const;
    void diagnose_unit(const Unit& unit, const Compiled& result, const LspSettings& settings,
                       json& diagnostics) const;
    const glsl_index::Index& index(const LspSettings& settings);
    json link_diagnostic(const Diagnostic& line, const std::string& program, bool linked,
                         Encoding encoding) const;
    bool link_programs(const LspSettings& settings, const std::function<bool()>& yield,
                       json& diagnostics);
    void forget_unused(bool whole);

    std::shared_ptr<const DocumentText> text_; // the text table_ is of
    GlBlockTable blocks_;
    std::vector<ShdrInfo>& table_ = blocks_.Records();
    json readError_;          // the reader's error as a diagnostic, or null
    std::string defineLines_; // of the diagnosis under way
    // The text's symbols, made when a linker's line names a variable or a
    // shader without #version fails (only then: its first update parses
    // every shader).
    std::unique_ptr<DocumentIndex> index_;
    std::map<std::string, Compiled> compiled_;
    std::map<std::string, Linked> linked_; // by the keys of its shaders
};

} // namespace lsp

#endif
