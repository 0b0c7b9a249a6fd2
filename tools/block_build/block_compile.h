// Compiling named blocks of a shader source file on the current OpenGL
// context, and linking what they compile to, for tools that report on them,
// with the compiler's diagnostics at the lines of the file. The building
// itself, and the rules of named blocks, are the manager's (GlShaderBuild.h).

#ifndef VANTOREL_BLOCK_COMPILE_H
#define VANTOREL_BLOCK_COMPILE_H

#include "GlShaderMgr.h"
#include "compiler_log.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The word a begin line starts with, as the manager reads it.
inline constexpr std::string_view kBeginWord = "#beginglsl";

// How names of shaders join the names of their blocks ("common+myFragment").
const char kBlockJoin = '+';

// The first block named `name` in GlShaderMgr::shaderInfoList, or nullptr:
// the manager's own lookup, as the table now stands.
const ShdrInfo* find_block(const std::string& name);

// Whether `block` is a code block: it has no shader type of its own and only
// lends its text to the shaders it is joined to.
bool is_code_block(const ShdrInfo& block);

// A block of the table by its name, or nullptr.
using BlockLookup = std::function<const ShdrInfo*(const std::string& name)>;

// The blocks a shader's name stands for, in order: the block of that very
// name, or else the blocks its '+' joins, each found with `find`. Empty when
// they are found and make a shader (see unit_problem), else why not, in a
// few words that name `file` where a block is missing; `blocks` is then
// not to be used.
std::string resolve_joined(const std::string& name, const std::string& file,
                           const BlockLookup& find, std::vector<const ShdrInfo*>& blocks);

// What the begin line of `block` likely got wrong, or empty. The reader
// takes the third word of a begin line as the block's name and ignores the
// rest: an empty name, or words after the name, are accepted but likely
// slips ("#beginglsl vertexshader my shader" names a block "my").
std::string begin_line_warning(const ShdrInfo& block);

// Mesa keeps compiled shaders in a cache and does not compile a text it has
// seen before, nor report its warnings again: a text back at an earlier
// content would lose its warnings, and a text compiled in one profile would
// be taken as compiled in the other. Off, unless the user has set the cache
// up; call before the context is made.
void disable_shader_cache();

// Sets the environment variable `name` to `value` unless it is set already.
void set_unless_set(const char* name, const char* value);

// Reads `path` into an emptied GlShaderMgr::shaderInfoList, with what the
// manager writes to standard error while it reads kept in `said` instead of
// printed; whether the file was read as blocks.
bool read_blocks_quietly(const std::string& path, std::string& said);

// The file-format error in what the reader said (read_blocks_quietly): its
// message without the manager's "GlShaderMgr::Operation: " and the file line
// that the line after it ("     Error on line N of FILE.") names. False when
// no message is followed by a line number (the file could not be opened).
bool reader_error(const std::string& said, std::string& message, unsigned long long& line);

struct BlockCompile {
    bool compiled = false;
    // The compiler's log, a line each: "FILE:LINE: message" where the line
    // names a place in the blocks, else as the compiler wrote it.
    std::vector<std::string> diagnostics;
    std::vector<Diagnostic> found; // the same lines as data, placed alike (compiler_log.h)
    std::string log;               // the compiler's log as the driver gave it
};

// Why `blocks` cannot be compiled as one shader by the rules of
// GlShaderMgr::CompileShader (exactly one of them of a shader type, the
// others code blocks), in a few words naming the blocks; empty when they can.
std::string unit_problem(const std::vector<const ShdrInfo*>& blocks);

// Compiles `blocks` as one shader, their texts in this order, as
// GlShaderMgr::CompileShader does: exactly one of them is of a shader type,
// which gives the shader's type, and the others are code blocks. The
// compiler numbers the lines of the joined texts on from block to block; the
// diagnostics are located through them and their #line directives (see
// LineMap in compiler_log.h). The shader is deleted again; nothing is kept.
BlockCompile compile_blocks(const std::vector<const ShdrInfo*>& blocks);

// As compile_blocks, but the shader is kept and handed over in `shader` (0
// when there is none, when the blocks break the rules); the caller deletes
// it.
BlockCompile compile_blocks_keeping(const std::vector<const ShdrInfo*>& blocks, GLuint& shader);

struct ProgramLink {
    bool linked = false;
    std::vector<std::string> diagnostics; // the linker's log, a line each, as it wrote it
    std::string log;                      // the linker's log as the driver gave it
};

// Links compiled shaders into a program, as GlShaderMgr::LinkShaderProgram
// does, and reads the linker's log. The program is deleted again; the
// shaders stay.
ProgramLink link_shaders(const std::vector<GLuint>& shaders);

// As link_shaders, but a program that linked is kept and handed over in
// `program` (0 when it did not link, and then deleted); the caller deletes
// it. The shaders stay attached to it.
ProgramLink link_shaders_keeping(const std::vector<GLuint>& shaders, GLuint& program);

#endif
