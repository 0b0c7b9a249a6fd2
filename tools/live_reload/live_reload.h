// Building the viewer's three programs again from its shader file, for a
// program that redraws the images whenever the file is saved. A program that
// does not build keeps its last good version, so a typing mistake never
// blanks the images:
//
//     LivePrograms programs;                           // none yet
//     const LiveReload reload = reload_live_programs("Vantorel.glsl", programs);
//     for (const std::string& line : reload.errors)
//         std::puts(line.c_str());                     // as vantorel-check says them
//     shaderProgram = programs.names[kDefaultProgram];
//     shaderProgramBright = programs.names[kBrightProgram];
//
// The file is read into a table of the reload's own, and the programs are
// built through the manager's build core from the blocks the viewer names
// (kProgramBlocks); nothing is printed. The programs are the caller's: each
// one a reload replaces is deleted, and the shaders go at the end of the
// reload, so any number of reloads leave no more OpenGL objects than one.
// Needs the OpenGL context current.

#ifndef VANTOREL_LIVE_RELOAD_H
#define VANTOREL_LIVE_RELOAD_H

#include "compiler_log.h"
#include "viewer.h"

#include <string>
#include <string_view>
#include <vector>

// The programs in kProgramBlocks order; 0 where none has built yet.
struct LivePrograms {
    GLuint names[kProgramCount] = {0, 0, 0};
};

struct LiveReload {
    // Whether the file was read as blocks. When it was not, nothing was
    // built and every program stayed as it was.
    bool read = false;
    // Why the file was not read at all, in one line: it names something that
    // is no file to read ("FILE is a FIFO, not a file; it is not read": opening a FIFO would
    // wait for a writer, and a device may never end), or it could not be
    // opened or read ("cannot read FILE: No such file or directory"). Empty
    // when it was read, or its text broke the format (see errors).
    std::string unreadable;
    // Whether each program was built again; a program not built kept its
    // last good version.
    bool built[kProgramCount] = {false, false, false};
    // The compiler's diagnostics of the blocks that did not compile, placed
    // at the file's lines and columns, each block once though two programs
    // share it; the format error of a text that is no file of blocks.
    std::vector<Diagnostic> diagnostics;
    // What went wrong, as vantorel-check says it, for the console and a
    // window: the diagnostics as "FILE:LINE:COLUMN: SEVERITY: message"
    // (compiler_log.h), then "NAME: does not compile" for such a block,
    // "FILE has no block named NAME" or "NAME is a code block, ..." for a
    // block that cannot be compiled, and the linker's log a line each, then
    // "VERTEX,FRAGMENT: does not link", for a program that did not link.
    // Empty when everything built.
    std::vector<std::string> errors;
    // The first thing that went wrong, short enough for a window title, or
    // empty when every program was built:
    //   FILE:LINE: error     a block did not compile (the first error's line)
    //   FILE: compile error  a block did not compile, the compiler named no line
    //   FILE: link error     the blocks compiled, the program did not link
    //   FILE: no block NAME  a block is missing
    //   FILE: NAME is no shader  the block is a codeblock
    //   FILE: read error     the file cannot be read as blocks
    std::string problem;
};

// Reads `file` again (unless it is a FIFO, a socket or a device) and builds
// the default, flat and bright programs from it, as the viewer does, with
// `defineLines` (define_lines of defines.h: -D and -U) in every shader. Each
// program that builds replaces the one in `programs`, which is deleted; each
// that does not build stays as it was.
LiveReload reload_live_programs(const std::string& file, LivePrograms& programs,
                                std::string_view defineLines = std::string_view());

// Deletes every program in `programs` and sets them to 0.
void delete_live_programs(LivePrograms& programs);

#endif
