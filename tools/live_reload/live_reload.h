// Building the viewer's three programs again from its shader file, for a
// program that redraws the images whenever the file is saved. A program that
// does not build keeps its last good version, so a typing mistake never
// blanks the images:
//
//     LivePrograms programs;                           // none yet
//     const LiveReload reload = reload_live_programs("Vantorel.glsl", programs);
//     std::fputs(reload.report.c_str(), stdout);
//     shaderProgram = programs.names[kDefaultProgram];
//     shaderProgramBright = programs.names[kBrightProgram];
//
// The programs are the caller's: each one a reload replaces is deleted, and
// the manager is emptied on every reload, so any number of reloads leave no
// more OpenGL objects and no larger tables than one. Needs the OpenGL context
// current. The programs are built through the tools' block compile, which
// prints nothing: the report of what did not build comes back in the
// manager's words with the compiler's lines at the lines of the file, for
// the caller to print; the manager's messages on a missing or code block
// still come from the manager, on standard error.

#ifndef VANTOREL_LIVE_RELOAD_H
#define VANTOREL_LIVE_RELOAD_H

#include "viewer.h"

#include <string>
#include <vector>

// The programs in kProgramBlocks order; 0 where none has built yet.
struct LivePrograms {
    GLuint names[kProgramCount] = {0, 0, 0};
};

struct LiveReload {
    // Whether the file was read as blocks. When it was not, nothing was
    // built and every program stayed as it was.
    bool read = false;
    // Why the file was not even opened, when it names something that is no
    // file to read ("FILE is a FIFO"): opening a FIFO would wait for a
    // writer, and a device may never end. Empty when it was opened (or its
    // opening failed as the manager reported).
    std::string refused;
    // Whether each program was built again; a program not built kept its
    // last good version.
    bool built[kProgramCount] = {false, false, false};
    // The compiler's diagnostics for the blocks that did not compile, as
    // "FILE:LINE: message" wherever the compiler named a line; once for a
    // block that two programs share.
    std::vector<std::string> diagnostics;
    // What went wrong as vantorel-check says it, for a window to show: each
    // of the compiler's diagnostics as "FILE:LINE:COLUMN: SEVERITY: message"
    // (compiler_log.h), the linker's log a line each as it wrote it.
    std::vector<std::string> errors;
    // What did not build, as the manager reports it, in the order built:
    // "GlShaderMgr compilation::Shader compilation failed!", the
    // diagnostics, a blank line and "   Above errors from compiling: NAME.";
    // or "GlShaderMgr linking: Shader program link failed!" and the linker's
    // log. Empty when everything built.
    std::string report;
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

// Forgets everything the manager read (GlShaderMgr::ResetShaderSource), reads
// `file` again (unless it is a FIFO, a socket or a device) and builds the default, flat and bright
// programs from it, as the viewer does. Each program that builds replaces the one in `programs`,
// which is deleted; each that does not build stays as it was.
LiveReload reload_live_programs(const std::string& file, LivePrograms& programs);

// Deletes every program in `programs` and sets them to 0.
void delete_live_programs(LivePrograms& programs);

#endif
