#include "offscreen_frame.h"

#include "viewer.h"

#include <algorithm>
#include <vector>

namespace {

// The multisampled framebuffer drawn into, the single-sample one it is
// resolved into for reading, and their renderbuffers.
GLuint drawFramebuffer = 0;
GLuint readFramebuffer = 0;
GLuint renderbuffers[3] = {0, 0, 0}; // colour and depth with samples, resolved colour
bool rowsTopDown = false;
// Its size: the viewer's window unless open_offscreen_frame chose another.
int frameWidth = kWindowWidth;
int frameHeight = kWindowHeight;

// The sample count the viewer gets from the counts this driver offers.
GLsizei viewer_sample_count() {
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    std::vector<GLint> counts;
    if (glGetInternalformativ != nullptr) {
        GLint countOfCounts = 0;
        glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 1, &countOfCounts);
        counts.resize(static_cast<std::size_t>(std::max(countOfCounts, 0)));
        if (!counts.empty())
            glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES,
                                  static_cast<GLsizei>(counts.size()), counts.data());
    }
    return nearest_sample_count(kWindowSamples, maxSamples,
                                std::vector<int>(counts.begin(), counts.end()));
}

void attach_renderbuffer(GLuint renderbuffer, GLsizei samples, GLenum format, GLenum attachment) {
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, frameWidth, frameHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
}

void delete_frame() {
    if (drawFramebuffer == 0)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &drawFramebuffer);
    glDeleteFramebuffers(1, &readFramebuffer);
    glDeleteRenderbuffers(3, renderbuffers);
    drawFramebuffer = readFramebuffer = 0;
}

// Makes and binds the framebuffer the viewer's frame is drawn into: 600x900
// or the size chosen, colour and a depth and stencil buffer as the window
// has them, with the viewer's samples.
bool make_frame(std::string& why) {
    if (glGenFramebuffers == nullptr || glRenderbufferStorageMultisample == nullptr ||
        glBlitFramebuffer == nullptr) {
        why = "no framebuffer objects";
        return false;
    }
    while (glGetError() != GL_NO_ERROR) {
        // what loading the functions may have left is no concern of the frame's
    }
    const GLsizei samples = viewer_sample_count();
    glGenFramebuffers(1, &drawFramebuffer);
    glGenFramebuffers(1, &readFramebuffer);
    glGenRenderbuffers(3, renderbuffers);
    glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer);
    attach_renderbuffer(renderbuffers[2], 0, GL_RGBA8, GL_COLOR_ATTACHMENT0);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    attach_renderbuffer(renderbuffers[0], samples, GL_RGBA8, GL_COLOR_ATTACHMENT0);
    attach_renderbuffer(renderbuffers[1], samples, GL_DEPTH24_STENCIL8,
                        GL_DEPTH_STENCIL_ATTACHMENT);
    complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete || glGetError() != GL_NO_ERROR) {
        delete_frame();
        why = "no complete " + std::to_string(samples) + "-sample framebuffer of " +
              std::to_string(frameWidth) + "x" + std::to_string(frameHeight);
        return false;
    }
    // The driver keeps a window's framebuffer with its first row at the top,
    // as the window system shows it, and a framebuffer object with its first
    // row at the bottom; the samples of a pixel then lie mirrored between
    // the two, and antialiased edges come out differently. With the origin
    // at the upper left, the framebuffer object is drawn as the window is,
    // and its rows are read from the top down. Without clip control (before
    // OpenGL 4.5) the rows are turned over after reading, and edges may
    // differ from the window's by a sample.
    rowsTopDown = glClipControl != nullptr;
    if (rowsTopDown)
        glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    return true;
}

// What a context must have to draw the viewer's frame: every function the
// viewer calls (a driver that says 3.0 and lacks one is no context for it),
// and the frame itself.
bool viewer_frame(std::string& why) {
    if (const char* missing = missing_gl_entry_point()) {
        why = std::string("this OpenGL lacks ") + missing;
        return false;
    }
    return make_frame(why);
}

} // namespace

bool open_offscreen_frame(std::string& error) {
    return open_offscreen_frame(kWindowWidth, kWindowHeight, error);
}

bool open_offscreen_frame(int width, int height, std::string& error) {
    frameWidth = width;
    frameHeight = height;
    bool contextMade = false;
    if (open_offscreen_context(GlUse::Draw, error, GlProfile::Compatibility, viewer_frame,
                               &contextMade))
        return true;
    // The frame's size, or the driver's frames, are then what to change.
    if (contextMade)
        error = "no frame of " + std::to_string(width) + "x" + std::to_string(height) +
                " could be made (an OpenGL context was): " + error;
    return false;
}

void read_offscreen_frame(std::uint8_t* rgb) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, readFramebuffer);
    glBlitFramebuffer(0, 0, frameWidth, frameHeight, 0, 0, frameWidth, frameHeight,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, frameWidth, frameHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    if (rowsTopDown)
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(frameWidth) * 3;
    for (int top = 0, bottom = frameHeight - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(rgb + top * rowBytes, rgb + (top + 1) * rowBytes, rgb + bottom * rowBytes);
}

void close_offscreen_frame() {
    delete_frame();
    close_offscreen_context();
}
