// vantorel-check [--watch] [--link BLOCK,...] FILE [BLOCK ...]: reads a
// shader source file of named blocks with GlShaderMgr, lists its blocks, and
// compiles every shader-type block (or only the named ones) on an OpenGL
// context that needs no display (offscreen_context.h). The compiler's diagnostics come out as
// "FILE:LINE: message", LINE being the line of the file, so that editors can jump to them.
//
// A BLOCK may join names with '+' ("common+myFragment"): the blocks are
// compiled as one shader in that order, as GlShaderMgr::CompileShader builds
// it. --link links compiled BLOCKs into a program, as
// GlShaderMgr::LinkShaderProgram does, and reports the linker's log.
//
// Exit status: 0 when everything compiles and links, 1 when anything fails,
// 2 when the check cannot be made (the file cannot be read as blocks, a
// named block is missing, a BLOCK or --link breaks the manager's rules, no
// OpenGL context, wrong arguments).
//
// --watch checks again every time the file is saved, until interrupted.

#include "block_compile.h"
#include "command_line.h"
#include "compiler_log.h"
#include "file_watch.h"
#include "offscreen_context.h"
#include "viewer.h"

#include "GlShaderMgr.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const ToolCommand kCommand = {
    "vantorel-check",
    "usage: vantorel-check [--watch] [--link BLOCK,...] FILE [BLOCK ...]\n"
    "Lists the blocks of a shader source file and compiles its shader blocks\n"
    "(or the named ones); diagnostics are given as FILE:LINE: message.\n"
    "A BLOCK may join names with + (common+myFragment): one shader compiled\n"
    "from those blocks in that order, as GlShaderMgr::CompileShader builds it\n"
    "(exactly one of a shader type, the others code blocks).\n"
    "Exit status: 0 all compile (and link), 1 some fail, 2 the check cannot be made.\n"
    "  --link BLOCK,...  link the BLOCKs' shaders into a program and report the\n"
    "                    linker's log; may be given several times\n"
    "  --watch           check again whenever FILE is saved, until interrupted\n"
    "  --help, -h        this text\n"
    "  --version         the version\n",
    {"--watch"},
    {"--link"},
};

const int kAllCompile = 0;
const int kSomeFail = 1;
const int kCannotCheck = 2;
const char kJoin = '+';
const char kLinkSeparator = ',';

struct Options {
    bool watch = false;
    std::string file;
    std::vector<std::string> units; // BLOCK operands, as written
    std::vector<std::string> links; // --link values, as written
};

// The options from the command line; kContinue, or the status after saying
// in one line what is wrong.
int read_options(const CommandLine& line, Options& options) {
    if (line.operands.empty())
        return usage_error(kCommand, "missing FILE operand");
    options.watch = line.has("--watch");
    options.file = line.operands.front();
    options.units.assign(line.operands.begin() + 1, line.operands.end());
    options.links = line.values("--link");
    for (const std::string& link : options.links) {
        if (link.empty())
            return option_error(kCommand, "option --link needs a value");
    }
    return kContinue;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Every line the checker prints goes through these two: the file's names
// and texts, and the driver's log, may hold control characters.
void say(const std::string& line) {
    std::printf("%s\n", escape_controls(line).c_str());
}

void cannot_check(const std::string& message) {
    std::fprintf(stderr, "vantorel-check: %s\n", escape_controls(message).c_str());
}

void list_blocks() {
    const auto& blocks = GlShaderMgr::shaderInfoList;
    std::vector<std::string> names;
    std::size_t nameWidth = 0;
    for (const ShdrInfo& info : blocks) {
        names.push_back(escape_controls(info.shaderName));
        nameWidth = std::max(nameWidth, names.back().size());
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::printf("  %-*s  %-14s  lines %llu-%llu\n", static_cast<int>(nameWidth),
                    names[i].c_str(), GlShaderMgr::shaderTypeNames[blocks[i].typeIndex].c_str(),
                    blocks[i].beginLine, blocks[i].endLine);
    }
}

// The system's reason why `file` cannot be opened for reading, if it
// cannot, on standard error: the manager says only that it failed. Nothing
// is opened that could block (a FIFO is not probed: it was opened before).
void say_why_unreadable(const std::string& file) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (!error && std::filesystem::is_directory(status))
        error = std::make_error_code(std::errc::is_a_directory);
    if (!error && std::filesystem::is_fifo(status))
        return;
    if (!error) {
        std::FILE* opened = std::fopen(file.c_str(), "rb");
        if (opened != nullptr) {
            std::fclose(opened);
            return; // readable: the manager has told what is wrong inside
        }
        error = std::error_code(errno, std::generic_category());
    }
    cannot_check("cannot read " + file + ": " + error.message());
}

// ---- begin lines that are likely slips ----

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The word at or after `pos`, as the reader takes words; `pos` moves past it.
std::string next_word(const std::string& line, std::string::size_type& pos) {
    while (pos < line.size() && is_space(line[pos]))
        ++pos;
    const std::string::size_type start = pos;
    while (pos < line.size() && !is_space(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

// The reader takes the third word of a begin line as the block's name and
// ignores the rest: an empty name, or words after the name, are accepted
// but likely slips ("#beginglsl vertexshader my shader" names a block
// "my"). The begin lines are read again from the file, at the lines the
// table gives.
void warn_about_begin_lines(const std::string& file) {
    std::vector<unsigned long long> beginLines;
    for (const ShdrInfo& info : GlShaderMgr::shaderInfoList)
        beginLines.push_back(info.beginLine);
    std::sort(beginLines.begin(), beginLines.end());
    std::ifstream in(file, std::ios::binary);
    std::string line;
    unsigned long long lineNumber = 0;
    for (const unsigned long long beginLine : beginLines) {
        while (lineNumber < beginLine && std::getline(in, line))
            ++lineNumber;
        if (lineNumber != beginLine)
            return; // the file changed since it was read
        std::string::size_type pos = 0;
        next_word(line, pos); // #beginglsl
        next_word(line, pos); // the type
        const std::string name = next_word(line, pos);
        const std::string rest = next_word(line, pos);
        const std::string place = file + ":" + std::to_string(beginLine);
        if (name.empty())
            say(place + ": warning: the block has no name");
        else if (!rest.empty())
            say(place + ": warning: the block is named `" + name +
                "'; what follows the name is ignored");
    }
}

// ---- what to compile and link ----

// A shader the checker compiles: one block, or blocks joined with '+'.
struct Unit {
    std::string name; // as written on the command line, or the block's name
    std::vector<const ShdrInfo*> blocks;
    GLuint shader = 0;
    bool compiled = false;
};

struct Link {
    std::string name;                 // as written after --link
    std::vector<std::size_t> members; // into the units
};

// The blocks a BLOCK argument names: a block of that very name, or else the
// blocks its '+' joins.
bool resolve_unit(const std::string& name, const std::string& file, Unit& unit) {
    unit.name = name;
    if (const ShdrInfo* block = find_block(name)) {
        unit.blocks = {block};
    } else {
        const std::vector<std::string> names = split(name, kJoin);
        for (const std::string& part : names) {
            const ShdrInfo* block = find_block(part);
            if (block == nullptr || (part.empty() && names.size() > 1)) {
                cannot_check(part.empty() ? name + " joins an empty block name"
                                          : file + " has no block named " + part);
                return false;
            }
            unit.blocks.push_back(block);
        }
    }
    const std::string problem = unit_problem(unit.blocks);
    if (!problem.empty()) {
        cannot_check(problem);
        return false;
    }
    return true;
}

// The unit's index among `units`, added when it is not there yet: a block
// named twice is compiled once.
std::size_t add_unit(const Unit& unit, std::vector<Unit>& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].blocks == unit.blocks)
            return i;
    }
    units.push_back(unit);
    return units.size() - 1;
}

int shader_type(const Unit& unit) {
    for (const ShdrInfo* block : unit.blocks) {
        if (!is_code_block(*block))
            return block->typeIndex;
    }
    return static_cast<int>(GlShaderMgr::glShaderTypes.size()); // the code blocks' index
}

// The units to compile (the named ones, or every shader-type block, then
// the members of the links) and the links, each once.
bool choose(const Options& options, std::vector<Unit>& units, std::vector<Link>& links) {
    if (options.units.empty()) {
        for (const ShdrInfo& info : GlShaderMgr::shaderInfoList) {
            if (!is_code_block(info))
                add_unit(Unit{info.shaderName, {&info}, 0, false}, units);
        }
    }
    for (const std::string& name : options.units) {
        Unit unit;
        if (!resolve_unit(name, options.file, unit))
            return false;
        add_unit(unit, units);
    }
    for (const std::string& name : options.links) {
        Link link{name, {}};
        for (const std::string& member : split(name, kLinkSeparator)) {
            Unit unit;
            if (member.empty()) {
                cannot_check("--link " + name + " has an empty member");
                return false;
            }
            if (!resolve_unit(member, options.file, unit))
                return false;
            for (std::size_t other : link.members) {
                if (shader_type(units[other]) == shader_type(unit)) {
                    cannot_check("--link " + name + " has two " +
                                 GlShaderMgr::shaderTypeNames[shader_type(unit)] + "s, " +
                                 units[other].name + " and " + member +
                                 "; a program has one of each type");
                    return false;
                }
            }
            link.members.push_back(add_unit(unit, units));
        }
        // The members in another order make the same program.
        const bool linkedBefore = std::any_of(links.begin(), links.end(), [&](const Link& other) {
            return std::is_permutation(other.members.begin(), other.members.end(),
                                       link.members.begin(), link.members.end());
        });
        if (!linkedBefore)
            links.push_back(link);
    }
    return true;
}

// ---- compiling and linking ----

// Compiles one unit, printing the compiler's diagnostics located in the
// file; the shader is kept for the links.
void compile_unit(Unit& unit) {
    const BlockCompile result = compile_blocks_keeping(unit.blocks, unit.shader);
    for (const std::string& line : result.diagnostics)
        say(line);
    unit.compiled = result.compiled;
    say(unit.name + (unit.compiled ? ": compiles" : ": does not compile"));
}

// Links one program from its compiled units, printing the linker's log.
// Returns whether it linked.
bool link_units(const Link& link, const std::vector<Unit>& units) {
    std::vector<GLuint> shaders;
    for (std::size_t member : link.members) {
        if (!units[member].compiled) {
            say(link.name + ": not linked, since " + units[member].name + " does not compile");
            return false;
        }
        shaders.push_back(units[member].shader);
    }
    const ProgramLink result = link_shaders(shaders);
    for (const std::string& line : result.diagnostics)
        say(line);
    say(link.name + (result.linked ? ": links" : ": does not link"));
    return result.linked;
}

void print_summary(const std::string& file, std::size_t failed, std::size_t count, const char* what,
                   const char* pass, const char* fail) {
    const std::size_t shown = failed == 0 ? count : failed;
    say(file + ": " + std::to_string(shown) + " of " + std::to_string(count) + " " + what + " " +
        (failed == 0 ? pass : fail));
}

int check(const Options& options) {
    // A fresh table for every check: a watched file is read again.
    GlShaderMgr::shaderInfoList.clear();
    const bool read = GlShaderMgr::LoadShaderSource(options.file);
    std::fflush(stderr);
    if (!read) {
        say(options.file + ": cannot be read as shader blocks");
        say_why_unreadable(options.file);
        return kCannotCheck;
    }
    const std::size_t blocks = GlShaderMgr::shaderInfoList.size();
    say(options.file + ": " + std::to_string(blocks) + (blocks == 1 ? " block" : " blocks"));
    list_blocks();
    warn_about_begin_lines(options.file);

    std::vector<Unit> units;
    std::vector<Link> links;
    if (!choose(options, units, links))
        return kCannotCheck;
    std::size_t failed = 0;
    for (Unit& unit : units) {
        compile_unit(unit);
        failed += unit.compiled ? 0 : 1;
    }
    std::size_t notLinked = 0;
    for (const Link& link : links)
        notLinked += link_units(link, units) ? 0 : 1;
    for (const Unit& unit : units) {
        if (unit.shader != 0)
            glDeleteShader(unit.shader);
    }
    print_summary(options.file, failed, units.size(), "shaders", "compile", "do not compile");
    if (!links.empty())
        print_summary(options.file, notLinked, links.size(), "programs", "link", "do not link");
    return failed == 0 && notLinked == 0 ? kAllCompile : kSomeFail;
}

void print_separator() {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::printf("\n==== %s ====\n", stamp);
}

int watch(const Options& options) {
    FileWatch fileWatch(options.file);
    if (!fileWatch.ok()) {
        cannot_check(fileWatch.error());
        return kCannotCheck;
    }
    check(options);
    std::fflush(stdout);
    while (fileWatch.wait() == FileWatch::Change::Saved) {
        print_separator();
        check(options);
        std::fflush(stdout);
    }
    cannot_check("the watch of " + options.file + " failed: " + fileWatch.error());
    return kCannotCheck;
}

// Mesa keeps compiled shaders in a cache and does not compile a text it has
// seen before, nor report its warnings again: a second identical block, a
// second run, or a watched file back at an earlier content would lose its
// warnings. The checker wants every diagnostic every time, unless the user
// has chosen otherwise.
void disable_shader_cache() {
    const char* const name = "MESA_SHADER_CACHE_DISABLE";
    if (std::getenv(name) != nullptr)
        return;
#ifdef _WIN32
    _putenv_s(name, "true");
#else
    setenv(name, "true", 0);
#endif
}

} // namespace

int main(int argc, char** argv) {
    prepare_standard_streams();
    CommandLine line;
    const int handled = parse_command_line(argc, argv, kCommand, line);
    if (handled != kContinue)
        return handled;
    Options options;
    const int wrongUse = read_options(line, options);
    if (wrongUse != kContinue)
        return wrongUse;
    disable_shader_cache();
    std::string error;
    if (!open_offscreen_context(GlUse::Compile, error)) {
        std::fprintf(stderr, "vantorel-check: %s\n", error.c_str());
        glfwTerminate();
        return kCannotCheck;
    }
    const int status = options.watch ? watch(options) : check(options);
    glfwTerminate();
    return status;
}
