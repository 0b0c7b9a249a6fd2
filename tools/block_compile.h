// Compiling named blocks of a shader source file on the current OpenGL
// context, and linking what they compile to, for tools that report on them,
// with the compiler's diagnostics at the lines of the file. The building
// itself, and the rules of named blocks, are the manager's (GlShaderBuild.h).

#ifndef VANTOREL_BLOCK_COMPILE_H
#define VANTOREL_BLOCK_COMPILE_H

#include "GlShaderMgr.h"
#include "compiler_log.h"

#include <string>
#include <vector>

// The first block named `name` in GlShaderMgr::shaderInfoList, or nullptr:
// the manager's own lookup, as the table now stands.
const ShdrInfo* find_block(const std::string& name);

// Whether `block` is a code block: it has no shader type of its own and only
// lends its text to the shaders it is joined to.
bool is_code_block(const ShdrInfo& block);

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
