// An OpenGL context for programs that draw or compile off screen, with no
// display server needed. The ways to get one are tried in this order:
//
//   1. EGL on Mesa's surfaceless platform (EGL_MESA_platform_surfaceless);
//   2. EGL on a device (EGL_EXT_device_enumeration), for drivers such as
//      NVIDIA's;
//   3. a hidden GLFW window on the display (X11 or Wayland).
//
// A way counts only when it gives desktop OpenGL with every function the
// viewer calls (OpenGL 3.0 or newer). The environment variable
// VANTOREL_GL_CONTEXT chooses: "egl" tries the EGL platforms only, "glfw" the
// hidden window only; unset or empty, all of them in turn. A build without
// EGL (Windows) has the hidden window only.
//
// One context per process, current on the calling thread, GLEW loaded.

#ifndef VANTOREL_OFFSCREEN_CONTEXT_H
#define VANTOREL_OFFSCREEN_CONTEXT_H

#include <GL/glew.h>

#include <cstdint>
#include <string>

// The lines of a usage text that explain VANTOREL_GL_CONTEXT.
#define VANTOREL_GL_CONTEXT_USAGE                                                                  \
    "Environment:\n"                                                                               \
    "  VANTOREL_GL_CONTEXT=egl   OpenGL through EGL only (no display needed)\n"                    \
    "  VANTOREL_GL_CONTEXT=glfw  OpenGL through a hidden window on the display only\n"             \
    "  (unset: EGL, and else the hidden window)\n"

// What the caller does with the context.
enum class GlUse {
    Compile, // compiles and links: no framebuffer, no samples
    Draw,    // draws the viewer's frame: see read_offscreen_frame
};

// The kind of desktop OpenGL context.
enum class GlProfile {
    Compatibility, // the driver's default, with the removed built-ins (the viewer's)
    Core,          // a core profile: 4.5, or the newest core one the driver has
};

// Makes the context current and loads the OpenGL functions. For GlUse::Draw
// it also makes, and binds, a framebuffer object of the viewer's 600x900
// with the viewer's sample count (the supported count nearest the 9 the
// viewer asks for), in which drawing comes out as in the viewer's window.
// Returns false, with one line in `error` that names each way tried and why
// it failed.
bool open_offscreen_context(GlUse use, std::string& error,
                            GlProfile profile = GlProfile::Compatibility);

// GlUse::Compile on another thread: a context of its own on the display of
// the EGL context open_offscreen_context made, current on the calling
// thread, for compiling at the same time as the first. False, with the
// reason in `error`, where there is none (the hidden window's context
// cannot be had twice). close_thread_context ends it, on the same thread.
bool open_thread_context(GlProfile profile, std::string& error);
void close_thread_context();

// As open_offscreen_context(GlUse::Draw, error), with a frame of `width` x
// `height` pixels instead of the viewer's 600x900. A size the driver cannot
// make fails as any other frame does ("no complete 8-sample framebuffer of
// 20000x10").
bool open_offscreen_frame(int width, int height, std::string& error);

// GlUse::Draw: resolves the frame drawn so far and reads it into `rgb`,
// the frame's pixels (600x900 unless open_offscreen_frame chose another
// size) of red, green and blue bytes, rows from the top down. The
// framebuffer stays bound for the next frame.
void read_offscreen_frame(std::uint8_t* rgb);

// Ends the context and everything made for it.
void close_offscreen_context();

#endif
