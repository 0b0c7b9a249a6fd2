#include "live_snapshot.h"

#include <GL/glew.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// More pictures than anyone keeps in one folder; past it, something else is
// wrong (a name that can never be made).
const int kMostNumbers = 100000;

} // namespace

RgbImage read_window_picture(int width, int height) {
    RgbImage image(width, height);
    if (width <= 0 || height <= 0)
        return image;
    // The window's samples are resolved into a framebuffer of one sample, as
    // the swap resolves them for the screen: read directly, the driver may
    // resolve them another way, and edges and shades come out apart.
    GLuint framebuffer = 0, renderbuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              renderbuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, image.pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(image.at(0, top), image.at(0, top) + rowBytes, image.at(0, bottom));
    return image;
}

std::string save_numbered_png(const std::string& folder, const std::string& prefix,
                              const RgbImage& image, std::string& error) {
    for (int number = 1; number <= kMostNumbers; ++number) {
        const std::string name = prefix + "-" + std::to_string(number) + ".png";
        const std::string path = (std::filesystem::path(folder) / name).string();
        // "x": made only where no file is (O_EXCL); the empty file holds the
        // name until the picture replaces it.
        std::FILE* placeholder = std::fopen(path.c_str(), "wbx");
        if (placeholder == nullptr) {
            if (errno == EEXIST)
                continue;
            error = "cannot write " + path + ": " + std::strerror(errno);
            return std::string();
        }
        std::fclose(placeholder);
        if (write_png(path, image, error))
            return name;
        std::remove(path.c_str());
        return std::string();
    }
    error = "cannot write " + prefix + "-N.png in " + folder + ": every number up to " +
            std::to_string(kMostNumbers) + " is taken";
    return std::string();
}
