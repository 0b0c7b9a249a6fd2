// The documents a language server holds: shader source files of named blocks
// as the editor has them, read from memory and compiled block by block
// with the driver, for the editor's diagnostics, outline, folds and
// completion (lsp_server.h speaks the protocol around them).
//
//     BlockDocument document(uri);
//     document.set_text(text, version);
//     json diagnostics;
//     if (document.diagnose(settings, [] { return false; }, diagnostics))
//         ...                                     // the array for publishDiagnostics
//
// OpenGL is used from one thread, the one with the context current: call
// everything of a document from it.

#ifndef VANTOREL_LSP_DOCUMENTS_H
#define VANTOREL_LSP_DOCUMENTS_H

#include "GlShaderBuild.h"
#include "compiler_log.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lsp {

using nlohmann::json;

struct LspSettings {
    bool coreProfile = false; // what the client asked for
    // Programs to link, each a list of shaders; a shader is a block's name
    // or names joined with '+', as vantorel-check takes them.
    std::vector<std::vector<std::string>> programs;
    bool trace = false;  // one line on standard error per shader compiled
    bool compile = true; // false without an OpenGL context: the reader's errors only
};

class BlockDocument {
  public:
    explicit BlockDocument(std::string uri) : uri_(std::move(uri)) {}
    ~BlockDocument(); // deletes the shaders it keeps
    BlockDocument(const BlockDocument&) = delete;
    BlockDocument& operator=(const BlockDocument&) = delete;

    void set_text(std::string text, long long version);
    long long version() const { return version_; }

    // documentSymbol, foldingRange and completion (at a Position) results.
    json symbols();
    json folding_ranges();
    json completion(const json& position) const;

    // The diagnostics of the text as it now is. Shaders whose blocks' texts
    // were compiled before are not compiled again. Between compiles it asks
    // `interrupted`; when that says yes, it stops and returns false (what was
    // compiled is kept for the next call).
    bool diagnose(const LspSettings& settings, const std::function<bool()>& interrupted,
                  json& diagnostics);

  private:
    // A shader: blocks of table_, the first of a shader type's its begin line.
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
        bool done = false; // compiled, and the above filled in
        bool used = false; // by the diagnosis under way
    };

    void read_blocks();
    std::string line_text(std::size_t line) const; // from 1, without its line break
    std::size_t line_count() const { return lineStarts_.size(); }
    json range_of_line(std::size_t line) const;
    json diagnostic(std::size_t line, int severity, const std::string& message) const;
    json log_diagnostic(const Diagnostic& found, const Unit& unit) const;
    std::size_t unit_line(const Unit& unit) const;
    bool find_unit(const std::string& name, Unit& unit) const;
    std::vector<Unit> units(const LspSettings& settings) const;
    std::string unit_key(const Unit& unit) const;
    Compiled& compile(const Unit& unit, const LspSettings& settings);
    void diagnose_unit(const Unit& unit, const Compiled& result, json& diagnostics) const;
    void link_programs(const LspSettings& settings, json& diagnostics);
    void begin_line_warnings(json& diagnostics) const;
    void forget_unused();

    std::string uri_;
    std::string text_;
    long long version_ = 0;
    std::vector<std::size_t> lineStarts_; // the offset of each line in text_
    bool read_ = false;                   // table_ and readError_ are of text_
    std::vector<ShdrInfo> table_;
    GlBlockTable blocks_{table_}; // table_, with the index that finds a block by its name
    json readError_;              // the reader's error as a diagnostic, or null
    std::map<std::string, Compiled> compiled_;
    struct Linked {
        bool linked = false;
        std::vector<std::string> log;
        bool done = false;
        bool used = false;
    };
    std::map<std::string, Linked> linked_; // by the keys of its shaders
};

} // namespace lsp

#endif
