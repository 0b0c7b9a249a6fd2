#include "lsp_documents.h"

#include "block_compile.h"
#include "compiler_log.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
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

// Lengths and offsets of a line in UTF-16 code units, as positions count by
// default; bytes that are no UTF-8 count one each.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::size_t byte_offset(std::string_view text, std::size_t units) {
    std::size_t pos = 0;
    for (std::size_t counted = 0; pos < text.size() && counted < units; ++pos) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if ((c & 0xC0) != 0x80)
            counted += c >= 0xF0 ? 2 : 1;
    }
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
        ++pos; // the rest of the character
    return pos;
}

json position(std::size_t line, std::size_t character) {
    return {{"line", line}, {"character", character}};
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

} // namespace

// ---- the text ----

BlockDocument::~BlockDocument() {
    for (const auto& entry : compiled_) {
        if (entry.second.shader != 0)
            glDeleteShader(entry.second.shader);
    }
}

void BlockDocument::set_text(std::string text, long long version) {
    text_ = std::move(text);
    version_ = version;
    read_ = false;
    lineStarts_.assign(1, 0);
    for (std::size_t pos = text_.find('\n'); pos != std::string::npos;
         pos = text_.find('\n', pos + 1))
        lineStarts_.push_back(pos + 1);
}

std::string BlockDocument::line_text(std::size_t line) const {
    if (line < 1 || line > line_count())
        return std::string();
    const std::size_t start = lineStarts_[line - 1];
    const std::size_t end = line < line_count() ? lineStarts_[line] - 1 : text_.size();
    std::string text = text_.substr(start, end - start);
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

json BlockDocument::range_of_line(std::size_t line) const {
    const std::string text = line_text(line);
    std::size_t first = 0;
    while (first < text.size() && GlShaderReader::IsSpace(text[first]))
        ++first;
    if (first == text.size())
        first = 0;
    return {{"start", position(line - 1, utf16_length(std::string_view(text).substr(0, first)))},
            {"end", position(line - 1, utf16_length(text))}};
}

json BlockDocument::diagnostic(std::size_t line, int severity, const std::string& message) const {
    line = std::min(std::max<std::size_t>(line, 1), line_count());
    return {{"range", range_of_line(line)},
            {"severity", severity},
            {"source", "vantorel"},
            {"message", message}};
}

// Reads the text as GlShaderMgr does, from memory; a file-format error
// becomes a diagnostic at its line, the file named by the document's URI.
void BlockDocument::read_blocks() {
    if (read_)
        return;
    read_ = true;
    blocks_.Clear();
    readError_ = nullptr;
    const GlReadResult read = GlShaderReader::ReadText(text_, uri_, blocks_);
    if (!read.ok())
        readError_ = diagnostic(read.line, kError, GlShaderReader::MessageText(read, uri_));
}

// ---- diagnostics ----

std::size_t BlockDocument::unit_line(const Unit& unit) const {
    for (std::size_t block : unit.blocks) {
        if (!GlShaderBuild::IsCodeBlock(table_[block]))
            return table_[block].beginLine;
    }
    return table_[unit.blocks.front()].beginLine;
}

// The one place where what the driver said of a shader becomes a
// diagnostic: at the line and column the log names, mapped as
// vantorel-check maps them (compiler_log.h), the column counted in UTF-16
// code units as positions are; a line that names no place is given at the
// shader's begin line, with the driver's text.
json BlockDocument::log_diagnostic(const Diagnostic& found, const Unit& unit) const {
    if (!found.placed)
        return diagnostic(unit_line(unit), lsp_severity(found.severity), found.message);
    json item = diagnostic(found.line, lsp_severity(found.severity), found.message);
    if (found.column == 0)
        return item;
    const std::size_t line = item["range"]["start"]["line"].get<std::size_t>() + 1;
    const std::string text = line_text(line);
    const std::size_t start = std::min<std::size_t>(found.column - 1, text.size());
    std::size_t end = text.size();
    if (found.endColumn > found.column)
        end = std::min<std::size_t>(found.endColumn - 1, text.size());
    item["range"] = {
        {"start", position(line - 1, utf16_length(std::string_view(text).substr(0, start)))},
        {"end", position(line - 1, utf16_length(std::string_view(text).substr(0, end)))}};
    return item;
}

// The blocks a shader's name stands for, as vantorel-check takes it: false
// when there are none or they make no shader. A block left open is none.
bool BlockDocument::find_unit(const std::string& name, Unit& unit) const {
    const auto find = [&](const std::string& blockName) -> const ShdrInfo* {
        const ShdrInfo* block = blocks_.Find(blockName);
        return block != nullptr && block->endLine != 0 ? block : nullptr;
    };
    unit.name = name;
    unit.blocks.clear();
    std::vector<const ShdrInfo*> blocks;
    if (!resolve_joined(name, uri_, find, blocks).empty())
        return false;
    for (const ShdrInfo* block : blocks)
        unit.blocks.push_back(static_cast<std::size_t>(block - table_.data()));
    return true;
}

// The shaders of the programs, then every other whole block of a shader
// type by itself: a block the programs join to code blocks is compiled so
// only, as it may not compile alone.
std::vector<BlockDocument::Unit> BlockDocument::units(const LspSettings& settings) const {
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

std::string BlockDocument::unit_key(const Unit& unit) const {
    std::string key;
    for (std::size_t block : unit.blocks) {
        const ShdrInfo& info = table_[block];
        key += std::to_string(info.typeIndex) + " " + std::to_string(info.sourceCode.size()) + " " +
               info.sourceCode;
    }
    return key;
}

BlockDocument::Compiled& BlockDocument::compile(const Unit& unit, const LspSettings& settings) {
    Compiled& entry = compiled_[unit_key(unit)];
    entry.used = true;
    if (entry.done)
        return entry;
    std::vector<const ShdrInfo*> blocks;
    for (std::size_t block : unit.blocks)
        blocks.push_back(&table_[block]);
    if (settings.trace)
        std::fprintf(stderr, "vantorel-lsp: compiling %s of %s\n", unit.name.c_str(), uri_.c_str());
    const BlockCompile result = compile_blocks_keeping(blocks, entry.shader);
    entry.compiled = result.compiled;
    entry.log = result.log;
    entry.done = true;
    return entry;
}

void BlockDocument::diagnose_unit(const Unit& unit, const Compiled& result,
                                  json& diagnostics) const {
    // The blocks' texts are those compiled, where the blocks now stand; the
    // map is made only for a log to place (most blocks have none).
    std::vector<Diagnostic> found;
    if (!log_lines(result.log).empty()) {
        std::vector<LogSource> sources;
        for (std::size_t block : unit.blocks)
            sources.push_back({uri_, table_[block].beginLine, table_[block].sourceCode});
        found = read_diagnostics(result.log, LineMap(sources));
    }
    for (const Diagnostic& item : found)
        diagnostics.push_back(log_diagnostic(item, unit));
    if (!result.compiled && found.empty())
        diagnostics.push_back(diagnostic(unit_line(unit), kError, unit.name + " does not compile"));
}

// Links the programs whose shaders are all here and compile; the linker's
// log of a program that does not link, or links with warnings, is given at
// the begin line of each of its shaders.
void BlockDocument::link_programs(const LspSettings& settings, json& diagnostics) {
    for (const std::vector<std::string>& program : settings.programs) {
        std::vector<Unit> members(program.size());
        std::vector<GLuint> shaders;
        std::string key;
        bool ready = !program.empty();
        for (std::size_t i = 0; i < program.size() && ready; ++i) {
            ready = find_unit(program[i], members[i]);
            const Compiled* result = ready ? &compile(members[i], settings) : nullptr;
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
                link_shaders(shaders, uri_, table_[members.front().blocks.front()].beginLine);
            linked.linked = result.linked;
            for (const Diagnostic& line : result.diagnostics)
                linked.log.push_back(line.raw);
            linked.done = true;
        }
        if (linked.linked && linked.log.empty())
            continue;
        const std::string message = "the program " + joined(program, ",") +
                                    (linked.linked ? " links" : " does not link") +
                                    (linked.log.empty() ? "" : ":\n" + joined(linked.log, "\n"));
        for (const Unit& member : members)
            diagnostics.push_back(
                diagnostic(unit_line(member), linked.linked ? kWarning : kError, message));
    }
}

void BlockDocument::begin_line_warnings(json& diagnostics) const {
    for (const ShdrInfo& block : table_) {
        const std::string warning = begin_line_warning(block);
        if (!warning.empty())
            diagnostics.push_back(diagnostic(block.beginLine, kWarning, warning));
    }
}

void BlockDocument::forget_unused() {
    for (auto entry = compiled_.begin(); entry != compiled_.end();) {
        if (entry->second.used) {
            entry->second.used = false;
            ++entry;
            continue;
        }
        if (entry->second.shader != 0)
            glDeleteShader(entry->second.shader);
        entry = compiled_.erase(entry);
    }
    for (auto entry = linked_.begin(); entry != linked_.end();) {
        if (entry->second.used) {
            entry->second.used = false;
            ++entry;
            continue;
        }
        entry = linked_.erase(entry);
    }
}

bool BlockDocument::diagnose(const LspSettings& settings, const std::function<bool()>& interrupted,
                             json& diagnostics) {
    read_blocks();
    json found = json::array();
    if (!readError_.is_null())
        found.push_back(readError_);
    begin_line_warnings(found);
    const std::vector<Unit> shaders = settings.compile ? units(settings) : std::vector<Unit>();
    for (const Unit& unit : shaders) {
        if (interrupted())
            return false;
        diagnose_unit(unit, compile(unit, settings), found);
    }
    if (settings.compile)
        link_programs(settings, found);
    if (interrupted())
        return false;
    forget_unused();
    // A block compiled alone and in a program may say the same twice.
    std::set<std::string> seen;
    diagnostics = json::array();
    for (json& item : found) {
        if (seen.insert(item.dump()).second)
            diagnostics.push_back(std::move(item));
    }
    return true;
}

// ---- outline, folds, completion ----

json BlockDocument::symbols() {
    read_blocks();
    json symbols = json::array();
    for (const ShdrInfo& block : table_) {
        const std::size_t end = block.endLine != 0 ? block.endLine : line_count();
        symbols.push_back({{"name", block.shaderName.empty() ? kNoName : block.shaderName},
                           {"detail", kShaderTypeNames[block.typeIndex]},
                           {"kind", kBlockSymbolKind},
                           {"range",
                            {{"start", position(block.beginLine - 1, 0)},
                             {"end", position(end - 1, utf16_length(line_text(end)))}}},
                           {"selectionRange", range_of_line(block.beginLine)}});
    }
    return symbols;
}

json BlockDocument::folding_ranges() {
    read_blocks();
    json ranges = json::array();
    for (const ShdrInfo& block : table_) {
        if (block.endLine > block.beginLine)
            ranges.push_back({{"startLine", block.beginLine - 1},
                              {"endLine", block.endLine - 1},
                              {"kind", "region"}});
    }
    return ranges;
}

// The block types, on a begin line whose type is being written: the cursor
// after "#beginglsl " and the first letters of a type, if any.
json BlockDocument::completion(const json& at) const {
    json items = json::array();
    const std::size_t line = at.at("line").get<std::size_t>() + 1;
    const std::string text = line_text(line);
    const std::string before =
        text.substr(0, byte_offset(text, at.at("character").get<std::size_t>()));
    // The cursor is in the type word: past the blank after the begin word,
    // and no blank after what is typed of the type (no name begun).
    const GlShaderReader::BeginLine words = GlShaderReader::BeginWords(before);
    const bool afterBlank = !before.empty() && GlShaderReader::IsSpace(before.back());
    const bool inType = GlShaderReader::KindOf(before) == GlShaderReader::LineKind::Begin &&
                        words.blockName.empty() &&
                        (words.typeName.empty() ? afterBlank : !afterBlank);
    std::string typed(words.typeName);
    GlShaderReader::LowerAscii(typed);
    for (const std::string type : kShaderTypeNames) {
        if (inType && type.compare(0, typed.size(), typed) == 0 && line <= line_count())
            items.push_back(
                {{"label", type}, {"kind", kBlockTypeCompletion}, {"detail", "block type"}});
    }
    return {{"isIncomplete", false}, {"items", items}};
}

} // namespace lsp
