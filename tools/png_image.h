// RGB images and PNG files, through libpng.

#ifndef VANTOREL_PNG_IMAGE_H
#define VANTOREL_PNG_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

// 8-bit red, green and blue per pixel, rows from the top down.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 3 bytes

    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 3) {}

    std::uint8_t* at(int x, int y) {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
    }
    const std::uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

// Writes `image` to `path` as a PNG file. The file appears under its name only
// once it is complete: it is written beside it under a temporary name and then
// renamed. Returns false, with the reason in `error`, when that fails; nothing
// is then left behind.
bool write_png(const std::string& path, const RgbImage& image, std::string& error);

// Reads a PNG file into an RGB image (alpha dropped, gray expanded). Returns
// false, with the reason in `error`, when the file cannot be read as PNG.
bool read_png(const std::string& path, RgbImage& image, std::string& error);

#endif
