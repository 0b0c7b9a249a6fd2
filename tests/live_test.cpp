// vantorel-live's reloading, driven in-process on a real context as the
// program drives it: a save is the shader file written anew, then
// reload_live_programs, then the images drawn and read back.

#include "GlShaderMgr.h"
#include "capture.h"
#include "files.h"
#include "gl_context.h"
#include "image_expectations.h"
#include "defines.h"
#include "live_reload.h"
#include "run.h"
#include "test_names.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const std::string kLive = VANTOREL_LIVE;

std::string shipped_text() {
    std::ifstream in(VANTOREL_SHADER_FILE, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `text` with its one `from` replaced by `to`; empty when `from` is not there.
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
        return std::string();
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// The shipped file with the default program's fragment shader giving every
// fragment one colour, "R, G, B" from 0 to 1.
std::string one_color(const std::string& rgb) {
    return replaced(shipped_text(), "FragColor = vec4(theColor, 1.0);",
                    "FragColor = vec4(" + rgb + ", 1.0);");
}
const char* const kBlueShader = "0.0, 0.0, 1.0";
const char* const kGreenShader = "0.0, 1.0, 0.0";

// The number of the first line of `text` that holds `marker`, or 0.
int line_of(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos)
        return 0;
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

std::string replaced_all(std::string text, const std::string& word, const std::string& value) {
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + value.size()))
        text.replace(at, word.size(), value);
    return text;
}

// `pattern` with FILE standing for `file` and LINE for `line`.
std::string filled(const std::string& pattern, const std::string& file, int line) {
    return replaced_all(replaced_all(pattern, "FILE", file), "LINE", std::to_string(line));
}

struct Color {
    int r, g, b;
};
const Color kBlue = {0, 0, 255};
const Color kGreen = {0, 255, 0};

// Where image 0 shows point 0, and image 9 the brightened middle.
const ExpectedPixel& point_pixel() {
    return expected_pixels(0).front();
}
const ExpectedPixel& bright_pixel() {
    return expected_pixels(9).back();
}

class LiveReloadTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        static bool uploaded = false;
        if (!uploaded) {
            uploaded = true;
            setup_geometry();
        }
        set_render_state();
        currentImage = 0;
        file = (dir.path() / "Vantorel.glsl").string();
    }

    void TearDown() override {
        if (window() != nullptr) {
            delete_live_programs(programs);
            GlShaderMgr::ResetShaderSource();
            shaderProgram = shaderProgramBright = 0;
        }
        GlContextTest::TearDown();
    }

    // A save of `text`, then the reload as vantorel-live makes it, and the
    // programs put where render_scene finds them.
    LiveReload save(const std::string& text) {
        std::filesystem::remove_all(file);
        dir.write("Vantorel.glsl", text);
        return reload();
    }

    LiveReload reload(const std::string& defineLines = std::string()) {
        LiveReload result;
        output =
            capture_output([&] { result = reload_live_programs(file, programs, defineLines); });
        shaderProgram = programs.names[kDefaultProgram];
        shaderProgramBright = programs.names[kBrightProgram];
        return result;
    }

    // The colour of `pixel` when `image` is drawn.
    Pixel drawn(int image, const ExpectedPixel& pixel) {
        currentImage = image;
        render_scene();
        return Framebuffer::read().at(pixel.column, pixel.row);
    }

    void expect_drawn(int image, const ExpectedPixel& pixel, int r, int g, int b) {
        const Pixel seen = drawn(image, pixel);
        EXPECT_TRUE(std::abs(seen.r - r) <= pixel.tolerance &&
                    std::abs(seen.g - g) <= pixel.tolerance &&
                    std::abs(seen.b - b) <= pixel.tolerance)
            << "image " << image << ", " << pixel.what << ": (" << int(seen.r) << ", "
            << int(seen.g) << ", " << int(seen.b) << ")";
    }
    void expect_point(const Color& color) {
        expect_drawn(0, point_pixel(), color.r, color.g, color.b);
    }

    TempDir dir;
    std::string file;
    LivePrograms programs;
    CapturedOutput output;
};

TEST_F(LiveReloadTest, AGoodSaveBuildsTheThreeProgramsSilentlyAndDrawsWithThem) {
    const LiveReload reload = save(one_color(kBlueShader));
    EXPECT_TRUE(reload.read);
    for (int i = 0; i < kProgramCount; ++i) {
        EXPECT_TRUE(reload.built[i]) << kProgramBlocks[i].name;
        EXPECT_TRUE(glIsProgram(programs.names[i])) << kProgramBlocks[i].name;
    }
    EXPECT_EQ(reload.problem, "");
    EXPECT_TRUE(reload.diagnostics.empty());
    EXPECT_TRUE(reload.errors.empty());
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
    expect_point(kBlue);
    const ExpectedPixel& bright = bright_pixel();
    expect_drawn(9, bright, bright.r, bright.g, bright.b);
    // The reload reads into a table of its own: the manager's is not touched.
    EXPECT_TRUE(GlShaderMgr::shaderInfoList.empty());
    EXPECT_TRUE(GlShaderMgr::programList.empty());
}

// Image 9 is drawn by the bright program: a good save that changes it shows,
// and the program it replaced is gone.
TEST_F(LiveReloadTest, AGoodSaveReplacesTheBrightProgramOfImageNine) {
    ASSERT_EQ(save(one_color(kBlueShader)).problem, "");
    const GLuint before = programs.names[kBrightProgram];
    const std::string green = replaced(one_color(kBlueShader), "FragColor = vec4(bright, 1.0);",
                                       "FragColor = vec4(0.0, 1.0, 0.0, 1.0);");
    ASSERT_NE(green, "");
    ASSERT_EQ(save(green).problem, "");
    expect_drawn(9, bright_pixel(), kGreen.r, kGreen.g, kGreen.b);
    glUseProgram(0); // a program in use lives on until it is not
    EXPECT_NE(programs.names[kBrightProgram], before);
    EXPECT_FALSE(glIsProgram(before));
}

// A save after a good one (every fragment of the default program blue) that
// does not build, or cannot be read, in one way.
struct BadSave {
    const char* title;
    enum Kind { Edit, Removed, Folder } kind;
    std::string from, to; // the edit of the good text
    bool read;
    bool built[kProgramCount];
    std::string problem;    // FILE and LINE stand for the file and the marked line
    std::string marker;     // what the line LINE of the edited text holds
    bool diagnosed;         // the compiler's diagnostics come, at LINE
    std::string errorsHold; // a line of the errors shown
    std::string unreadable; // why the file was not read
};

const BadSave kBadSaves[] = {
    {"fragment shader does not compile",
     BadSave::Edit,
     "FragColor = vec4(0.0, 0.0, 1.0, 1.0);",
     "FragColor = vec4(theColour, 1.0);",
     true,
     {false, true, true},
     "FILE:LINE: error",
     "theColour",
     true,
     "fragmentShader_Vantorel: does not compile",
     ""},
    {"vertex shader does not compile",
     BadSave::Edit,
     "    theColor = vertColor;",
     "    theColor = vertColour;",
     true,
     {false, true, false},
     "FILE:LINE: error",
     "vertColour",
     true,
     "vertexShader_Vantorel: does not compile",
     ""},
    {"program does not link",
     BadSave::Edit,
     "void main()\n{\n    FragColor = vec4(0.0, 0.0, 1.0, 1.0);",
     "void notMain()\n{\n    FragColor = vec4(0.0, 0.0, 1.0, 1.0);",
     true,
     {false, true, true},
     "FILE: link error",
     "",
     false,
     "vertexShader_Vantorel,fragmentShader_Vantorel: does not link",
     ""},
    {"block missing",
     BadSave::Edit,
     "#beginglsl fragmentshader fragmentShader_BrightColor",
     "#beginglsl fragmentshader fragmentShader_Bright",
     true,
     {true, true, false},
     "FILE: no block fragmentShader_BrightColor",
     "",
     false,
     "FILE has no block named fragmentShader_BrightColor",
     ""},
    {"code block where a shader belongs",
     BadSave::Edit,
     "#beginglsl fragmentshader fragmentShader_BrightColor",
     "#beginglsl codeblock fragmentShader_BrightColor",
     true,
     {true, true, false},
     "FILE: fragmentShader_BrightColor is no shader",
     "",
     false,
     "fragmentShader_BrightColor is a code block, which is not compiled by itself",
     ""},
    {"format error",
     BadSave::Edit,
     "#beginglsl fragmentshader fragmentShader_BrightColor",
     "#endglsl\n#beginglsl fragmentshader fragmentShader_BrightColor",
     false,
     {false, false, false},
     "FILE: read error",
     "#endglsl\n#beginglsl fragmentshader fragmentShader_BrightColor",
     true,
     "FILE:LINE: error: Unexpected #endglsl encountered.",
     ""},
    {"file removed",
     BadSave::Removed,
     "",
     "",
     false,
     {false, false, false},
     "FILE: read error",
     "",
     false,
     "",
     "cannot read FILE: No such file or directory"},
    {"folder in its place",
     BadSave::Folder,
     "",
     "",
     false,
     {false, false, false},
     "FILE: read error",
     "",
     false,
     "",
     "cannot read FILE: Is a directory"},
};

void PrintTo(const BadSave& bad, std::ostream* out) {
    *out << bad.title;
}

class BadSaves : public LiveReloadTest, public ::testing::WithParamInterface<BadSave> {};

TEST_P(BadSaves, KeepTheLastGoodProgramsOnScreenUntilAGoodSave) {
    const BadSave& bad = GetParam();
    const std::string good = one_color(kBlueShader);
    ASSERT_EQ(save(good).problem, "");
    const LivePrograms before = programs;

    LiveReload reload;
    std::string text;
    if (bad.kind == BadSave::Edit) {
        text = replaced(good, bad.from, bad.to);
        ASSERT_NE(text, "") << "the edit does not apply";
        reload = save(text);
    } else {
        std::filesystem::remove(file);
        if (bad.kind == BadSave::Folder)
            std::filesystem::create_directory(file);
        reload = this->reload();
    }
    const int line = bad.marker.empty() ? 0 : line_of(text, bad.marker);
    EXPECT_EQ(reload.read, bad.read);
    EXPECT_EQ(reload.problem, filled(bad.problem, file, line));
    EXPECT_EQ(reload.unreadable, filled(bad.unreadable, file, line));
    EXPECT_EQ(output.out + output.err, ""); // what went wrong is the caller's to print
    if (bad.errorsHold.empty())
        EXPECT_TRUE(reload.errors.empty());
    else
        EXPECT_NE(std::find(reload.errors.begin(), reload.errors.end(),
                            filled(bad.errorsHold, file, line)),
                  reload.errors.end())
            << ::testing::PrintToString(reload.errors);

    // The compiler's diagnostics, each at the line of the mistake, and each
    // shown once, as vantorel-check prints it, though two programs share the
    // shader: none as the compiler wrote it ("0:45(22): error: ...").
    if (!bad.diagnosed) {
        EXPECT_TRUE(reload.diagnostics.empty());
    } else {
        EXPECT_FALSE(reload.diagnostics.empty());
        for (const Diagnostic& diagnostic : reload.diagnostics) {
            EXPECT_EQ(diagnostic.file, file) << diagnostic.raw;
            EXPECT_EQ(diagnostic.line, static_cast<unsigned long long>(line)) << diagnostic.raw;
            EXPECT_EQ(std::count(reload.errors.begin(), reload.errors.end(), gcc_line(diagnostic)),
                      1)
                << gcc_line(diagnostic);
        }
        for (const std::string& shown : reload.errors)
            EXPECT_NE(shown.rfind("0:", 0), 0u) << "a raw compiler line: " << shown;
    }

    // A program that did not build is the one from before; one that did is
    // new, and the one it replaced is gone.
    glUseProgram(0); // a program in use lives on until it is not
    for (int i = 0; i < kProgramCount; ++i) {
        EXPECT_EQ(reload.built[i], bad.built[i]) << kProgramBlocks[i].name;
        EXPECT_TRUE(glIsProgram(programs.names[i])) << kProgramBlocks[i].name;
        if (bad.built[i]) {
            EXPECT_NE(programs.names[i], before.names[i]) << kProgramBlocks[i].name;
            EXPECT_FALSE(glIsProgram(before.names[i])) << kProgramBlocks[i].name;
        } else {
            EXPECT_EQ(programs.names[i], before.names[i]) << kProgramBlocks[i].name;
        }
    }
    expect_point(kBlue);
    const ExpectedPixel& bright = bright_pixel();
    expect_drawn(9, bright, bright.r, bright.g, bright.b);

    // Mended, the file builds again and shows the change.
    const LiveReload mended = save(one_color(kGreenShader));
    EXPECT_EQ(mended.problem, "");
    EXPECT_TRUE(mended.errors.empty());
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
    expect_point(kGreen);
}

INSTANTIATE_TEST_SUITE_P(Table, BadSaves, ::testing::ValuesIn(kBadSaves), TitleName());

// -D and -U choose a variant of the file, and a mistake in the variant is
// at the file's own line.
TEST_F(LiveReloadTest, DefinesChooseTheVariantDrawn) {
    const std::string text =
        replaced(one_color("COLOR"), "FragColor = vec4(COLOR, 1.0);",
                 "\n#ifdef GREEN\n#define COLOR 0.0, 1.0, 0.0\n#else\n#define COLOR 0.0, 0.0, 1.0\n"
                 "#endif\n#ifdef BROKEN\nbroken;\n#endif\nFragColor = vec4(COLOR, 1.0);");
    ASSERT_NE(text, "");
    dir.write("Vantorel.glsl", text);
    const struct {
        std::vector<Define> defines;
        Color drawn;
        bool built;
    } cases[] = {
        {{}, kBlue, true},
        {{{true, "GREEN", "1"}}, kGreen, true},
        {{{true, "GREEN", "1"}, {false, "GREEN", ""}}, kBlue, true},
        {{{true, "BROKEN", "1"}}, kBlue, false},
    };
    for (const auto& c : cases) {
        const LiveReload result = reload(define_lines(c.defines));
        EXPECT_EQ(result.built[kDefaultProgram], c.built);
        expect_point(c.drawn);
        if (!c.built) {
            ASSERT_FALSE(result.diagnostics.empty());
            EXPECT_EQ(result.diagnostics.front().line,
                      static_cast<unsigned long long>(line_of(text, "broken;")));
        }
    }
}

TEST_F(LiveReloadTest, TheFirstReadOfAMissingFileLeavesNothingToDraw) {
    const LiveReload reload = this->reload();
    EXPECT_FALSE(reload.read);
    EXPECT_EQ(reload.problem, file + ": read error");
    for (GLuint program : programs.names)
        EXPECT_EQ(program, 0u);
    expect_point({0, 0, 0});
    // The file appears: its first save shows.
    EXPECT_EQ(save(one_color(kBlueShader)).problem, "");
    expect_point(kBlue);
}

// The shader and program objects in the context. They share one space of
// names, and a name made now is above every name handed out so far, so the
// names below it are all there are to look at.
int gl_objects_in_use() {
    const GLuint probe = glCreateShader(GL_VERTEX_SHADER);
    int inUse = 0;
    for (GLuint name = 1; name < probe; ++name) {
        if (glIsShader(name) || glIsProgram(name))
            ++inUse;
    }
    glDeleteShader(probe);
    return inUse;
}

// The heap is measured with glibc's allocator, and only without
// AddressSanitizer, whose allocator keeps freed memory back a while.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define VANTOREL_MEASURE_HEAP 1

// What the allocator has handed out and not had back, in every arena and in
// blocks mapped on their own.
long long heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

// Mesa's cache of compiled shaders keeps records in memory that grow over the
// first few hundred compiles of a process (some 40 kB by the 500th save
// here). Turned off before the context is made, it leaves the heap to show
// what the reloads themselves keep.
const bool kShaderCacheOff = setenv("MESA_SHADER_CACHE_DISABLE", "true", 1) == 0;
#endif

// 500 saves, good and bad by turns, as a long session of editing makes them:
// no OpenGL object and no memory stays behind from any of them, and no table
// of the manager grows.
TEST_F(LiveReloadTest, FiveHundredSavesLeaveNothingBehind) {
    const std::string good[2] = {one_color(kBlueShader), one_color(kGreenShader)};
    const std::string bad[2] = {
        replaced(good[0], "FragColor = vec4(0.0, 0.0, 1.0, 1.0);", "FragColor = vec4(x, 1.0);"),
        replaced(good[1], "void main()\n{\n    FragColor = vec4(0.0, 1.0, 0.0, 1.0);",
                 "void notMain()\n{\n    FragColor = vec4(0.0, 1.0, 0.0, 1.0);")};
    ASSERT_NE(bad[0], "");
    ASSERT_NE(bad[1], "");
    const int kSaves = 500;
    const int kSettled = 100; // the driver's own tables have grown by then
    // Without the shader cache, a program's first draw has llvmpipe turn it
    // into machine code, a tenth of a second; every tenth save is drawn.
    const int kDrawEvery = 10;
    int objectsSettled = 0;
    long long heapSettled = 0;
    for (int i = 0; i < kSaves; ++i) {
        const std::string& text = i % 2 == 0 ? good[(i / 2) % 2] : bad[(i / 2) % 2];
        const LiveReload reload = save(text);
        ASSERT_EQ(reload.problem.empty(), i % 2 == 0) << "save " << i << ": " << reload.problem;
        const bool measured = i + 1 == kSettled || i + 1 == kSaves;
        if (i % kDrawEvery == 0 || measured) {
            for (int image : {0, 9}) {
                currentImage = image;
                render_scene();
            }
            glFinish();
        }
        if (i + 1 == kSettled) {
            objectsSettled = gl_objects_in_use();
#ifdef VANTOREL_MEASURE_HEAP
            heapSettled = heap_in_use();
#endif
        }
    }
    // Measured as after the 100th save: just after drawing, a bad save last.
    const int objectsAtEnd = gl_objects_in_use();
#ifdef VANTOREL_MEASURE_HEAP
    const long long heapAtEnd = heap_in_use();
#endif
    EXPECT_EQ(objectsAtEnd, objectsSettled)
        << "OpenGL shader and program objects after " << kSettled << " saves and after " << kSaves;
    expect_point(kGreen); // save 498 was the last good one
#ifdef VANTOREL_MEASURE_HEAP
    std::printf("heap in use: %lld bytes after %d saves, %lld after %d\n", heapSettled, kSettled,
                heapAtEnd, kSaves);
    // Under 100 bytes a save: one block's text kept would be more, and one
    // shader's compiled code a hundred times more. The driver's own tables
    // grow by 5 to 15 bytes a save in this stretch.
    ASSERT_TRUE(kShaderCacheOff);
    EXPECT_LT(heapAtEnd - heapSettled, 100LL * (kSaves - kSettled));
#else
    (void)heapSettled;
#endif
}

// ---- the program's command line ----

TEST(LiveCommandLine, HelpAndWrongUse) {
    const TempDir dir;
    const CommandResult help = run_command(shell_quote(kLive) + " --help", dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: vantorel-live [-D NAME[=VALUE]]... [-U NAME]... [FILE]\n", 0),
              0u)
        << help.out;
    EXPECT_EQ(help.err, "");

    const CommandResult two = run_command(shell_quote(kLive) + " a.glsl b.glsl", dir.path());
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(two.out, "");
    EXPECT_EQ(two.err, "vantorel-live: extra operand b.glsl (see vantorel-live --help)\n");
    EXPECT_NE(help.out.find("\n  --help, -h "), std::string::npos) << help.out;

    const CommandResult unknown = run_command(shell_quote(kLive) + " --watch", dir.path());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "vantorel-live: unknown option --watch (see vantorel-live --help)\n");

    const CommandResult define = run_command(shell_quote(kLive) + " -D 1X", dir.path());
    EXPECT_EQ(define.status, 2);
    EXPECT_EQ(define.out, "");
    EXPECT_EQ(define.err, "vantorel-live: -D 1X: `1X' is not a macro name: a letter or _, then "
                          "letters, digits or _ (see vantorel-live --help)\n");
}

} // namespace
