#include "lsp_documents.h"

#include "block_compile.h"
#include "compiler_log.h"
#include "defines.h"
#include "glsl_scan.h"
#include "lsp_fixes.h"
#include "lsp_index.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

namespace lsp {

namespace {

// LSP's DiagnosticSeverity, SymbolKind and CompletionItemKind.
const int kError = 1;
const int kWarning = 2;
const int kInformation = 3;
const int kBlockSymbolKind = 2;      // Module
const int kBlockTypeCompletion = 14; // Keyword

const char* const kNoName = "(no name)";

json range(const LspText& text, std::size_t start, std::size_t end, Encoding encoding) {
    return {{"start", text.position(start, encoding)}, {"end", text.position(end, encoding)}};
}

// The protocol's line `line` from its first character that is no blank to
// its end; a blank line whole.
json line_range(const LspText& text, std::size_t line, Encoding encoding) {
    const std::string_view words = text.line(line);
    std::size_t first = 0;
    while (first < words.size() && GlShaderReader::IsSpace(words[first]))
        ++first;
    if (first == words.size())
        first = 0;
    return range(text, text.line_start(line) + first, text.line_start(line) + words.size(),
                 encoding);
}

// The reader's line `readerLine` (its lines end at line feeds only; the
// last one past the end) where the editor shows its words: from its first
// character that is no blank to the end of the protocol's line that holds
// it; a blank line whole.
json reader_line_range(const LspText& text, unsigned long long readerLine, Encoding encoding) {
    readerLine = std::min<unsigned long long>(std::max<unsigned long long>(readerLine, 1),
                                              text.reader_line_count());
    std::size_t first = text.reader_line_start(readerLine);
    const std::size_t end = text.reader_line_end(readerLine);
    while (first < end && GlShaderReader::IsSpace(text.text()[first]))
        ++first;
    if (first == end)
        return line_range(text, text.line_of(text.reader_line_start(readerLine)), encoding);
    const std::size_t line = text.line_of(first);
    return range(text, first, text.line_start(line) + text.line(line).size(), encoding);
}

// The protocol's line of the reader's line `readerLine`, as reader_line_range has it.
std::size_t line_of_reader_line(const LspText& text, unsigned long long readerLine) {
    return reader_line_range(text, readerLine, Encoding::Utf8)["start"]["line"];
}

int lsp_severity(Severity severity) {
    switch (severity) {
    case Severity::Error:
        return kError;
    case Severity::Warning:
        return kWarning;
    default:
        return kInformation;
    }
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// Whether `name` holds the letters of `query` in order, in any letter case.
bool matches(std::string name, std::string query) {
    GlShaderReader::LowerAscii(name);
    GlShaderReader::LowerAscii(query);
    std::size_t at = 0;
    for (char c : query) {
        at = name.find(c, at);
        if (at == std::string::npos)
            return false;
        ++at;
    }
    return true;
}

} // namespace

// ---- the request thread's half ----

void BlockDocument::read_blocks() {
    if (read_)
        return;
    read_ = true;
    readResult_ = GlShaderReader::ReadText(text_->text.text(), text_->uri, blocks_);
}

const GlBlockTable& BlockDocument::blocks() {
    read_blocks();
    return blocks_;
}

const GlReadResult& BlockDocument::read_result() {
    read_blocks();
    return readResult_;
}

json BlockDocument::symbols(Encoding encoding) {
    const LspText& text = text_->text;
    json symbols = json::array();
    for (const ShdrInfo& block : blocks().Records()) {
        const unsigned long long end =
            block.endLine != 0 ? block.endLine : text.reader_line_count();
        symbols.push_back({{"name", block.shaderName.empty() ? kNoName : block.shaderName},
                           {"detail", kShaderTypeNames[block.typeIndex]},
                           {"kind", kBlockSymbolKind},
                           {"range", range(text, text.reader_line_start(block.beginLine),
                                           text.reader_line_end(end), encoding)},
                           {"selectionRange", reader_line_range(text, block.beginLine, encoding)}});
    }
    return symbols;
}

json BlockDocument::folding_ranges() {
    const LspText& text = text_->text;
    json ranges = json::array();
    for (const ShdrInfo& block : blocks().Records()) {
        if (block.endLine > block.beginLine)
            ranges.push_back({{"startLine", line_of_reader_line(text, block.beginLine)},
                              {"endLine", line_of_reader_line(text, block.endLine)},
                              {"kind", "region"}});
    }
    return ranges;
}

// The block types, on a begin line whose type is being written: the cursor
// after "#beginglsl " and the first letters of a type, if any.
json BlockDocument::completion(const json& at, Encoding encoding) {
    json items = json::array();
    const LspText& text = text_->text;
    std::size_t offset = 0;
    if (!text.offset(at, encoding, false, offset))
        throw json::type_error::create(302, "a position is {\"line\": N, \"character\": N}", &at);
    const bool inText = at.at("line").get<std::size_t>() < text.line_count();
    // The reader's line the cursor is in, up to the cursor.
    const std::size_t feed = offset == 0 ? std::string::npos : text.text().rfind('\n', offset - 1);
    const std::size_t start = feed == std::string::npos ? 0 : feed + 1;
    const std::string before = text.text().substr(start, offset - start);
    // The cursor is in the type word: past the blank after the begin word,
    // and no blank after what is typed of the type (no name begun).
    const GlShaderReader::BeginLine words = GlShaderReader::BeginWords(before);
    const bool afterBlank = !before.empty() && GlShaderReader::IsSpace(before.back());
    const bool inType =
        inText && GlShaderReader::KindOf(before) == GlShaderReader::LineKind::Begin &&
        words.blockName.empty() && (words.typeName.empty() ? afterBlank : !afterBlank);
    std::string typed(words.typeName);
    GlShaderReader::LowerAscii(typed);
    for (const std::string type : kShaderTypeNames) {
        if (inType && type.compare(0, typed.size(), typed) == 0)
            items.push_back(
                {{"label", type}, {"kind", kBlockTypeCompletion}, {"detail", "block type"}});
    }
    return {{"isIncomplete", false}, {"items", items}};
}

bool BlockDocument::in_block_text(const json& position, Encoding encoding) {
    const LspText& text = text_->text;
    std::size_t offset = 0;
    if (!text.offset(position, encoding, false, offset))
        return false;
    const std::size_t line = text.line_of(offset);
    for (const ShdrInfo& block : blocks().Records()) {
        const std::size_t first = text.line_of(text.reader_line_start(block.beginLine + 1));
        const std::size_t end = block.endLine != 0
                                    ? text.line_of(text.reader_line_start(block.endLine))
                                    : text.line_count();
        if (line >= first && line < end &&
            text.reader_line_start(block.beginLine + 1) < text.text().size())
            return true;
    }
    return false;
}

void BlockDocument::workspace_symbols(const std::string& query, Encoding encoding, json& symbols) {
    const LspText& text = text_->text;
    for (const ShdrInfo& block : blocks().Records()) {
        if (!matches(block.shaderName, query))
            continue;
        symbols.push_back({{"name", block.shaderName.empty() ? kNoName : block.shaderName},
                           {"kind", kBlockSymbolKind},
                           {"containerName", kShaderTypeNames[block.typeIndex]},
                           {"location",
                            {{"uri", text_->uri},
                             {"range", reader_line_range(text, block.beginLine, encoding)}}}});
    }
}

// ---- the compile thread's half ----

DocumentBuild::DocumentBuild() = default;

DocumentBuild::~DocumentBuild() {
    for (const auto& entry : compiled_) {
        if (entry.second.shader != 0)
            glDeleteShader(entry.second.shader);
    }
}

json DocumentBuild::line_diagnostic(unsigned long long readerLine, int severity,
                                    const std::string& message, Encoding encoding) const {
    return {{"range", reader_line_range(lines(), readerLine, encoding)},
            {"severity", severity},
            {"source", "vantorel"},
            {"message", message}};
}

unsigned long long DocumentBuild::unit_line(const Unit& unit) const {
    for (std::size_t block : unit.blocks) {
        if (!GlShaderBuild::IsCodeBlock(table_[block]))
            return table_[block].beginLine;
    }
    return table_[unit.blocks.front()].beginLine;
}

// The one place where what the driver said of a shader becomes a
// diagnostic: at the line and column the log names, mapped as
// vantorel-check maps them (compiler_log.h) through texts whose lines are
// the protocol's (see diagnose_unit), the column counted in the agreed
// encoding; a line that names no place is given at the shader's begin
// line, with the driver's text.
json DocumentBuild::log_diagnostic(const Diagnostic& found, const Unit& unit,
                                   Encoding encoding) const {
    if (!found.placed)
        return line_diagnostic(unit_line(unit), lsp_severity(found.severity), found.message,
                               encoding);
    const LspText& text = lines();
    const std::size_t line = std::min<unsigned long long>(
                                 std::max<unsigned long long>(found.line, 1), text.line_count()) -
                             1;
    json item = {{"range", line_range(text, line, encoding)},
                 {"severity", lsp_severity(found.severity)},
                 {"source", "vantorel"},
                 {"message", found.message}};
    if (found.column == 0)
        return item;
    const std::size_t start = text.line_start(line);
    const std::size_t length = text.line(line).size();
    std::size_t end = start + length;
    if (found.endColumn > found.column)
        end = start + std::min<std::size_t>(found.endColumn - 1, length);
    item["range"] =
        range(text, start + std::min<std::size_t>(found.column - 1, length), end, encoding);
    return item;
}

// The blocks a shader's name stands for, as vantorel-check takes it: false
// when there are none or they make no shader. A block left open is none.
bool DocumentBuild::find_unit(const std::string& name, Unit& unit) const {
    const auto find = [&](const std::string& blockName) -> const ShdrInfo* {
        const ShdrInfo* block = blocks_.Find(blockName);
        return block != nullptr && block->endLine != 0 ? block : nullptr;
    };
    unit.name = name;
    unit.blocks.clear();
    std::vector<const ShdrInfo*> blocks;
    if (!resolve_joined(name, text_->uri, find, blocks).empty())
        return false;
    for (const ShdrInfo* block : blocks)
        unit.blocks.push_back(static_cast<std::size_t>(block - table_.data()));
    return true;
}

// The shaders of the programs, then every other whole block of a shader
// type by itself: a block the programs join to code blocks is compiled so
// only, as it may not compile alone.
std::vector<DocumentBuild::Unit> DocumentBuild::units(const LspSettings& settings) const {
    std::vector<Unit> units;
    std::vector<bool> inProgram(table_.size(), false); // by itself, or joined to code blocks
    for (const std::vector<std::string>& program : settings.programs) {
        for (const std::string& name : program) {
            Unit unit;
            const bool known = std::any_of(units.begin(), units.end(),
                                           [&](const Unit& other) { return other.name == name; });
            if (known || !find_unit(name, unit))
                continue;
            for (std::size_t block : unit.blocks)
                inProgram[block] = inProgram[block] || !GlShaderBuild::IsCodeBlock(table_[block]);
            units.push_back(unit);
        }
    }
    for (std::size_t i = 0; i < table_.size(); ++i) {
        if (table_[i].endLine != 0 && !GlShaderBuild::IsCodeBlock(table_[i]) && !inProgram[i])
            units.push_back(Unit{table_[i].shaderName, {i}});
    }
    return units;
}

// The blocks' types and texts, and the defines they are compiled with.
std::string DocumentBuild::unit_key(const Unit& unit) const {
    std::string key = std::to_string(defineLines_.size()) + " " + defineLines_;
    for (std::size_t block : unit.blocks) {
        const ShdrInfo& info = table_[block];
        key += std::to_string(info.typeIndex) + " " + std::to_string(info.sourceCode.size()) + " " +
               info.sourceCode;
    }
    return key;
}

DocumentBuild::Compiled& DocumentBuild::compile(const Unit& unit, const LspSettings& settings,
                                                bool& compiledNow) {
    Compiled& entry = compiled_[unit_key(unit)];
    entry.used = true;
    compiledNow = !entry.done;
    if (entry.done)
        return entry;
    std::vector<const ShdrInfo*> blocks;
    for (std::size_t block : unit.blocks)
        blocks.push_back(&table_[block]);
    if (settings.trace)
        std::fprintf(stderr, "vantorel-lsp: compiling %s of %s\n", unit.name.c_str(),
                     text_->uri.c_str());
    const BlockCompile result = compile_blocks_keeping(blocks, entry.shader, defineLines_);
    entry.compiled = result.compiled;
    entry.log = result.log;
    entry.done = true;
    return entry;
}

const glsl_index::Index& DocumentBuild::index(const LspSettings& settings) {
    if (!index_)
        index_ = std::make_unique<DocumentIndex>();
    return index_->of(text_, blocks_, settings);
}

// A shader without #version that does not compile, when another block has
// one: compiled again with that #version line first, unless it was with
// that line already. True when it was compiled now.
bool DocumentBuild::try_version(const Unit& unit, Compiled& entry, const LspSettings& settings) {
    if (entry.compiled || !entry.done || entry.log.empty())
        return false;
    // A shader with a #version of its own needs no index for it.
    const ShdrInfo& first = table_[unit.blocks.front()];
    if (!glsl_index::scan_block(lone_returns_as_feeds(first.sourceCode)).versionText.empty()) {
        entry.trialVersion.clear();
        return false;
    }
    const glsl_index::Insertion version = index(settings).version_line(unit.blocks.front());
    if (!version.found) {
        entry.trialVersion.clear();
        return false;
    }
    if (entry.trialVersion == version.text)
        return false;
    std::vector<const ShdrInfo*> blocks;
    for (std::size_t block : unit.blocks)
        blocks.push_back(&table_[block]);
    GLuint shader = 0;
    const BlockCompile trial = compile_blocks_keeping(blocks, shader, version.text + defineLines_);
    if (shader != 0)
        glDeleteShader(shader);
    entry.trialVersion = version.text;
    entry.trialLog = trial.log;
    return true;
}

// What the driver said of a shader, at the protocol's lines, the lines
// `lines` put in first (after #version, see defines.h). The blocks' texts
// are those compiled, where the blocks now stand; the map is made only for a
// log to place (most blocks have none). The compiler ends a line at a lone
// carriage return too, as the protocol does: the map is given the texts with
// those made line feeds, each after the protocol's line before its first, so
// that its lines are the protocol's (from 1).
std::vector<Diagnostic> DocumentBuild::unit_diagnostics(const Unit& unit, const std::string& log,
                                                        const std::string& lines) const {
    if (log_lines(log).empty())
        return {};
    std::vector<std::string> texts;
    std::vector<LogSource> sources;
    for (std::size_t block : unit.blocks)
        texts.push_back(lone_returns_as_feeds(table_[block].sourceCode));
    for (std::size_t i = 0; i < unit.blocks.size(); ++i) {
        const ShdrInfo& block = table_[unit.blocks[i]];
        sources.push_back(
            {text_->uri,
             this->lines().line_of(this->lines().reader_line_start(block.beginLine + 1)),
             texts[i]});
    }
    return read_diagnostics(log, LineMap(with_defines(sources, lines, kDefinesSource)));
}

void DocumentBuild::diagnose_unit(const Unit& unit, const Compiled& result,
                                  const LspSettings& settings, json& diagnostics) const {
    const std::vector<Diagnostic> found = unit_diagnostics(unit, result.log, defineLines_);
    // The errors that the #version line makes go, when it brings none.
    std::vector<const Diagnostic*> versionFixes;
    if (!result.trialVersion.empty()) {
        const std::vector<Diagnostic> trial =
            unit_diagnostics(unit, result.trialLog, result.trialVersion + defineLines_);
        const auto in = [](const std::vector<Diagnostic>& list, const Diagnostic& item) {
            return std::any_of(list.begin(), list.end(), [&](const Diagnostic& other) {
                return other.severity == item.severity && other.line == item.line &&
                       other.message == item.message && other.file == item.file;
            });
        };
        const bool nothingNew = std::all_of(trial.begin(), trial.end(), [&](const Diagnostic& d) {
            return d.severity != Severity::Error || in(found, d);
        });
        for (const Diagnostic& item : found) {
            if (nothingNew && item.severity == Severity::Error && item.placed &&
                item.file == text_->uri && !in(trial, item))
                versionFixes.push_back(&item);
        }
    }
    for (const Diagnostic& item : found) {
        json diagnostic;
        if (item.file == kDefinesSource) {
            // A define's line: at the shader, naming the define.
            const std::size_t index = static_cast<std::size_t>(item.line) - 1;
            const std::string define =
                index < settings.defines.size() ? settings.defines[index] : std::string();
            diagnostic =
                line_diagnostic(unit_line(unit), lsp_severity(item.severity),
                                "the define " + define + ": " + item.message, settings.encoding);
        } else {
            diagnostic = log_diagnostic(item, unit, settings.encoding);
        }
        if (std::find(versionFixes.begin(), versionFixes.end(), &item) != versionFixes.end())
            diagnostic["data"] = {
                {kVersionFix, {{"block", table_[unit.blocks.front()].shaderName}}}};
        diagnostics.push_back(std::move(diagnostic));
    }
    if (!result.compiled && found.empty())
        diagnostics.push_back(line_diagnostic(unit_line(unit), kError,
                                              unit.name + " does not compile", settings.encoding));
}

// Links the programs whose shaders are all here and compile. A linker's
// line about a variable is given at its declarations (in each shader that
// declares it, found with the index); the others, and that a program does
// not link, at the begin line of each of its shaders. False when `yield`
// said so.
bool DocumentBuild::link_programs(const LspSettings& settings, const std::function<bool()>& yield,
                                  json& diagnostics) {
    for (const std::vector<std::string>& program : settings.programs) {
        std::vector<Unit> members(program.size());
        std::vector<GLuint> shaders;
        std::string key;
        bool ready = !program.empty();
        for (std::size_t i = 0; i < program.size() && ready; ++i) {
            ready = find_unit(program[i], members[i]);
            bool compiledNow = false;
            const Compiled* result = ready ? &compile(members[i], settings, compiledNow) : nullptr;
            if (compiledNow && yield())
                return false;
            ready = ready && result->compiled && result->shader != 0;
            if (ready) {
                shaders.push_back(result->shader);
                key += unit_key(members[i]) + '\x1e';
            }
        }
        if (!ready)
            continue;
        Linked& linked = linked_[key];
        linked.used = true;
        if (!linked.done) {
            const ProgramLink result =
                link_shaders(shaders, text_->uri, table_[members.front().blocks.front()].beginLine);
            linked.linked = result.linked;
            linked.log = result.diagnostics;
            linked.done = true;
            if (yield())
                return false;
        }
        if (linked.linked && linked.log.empty())
            continue;
        const bool named = std::any_of(linked.log.begin(), linked.log.end(), [](const auto& line) {
            return !linker_variable(line.message).empty();
        });
        const std::vector<Diagnostic> lines =
            !named ? linked.log : place_linker_lines(linked.log, [&](const std::string& name) {
                std::vector<NamePlace> places;
                for (const glsl_index::Location& at :
                     index(settings).global_declarations(program, name))
                    places.push_back({at.line + 1, at.column + 1, at.length});
                return places;
            });
        std::vector<std::string> unplaced;
        for (const Diagnostic& line : lines) {
            if (line.placed)
                diagnostics.push_back(log_diagnostic(line, members.front(), settings.encoding));
            else
                unplaced.push_back(line.raw);
        }
        if (linked.linked && unplaced.empty())
            continue;
        const std::string message = "the program " + joined(program, ",") +
                                    (linked.linked ? " links" : " does not link") +
                                    (unplaced.empty() ? "" : ":\n" + joined(unplaced, "\n"));
        for (const Unit& member : members)
            diagnostics.push_back(line_diagnostic(
                unit_line(member), linked.linked ? kWarning : kError, message, settings.encoding));
    }
    return true;
}

// Deletes what the diagnosis under way did not use: after a whole one,
// what it did not use; after one that stopped, what the last whole one
// did not use either (a text typed faster than it compiles keeps no more
// than two texts' shaders).
void DocumentBuild::forget_unused(bool whole) {
    for (auto entry = compiled_.begin(); entry != compiled_.end();) {
        Compiled& compiled = entry->second;
        const bool keep = compiled.used || (!whole && compiled.lastWhole);
        if (whole)
            compiled.lastWhole = compiled.used;
        compiled.used = false;
        if (keep) {
            ++entry;
            continue;
        }
        if (compiled.shader != 0)
            glDeleteShader(compiled.shader);
        entry = compiled_.erase(entry);
    }
    for (auto entry = linked_.begin(); entry != linked_.end();) {
        Linked& linked = entry->second;
        const bool keep = linked.used || (!whole && linked.lastWhole);
        if (whole)
            linked.lastWhole = linked.used;
        linked.used = false;
        entry = keep ? std::next(entry) : linked_.erase(entry);
    }
}

bool DocumentBuild::diagnose(const std::shared_ptr<const DocumentText>& text,
                             const LspSettings& settings, const std::function<bool()>& yield,
                             json& diagnostics) {
    // The text is read as GlShaderMgr reads a file, from memory; a
    // file-format error becomes a diagnostic at its line, the file named by
    // the document's URI.
    if (text_ != text) {
        text_ = text;
        blocks_.Clear();
        readError_ = nullptr;
        const GlReadResult read = GlShaderReader::ReadText(text->text.text(), text->uri, blocks_);
        if (!read.ok())
            readError_ = line_diagnostic(
                read.line, kError, GlShaderReader::MessageText(read, text->uri), settings.encoding);
    }
    defineLines_ = settings.defineLines;
    json found = json::array();
    if (!readError_.is_null())
        found.push_back(readError_);
    for (const ShdrInfo& block : table_) {
        const std::string warning = begin_line_warning(block);
        if (!warning.empty())
            found.push_back(line_diagnostic(block.beginLine, kWarning, warning, settings.encoding));
    }
    const std::vector<Unit> shaders = settings.compile ? units(settings) : std::vector<Unit>();
    for (const Unit& unit : shaders) {
        bool compiledNow = false;
        Compiled& result = compile(unit, settings, compiledNow);
        if (compiledNow && yield()) {
            forget_unused(false);
            return false;
        }
        if (try_version(unit, result, settings) && yield()) {
            forget_unused(false);
            return false;
        }
        diagnose_unit(unit, result, settings, found);
    }
    if (settings.compile && !link_programs(settings, yield, found)) {
        forget_unused(false);
        return false;
    }
    forget_unused(true);
    // A block compiled alone and in a program may say the same twice.
    std::set<std::string> seen;
    diagnostics = json::array();
    for (json& item : found) {
        if (seen.insert(item.dump()).second)
            diagnostics.push_back(std::move(item));
    }
    return true;
}

} // namespace lsp
