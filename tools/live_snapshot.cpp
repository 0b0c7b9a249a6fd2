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
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, image.pixels.data());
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
