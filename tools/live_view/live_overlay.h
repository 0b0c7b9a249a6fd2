// A panel of text drawn over the picture in a window, for messages that must
// be seen where one is looking, such as why the last save did not build:
//
//     ErrorOverlay overlay;
//     overlay.show({"Vantorel.glsl:45:12: error: 'theColour' undeclared"});
//     ...
//     render_scene();
//     overlay.draw(framebufferWidth, framebufferHeight); // over the picture
//     glfwSwapBuffers(window);
//     ...
//     overlay.show({});  // nothing more to say: draw() draws nothing
//     overlay.release(); // before the context goes
//
// The panel lies across the top of the picture, opaque, a margin from the
// edges, with the lines in the built-in font (overlay_font.h) at twice its
// size. A line too long for the picture's width goes on, indented, in the
// rows below; when there are more rows than its height holds, the last one
// shown says how many lines are left out or shown only in part. The layout (lay_out_overlay) and
// the panel's pixels (paint_overlay_panel) need no OpenGL; ErrorOverlay draws them.

#ifndef VANTOREL_LIVE_OVERLAY_H
#define VANTOREL_LIVE_OVERLAY_H

#include "overlay_font.h"
#include "png_image.h"

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <vector>

// The font's pixels are drawn as squares of this many pixels.
const int kOverlayScale = 2;
// One character's place on a line, and one line's height, in pixels: a
// font pixel between characters, three between lines.
const int kOverlayCellWidth = (kGlyphWidth + 1) * kOverlayScale;
const int kOverlayLineHeight = (kGlyphHeight + 3) * kOverlayScale;
// The panel's distance from the picture's edges, and from its own edges to
// the text, in pixels.
const int kOverlayMargin = 8;
const int kOverlayPadding = 6;
const int kOverlayBorder = 2;

// The panel's colours: red, green and blue bytes.
struct OverlayColor {
    std::uint8_t r, g, b;
};
const OverlayColor kOverlayBackgroundColor = {40, 0, 0};
const OverlayColor kOverlayBorderColor = {230, 60, 60};
const OverlayColor kOverlayTextColor = {255, 255, 255};

// Where the panel lies, in pixels from the picture's top left, and the lines
// it shows, already cut to fit. Empty (width 0, no lines) when there is
// nothing to show or the picture is too small for one line.
struct OverlayPanel {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::string> lines;
    // The first line's first character's top left, in pixels from the
    // panel's top left.
    int textLeft = 0, textTop = 0;
};

// Lays out `lines` over a picture of `width` x `height` pixels.
OverlayPanel lay_out_overlay(const std::vector<std::string>& lines, int width, int height);

// The panel's own pixels: background, border and text.
RgbImage paint_overlay_panel(const OverlayPanel& panel);

class ErrorOverlay {
  public:
    // The lines to show from now on; none hides the panel.
    void show(const std::vector<std::string>& lines);
    bool shown() const { return !lines_.empty(); }
    // Draws the panel over what the bound framebuffer holds, for a picture
    // of `width` x `height` pixels drawn with the viewport (0, 0, width,
    // height). Leaves the render state as it found it. The first draw makes
    // the OpenGL objects; nothing is made while nothing is shown.
    void draw(int width, int height);
    // Deletes the OpenGL objects made.
    void release();

  private:
    bool prepare();
    void upload(int width, int height);

    std::vector<std::string> lines_;
    bool uploaded_ = false; // the texture holds lines_ laid out for the size below
    int width_ = 0, height_ = 0;
    OverlayPanel panel_;
    GLuint program_ = 0, texture_ = 0, vertexArray_ = 0;
    GLint rectangleLocation_ = -1;
};

#endif
