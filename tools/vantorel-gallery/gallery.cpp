// vantorel-gallery [--size WxH] [--file FILE] [DIR]: renders the viewer's
// ten images, exactly as the viewer draws them, into PNG files: image-0.png
// to image-9.png and contact-sheet.png (all ten, five by two, at half size),
// in DIR (gallery/ by default). It needs no display: it draws off screen
// (offscreen_frame.h), into a frame of the viewer's samples and size
// (600x900) or the size given, and the pictures come out as the viewer's
// window of that size shows them. Shaders that read vantorel-live's uniforms
// (live_uniforms.h) are given u_resolution, the frame's size, and u_time and
// u_mouse at 0.
//
// The eleven files appear together: all are written under temporary names
// first and then put in place (png_image.h), so a run that fails leaves the
// folder as it was, and two runs writing one folder leave one run's set.
//
// The shader file is FILE; without --file, Vantorel.glsl in the working
// folder, as for the viewer, or else the one beside the program or installed
// with it.

#include "command_line.h"
#include "live_uniforms.h"
#include "offscreen_frame.h"
#include "png_image.h"
#include "viewer.h"

#include "GlShaderMgr.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

const ToolCommand kCommand = {
    "vantorel-gallery",
    "usage: vantorel-gallery [--size WxH] [--file FILE] [DIR]\n"
    "Renders the ten Vantorel images into DIR (default: gallery) as\n"
    "image-0.png to image-9.png and contact-sheet.png.\n"
    "  --size WxH   the pictures' size in pixels (default: 600x900, the viewer's)\n"
    "  --file FILE  the shader file (default: Vantorel.glsl here, else the one\n"
    "               beside the program or installed with it)\n"
    "  --help, -h   this text\n"
    "  --version    the version\n" VANTOREL_GL_CONTEXT_USAGE,
    {},
    {"--size", "--file"},
    1,
};
const char* const kDefaultFolder = "gallery";
// Larger frames than this are refused before any is made: no driver has
// them, and the pictures would not fit in memory.
const int kLargestSide = 16384;
const char* const kSheetName = "contact-sheet.png";
const int kSheetColumns = 5;
const int kSheetRows = kImageCount / kSheetColumns;
const int kSheetScale = 2;  // each image at half size on the sheet
const int kSheetGutter = 8; // pixels around and between the images
const int kGutterGrey = 96; // so that the black images keep their edges

const char* const kImageTitles[kImageCount] = {
    "six points",
    "three separate lines",
    "a line strip",
    "a line loop",
    "two separate triangles",
    "the same two triangles, through an index buffer",
    "a triangle fan, front faces outlined",
    "a triangle strip, front faces outlined",
    "a triangle with a colour per corner",
    "the same triangle, brightened",
};

int fail(const std::string& message) {
    std::fprintf(stderr, "vantorel-gallery: %s\n", message.c_str());
    close_offscreen_frame();
    return 1;
}

// The folder of this program's own file, where the platform tells it.
std::filesystem::path program_folder() {
    std::error_code error;
#ifdef __linux__
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        return self.parent_path();
#endif
    return std::filesystem::path();
}

// The viewer's shader file: in the working folder, as the viewer reads it;
// else beside this program, as in the build folder; else where it is
// installed, relative to this program.
std::string shader_file() {
    std::error_code ignored;
    if (std::filesystem::exists(kShaderFileName, ignored))
        return kShaderFileName;
    const std::filesystem::path folder = program_folder();
    if (!folder.empty()) {
        for (const std::filesystem::path& candidate :
             {folder / kShaderFileName, folder / VANTOREL_INSTALLED_SHADER_DIR / kShaderFileName}) {
            if (std::filesystem::exists(candidate, ignored))
                return candidate.lexically_normal().string();
        }
    }
    return kShaderFileName;
}

// The frame just drawn, upright.
RgbImage read_frame(int width, int height) {
    RgbImage image(width, height);
    read_offscreen_frame(image.pixels.data());
    return image;
}

std::string image_name(int image) {
    return "image-" + std::to_string(image) + ".png";
}

RgbImage empty_sheet(int width, int height) {
    RgbImage sheet(kSheetColumns * (width / kSheetScale + kSheetGutter) + kSheetGutter,
                   kSheetRows * (height / kSheetScale + kSheetGutter) + kSheetGutter);
    std::fill(sheet.pixels.begin(), sheet.pixels.end(), static_cast<std::uint8_t>(kGutterGrey));
    return sheet;
}

// Puts `image`, shrunk by kSheetScale (each pixel the mean of a square), at
// place `index` of the sheet, counted along the rows.
void place_on_sheet(RgbImage& sheet, const RgbImage& image, int index) {
    const int width = image.width / kSheetScale;
    const int height = image.height / kSheetScale;
    const int left = kSheetGutter + (index % kSheetColumns) * (width + kSheetGutter);
    const int top = kSheetGutter + (index / kSheetColumns) * (height + kSheetGutter);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                int sum = 0;
                for (int dy = 0; dy < kSheetScale; ++dy)
                    for (int dx = 0; dx < kSheetScale; ++dx)
                        sum += image.at(x * kSheetScale + dx, y * kSheetScale + dy)[channel];
                sheet.at(left + x, top + y)[channel] = static_cast<std::uint8_t>(
                    (sum + kSheetScale * kSheetScale / 2) / (kSheetScale * kSheetScale));
            }
        }
    }
}

bool make_folder(const std::filesystem::path& folder, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (!code && !std::filesystem::is_directory(folder, code))
        code = std::make_error_code(std::errc::not_a_directory);
    if (code)
        error = "cannot make the folder " + folder.string() + ": " + code.message();
    return !code;
}

// "WIDTHxHEIGHT", each a whole number from 1 to kLargestSide.
bool parse_size(const std::string& text, int& width, int& height) {
    const std::size_t by = text.find('x');
    if (by == std::string::npos)
        return false;
    const auto side = [](const std::string& digits, int& value) {
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::stoi(digits);
        return value >= 1 && value <= kLargestSide;
    };
    return side(text.substr(0, by), width) && side(text.substr(by + 1), height);
}

// The uniforms of vantorel-live, for shaders that read them: the frame's
// size, and time and pointer at their start.
void set_still_uniforms(int width, int height) {
    LiveInputs inputs;
    inputs.resolution[0] = static_cast<float>(width);
    inputs.resolution[1] = static_cast<float>(height);
    for (GLuint program : {shaderProgram, shaderProgramBright})
        set_live_uniforms(program, find_live_uniforms(program), inputs);
}

} // namespace

// Draws the ten images at `width` x `height` and puts them, and the sheet,
// into `folder` together.
bool write_gallery(const std::filesystem::path& folder, int width, int height, std::string& error) {
    // In order, as the space bar steps through them, so that the state one
    // image leaves for the next is the viewer's.
    PngFileSet pictures(folder.string());
    RgbImage sheet = empty_sheet(width, height);
    for (int image = 0; image < kImageCount; ++image) {
        currentImage = image;
        render_scene();
        const RgbImage frame = read_frame(width, height);
        if (!pictures.write(image_name(image), frame, error))
            return false;
        place_on_sheet(sheet, frame, image);
    }
    return pictures.write(kSheetName, sheet, error) && pictures.commit(error);
}

int main(int argc, char** argv) {
    prepare_standard_streams();
    CommandLine line;
    const int handled = parse_command_line(argc, argv, kCommand, line);
    if (handled != kContinue)
        return handled;
    int width = kWindowWidth, height = kWindowHeight;
    const std::vector<std::string> sizes = line.values("--size");
    if (!sizes.empty() && !parse_size(sizes.back(), width, height))
        return option_error(kCommand, "--size takes WIDTHxHEIGHT, each from 1 to " +
                                          std::to_string(kLargestSide) + ", not \"" + sizes.back() +
                                          "\"");
    const std::vector<std::string> files = line.values("--file");
    const std::string shaders = files.empty() ? shader_file() : files.back();
    const std::filesystem::path folder =
        line.operands.empty() ? kDefaultFolder : line.operands.front();
    std::string error;
    if (!open_offscreen_frame(width, height, error))
        return fail(error);

    // The viewer's own start-up, from the render state to the programs.
    set_render_state();
    glViewport(0, 0, width, height); // the render state's is the viewer's window
    setup_geometry();
    GlShaderMgr::LoadShaderSource(shaders);
    build_shader_programs();
    GlShaderMgr::FinishLoadShaders();
    check_for_opengl_errors();
    if (shaderProgram == 0 || shaderProgramBright == 0)
        return fail("the shader programs could not be built from " + shaders);
    set_still_uniforms(width, height);
    // Only now, so that a run that cannot draw leaves nothing behind.
    if (!make_folder(folder, error) || !write_gallery(folder, width, height, error))
        return fail(error);

    for (int image = 0; image < kImageCount; ++image)
        std::printf("%s: %s\n", (folder / image_name(image)).string().c_str(), kImageTitles[image]);
    std::printf("%s: all ten\n", (folder / kSheetName).string().c_str());
    std::printf("The gallery is in %s\n", folder.string().c_str());
    close_offscreen_frame();
    return 0;
}
