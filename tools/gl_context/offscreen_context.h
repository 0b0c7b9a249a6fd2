// An OpenGL context for programs that draw or compile off screen, with no
// display server needed. The ways to get one are tried in this order:
//
//   1. EGL on Mesa's surfaceless platform (EGL_MESA_platform_surfaceless);
//   2. EGL on a device (EGL_EXT_device_enumeration), for drivers such as
//      NVIDIA's;
//   3. a hidden GLFW window on the display (X11 or Wayland).
//
// A way counts only when it gives desktop OpenGL 3.0 or newer with the
// functions the use needs, and passes the caller's check. The environment variable
// VANTOREL_GL_CONTEXT chooses: "egl" tries the EGL platforms only, "glfw" the
// hidden window only; unset or empty, all of them in turn. A build without
// EGL (Windows) has the hidden window only.
//
// One context per process, current on the calling thread. The window
// library is loaded only when the hidden window is tried, so that a program
// that draws no window (the checker, the language server) does not start
// with it. The viewer's frame in a framebuffer object is offscreen_frame.h's.

#ifndef VANTOREL_OFFSCREEN_CONTEXT_H
#define VANTOREL_OFFSCREEN_CONTEXT_H

#include <GL/glew.h>

#include <string>

// The lines of a usage text that explain VANTOREL_GL_CONTEXT.
#define VANTOREL_GL_CONTEXT_USAGE                                                                  \
    "Environment:\n"                                                                               \
    "  VANTOREL_GL_CONTEXT=egl   OpenGL through EGL only (no display needed)\n"                    \
    "  VANTOREL_GL_CONTEXT=glfw  OpenGL through a hidden window on the display only\n"             \
    "  (unset: EGL, and else the hidden window)\n"

// What the caller does with the context.
enum class GlUse {
    Compile, // compiles and links: the build core's functions (GlShaderBuild::LoadFunctions)
    Draw,    // draws: every function, through glewInit
};

// The kind of desktop OpenGL context.
enum class GlProfile {
    Compatibility, // the driver's default, with the removed built-ins (the viewer's)
    Core,          // a core profile: 4.5, or the newest core one the driver has
};

// What a way's context must also pass to count, once its functions are
// loaded; false with why not in `why`.
using GlContextCheck = bool (*)(std::string& why);

// Makes the context current and loads the OpenGL functions `use` needs.
// Returns false, with one line in `error` that names each way tried and why
// it failed. When a way made its context but `check` refused it, the ways
// `check` refused are what `error` names ("EGL surfaceless: WHY"), and
// `contextMade` says so.
bool open_offscreen_context(GlUse use, std::string& error,
                            GlProfile profile = GlProfile::Compatibility,
                            GlContextCheck check = nullptr, bool* contextMade = nullptr);

// GlUse::Compile on another thread: a context of its own on the display of
// the EGL context open_offscreen_context made, current on the calling
// thread, for compiling at the same time as the first. False, with the
// reason in `error`, where there is none (the hidden window's context
// cannot be had twice). close_thread_context ends it, on the same thread.
bool open_thread_context(GlProfile profile, std::string& error);
void close_thread_context();

// Ends the context and everything made for it.
void close_offscreen_context();

// Ends the hidden window, when the context is in one, and leaves an EGL
// context as it is: for a program that leaves the driver loaded to the end
// of the process.
void close_offscreen_window();

#endif
