/*
 * Takes named blocks of a shader file to compiled shaders and linked programs, and turns what the
 * compiler, linker and reader say into diagnostics for that file. A name goes through
 * resolve_joined to a list of blocks, compile_blocks_keeping makes a shader object of the list,
 * and link_shaders_keeping joins such objects into a program. unit_problem and the compile step
 * both ask GlShaderBuild::CheckBlocks, so a list that resolves without a problem is not turned
 * down later by other rules. No state is kept between calls except OpenGL's objects and the
 * process environment.
 */
#include "block_compile.h"

#include "compiler_log.h"
#include "defines.h"

#include "GlShaderBuild.h"

#include <cstdlib>
#include <sstream>

std::string unit_problem(const std::vector<const ShdrInfo*>& blocks) {
    const GlBlockList list = GlShaderBuild::CheckBlocks(blocks);
    std::string unit;
    // A null block is written as "?", so the message can be built even for a list CheckBlocks
    // turned down.
    for (const ShdrInfo* block : blocks)
        unit += (unit.empty() ? "" : "+") + (block != nullptr ? block->shaderName : "?");
    // Dereferences the block without a check, so use it only in cases where CheckBlocks has set
    // the index to a real block.
    const auto name = [&](int at) { return list.blocks[static_cast<std::size_t>(at)]->shaderName; };
    switch (list.problem) {
    case GlBlockProblem::None:
        return std::string();
    case GlBlockProblem::NoShaderType:
        if (blocks.size() == 1)
            return unit + " is a code block, which is not compiled by itself";
        return unit + " joins code blocks only; a shader needs one block of a shader type";
    case GlBlockProblem::TwoShaderTypes:
        return unit + " joins " + name(list.shaderBlock) + " and " + name(list.at) +
               ", both of a shader type; a shader has exactly one";
    case GlBlockProblem::BadTypeIndex:
        return unit + ": " + name(list.at) + " has no block type";
    case GlBlockProblem::TextReleased:
        return unit + ": the text of " + name(list.at) + " has been released";
    default:
        return unit + " names no blocks";
    }
}

std::string resolve_joined(const std::string& name, const std::string& file,
                           const BlockLookup& find, std::vector<const ShdrInfo*>& blocks) {
    blocks.clear();
    // The whole name is tried before any splitting, so a block whose own name contains '+' wins
    // over a join of its parts.
    if (const ShdrInfo* block = find(name)) {
        blocks.push_back(block);
        return unit_problem(blocks);
    }
    const bool joined = name.find(kBlockJoin) != std::string::npos;
    for (std::size_t start = 0;;) {
        const std::size_t end = name.find(kBlockJoin, start);
        // At the last part `end` is npos and substr cuts the huge count down to the rest.
        // "common+myFragment" gives "common" (start 0, end 6), then "myFragment" from start 7.
        const std::string part = name.substr(start, end - start);
        const ShdrInfo* block = find(part);
        // An empty part of a joined name, as in "a++b", fails even if the table has a nameless
        // block.
        if (block == nullptr || (part.empty() && joined))
            return part.empty() ? name + " joins an empty block name"
                                : file + " has no block named " + part;
        blocks.push_back(block);
        if (end == std::string::npos)
            return unit_problem(blocks);
        start = end + 1;
    }
}

std::string begin_line_warning(const ShdrInfo& block) {
    if (!block.nameGiven)
        return "the block has no name";
    if (!block.wordsAfterName.empty())
        return "the block is named `" + block.shaderName + "'; what follows the name is ignored";
    return std::string();
}

void set_unless_set(const char* name, const char* value) {
    if (std::getenv(name) != nullptr)
        return;
#ifdef _WIN32
    // Unlike setenv with its last argument 0, _putenv_s overwrites, so the getenv test above is
    // what keeps the user's value here.
    _putenv_s(name, value);
#else
    setenv(name, value, 0);
#endif
}

void disable_shader_cache() {
    set_unless_set("MESA_SHADER_CACHE_DISABLE", "true");
}

BlockCompile compile_blocks_keeping(const std::vector<const ShdrInfo*>& blocks, GLuint& shader,
                                    std::string_view defineLines) {
    BlockCompile result;
    // Set before the first return, so the caller has a defined value to test or delete on each
    // path.
    shader = 0;
    const GlBlockList list = GlShaderBuild::CheckBlocks(blocks);
    if (list.problem != GlBlockProblem::None)
        return result;
    std::vector<LogSource> sources;
    for (const ShdrInfo* block : blocks)
        sources.push_back({block->sourceFile, block->beginLine, block->sourceCode});
    const std::vector<LogSource> pieces = with_defines(sources, defineLines, kDefinesSource);
    std::vector<const GLchar*> texts;
    std::vector<GLint> lengths;
    for (const LogSource& piece : pieces) {
        texts.push_back(piece.text.data());
        // Explicit lengths let a piece be a slice of a larger text, with no terminating null.
        lengths.push_back(static_cast<GLint>(piece.text.size()));
    }
    const GlBuildResult compiled = GlShaderBuild::CompileTexts(
        list.shaderType, static_cast<GLsizei>(pieces.size()), texts.data(), lengths.data());
    shader = compiled.object;
    // A shader that fails to compile still counts as made, and its object goes to the caller for
    // deletion.
    result.made = compiled.status != GlBuildStatus::NoObject;
    result.compiled = compiled.status == GlBuildStatus::Built;
    result.log = compiled.log;
    result.diagnostics = read_diagnostics(compiled.log, LineMap(pieces));
    return result;
}

ProgramLink link_shaders_keeping(const std::vector<GLuint>& shaders, const std::string& file,
                                 unsigned long long beginLine, GLuint& program) {
    ProgramLink result;
    const GlBuildResult linked =
        GlShaderBuild::LinkShaders(static_cast<GLsizei>(shaders.size()), shaders.data());
    result.linked = linked.status == GlBuildStatus::Built;
    result.log = linked.log;
    // The single source has no text, so a linker line that names no place falls back to
    // `beginLine`.
    result.diagnostics = read_diagnostics(linked.log, LineMap({{file, beginLine, {}}}));
    program = result.linked ? linked.object : 0;
    // A failed link can leave a program object behind; it is deleted here because the caller only
    // receives 0.
    if (!result.linked && linked.object != 0)
        glDeleteProgram(linked.object);
    return result;
}

ProgramLink link_shaders(const std::vector<GLuint>& shaders, const std::string& file,
                         unsigned long long beginLine) {
    GLuint program = 0;
    ProgramLink result = link_shaders_keeping(shaders, file, beginLine, program);
    if (program != 0)
        glDeleteProgram(program);
    return result;
}

std::vector<Diagnostic> place_linker_lines(const std::vector<Diagnostic>& lines,
                                           const DeclarationLookup& declarations) {
    std::vector<Diagnostic> placed;
    for (const Diagnostic& line : lines) {
        const std::string name = linker_variable(line.message);
        const std::vector<NamePlace> places =
            name.empty() ? std::vector<NamePlace>() : declarations(name);
        if (places.empty()) {
            placed.push_back(line);
            continue;
        }
        // One linker line becomes as many diagnostics as there are declarations, alike but for
        // their place.
        for (const NamePlace& place : places) {
            Diagnostic at = line;
            at.line = place.line;
            at.column = place.column;
            // One past the name's last column: column 10 and length 5 give 15.
            at.endColumn = place.column + place.length;
            at.placed = true;
            placed.push_back(at);
        }
    }
    return placed;
}

Diagnostic read_problem_diagnostic(const GlReadResult& read, const std::string& file) {
    Diagnostic diagnostic;
    diagnostic.file = file;
    diagnostic.severity = Severity::Error;
    diagnostic.message = GlShaderReader::MessageText(read, file);
    const std::string report = manager_read_report(read, file);
    // Keeps the report's first line only; without a line feed, find gives npos and the whole
    // report stays.
    diagnostic.raw = report.substr(0, report.find('\n'));
    diagnostic.line = read.line;
    diagnostic.placed = read.problem != GlReadProblem::CannotOpen;
    return diagnostic;
}

std::string unreadable_reason(const GlReadResult& read, const std::string& file) {
    if (read.problem != GlReadProblem::CannotOpen && read.problem != GlReadProblem::ReadError)
        return std::string();
    const std::string reason = GlShaderReader::SystemReason(read);
    return "cannot read " + file + (reason.empty() ? std::string() : ": " + reason);
}

std::string manager_read_report(const GlReadResult& read, const std::string& file) {
    std::ostringstream report;
    GlShaderReader::WriteReport(report, read, file);
    return report.str();
}
