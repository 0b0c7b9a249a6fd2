// The tools: pointing compiler logs at file lines, PNG files, and the built
// vantorel-gallery and vantorel-check run as a user runs them.

#include "capture.h"
#include "command_line.h"
#include "compiler_log.h"
#include "files.h"
#include "image_expectations.h"
#include "png_image.h"
#include "run.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kGallery = VANTOREL_GALLERY;
const std::string kCheck = VANTOREL_CHECK;
const std::string kShaderFile = VANTOREL_SHADER_FILE;

// ---- compiler logs ----

struct LogCase {
    const char* title;
    std::string logLine;
    std::string located; // for a block whose begin line is line 26 of F.glsl
};

const LogCase kLogCases[] = {
    {"Mesa", "0:12(3): error: syntax error, unexpected ';'",
     "F.glsl:38: error: syntax error, unexpected ';'"},
    {"Mesa warning", "0:4(1): warning: extension `GL_X' unsupported",
     "F.glsl:30: warning: extension `GL_X' unsupported"},
    {"NVIDIA", "0(12) : error C0000: syntax error, unexpected '}'",
     "F.glsl:38: error C0000: syntax error, unexpected '}'"},
    {"AMD and glslang", "ERROR: 0:12: 'x' : undeclared identifier",
     "F.glsl:38: ERROR: 'x' : undeclared identifier"},
    {"glslang warning", "WARNING: 0:7: 'f' : unused", "F.glsl:33: WARNING: 'f' : unused"},
    {"no line in the text", "0:0(0): error: no main()", "F.glsl:26: error: no main()"},
    {"summary passes through", "ERROR: 1 compilation errors.  No code generated.",
     "ERROR: 1 compilation errors.  No code generated."},
    {"other text passes through", "error: something without a place",
     "error: something without a place"},
    {"a line number no file has", "0:99999999999999999999999(1): error: x",
     "0:99999999999999999999999(1): error: x"},
};

class LocateLogLine : public ::testing::TestWithParam<LogCase> {};

TEST_P(LocateLogLine, PointsAtTheFileLine) {
    EXPECT_EQ(locate_log_line(GetParam().logLine, "F.glsl", 26), GetParam().located);
}

INSTANTIATE_TEST_SUITE_P(Forms, LocateLogLine, ::testing::ValuesIn(kLogCases), TitleName());

TEST(LogLines, SplitsOnLineBreaksAndDropsEmptyLines) {
    EXPECT_EQ(log_lines("one\n\ntwo\r\nthree"), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(log_lines("").empty());
    EXPECT_TRUE(log_lines("\n\n").empty());
}

// ---- command lines ----

struct CommandLineCase {
    const char* title;
    std::vector<std::string> words; // after the program's name
    int status;
    std::string out, err;
    std::vector<std::string> options; // "name=value", in order
    std::vector<std::string> operands;
};

const ToolCommand kTool = {
    "tool", "usage: tool [--flag] [--value V] ARG...\n", {"--flag"}, {"--value"}};
const std::string kVersion = std::string("tool (Vantorel) ") + VANTOREL_VERSION + "\n";

const CommandLineCase kCommandLines[] = {
    {"operands only", {"a", "b"}, kContinue, "", "", {}, {"a", "b"}},
    {"options anywhere before operands or after",
     {"--flag", "a", "--value", "v1", "b", "--value=v2"},
     kContinue,
     "",
     "",
     {"--flag=", "--value=v1", "--value=v2"},
     {"a", "b"}},
    {"double dash ends the options",
     {"a", "--", "--flag", "-x", "--help"},
     kContinue,
     "",
     "",
     {},
     {"a", "--flag", "-x", "--help"}},
    {"lone dash is an operand", {"-"}, kContinue, "", "", {}, {"-"}},
    {"empty value", {"--value="}, kContinue, "", "", {"--value="}, {}},
    {"help", {"a", "--help", "--bogus"}, 0, kTool.usage, "", {}, {}},
    {"short help", {"-h"}, 0, kTool.usage, "", {}, {}},
    {"version", {"--version"}, 0, kVersion, "", {}, {}},
    {"unknown long option",
     {"a", "--bogus"},
     2,
     "",
     "tool: unknown option --bogus (see tool --help)\n",
     {},
     {}},
    {"unknown short option", {"-x"}, 2, "", "tool: unknown option -x (see tool --help)\n", {}, {}},
    {"flag given a value",
     {"--flag=1"},
     2,
     "",
     "tool: option --flag takes no value (see tool --help)\n",
     {},
     {}},
    {"value missing",
     {"a", "--value"},
     2,
     "",
     "tool: option --value needs a value (see tool --help)\n",
     {},
     {}},
};

class ParseCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ParseCommandLine, OptionsOperandsAndWhatItPrints) {
    std::vector<std::string> words = {"tool"};
    words.insert(words.end(), GetParam().words.begin(), GetParam().words.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    CommandLine line;
    int status = kContinue;
    const CapturedOutput output = capture_output([&] {
        status = parse_command_line(static_cast<int>(argv.size()), argv.data(), kTool, line);
    });
    EXPECT_EQ(status, GetParam().status);
    EXPECT_EQ(output.out, GetParam().out);
    EXPECT_EQ(output.err, GetParam().err);
    if (status != kContinue)
        return;
    std::vector<std::string> options;
    for (const CommandLine::Option& option : line.options)
        options.push_back(option.name + "=" + option.value);
    EXPECT_EQ(options, GetParam().options);
    EXPECT_EQ(line.operands, GetParam().operands);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseCommandLine, ::testing::ValuesIn(kCommandLines), TitleName());

// ---- PNG files ----

TEST(PngFiles, RoundTripKeepsEveryPixel) {
    const TempDir dir;
    RgbImage image(3, 2);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i * 13);
    const std::string file = (dir.path() / "small.png").string();
    std::string error;
    ASSERT_TRUE(write_png(file, image, error)) << error;
    RgbImage back;
    ASSERT_TRUE(read_png(file, back, error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, image.pixels);
}

TEST(PngFiles, FailedWriteLeavesNothingUnderAnyName) {
    const TempDir dir;
    const RgbImage image(4, 4);
    std::string error;
    EXPECT_FALSE(write_png((dir.path() / "missing" / "a.png").string(), image, error));
    EXPECT_FALSE(error.empty());

    // A folder stands where the file should go: the finished file cannot
    // take its name, and the temporary file goes too.
    std::filesystem::create_directory(dir.path() / "taken.png");
    error.clear();
    EXPECT_FALSE(write_png((dir.path() / "taken.png").string(), image, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken.png"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"taken.png"});
}

TEST(PngFiles, ReadingSomethingElseFails) {
    const TempDir dir;
    std::string error;
    RgbImage image;
    EXPECT_FALSE(read_png(dir.write("not.png", "GIF89a, not a PNG"), image, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(read_png((dir.path() / "absent.png").string(), image, error));
}

// ---- the programs ----

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { need_display(); }

    CommandResult run(const std::string& program, const std::string& arguments) {
        return run_command(shell_quote(program) + " " + arguments, dir.path());
    }

    TempDir dir;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void expect_pixels(const RgbImage& picture, int image, int scale, int left, int top,
                   int extraTolerance) {
    for (const ExpectedPixel& p : expected_pixels(image)) {
        const std::uint8_t* seen = picture.at(left + p.column / scale, top + p.row / scale);
        const int tolerance = p.tolerance + extraTolerance;
        EXPECT_TRUE(std::abs(seen[0] - p.r) <= tolerance && std::abs(seen[1] - p.g) <= tolerance &&
                    std::abs(seen[2] - p.b) <= tolerance)
            << "image " << image << ", " << p.what << ": (" << int(seen[0]) << ", " << int(seen[1])
            << ", " << int(seen[2]) << ")";
    }
}

const char* const kTitles[] = {"six points",
                               "three separate lines",
                               "a line strip",
                               "a line loop",
                               "two separate triangles",
                               "the same two triangles, through an index buffer",
                               "a triangle fan, front faces outlined",
                               "a triangle strip, front faces outlined",
                               "a triangle with a colour per corner",
                               "the same triangle, brightened"};

TEST_F(ProgramTest, GalleryWritesTheTenImagesUprightAndTheContactSheet) {
    const CommandResult result = run(kGallery, "out/pictures");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string expected;
    for (int image = 0; image < 10; ++image)
        expected +=
            "out/pictures/image-" + std::to_string(image) + ".png: " + kTitles[image] + "\n";
    expected += "out/pictures/contact-sheet.png: all ten\nThe gallery is in out/pictures\n";
    EXPECT_EQ(result.out, expected);

    const auto folder = dir.path() / "out" / "pictures";
    std::string error;
    for (int image = 0; image < 10; ++image) {
        RgbImage picture;
        ASSERT_TRUE(read_png((folder / ("image-" + std::to_string(image) + ".png")).string(),
                             picture, error))
            << error;
        ASSERT_EQ(picture.width, 600);
        ASSERT_EQ(picture.height, 900);
        expect_pixels(picture, image, 1, 0, 0, 0);
    }

    // Half size, five by two, with an 8-pixel grey gutter around each.
    RgbImage sheet;
    ASSERT_TRUE(read_png((folder / "contact-sheet.png").string(), sheet, error)) << error;
    ASSERT_EQ(sheet.width, 5 * 308 + 8);
    ASSERT_EQ(sheet.height, 2 * 458 + 8);
    EXPECT_EQ(sheet.at(3, 3)[0], 96);
    for (int image = 0; image < 10; ++image)
        expect_pixels(sheet, image, 2, 8 + (image % 5) * 308, 8 + (image / 5) * 458, 6);
}

TEST_F(ProgramTest, GalleryWritesIntoGalleryByDefault) {
    const CommandResult result = run(kGallery, "");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "gallery" / "contact-sheet.png"));
    EXPECT_EQ(lines_of(result.out).back(), "The gallery is in gallery");
}

TEST_F(ProgramTest, GalleryFailuresGiveOneLineAndLeaveNothingHalfWritten) {
    // A folder that cannot be made.
    dir.write("blocker", "a file");
    CommandResult result = run(kGallery, "blocker/sub");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "vantorel-gallery: cannot make the folder blocker/sub: Not a directory\n");

    // A file that cannot be written: the images before it stay, complete.
    std::filesystem::create_directories(dir.path() / "pics" / "image-3.png");
    result = run(kGallery, "pics");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "vantorel-gallery: cannot write pics/image-3.png: Is a directory\n");
    EXPECT_EQ(lines_of(result.out).size(), 3u);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "pics"))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"image-0.png", "image-1.png", "image-2.png",
                                               "image-3.png"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "pics" / "image-3.png"));

    // No display.
    result = run("env", "-u DISPLAY -u WAYLAND_DISPLAY " + shell_quote(kGallery) + " nodisplay");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("vantorel-gallery: no OpenGL window could be made", 0), 0u)
        << result.err;
    EXPECT_EQ(lines_of(result.err).size(), 1u) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nodisplay"));

    // Too many arguments.
    result = run(kGallery, "one two");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("usage: vantorel-gallery [DIR]\n", 0), 0u) << result.err;
}

TEST_F(ProgramTest, GalleryRefusesAShaderFileThatDoesNotBuild) {
    dir.write("Vantorel.glsl", "#beginglsl vertexshader vertexShader_Vantorel\n"
                               "#version 330 core\nvoid main() { broken }\n#endglsl\n");
    const CommandResult result = run(kGallery, "pictures");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(lines_of(result.err).back(),
              "vantorel-gallery: the shader programs could not be built from Vantorel.glsl");
    EXPECT_NE(result.out.find("GlShaderMgr compilation::Shader compilation failed!"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pictures"));
}

const char* const kFileWithMistakes = "Two shaders, one with a mistake at line 11.\n"
                                      "#beginglsl vertexshader good\n"
                                      "#version 330 core\n"
                                      "void main() { gl_Position = vec4(0.0); }\n"
                                      "#endglsl\n"
                                      "\n"
                                      "#beginglsl fragmentshader bad\n"
                                      "#version 330 core\n"
                                      "out vec4 color;\n"
                                      "void main() {\n"
                                      "    color = vec4(undeclared, 1.0);\n"
                                      "}\n"
                                      "#endglsl\n"
                                      "#beginglsl codeblock helper\n"
                                      "float x;\n"
                                      "#endglsl\n";

TEST_F(ProgramTest, CheckPointsAtTheLinesOfTheFile) {
    dir.write("bad.glsl", kFileWithMistakes);
    const CommandResult result = run(kCheck, "bad.glsl");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_GE(lines.size(), 8u) << result.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"bad.glsl: 3 blocks", "  good    vertexshader    lines 2-5",
                                        "  bad     fragmentshader  lines 7-13",
                                        "  helper  codeblock       lines 14-16"}));
    EXPECT_EQ(lines[4], "good: compiles");
    int located = 0;
    for (std::size_t i = 5; i + 2 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("bad.glsl:11: ", 0), 0u) << lines[i];
        ++located;
    }
    EXPECT_GE(located, 1);
    EXPECT_EQ(lines[lines.size() - 2], "bad: does not compile");
    EXPECT_EQ(lines.back(), "bad.glsl: 1 of 2 shaders do not compile");
}

TEST_F(ProgramTest, CheckCompilesOnlyTheNamedBlocks) {
    dir.write("bad.glsl", kFileWithMistakes);
    const CommandResult result = run(kCheck, "bad.glsl good");
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = lines_of(result.out);
    EXPECT_EQ(lines[lines.size() - 2], "good: compiles");
    EXPECT_EQ(lines.back(), "bad.glsl: 1 of 1 shaders compile");
}

TEST_F(ProgramTest, CheckPassesTheShippedFile) {
    const CommandResult result = run(kCheck, shell_quote(kShaderFile));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(lines_of(result.out).front(), kShaderFile + ": 5 blocks");
    EXPECT_EQ(lines_of(result.out).back(), kShaderFile + ": 5 of 5 shaders compile");
}

TEST_F(ProgramTest, CheckCannotCheckGivesStatusTwo) {
    dir.write("bad.glsl", kFileWithMistakes);
    dir.write("stray.glsl", "text\n#endglsl\n");
    const struct {
        std::string arguments;
        std::string err;
    } cases[] = {
        {"absent.glsl",
         "GlShaderMgr::LoadShaderSource: Failed to open shader source file absent.glsl.\n"},
        {"stray.glsl", "GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered.\n"
                       "     Error on line 2 of stray.glsl.\n"},
        {"bad.glsl nope", "vantorel-check: bad.glsl has no block named nope\n"},
        {"bad.glsl helper",
         "vantorel-check: helper is a code block, which is not compiled by itself\n"},
    };
    for (const auto& c : cases) {
        const CommandResult result = run(kCheck, c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments;
        EXPECT_EQ(result.err, c.err) << c.arguments;
    }
    const CommandResult usage = run(kCheck, "");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(
        usage.err.rfind("usage: vantorel-check [--watch] [--link BLOCK,...] FILE [BLOCK ...]\n", 0),
        0u);
}

} // namespace
