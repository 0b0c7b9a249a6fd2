// GlShaderMgr - a small shader manager for OpenGL programs.
//
// Keep every GLSL shader of a program in one text file of named code blocks,
// then compile and link them by name:
//
//     Free text before, between and after blocks is ignored.
//     #beginglsl vertexshader myVertexShader
//     #version 330 core
//     ...
//     #endglsl
//     #beginglsl fragmentshader myFragmentShader
//     ...
//     #endglsl
//
// A begin line is any line whose first word starts with "#beginglsl"; its
// second word is the block's type ("vertexshader", "fragmentshader",
// "geometryshader" or "codeblock", in any letter case) and its third word the
// block's name (case matters, and every name may appear only once). An end
// line is any line whose first word starts with "#endglsl". The lines between
// the two, exactly as written, are the block's text. A UTF-8 byte-order mark
// (EF BB BF) at the very start of the file is skipped, as some editors write
// one; anywhere else its bytes are text like any other.
//
// Typical use, with an OpenGL context current and GLEW initialised:
//
//     GlShaderMgr::LoadShaderSource("MyShaders.glsl");
//     const char* vsName = "myVertexShader";
//     const char* fsName = "myFragmentShader";
//     GLuint shaders[2] = {GlShaderMgr::CompileShader(1, &vsName),
//                          GlShaderMgr::CompileShader(1, &fsName)};
//     GLuint program = 0;
//     if (shaders[0] != 0 && shaders[1] != 0)
//         program = GlShaderMgr::LinkShaderProgram(2, shaders);
//     GlShaderMgr::FinishLoadShaders();   // programs keep working
//
// Nothing here throws. Every problem is written to the console and the call
// returns false or 0:
//   - file-format, table and name errors go to standard error, one flushed
//     line each; a file-format error is followed by the line
//     "     Error on line N of FILE.";
//   - compiler and linker reports, with the driver's log, go to standard
//     output;
//   - running out of memory is one line on the same channel as the errors
//     around it: reading a file, "GlShaderMgr::LoadShaderSource: Out of
//     memory reading shader source file FILE." and the line-number line;
//     compiling, "GlShaderMgr::CompileShader: Out of memory compiling shader
//     NAME." (the first name) on standard error until the compiler is called,
//     on standard output after; linking, "GlShaderMgr::LinkShaderProgram: Out
//     of memory linking shader program." on standard output; registering a
//     block by hand, "GlShaderMgr::AllocateShdrInfo: Out of memory
//     registering shader code block `NAME'." on standard error. The tables
//     stay as any other error leaves them, and no OpenGL object is left
//     behind.
//
// Everything is static and unguarded: call it from the one thread that owns
// the OpenGL context. Reading a file makes no OpenGL call.
//
// Programs that report in their own words read with GlShaderReader.h (the
// records and the first problem as data, from a file, a stream or text in
// memory) and build with GlShaderBuild.h (the status and the driver's log
// as data), by the same rules; nothing there prints.

#ifndef GLSHADERMGR_H
#define GLSHADERMGR_H

#include "GlShaderReader.h"

#include <GL/glew.h>

#include <string>
#include <vector>

struct GlBlockList;

class GLSHADERMGR_API GlShaderMgr {
  public:
    GlShaderMgr() = delete; // a namespace of static members, never instantiated

    // Reads a shader source file and appends its blocks to shaderInfoList.
    // A relative path is taken relative to the working directory. Returns true
    // when the whole file was read without error and it held at least one
    // block. Reading stops at the first error; blocks registered before it
    // stay in the table. Reading a second file adds to the same table.
    static bool LoadShaderSource(const std::string& filename);

    // Compiles one shader from `count` named blocks: exactly one of them must
    // be of a shader type, the others "codeblock"s; their texts reach the
    // compiler in the order of the names. A block compiled by itself is kept
    // and handed out again on the next request for it, so programs can share
    // one shader object; a kept shader the caller has deleted is compiled
    // afresh. Returns the shader, or 0 after printing why; a shader that does
    // not compile is deleted once its report is printed. After
    // FinishLoadShaders the blocks' texts are gone, and a request says so.
    static GLuint CompileShader(int count, const char* const* names);

    // Links `count` compiled shaders, no two of the same type, into a program
    // and appends it to programList. Returns the program, or 0 after printing
    // why; a program that does not link is deleted once its report is
    // printed, which leaves its shaders as they were.
    static GLuint LinkShaderProgram(int count, const GLuint* shaders);

    // Ends the loading phase: empties every block's text and deletes every
    // shader object compiled here. Programs linked before keep working, since
    // OpenGL keeps a deleted shader alive while it is attached.
    static void FinishLoadShaders();

    // Returns the manager to its state before the first LoadShaderSource, so
    // that a file can be read again from scratch: deletes every shader object
    // it compiled and still holds, and empties shaderInfoList, programList
    // and its own records, whose memory it gives back. The programs themselves are the caller's:
    // they are not deleted and keep working. Needs the OpenGL context current when any shader is
    // still held.
    static void ResetShaderSource();

    // The four block type names, and the OpenGL shader type of the first
    // three ("codeblock" has none: such a block only lends its text).
    static std::vector<std::string> shaderTypeNames;
    static std::vector<GLenum> glShaderTypes;

    // Every block read so far, in file order. Callers may empty it or edit
    // its records between calls: names are looked up as it then stands.
    static std::vector<ShdrInfo> shaderInfoList;

    // Every program linked successfully, in link order.
    static std::vector<GLuint> programList;

    // Registers one block as a begin line of LoadShaderSource does: lowers
    // the type name in place (ASCII letters), refuses a type that is none of
    // the four, then a name already in the table, each with one line on
    // standard error; else appends a record of that type and name, with an
    // empty text and no shader, and returns true.
    static bool AllocateShdrInfo(std::string& typeName, const std::string& blockName);

    // The first record with exactly this name, or the table's end. The
    // position is valid until a record is next appended.
    static std::vector<ShdrInfo>::iterator FindShdrInfo(const std::string& blockName);

  private:
    friend struct GlShaderMgrChecks; // the tests' way to the checks below

    // CompileShader once the names have passed: the kept shader, or a new
    // one. `compiling` tells when the compiler has been called.
    static GLuint CompileNamedBlocks(int count, const char* const* names, const GlBlockList& list,
                                     bool& compiling);

    // The shader (program) when it exists and compiled (linked); else 0,
    // after printing why, with the driver's log when there is one.
    static GLuint check_compile_status(GLuint shader);
    static bool check_ok_to_link(int count, const GLuint* shaders);
    static GLuint check_link_status(GLuint program);

    // Shaders compiled from several blocks, each under its exact list of
    // names, so that they never stand in for a block compiled by itself, and
    // with the texts and type it was compiled from: a table emptied and read
    // again, or records edited, may give the same names other texts.
    struct MultiBlockShader {
        std::vector<std::string> names;
        std::vector<std::string> texts;
        GLenum type;
        GLuint shaderObject;
    };
    static std::vector<MultiBlockShader> multiBlockShaders;
    // The kept shader of this list, names, texts and type; 0 when there is
    // none, or the caller has deleted it (and it is forgotten).
    static GLuint kept_multi_block_shader(const MultiBlockShader& listed);
};

#endif // GLSHADERMGR_H
