// The viewer's frame without a window: a framebuffer object of the viewer's
// 600x900 (or another size) with the viewer's sample count (the supported
// count nearest the 9 the viewer asks for), in which drawing comes out as in
// the viewer's window, on a context of offscreen_context.h.
//
//     std::string error;
//     if (!open_offscreen_frame(error))
//         return fail(error);            // "no OpenGL context could be made: ..."
//     render_scene();
//     std::vector<std::uint8_t> rgb(600 * 900 * 3);
//     read_offscreen_frame(rgb.data());
//     close_offscreen_frame();

#ifndef VANTOREL_OFFSCREEN_FRAME_H
#define VANTOREL_OFFSCREEN_FRAME_H

#include "offscreen_context.h"

#include <cstdint>
#include <string>

// Makes a context for drawing (GlUse::Draw) whose OpenGL has every function
// the viewer calls, and makes and binds the frame of the viewer's window.
// False, with one line in `error`: the ways tried and why each failed.
bool open_offscreen_frame(std::string& error);

// The same with a frame of `width` x `height` pixels. A size the driver
// cannot make fails as any other frame does ("no complete 8-sample
// framebuffer of 20000x10").
bool open_offscreen_frame(int width, int height, std::string& error);

// Resolves the frame drawn so far and reads it into `rgb`, the frame's
// pixels of red, green and blue bytes, rows from the top down. The
// framebuffer stays bound for the next frame.
void read_offscreen_frame(std::uint8_t* rgb);

// Deletes the frame and ends the context.
void close_offscreen_frame();

#endif
