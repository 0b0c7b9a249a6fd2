// Compiling named blocks of a shader source file on the current OpenGL
// context, and linking what they compile to, for tools that report on them,
// with the compiler's diagnostics at the lines of the file. The building
// itself, and the rules of named blocks, are the manager's (GlShaderBuild.h).

#ifndef VANTOREL_BLOCK_COMPILE_H
#define VANTOREL_BLOCK_COMPILE_H

#include "GlShaderReader.h"
#include "compiler_log.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// How names of shaders join the names of their blocks ("common+myFragment").
const char kBlockJoin = '+';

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

// The reader's problem as a diagnostic of `file`, for the front ends: an
// error at its line, in the reader's words ("Unexpected #endglsl
// encountered."); `raw` holds the manager's line. Not placed when the file
// could not be opened: its reason is unreadable_reason's.
Diagnostic read_problem_diagnostic(const GlReadResult& read, const std::string& file);

// "cannot read FILE: REASON" when the file could not be opened or read, with
// the system's reason where it gave one; empty for any other read.
std::string unreadable_reason(const GlReadResult& read, const std::string& file);

// The lines GlShaderMgr::LoadShaderSource writes on standard error for the
// read's problem, each ended by a line feed; empty for a read without one.
std::string manager_read_report(const GlReadResult& read, const std::string& file);

struct BlockCompile {
    bool compiled = false;
    bool made = false; // whether OpenGL made a shader at all
    // The compiler's log, a diagnostic a line, placed at the lines and
    // columns of the file (compiler_log.h); their `block` is left to the caller.
    std::vector<Diagnostic> diagnostics;
    std::string log; // the compiler's log as the driver gave it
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
// LineMap in compiler_log.h). `defineLines` (define_lines of defines.h) go
// in after the #version line, their diagnostics as lines of
// kDefinesSource. The shader is handed over in `shader`, built or not (0
// when there is none, when the blocks break the rules); the caller deletes
// it.
BlockCompile compile_blocks_keeping(const std::vector<const ShdrInfo*>& blocks, GLuint& shader,
                                    std::string_view defineLines = std::string_view());

struct ProgramLink {
    bool linked = false;
    // The linker's log, a diagnostic a line: the linker names no line, so
    // each is a note at the place given to link_shaders, its message the
    // linker's line as it wrote it.
    std::vector<Diagnostic> diagnostics;
    std::string log; // the linker's log as the driver gave it
};

// Where a variable is declared in the file: its line and column, from 1,
// and the length of its name.
struct NamePlace {
    unsigned long long line = 0;
    unsigned long long column = 0;
    unsigned long long length = 0;
};

// The declarations of `name` in a program's blocks (a symbol index's
// answer), in the order of its shaders.
using DeclarationLookup = std::function<std::vector<NamePlace>(const std::string& name)>;

// A linker's lines, each at the declarations of the variable it names
// (linker_variable of compiler_log.h) in every shader that declares it,
// instead of at the program's begin line: an output and the input of the
// next stage that does not match it both show the message. A line that
// names no variable, or one that no block declares, stays as it is.
std::vector<Diagnostic> place_linker_lines(const std::vector<Diagnostic>& lines,
                                           const DeclarationLookup& declarations);

// Links compiled shaders into a program, as GlShaderMgr::LinkShaderProgram
// does, and reads the linker's log, its lines placed at `beginLine` of
// `file` (the begin line of the program's first block). The program is
// deleted again; the shaders stay.
ProgramLink link_shaders(const std::vector<GLuint>& shaders, const std::string& file,
                         unsigned long long beginLine);

// As link_shaders, but a program that linked is kept and handed over in
// `program` (0 when it did not link, and then deleted); the caller deletes
// it. The shaders stay attached to it.
ProgramLink link_shaders_keeping(const std::vector<GLuint>& shaders, const std::string& file,
                                 unsigned long long beginLine, GLuint& program);

#endif
