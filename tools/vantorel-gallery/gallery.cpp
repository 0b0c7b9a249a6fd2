// vantorel-gallery [--size WxH] [--file FILE] [--image K] [--time T]
//                  [--frames N [--fps F] [--video VIDEO]] [DIR]:
// renders the viewer's ten images, exactly as the viewer draws them, into
// PNG files: image-0.png to image-9.png and contact-sheet.png (all ten,
// five by two, at half size), in DIR (gallery/ by default), or image K
// alone. It needs no display: it draws off screen (offscreen_frame.h),
// into a frame of the viewer's samples and size (600x900) or the size
// given, and the pictures come out as the viewer's window of that size
// shows them. Shaders that read vantorel-live's uniforms (live_uniforms.h)
// are given the frame's size as u_resolution, u_time T (0 by default) with
// u_frame and u_delta 0, u_date the moment of the run plus u_time, and
// u_mouse and u_click at 0.
//
// With --frames N the pictures are an animation: frame k (0 to N-1) at
// u_time T + k/F (F frames a second, 30 by default), u_frame k and u_delta
// 1/F, as image-I-NNNN.png and contact-sheet-NNNN.png; with --video, the
// sheet (or image K) of every frame goes to ffmpeg instead, which makes the
// video VIDEO (video_encoder.h).
//
// The files appear together: all are written under temporary names first
// and then put in place (png_image.h), so a run that fails leaves the
// folder as it was, and two runs writing one folder leave one run's set.
//
// The shader file is FILE; without --file, Vantorel.glsl in the working
// folder, as for the viewer, or else the one beside the program or
// installed with it. A FIFO, a socket or a device there is refused before
// it is opened (file_kind.h).

#include "command_line.h"
#include "compiler_log.h"
#include "file_kind.h"
#include "live_reload.h"
#include "live_uniforms.h"
#include "offscreen_frame.h"
#include "png_image.h"
#include "video_encoder.h"
#include "viewer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace {

// The exit status of a run that failed, standard output that could not be
// written too.
const int kFailure = 1;

const ToolCommand kCommand = {
    "vantorel-gallery",
    "usage: vantorel-gallery [--size WxH] [--file FILE] [--image K] [--time T]\n"
    "                        [--frames N [--fps F] [--video VIDEO]] [DIR]\n"
    "Renders the ten Vantorel images into DIR (default: gallery) as\n"
    "image-0.png to image-9.png and contact-sheet.png.\n"
    "  --size WxH     the pictures' size in pixels (default: 600x900, the viewer's)\n"
    "  --file FILE    the shader file (default: Vantorel.glsl here, else the one\n"
    "                 beside the program or installed with it)\n"
    "  --image K      image K (0 to 9) alone, no contact sheet\n"
    "  --time T       u_time, in seconds (default: 0)\n"
    "  --frames N     N frames of an animation, frame k at u_time T + k/F, as\n"
    "                 image-I-NNNN.png and contact-sheet-NNNN.png\n"
    "  --fps F        F frames a second (default: 30)\n"
    "  --video VIDEO  the frames' contact sheets (or image K) as the video VIDEO,\n"
    "                 made by ffmpeg, instead of pictures\n"
    "  --help, -h     this text\n"
    "  --version      the version\n" VANTOREL_GL_CONTEXT_USAGE,
    {},
    {"--size", "--file", "--image", "--time", "--frames", "--fps", "--video"},
    1,
    kFailure,
};
const char* const kDefaultFolder = "gallery";
// Larger frames than this are refused before any is made: no driver has
// them, and the pictures would not fit in memory.
const int kLargestSide = 16384;
// The most frames of an animation, and its fastest and default rates; the
// latest u_time (past it, a float's steps grow coarse).
const int kMostFrames = 100000;
const double kFastestRate = 1000.0;
const char* const kDefaultRate = "30";
const double kLatestTime = 1000000.0;
// The digits of a frame's number in its files' names, at least.
const int kFrameDigits = 4;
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
    return kFailure;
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

// A decimal number, digits with a fraction or not ("2", "0.5", ".25"),
// from `least` to `most`.
bool parse_number(const std::string& text, double least, double most, double& value) {
    const std::size_t point = text.find('.');
    const std::string digits =
        point == std::string::npos ? text : text.substr(0, point) + text.substr(point + 1);
    if (digits.empty() || digits.size() > 12 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtod(text.c_str(), nullptr);
    return value >= least && value <= most;
}

// A whole number from `least` to `most`.
bool parse_whole(const std::string& text, int least, int most, int& value) {
    double number = 0.0;
    if (text.find('.') != std::string::npos || !parse_number(text, least, most, number))
        return false;
    value = static_cast<int>(number);
    return true;
}

// What the command line asks to draw, beside the size and the file.
struct Drawing {
    int image = -1; // one image alone; -1: all ten and the sheet
    double time = 0.0;
    int frames = 0; // an animation of so many frames; 0: one still set
    std::string rate = kDefaultRate;
    double framesPerSecond = 30.0;
    std::string video;
    bool all() const { return image < 0; }
};

// The last value of `option`, when it is given, read by `parse`: kContinue
// when it reads, else the status of the one line that says what it takes.
int read_option(const CommandLine& line, const char* option, const std::string& takes,
                const std::function<bool(const std::string&)>& parse) {
    const std::vector<std::string> values = line.values(option);
    if (values.empty() || parse(values.back()))
        return kContinue;
    return option_error(kCommand, std::string(option) + " takes " + takes + ", not \"" +
                                      values.back() + "\"");
}

int read_drawing(const CommandLine& line, Drawing& drawing) {
    int status =
        read_option(line, "--image", "an image number from 0 to 9", [&](const std::string& text) {
            return parse_whole(text, 0, kImageCount - 1, drawing.image);
        });
    if (status == kContinue)
        status =
            read_option(line, "--time", "seconds, from 0 to 1000000", [&](const std::string& text) {
                return parse_number(text, 0.0, kLatestTime, drawing.time);
            });
    if (status == kContinue)
        status = read_option(line, "--frames",
                             "a number of frames, from 1 to " + std::to_string(kMostFrames),
                             [&](const std::string& text) {
                                 return parse_whole(text, 1, kMostFrames, drawing.frames);
                             });
    if (status == kContinue)
        status =
            read_option(line, "--fps", "frames a second, above 0 and at most 1000",
                        [&](const std::string& text) {
                            drawing.rate = text;
                            return parse_number(text, 0.0, kFastestRate, drawing.framesPerSecond) &&
                                   drawing.framesPerSecond > 0.0;
                        });
    if (status != kContinue)
        return status;
    const std::vector<std::string> videos = line.values("--video");
    if (!videos.empty())
        drawing.video = videos.back();
    if (drawing.frames == 0 && (line.has("--fps") || line.has("--video")))
        return option_error(kCommand, std::string(line.has("--fps") ? "--fps" : "--video") +
                                          " needs --frames");
    if (!drawing.video.empty() && !line.operands.empty())
        return usage_error(kCommand, "--video makes no pictures: no DIR with it");
    if (line.has("--video") && drawing.video.empty())
        return option_error(kCommand, "--video takes a file name");
    return kContinue;
}

// Where each program of the viewer keeps the live uniforms.
LiveUniforms programUniforms[2];

// The uniforms of vantorel-live, for shaders that read them: the frame's
// size, the time, frame and step of `inputs`, the date of the run's start
// moved on by the time, and the pointer at rest.
void set_frame_uniforms(int width, int height, std::time_t start, LiveInputs inputs) {
    inputs.resolution[0] = static_cast<float>(width);
    inputs.resolution[1] = static_cast<float>(height);
    const double seconds = static_cast<double>(inputs.time);
    const std::time_t whole = start + static_cast<std::time_t>(seconds);
    live_date(whole, seconds - static_cast<double>(static_cast<std::time_t>(seconds)), inputs.date);
    const GLuint programs[2] = {shaderProgram, shaderProgramBright};
    for (int i = 0; i < 2; ++i)
        set_live_uniforms(programs[i], programUniforms[i], inputs);
}

// The frame number `frame` as it is written in the files' names: at least
// kFrameDigits digits, as many as the last frame of `frames` needs.
std::string frame_number(int frame, int frames) {
    const std::size_t digits =
        std::max<std::size_t>(kFrameDigits, std::to_string(std::max(frames - 1, 0)).size());
    std::string number = std::to_string(frame);
    return std::string(digits - std::min(digits, number.size()), '0') + number;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// The sheet's place in the pictures handed out by draw_images.
const int kSheet = -1;
using TakePicture = std::function<bool(const std::string& name, int image, const RgbImage&)>;

// The pictures of one frame, in the viewer's order, so that the state one
// image leaves for the next is the viewer's: each image wanted, and the
// sheet (kSheet) when all are, handed to `take` with its name ("image-3",
// the frame's number after it when there is one). False when `take` fails.
bool draw_images(int width, int height, const Drawing& drawing, const std::string& suffix,
                 const TakePicture& take) {
    RgbImage sheet = drawing.all() ? empty_sheet(width, height) : RgbImage();
    const int first = drawing.all() ? 0 : drawing.image;
    const int last = drawing.all() ? kImageCount - 1 : drawing.image;
    for (int image = first; image <= last; ++image) {
        currentImage = image;
        render_scene();
        const RgbImage frame = read_frame(width, height);
        if (!take("image-" + std::to_string(image) + suffix, image, frame))
            return false;
        if (drawing.all())
            place_on_sheet(sheet, frame, image);
    }
    return !drawing.all() || take("contact-sheet" + suffix, kSheet, sheet);
}

// The images of one still set into `folder`, and the lines that name them.
bool write_still(const std::filesystem::path& folder, int width, int height, const Drawing& drawing,
                 std::time_t start, std::string& error, std::vector<std::string>& lines) {
    LiveInputs inputs;
    inputs.time = static_cast<float>(drawing.time);
    set_frame_uniforms(width, height, start, inputs);
    PngFileSet pictures(folder.string());
    const bool drawn =
        draw_images(width, height, drawing, "",
                    [&](const std::string& name, int image, const RgbImage& picture) {
                        lines.push_back((folder / (name + ".png")).string() + ": " +
                                        (image == kSheet ? "all ten" : kImageTitles[image]));
                        return pictures.write(name + ".png", picture, error);
                    });
    return drawn && pictures.commit(error);
}

// The frames of an animation: frame k at u_time T + k/F, u_frame k and
// u_delta 1/F, each handed to `frame_drawn` before the next.
bool draw_frames(int width, int height, const Drawing& drawing, std::time_t start,
                 const std::function<bool(int frame, double time)>& frame_drawn) {
    for (int frame = 0; frame < drawing.frames; ++frame) {
        const double time = drawing.time + frame / drawing.framesPerSecond;
        LiveInputs inputs;
        inputs.time = static_cast<float>(time);
        inputs.frame = frame;
        inputs.delta = static_cast<float>(1.0 / drawing.framesPerSecond);
        set_frame_uniforms(width, height, start, inputs);
        if (!frame_drawn(frame, time))
            return false;
    }
    return true;
}

// The frames as numbered pictures in `folder`, put in place together; a
// line for each frame.
bool write_frames(const std::filesystem::path& folder, int width, int height,
                  const Drawing& drawing, std::time_t start, std::string& error,
                  std::vector<std::string>& lines) {
    PngFileSet pictures(folder.string());
    const bool drawn = draw_frames(width, height, drawing, start, [&](int frame, double time) {
        const std::string number = "-" + frame_number(frame, drawing.frames);
        const std::string first =
            drawing.all() ? "contact-sheet" : "image-" + std::to_string(drawing.image);
        std::string line = (folder / (first + number + ".png")).string() + ": frame " +
                           std::to_string(frame) + " at " + seconds_text(time);
        if (drawing.all())
            line += ", with image-0" + number + ".png to image-9" + number + ".png";
        lines.push_back(line);
        return draw_images(width, height, drawing, number,
                           [&](const std::string& name, int, const RgbImage& picture) {
                               return pictures.write(name + ".png", picture, error);
                           });
    });
    return drawn && pictures.commit(error);
}

// The frames' sheets, or image K, as a video made by ffmpeg; its line.
bool write_video(int width, int height, const Drawing& drawing, std::time_t start,
                 std::string& error, std::vector<std::string>& lines) {
    const RgbImage sheet = empty_sheet(width, height);
    const int videoWidth = drawing.all() ? sheet.width : width;
    const int videoHeight = drawing.all() ? sheet.height : height;
    VideoEncoder video;
    if (!video.open(drawing.video, videoWidth, videoHeight, drawing.rate, error))
        return false;
    std::string writeError;
    const bool drawn = draw_frames(width, height, drawing, start, [&](int, double) {
        return draw_images(width, height, drawing, "",
                           [&](const std::string&, int image, const RgbImage& picture) {
                               // Of all ten only the sheet goes into the video.
                               if (drawing.all() && image != kSheet)
                                   return true;
                               return video.write(picture, writeError);
                           });
    });
    // When ffmpeg took no more, what it said is the reason.
    if (!video.finish(error))
        return false;
    if (!drawn) {
        error = writeError;
        return false;
    }
    const std::string size = std::to_string(videoWidth) + "x" + std::to_string(videoHeight);
    lines.push_back(
        drawing.video + ": " + std::to_string(drawing.frames) + " frames, " + drawing.rate +
        " a second, " + seconds_text(drawing.frames / drawing.framesPerSecond) + ": " +
        (drawing.all() ? "the contact sheet" : "image " + std::to_string(drawing.image)) + " at " +
        size);
    return true;
}

} // namespace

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
    Drawing drawing;
    const int wrong = read_drawing(line, drawing);
    if (wrong != kContinue)
        return wrong;
    const std::vector<std::string> files = line.values("--file");
    const std::string shaders = files.empty() ? shader_file() : files.back();
    const std::filesystem::path folder =
        line.operands.empty() ? kDefaultFolder : line.operands.front();
    // Opening a FIFO would wait for a writer for good, and a device may
    // never end: such a file is not read at all.
    const std::string refusal = refuse_special_file(shaders);
    if (!refusal.empty())
        return fail(refusal + "; it is not read");
    std::string error;
    if (!open_offscreen_frame(width, height, error))
        return fail(error);

    // The viewer's own start-up, from the render state to the programs: the
    // viewer's programs from the blocks it names, read and built as the live
    // viewer builds them, so that what is wrong is said as vantorel-check
    // says it, at the lines of the file, on standard error.
    set_render_state();
    glViewport(0, 0, width, height); // the render state's is the viewer's window
    setup_geometry();
    LivePrograms programs;
    const LiveReload built = reload_live_programs(shaders, programs);
    if (!built.unreadable.empty())
        return fail(built.unreadable);
    for (const std::string& said : built.errors)
        std::fprintf(stderr, "%s\n", escape_controls(said).c_str());
    if (!built.read)
        return fail(shaders + " cannot be read as shader blocks");
    if (!built.built[kDefaultProgram] || !built.built[kBrightProgram])
        return fail("the shader programs could not be built from " + shaders);
    shaderProgram = programs.names[kDefaultProgram];
    shaderProgramBright = programs.names[kBrightProgram];
    check_for_opengl_errors();
    programUniforms[0] = find_live_uniforms(shaderProgram);
    programUniforms[1] = find_live_uniforms(shaderProgramBright);
    // Image K alone finds the state the images before it leave.
    for (currentImage = 0; currentImage < std::max(drawing.image, 0); ++currentImage)
        render_scene();
    const std::time_t start = std::time(nullptr);

    std::vector<std::string> lines;
    bool written = false;
    if (!drawing.video.empty()) {
        written = write_video(width, height, drawing, start, error, lines);
    } else if (make_folder(folder, error)) { // only now: a run that cannot draw makes nothing
        written = drawing.frames > 0
                      ? write_frames(folder, width, height, drawing, start, error, lines)
                      : write_still(folder, width, height, drawing, start, error, lines);
    }
    if (!written)
        return fail(error);
    for (const std::string& said : lines)
        std::printf("%s\n", said.c_str());
    if (drawing.video.empty())
        std::printf("The gallery is in %s\n", folder.string().c_str());
    close_offscreen_frame();
    return output_written(kCommand) ? 0 : kFailure;
}
