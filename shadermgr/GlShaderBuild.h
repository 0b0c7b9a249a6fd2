// GlShaderBuild - compiling shaders and linking programs with nothing
// printed: the object, the status and the driver's log come back as data.
//
// It is what GlShaderMgr builds with, and it works on any table of blocks
// (GlShaderReader.h) by the same rules, for programs that report in their
// own words: a checker, a live viewer, an editor's server.
//
//     GlBlockTable table;
//     GlShaderReader::ReadFile("MyShaders.glsl", table);
//     const char* names[] = {"common", "myFragmentShader"};
//     const GlBlockList list = GlShaderBuild::FindBlocks(table, 2, names);
//     if (list.problem == GlBlockProblem::None) {
//         const GlBuildResult shader = GlShaderBuild::CompileBlocks(list);
//         if (shader.status != GlBuildStatus::Built)
//             std::puts(shader.log.c_str());
//         ...
//         glDeleteShader(shader.object); // the caller's, built or not
//     }
//
// The rules of a shader made of named blocks, as GlShaderMgr::CompileShader
// has them: at least one name, none empty, each the name of a block of the
// table; exactly one of the blocks of a shader type (vertex, fragment or
// geometry), which gives the shader's type, and the others code blocks; no
// text released by FinishLoadShaders. The names are examined in order and
// the first broken rule is the answer, as CompileShader reports it.
//
// Every OpenGL object made here is the caller's, whatever its status; none
// is kept. The compile and link calls need an OpenGL context current with
// its entry points loaded (GLEW); finding blocks and checking their rules
// make no OpenGL call. Nothing prints. When memory runs out, std::bad_alloc
// is thrown, and an object made by the call is deleted first.

#ifndef GLSHADERBUILD_H
#define GLSHADERBUILD_H

#include "GlShaderReader.h"

#include <GL/glew.h>

#include <string>
#include <vector>

enum class GlBuildStatus {
    Built,    // compiled, or linked
    NoObject, // OpenGL made no shader (program): an unknown shader type, or no memory left
    Failed,   // did not compile, or did not link: the log says why
};

struct GlBuildResult {
    GLuint object = 0; // the shader or program made; 0 when there is none
    GlBuildStatus status = GlBuildStatus::NoObject;
    std::string log; // the driver's log, warnings too, up to its first NUL; may be empty
};

enum class GlBlockProblem {
    None,
    NoNames,        // fewer than one name
    NullArray,      // the array of names is a null pointer
    NullName,       // a name (or block) is empty or a null pointer
    NoSuchBlock,    // no block of the table has the name
    BadTypeIndex,   // the block's typeIndex is no position of kShaderTypeNames
    TwoShaderTypes, // a second block of a shader type; later names are not looked up
    NoShaderType,   // code blocks only
    TextReleased,   // FinishLoadShaders has released the block's text
};

// Named blocks as one shader would be made of them, and what the rules say.
struct GlBlockList {
    GlBlockProblem problem = GlBlockProblem::None;
    int at = 0; // the position of the name the problem is about (0 for NoShaderType)
    // The blocks found, in the order of the names; up to the problem, and
    // with the block it is about when it has one.
    std::vector<const ShdrInfo*> blocks;
    int shaderBlock = -1;  // the position of the (first) block of a shader type
    GLenum shaderType = 0; // its OpenGL shader type
    // The blocks' texts as the compiler is given them, valid while the
    // records stand unchanged.
    std::vector<const GLchar*> texts;
    std::vector<GLint> lengths;
};

namespace GlShaderBuild {

// The OpenGL shader type of each block type but the last ("codeblock"), in
// the order of ShdrInfo::typeIndex.
constexpr GLenum kShaderTypes[kCodeBlockTypeIndex] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER,
                                                      GL_GEOMETRY_SHADER};

// The first block of `table` with exactly this name, as the table now
// stands, or nullptr. The pointer is valid until the table next changes.
GLSHADERMGR_API const ShdrInfo* FindBlock(const GlBlockTable& table, const std::string& name);

// Whether the block is a code block.
GLSHADERMGR_API bool IsCodeBlock(const ShdrInfo& block);

// The OpenGL shader type of a block of a shader type; 0 for a code block
// or a typeIndex that is no type.
GLSHADERMGR_API GLenum ShaderType(const ShdrInfo& block);

// The blocks of `table` that `count` names ask for, and whether they make a
// shader.
GLSHADERMGR_API GlBlockList FindBlocks(const GlBlockTable& table, int count,
                                       const char* const* names);

// The same rules for blocks already found.
GLSHADERMGR_API GlBlockList CheckBlocks(const std::vector<const ShdrInfo*>& blocks);

// A program has at most one shader of each type: whether the last of
// `types` is one of those before it, and then which (`earlier`).
GLSHADERMGR_API bool RepeatsType(const std::vector<GLenum>& types, std::size_t& earlier);

// Compiles a shader from blocks that make one (problem None; else nothing
// is made and the status is NoObject).
GLSHADERMGR_API GlBuildResult CompileBlocks(const GlBlockList& list);

// Compiles a shader of `type` from `count` texts joined in order, each of
// `lengths[i]` bytes (or up to its NUL when `lengths` is null).
GLSHADERMGR_API GlBuildResult CompileTexts(GLenum type, GLsizei count, const GLchar* const* texts,
                                           const GLint* lengths);

// Links `count` shaders into a new program. The shaders stay attached.
GLSHADERMGR_API GlBuildResult LinkShaders(GLsizei count, const GLuint* shaders);

// A function of OpenGL as a lookup hands it out (eglGetProcAddress,
// glfwGetProcAddress, wglGetProcAddress and the like).
using GlProc = void (*)();
using GlProcLookup = GlProc (*)(const char* name);

// Loads the OpenGL functions beyond OpenGL 1.1 that the manager and this
// core call, each looked up with `lookup` for the context current, into
// GLEW's pointers: all a program needs that only builds shaders, without
// glewInit's lookup of every function there is (thousands, a tenth of the
// time of a one-shader check). Returns the name of the first function the
// lookup does not have, or nullptr when every one is there.
GLSHADERMGR_API const char* LoadFunctions(GlProcLookup lookup);

// The status and log of a shader compiled, or a program linked, elsewhere.
GLSHADERMGR_API GlBuildResult CompileStatus(GLuint shader);
GLSHADERMGR_API GlBuildResult LinkStatus(GLuint program);

} // namespace GlShaderBuild

#endif // GLSHADERBUILD_H
