/*
 * Writes and reads 8-bit RGB pictures as PNG through libpng, returning false with a reason in the
 * caller's string on failure. Writing goes to a neighbouring ".partial" file, which is renamed
 * over the final path only after encoding and closing have both succeeded. Reading converts what
 * libpng finds to three bytes per pixel. In both directions a libpng error jumps back into encode
 * or decode, which frees the libpng structs and leaves the text in PngErrors for the public
 * function to pass on.
 */
#include "png_image.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// libpng reports errors through a callback that must not return: it jumps
// back to the setjmp of the call, with the text kept here.
struct PngErrors {
    std::string text;
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    errors->text = message;
    // The 1 is what setjmp returns the second time, which sends encode or decode into its cleanup
    // branch.
    png_longjmp(png, 1);
}

// Given to libpng so that warnings are dropped; with no handler it would print them to stderr.
void on_png_warning(png_structp, png_const_charp) {}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Everything that can fail in libpng runs here, in a frame without C++
// objects that need destroying, since longjmp would skip their destructors.
bool encode(std::FILE* file, const RgbImage& image, png_bytep* rows, PngErrors& errors) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    if (png == nullptr) {
        errors.text = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Entered either when the info struct could not be made, with no text set yet, or by a jump
    // from on_png_error, which has set one.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (errors.text.empty())
            errors.text = "out of memory";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool decode(std::FILE* file, RgbImage& image, PngErrors& errors) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    if (png == nullptr) {
        errors.text = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (errors.text.empty())
            errors.text = "out of memory";
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Palette and low-bit gray become 8-bit samples and transparency becomes an alpha channel,
    // which the strip below then removes.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Has to follow the transformations and precede the first row, so that rows come out in the
    // converted layout.
    png_read_update_info(png, info);
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    image.width = width;
    image.height = height;
    // The cast makes the product a size_t: 4 by 2 pixels give 24 bytes, with row 1 starting at
    // byte 12.
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        png_read_row(png, image.at(0, y), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

bool write_png(const std::string& path, const RgbImage& image, std::string& error) {
    const std::string partial = path + ".partial";
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    // libpng's row type is not const, though encoding only reads the pixels.
    for (int y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.at(0, y));

    File file(std::fopen(partial.c_str(), "wb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    PngErrors errors;
    bool ok = encode(file.get(), image, rows.data(), errors);
    if (!ok)
        error = errors.text;
    // A full disk may only show when the buffered data goes out.
    if (std::fclose(file.release()) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    std::error_code renamed;
    if (ok) {
        // Until this succeeds, a picture already at the path stays as it was.
        std::filesystem::rename(partial, path, renamed);
        if (renamed) {
            ok = false;
            error = renamed.message();
        }
    }
    // Reached after a failed encode, close or rename; the removal's own result is ignored so that
    // the first reason stays in `error`.
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
    }
    return ok;
}

bool read_png(const std::string& path, RgbImage& image, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    PngErrors errors;
    if (!decode(file.get(), image, errors)) {
        error = errors.text;
        return false;
    }
    return true;
}
