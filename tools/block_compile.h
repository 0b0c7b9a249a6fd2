// Compiling named blocks of a shader source file on the current OpenGL
// context, for tools that report on them, with the compiler's diagnostics at
// the lines of the file.

#ifndef VANTOREL_BLOCK_COMPILE_H
#define VANTOREL_BLOCK_COMPILE_H

#include "GlShaderMgr.h"

#include <string>
#include <vector>

struct BlockCompile {
    bool compiled = false;
    // The compiler's log, a line each: "FILE:LINE: message" where the line
    // names a place in the blocks, else as the compiler wrote it.
    std::vector<std::string> diagnostics;
};

// Compiles `blocks` as one shader, their texts in this order, as
// GlShaderMgr::CompileShader does: exactly one of them is of a shader type,
// which gives the shader's type, and the others are code blocks. The shader
// is deleted again; nothing is kept.
BlockCompile compile_blocks(const std::vector<const ShdrInfo*>& blocks);

#endif
