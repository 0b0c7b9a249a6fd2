// Pictures of what a window shows, each saved under a name of its own:
//
//     const RgbImage picture = read_window_picture(width, height); // before the swap
//     std::string error;
//     const std::string name = save_numbered_png(".", "vantorel-live", picture, error);
//     // "vantorel-live-1.png", then "vantorel-live-2.png", ...; empty on failure
//
// A name is taken only where no file has it: it is made exclusively first,
// so no picture is ever written over another file, even one made by another
// program at the same moment; the picture then takes its place whole
// (png_image.h).

#ifndef VANTOREL_LIVE_SNAPSHOT_H
#define VANTOREL_LIVE_SNAPSHOT_H

#include "png_image.h"

#include <string>

// The back buffer of the current window's framebuffer, `width` x `height`
// pixels from its bottom left, upright (rows from the top down): what the
// next swap shows.
RgbImage read_window_picture(int width, int height);

// Writes `image` as PREFIX-N.png in `folder`, N the smallest number from 1
// that no file there has. Returns the file's name (without the folder), or
// an empty string with "cannot write FILE: REASON" in `error`.
std::string save_numbered_png(const std::string& folder, const std::string& prefix,
                              const RgbImage& image, std::string& error);

#endif
