// What vantorel-live draws over the images and gives their shaders: the error
// panel, read back from a real frame and read as text again through the
// font, and the uniforms, read back from what a shader drew with them. The
// frame is the tools' own, off screen (offscreen_frame.h).

#include "GlShaderMgr.h"
#include "files.h"
#include "frame_plan.h"
#include "live_overlay.h"
#include "live_snapshot.h"
#include "live_uniforms.h"
#include "offscreen_frame.h"
#include "overlay_font.h"
#include "png_image.h"
#include "test_names.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- the frame ----

class FrameTest : public ::testing::Test {
  protected:
    // Google Test skips a test's body when SetUp fails fatally or skips, so no test here makes an
    // OpenGL call without a context. On a machine with CI set a missing context is a failure, so
    // the drawing tests cannot drop out of a run unnoticed; elsewhere they are skipped.
    void SetUp() override {
        // Statics of the function, so the frame is opened once, by the first test that needs it,
        // and later tests reuse the outcome and its message. `failure` is declared first because
        // the initialiser of `opened` passes it on to be filled.
        static std::string failure;
        static const bool opened = open_offscreen_frame(failure);
        if (!opened) {
            if (std::getenv("CI") != nullptr)
                FAIL() << "No OpenGL context: " << failure;
            GTEST_SKIP() << "No OpenGL context: " << failure;
        }
        // Some tests draw into a smaller viewport and leave it set, so each test starts again from
        // the full frame.
        glViewport(0, 0, kWindowWidth, kWindowHeight);
        // Errors left by opening the frame or by an earlier test are drained, so that what
        // TearDown finds belongs to this test. glGetError gives back one recorded error a call,
        // hence the loop.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // Runs even after SetUp has skipped or failed, when there may be no context to ask, hence the
    // guard. Any OpenGL error a test body leaves unread fails that test here, which is how tests
    // with no check of their own prove that a call raised none.
    void TearDown() override {
        if (!HasFatalFailure() && !IsSkipped()) {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    }
};

// glClear ignores the viewport, so the whole frame takes the colour even when a test draws into a
// part of it. The clear colour is put back to black, so it does not leak into later clears.
void clear_to(float r, float g, float b) {
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

// Reads the full frame whatever the viewport is, so a test that draws at a smaller size also sees
// the pixels outside its window.
RgbImage read_frame() {
    RgbImage frame(kWindowWidth, kWindowHeight);
    read_offscreen_frame(frame.pixels.data());
    return frame;
}

// An exact match with no tolerance: a blended or smoothed pixel counts as no colour at all.
bool is_color(const std::uint8_t* pixel, OverlayColor color) {
    return pixel[0] == color.r && pixel[1] == color.g && pixel[2] == color.b;
}

// ---- reading the panel's text back ----

// The character whose glyph the text colour draws in the cell whose top left
// is (left, top) of `frame`: each font pixel looked at in the middle of its
// square. '\0' where no glyph matches.
char read_character(const RgbImage& frame, int left, int top) {
    // Characters are tried in ASCII order and the first full match wins. The space comes first, so
    // a cell without any text colour, be it background, border or bare picture, reads as a space
    // and not as '\0'.
    for (char c = ' '; c <= '~'; ++c) {
        bool same = true;
        for (int row = 0; row < kGlyphHeight && same; ++row) {
            for (int column = 0; column < kGlyphWidth && same; ++column) {
                const std::uint8_t* pixel =
                    frame.at(left + column * kOverlayScale + 1, top + row * kOverlayScale + 1);
                // Compares two truths: the pixel has the text colour exactly where the glyph has a
                // dot. A stray dot rules a character out just as a missing one does, so a glyph
                // drawn over another is not taken for either.
                same = is_color(pixel, kOverlayTextColor) == glyph_pixel(c, column, row);
            }
        }
        if (same)
            return c;
    }
    return '\0';
}

// The lines of the panel whose top left is (left, top), read character by
// character; a line ends at the first cell that is no glyph or at `columns`,
// trailing spaces dropped; the lines end at the first empty one.
std::vector<std::string> read_panel_text(const RgbImage& frame, int left, int top, int columns) {
    const int inset = kOverlayBorder + kOverlayPadding;
    std::vector<std::string> lines;
    // The first row of text starts one font pixel below the padding. Rows are read only while a
    // whole line height still fits in the frame, so no cell is looked up below its last row.
    for (int y = top + inset + kOverlayScale; y + kOverlayLineHeight <= frame.height;
         y += kOverlayLineHeight) {
        std::string line;
        for (int i = 0; i < columns; ++i) {
            const char c = read_character(frame, left + inset + i * kOverlayCellWidth, y);
            if (c == '\0')
                break;
            line += c;
        }
        // For a line that is empty or all spaces find_last_not_of returns npos, and npos + 1 wraps
        // round to 0, so the whole line is erased and the check below ends the reading.
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty())
            break;
        lines.push_back(line);
    }
    return lines;
}

// 63 and 58 characters long: both wrap once in the 47 columns of the full window, and again in a
// narrower one.
const std::vector<std::string> kErrorLines = {
    "Vantorel.glsl:45:12: error: 'theColour' : undeclared identifier",
    "Vantorel.glsl:45: error: the default program did not build",
};

// The panel is drawn where it is laid out, in its three colours, with the
// lines legible in the font; the rest of the picture is as it was.
TEST_F(FrameTest, OverlayDrawsItsLinesOverThePicture) {
    // Blue is none of the panel's three colours, so the pixel count below can tell the untouched
    // picture from the panel.
    clear_to(0.0f, 0.0f, 1.0f);
    ErrorOverlay overlay;
    overlay.show(kErrorLines);
    overlay.draw(kWindowWidth, kWindowHeight);
    const RgbImage frame = read_frame();
    // Released before the first ASSERT, which would leave the test at once and the panel's objects
    // behind for the tests that follow.
    overlay.release();

    const OverlayPanel panel = lay_out_overlay(kErrorLines, kWindowWidth, kWindowHeight);
    ASSERT_EQ(panel.left, kOverlayMargin);
    ASSERT_EQ(panel.top, kOverlayMargin);
    ASSERT_EQ(panel.width, kWindowWidth - 2 * kOverlayMargin);
    // Taken from the whole width of the panel, border and padding included, so it can be more than
    // the text has room for. The extra cells hold no text colour, read as spaces and are trimmed.
    const int columns = panel.width / kOverlayCellWidth;
    // A continued row starts with two spaces, so it holds 45 characters of the line where the
    // first row holds 47.
    const std::vector<std::string> rows = {
        "Vantorel.glsl:45:12: error: 'theColour' : undec", "  lared identifier",
        "Vantorel.glsl:45: error: the default program di", "  d not build"};
    EXPECT_EQ(read_panel_text(frame, panel.left, panel.top, columns), rows);

    // Counted and checked once after the loops, so a misplaced panel gives one message and not one
    // for every pixel.
    int wrong = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const bool inside = x >= panel.left && x < panel.left + panel.width && y >= panel.top &&
                                y < panel.top + panel.height;
            const std::uint8_t* pixel = frame.at(x, y);
            const bool right = inside ? is_color(pixel, kOverlayBackgroundColor) ||
                                            is_color(pixel, kOverlayBorderColor) ||
                                            is_color(pixel, kOverlayTextColor)
                                      : is_color(pixel, {0, 0, 255});
            wrong += right ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels neither the picture's nor the panel's colours";
    // The corner pixel is border, and one border width further in the background begins: together
    // they pin the border's thickness at this corner.
    EXPECT_TRUE(is_color(frame.at(panel.left, panel.top), kOverlayBorderColor));
    EXPECT_TRUE(is_color(frame.at(panel.left + kOverlayBorder, panel.top + kOverlayBorder),
                         kOverlayBackgroundColor));
}

// A smaller window: the panel is laid out again for its size, the lines
// wrapped at its width.
TEST_F(FrameTest, OverlayFollowsTheWindowsSize) {
    ErrorOverlay overlay;
    overlay.show(kErrorLines);
    clear_to(0.0f, 0.0f, 0.0f);
    // This draw only gives the panel a layout for the full size, which the draw at the smaller
    // size must then replace.
    overlay.draw(kWindowWidth, kWindowHeight);
    const int width = 300, height = 450;
    glViewport(0, 0, width, height);
    clear_to(0.0f, 0.0f, 0.0f);
    overlay.draw(width, height);
    const RgbImage frame = read_frame();
    overlay.release();

    const OverlayPanel panel = lay_out_overlay(kErrorLines, width, height);
    ASSERT_EQ(panel.width, width - 2 * kOverlayMargin);
    // The expected rows come from the same layout function the test trusts for the panel's place.
    // The checks on the first row and the row count below use fixed values, so the wrapping is
    // also tested apart from it.
    std::vector<std::string> rows = panel.lines;
    for (std::string& row : rows)
        row.erase(row.find_last_not_of(' ') + 1); // as read back
    // 30 cells run past the panel's right edge. The cleared black there has no text colour, so it
    // reads as spaces, which are trimmed.
    EXPECT_EQ(read_panel_text(frame, panel.left, panel.top, 30), rows);
    // 300 - 2 * 8 - 2 * 8 pixels hold 22 characters of 12, and the first row ends after the 22nd.
    EXPECT_EQ(panel.lines.front(), "Vantorel.glsl:45:12: e");
    // Rows after the first hold 20 characters: 63 characters take 22 + 20 + 20 + 1, four rows, and
    // 58 take 22 + 20 + 16, three rows.
    EXPECT_EQ(panel.lines.size(), 7u);
    // The panel's last column is border and the next one is the cleared picture, which fixes the
    // width to the pixel.
    EXPECT_TRUE(is_color(frame.at(panel.left + panel.width - 1, panel.top), kOverlayBorderColor));
    EXPECT_TRUE(is_color(frame.at(panel.left + panel.width, panel.top), {0, 0, 0}));
}

// A second, different list at the same size is what the panel shows next:
// the text is laid out again whenever the lines change, not only the size.
TEST_F(FrameTest, OverlayShowsANewListAtTheSameSize) {
    // 45 and 47 characters, so neither wraps at 47 columns: two rows where the first list took
    // four. Rows kept from the first list would show in the text read back.
    const std::vector<std::string> second = {"Vantorel.glsl:12:3: error: 'foo' : undeclared",
                                             "Vantorel.glsl: the bright program did not build"};
    ErrorOverlay overlay;
    overlay.show(kErrorLines);
    clear_to(0.0f, 0.0f, 0.0f);
    overlay.draw(kWindowWidth, kWindowHeight);
    overlay.show(second);
    clear_to(0.0f, 0.0f, 0.0f);
    overlay.draw(kWindowWidth, kWindowHeight);
    const RgbImage frame = read_frame();
    overlay.release();

    const OverlayPanel panel = lay_out_overlay(second, kWindowWidth, kWindowHeight);
    std::vector<std::string> rows = panel.lines;
    for (std::string& row : rows)
        row.erase(row.find_last_not_of(' ') + 1); // as read back
    EXPECT_EQ(read_panel_text(frame, panel.left, panel.top, panel.width / kOverlayCellWidth), rows);
}

// Drawing the panel leaves the state the images rely on as it was, and a
// hidden panel draws nothing.
TEST_F(FrameTest, OverlayLeavesTheRenderStateAndHiddenDrawsNothing) {
    clear_to(0.0f, 1.0f, 0.0f);
    const RgbImage before = read_frame();
    glEnable(GL_DEPTH_TEST);
    // Only the front is set to lines, so the two faces differ and a draw that restores one mode
    // for both is caught.
    glPolygonMode(GL_FRONT, GL_LINE); // as image 6 leaves it for image 7
    ErrorOverlay overlay;
    overlay.show(kErrorLines);
    overlay.draw(kWindowWidth, kWindowHeight);
    // This query writes two values, the front's mode and then the back's, so it needs room for
    // both.
    GLint modes[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_LINE);
    EXPECT_EQ(modes[1], GL_FILL);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // Starts at -1, so that a query that writes nothing cannot pass for program 0.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    // Put back for the tests that follow, which share this context and need filled polygons.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    clear_to(0.0f, 1.0f, 0.0f);
    // An empty list is what hides the panel.
    overlay.show({});
    overlay.draw(kWindowWidth, kWindowHeight);
    // Compared inside EXPECT_TRUE, so a failure does not print every byte of two frames.
    EXPECT_TRUE(read_frame().pixels == before.pixels);
    overlay.release();
}

// The names in use of every kind of object the panel makes.
int objects_in_use() {
    // OpenGL cannot list its objects, so each name from 1 to 4095 is asked about in turn. A name
    // of 4096 or above would not be counted. Only the difference between two calls means anything,
    // as the context may hold objects that are not the panel's.
    int count = 0;
    for (GLuint name = 1; name < 4096; ++name)
        count += (glIsTexture(name) ? 1 : 0) + (glIsVertexArray(name) ? 1 : 0) +
                 (glIsProgram(name) ? 1 : 0) + (glIsShader(name) ? 1 : 0);
    return count;
}

// Shown, changed and drawn at other sizes 500 times, as over a long session
// of saves, the panel keeps the objects of its first draw, and release
// deletes them all.
TEST_F(FrameTest, OverlayMakesItsObjectsOnce) {
    const int before = objects_in_use();
    ErrorOverlay overlay;
    overlay.show(kErrorLines);
    overlay.draw(kWindowWidth, kWindowHeight);
    const int drawn = objects_in_use();
    // Shows that the count sees the panel's objects at all; without it the equalities below would
    // also hold for a count that misses them.
    EXPECT_GT(drawn, before);
    for (int save = 0; save < 500; ++save) {
        // The lines alternate every save and the width changes every third, so the first four
        // saves already meet all four pairs: the errors at 300, a short line at full width, the
        // errors at full width and a short line at 300.
        overlay.show(save % 2 == 0 ? kErrorLines
                                   : std::vector<std::string>{"save " + std::to_string(save)});
        const int width = save % 3 == 0 ? 300 : kWindowWidth;
        glViewport(0, 0, width, kWindowHeight);
        overlay.draw(width, kWindowHeight);
    }
    EXPECT_EQ(objects_in_use(), drawn);
    overlay.release();
    EXPECT_EQ(objects_in_use(), before);
}

// ---- the layout, cut to fit ----

struct LayoutCase {
    const char* title;
    std::vector<std::string> lines;
    int width, height;
    // The rows expected after wrapping and cutting. Empty means that no panel is laid out at all.
    std::vector<std::string> shown;
};

// Not built on FrameTest: the layout needs no OpenGL context, so these cases run where the drawing
// tests are skipped.
class OverlayLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(OverlayLayout, CutsToFit) {
    const LayoutCase& c = GetParam();
    const OverlayPanel panel = lay_out_overlay(c.lines, c.width, c.height);
    EXPECT_EQ(panel.lines, c.shown);
    // A panel with no rows is recognised by its width of 0; it has no place in the window to
    // check.
    if (c.shown.empty()) {
        EXPECT_EQ(panel.width, 0);
        return;
    }
    EXPECT_LE(panel.left + panel.width, c.width - kOverlayMargin);
    EXPECT_LE(panel.top + panel.height, c.height - kOverlayMargin);
    // textLeft counts from the panel's own left edge, so it is compared with the panel's width and
    // not with the window's. No row may run into the right border.
    for (const std::string& line : panel.lines)
        EXPECT_LE(panel.textLeft + int(line.size()) * kOverlayCellWidth,
                  panel.width - kOverlayBorder);
}

// At a width of 600 it makes rows of 47, 45 and 8 characters, 100 in all; at 200, where 14
// characters fit, it makes nine rows.
const std::string kLong(100, 'x');

// The last row gives way to the count when lines are cut: of five lines in three rows two are
// shown, and 5 - 2 = 3 more. The count is of lines given, not of rows, so the long line shown in
// part is 1 more. With room for a single row the line is shown without a count. At 130 pixels 8
// characters fit, so the count itself is shortened; at 100 only 5 would, and there is no panel. A
// tab becomes one space, and the three bytes after the second space become two question marks.
INSTANTIATE_TEST_SUITE_P(
    Lines, OverlayLayout,
    ::testing::Values(
        LayoutCase{"fits", {"a: error", "b"}, 600, 900, {"a: error", "b"}},
        // 600 - 2 * 8 - 2 * 8 pixels hold 47 characters of 12.
        LayoutCase{"a long line wraps",
                   {kLong},
                   600,
                   900,
                   {std::string(47, 'x'), "  " + std::string(45, 'x'), "  " + std::string(8, 'x')}},
        // 100 - 2 * 8 - 2 * 8 pixels hold 3 lines of 20.
        LayoutCase{"more lines than fit",
                   {"1", "2", "3", "4", "5"},
                   200,
                   100,
                   {"1", "2", "(3 more lines)"}},
        LayoutCase{"a wrapped line in part",
                   {"1", kLong},
                   200,
                   100,
                   {"1", std::string(14, 'x'), "(1 more lines)"}},
        LayoutCase{"one line's room", {"1", "2"}, 200, 60, {"1"}},
        LayoutCase{
            "too narrow for the count", {"1", "2", "3", "4"}, 130, 100, {"1", "2", "(2 mo..."}},
        LayoutCase{"too small for a line", {"1"}, 200, 40, {}},
        LayoutCase{"too narrow", {"1"}, 100, 900, {}},
        LayoutCase{"nothing to show", {}, 600, 900, {}},
        LayoutCase{
            "tabs and characters beyond ASCII", {"a\tb \xC3\xA9\x01"}, 600, 900, {"a b ??"}}),
    TitleName());

// ---- the uniforms ----

// A program that fills the viewport with `fragmentBody`'s colour, after the
// declarations `declarations`, built through the shader manager from a file
// of two blocks.
GLuint fill_program(const std::string& declarations, const std::string& fragmentBody) {
    TempDir folder;
    // The vertex shader needs no vertex data: gl_VertexID 0 to 3 gives the corners (0,0), (1,0),
    // (0,1) and (1,1), which are stretched to -1 to 1, a strip over the whole viewport. The
    // declarations go in after the #version line, which GLSL wants before them.
    const std::string file =
        folder.write("fill.glsl", "#beginglsl vertexshader fill_vertex\n"
                                  "#version 330 core\n"
                                  "void main() {\n"
                                  "    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);\n"
                                  "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
                                  "}\n"
                                  "#endglsl\n"
                                  "#beginglsl fragmentshader fill_fragment\n"
                                  "#version 330 core\n" +
                                      declarations +
                                      "out vec4 color;\n"
                                      "void main() {\n    color = " +
                                      fragmentBody + ";\n}\n#endglsl\n");
    // The manager's source is shared by the whole program and each call loads blocks of the same
    // two names, so what an earlier call loaded is reset first.
    GlShaderMgr::ResetShaderSource();
    EXPECT_TRUE(GlShaderMgr::LoadShaderSource(file));
    const char* const names[2] = {"fill_vertex", "fill_fragment"};
    const GLuint shaders[2] = {GlShaderMgr::CompileShader(1, &names[0]),
                               GlShaderMgr::CompileShader(1, &names[1])};
    const GLuint program = GlShaderMgr::LinkShaderProgram(2, shaders);
    GlShaderMgr::FinishLoadShaders();
    // ASSERT cannot be used in a function that returns a value, so a failed build is reported with
    // the GLSL that was passed in and 0 goes back to the caller. A program that did build belongs
    // to the caller, who deletes it.
    EXPECT_NE(program, 0u) << declarations << fragmentBody;
    return program;
}

// Leaves the program in use and the depth test off; the callers put both back after reading the
// frame.
void fill_viewport(GLuint program) {
    // The vertex array holds nothing, but a core context draws only with one bound.
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glUseProgram(program);
    // Depths left by an earlier drawing could otherwise reject the fill.
    glDisable(GL_DEPTH_TEST);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
}

// All declared together, so a case picks the active ones by its colour alone: a uniform that is
// declared but does not reach the output is not active.
const char* const kAllThree = "uniform float u_time;\n"
                              "uniform vec2 u_resolution;\n"
                              "uniform vec2 u_mouse;\n";

// What a shader draws with the three uniforms is what they were set to.
TEST_F(FrameTest, UniformsReachTheShader) {
    // The divisors bring the values into 0 to 1, beyond which a colour would be clamped and
    // different values would look alike.
    const GLuint program = fill_program(
        kAllThree, "vec4(u_time / 10.0, u_resolution.x / 1000.0, u_mouse.y / 1000.0, 1.0)");
    const LiveUniforms uniforms = find_live_uniforms(program);
    EXPECT_TRUE(uniforms.uses_time());
    EXPECT_TRUE(uniforms.uses_mouse());
    // -1 is the location OpenGL gives for a name that is no active uniform.
    EXPECT_NE(uniforms.resolution, -1);
    // The two parts of each vector differ widely, so a swap would show: green would be 230 in
    // place of 153, and blue 3 in place of 64.
    LiveInputs inputs;
    inputs.time = 5.0f;
    inputs.resolution[0] = 600.0f;
    inputs.resolution[1] = 900.0f;
    inputs.mouse[0] = 10.0f;
    inputs.mouse[1] = 250.0f;
    set_live_uniforms(program, uniforms, inputs);
    fill_viewport(program);
    const RgbImage frame = read_frame();
    // A program still in use is only marked for deletion, so it is taken out of use first.
    glUseProgram(0);
    glDeleteProgram(program);
    glEnable(GL_DEPTH_TEST);
    // The fill is one flat colour, so a single pixel away from the edges speaks for all of it.
    const std::uint8_t* pixel = frame.at(300, 450);
    // One step of tolerance, because 0.5 * 255 = 127.5 may be rounded either way.
    EXPECT_NEAR(pixel[0], 128, 1); // 5 / 10
    EXPECT_NEAR(pixel[1], 153, 1); // 600 / 1000
    EXPECT_NEAR(pixel[2], 64, 1);  // 250 / 1000
}

const char* const kTimeAndPointer = "uniform int u_frame;\n"
                                    "uniform float u_delta;\n"
                                    "uniform vec4 u_date;\n"
                                    "uniform vec4 u_click;\n";

// One uniform drawn as a colour: what the shader makes of the value set.
struct ReachCase {
    const char* title;
    const char* color; // of u_frame, u_delta, u_date and u_click
    // The bytes expected in the middle of the frame.
    int r, g, b;
};

// FrameTest is already a Test, so only the parameter interface is added; TestWithParam would bring
// in a second Test base.
class UniformReach : public FrameTest, public ::testing::WithParamInterface<ReachCase> {};

// What a shader draws with u_frame, u_delta, u_date and u_click is what they
// were set to: an int, a float and two vectors in their order.
TEST_P(UniformReach, TheValueSetIsTheValueDrawn) {
    const ReachCase& c = GetParam();
    const GLuint program = fill_program(kTimeAndPointer, c.color);
    const LiveUniforms uniforms = find_live_uniforms(program);
    LiveInputs inputs;
    inputs.frame = 200;
    inputs.delta = 0.25f;
    // The last part is 13:45:30 as seconds of the day: 13 * 3600 + 45 * 60 + 30 = 49530.
    const float date[4] = {2024.0f, 2.0f, 29.0f, 49530.0f};
    // zw are negative, as after a release, so the case that draws them negates them to get a
    // visible colour.
    const float click[4] = {100.0f, 200.0f, -50.0f, -150.0f};
    std::copy(date, date + 4, inputs.date);
    std::copy(click, click + 4, inputs.click);
    set_live_uniforms(program, uniforms, inputs);
    fill_viewport(program);
    const RgbImage frame = read_frame();
    glUseProgram(0);
    glDeleteProgram(program);
    glEnable(GL_DEPTH_TEST);
    const std::uint8_t* pixel = frame.at(300, 450);
    EXPECT_NEAR(pixel[0], c.r, 1);
    EXPECT_NEAR(pixel[1], c.g, 1);
    EXPECT_NEAR(pixel[2], c.b, 1);
}

// Each byte is the channel times 255. For the date, 24 / 100 gives 61, 2 / 10 gives 51 and 29 /
// 100 gives 74; 49530 / 86400 is about 0.573 and gives 146. For the click, 0.1, 0.2 and 0.05 give
// 26, 51 and 13; w lands in alpha, which is not read back.
INSTANTIATE_TEST_SUITE_P(
    Uniforms, UniformReach,
    ::testing::Values(
        ReachCase{"frame", "vec4(float(u_frame) / 255.0, float(u_frame % 7) / 6.0, 0.0, 1.0)", 200,
                  170, 0}, // 200 % 7 = 4
        ReachCase{"delta", "vec4(u_delta, u_delta * 2.0, u_delta * 4.0, 1.0)", 64, 128, 255},
        ReachCase{"date",
                  "vec4((u_date.x - 2000.0) / 100.0, u_date.y / 10.0, u_date.z / 100.0, 1.0)", 61,
                  51, 74},
        ReachCase{"seconds of the day", "vec4(u_date.w / 86400.0, 0.0, 0.0, 1.0)", 146, 0, 0},
        ReachCase{"click", "vec4(u_click.xy / 1000.0, -u_click.zw / 1000.0)", 26, 51, 13}),
    TitleName());

struct UseCase {
    const char* title;
    const char* declarations;
    const char* color;
    // Whether each uniform is expected to count as used.
    bool time, resolution, mouse;
};

class UniformUse : public FrameTest, public ::testing::WithParamInterface<UseCase> {};

// Only active uniforms of the right type count; setting the others is no
// error.
TEST_P(UniformUse, CountsActiveUniformsOfTheirType) {
    const UseCase& c = GetParam();
    const GLuint program = fill_program(c.declarations, c.color);
    const LiveUniforms uniforms = find_live_uniforms(program);
    EXPECT_EQ(uniforms.uses_time(), c.time);
    EXPECT_EQ(uniforms.resolution != -1, c.resolution);
    EXPECT_EQ(uniforms.uses_mouse(), c.mouse);
    // Sets the inputs on programs that lack some or all of the uniforms. There is no check here:
    // an OpenGL error would be found by TearDown.
    set_live_uniforms(program, uniforms, LiveInputs());
    glUseProgram(0);
    glDeleteProgram(program);
    // Program 0 is no program, as after a failed build, and must count as using nothing.
    EXPECT_FALSE(find_live_uniforms(0).uses_time());
}

// In the last two cases the uniforms are active under the known names, so only their type, or
// being an array, can keep them from counting. In the second case it is the other way round: the
// types are right, but nothing is active.
INSTANTIATE_TEST_SUITE_P(
    Programs, UniformUse,
    ::testing::Values(UseCase{"none", "", "vec4(1.0)", false, false, false},
                      UseCase{"declared but unused", kAllThree, "vec4(1.0)", false, false, false},
                      UseCase{"time only", kAllThree, "vec4(sin(u_time))", true, false, false},
                      UseCase{"pointer and size", kAllThree,
                              "vec4(u_mouse / u_resolution, 0.0, 1.0)", false, true, true},
                      UseCase{"other types", "uniform int u_time;\nuniform vec3 u_mouse;\n",
                              "vec4(u_mouse, float(u_time))", false, false, false},
                      UseCase{"an array", "uniform float u_time[2];\n",
                              "vec4(u_time[0] + u_time[1])", false, false, false}),
    TitleName());

// Which of the newer uniforms a program uses: those that move with time
// make it drawn continuously, u_click at pointer moves and clicks.
struct MovesCase {
    const char* title;
    const char* declarations;
    const char* color;
    // Independent of each other: a program that uses only the size has neither.
    bool movesWithTime, followsPointer;
};

class UniformMoves : public FrameTest, public ::testing::WithParamInterface<MovesCase> {};

TEST_P(UniformMoves, TellsWhatMakesThePictureChange) {
    const MovesCase& c = GetParam();
    const GLuint program = fill_program(c.declarations, c.color);
    const LiveUniforms uniforms = find_live_uniforms(program);
    EXPECT_EQ(uniforms.moves_with_time(), c.movesWithTime);
    EXPECT_EQ(uniforms.follows_pointer(), c.followsPointer);
    set_live_uniforms(program, uniforms, LiveInputs());
    glUseProgram(0);
    glDeleteProgram(program);
}

// In the last case all four names are active, each with a type other than the one looked for, so
// neither answer may be true.
INSTANTIATE_TEST_SUITE_P(
    Programs, UniformMoves,
    ::testing::Values(
        MovesCase{"none of them used", kTimeAndPointer, "vec4(1.0)", false, false},
        MovesCase{"frame", kTimeAndPointer, "vec4(float(u_frame))", true, false},
        MovesCase{"delta", kTimeAndPointer, "vec4(u_delta)", true, false},
        MovesCase{"date", kTimeAndPointer, "u_date / 3000.0", true, false},
        MovesCase{"click", kTimeAndPointer, "u_click / 600.0", false, true},
        MovesCase{"pointer", kAllThree, "vec4(u_mouse, 0.0, 1.0)", false, true},
        MovesCase{"size only", kAllThree, "vec4(u_resolution, 0.0, 1.0)", false, false},
        MovesCase{"other types",
                  "uniform float u_frame;\nuniform int u_delta;\nuniform vec3 u_date;\n"
                  "uniform vec2 u_click;\n",
                  "vec4(u_date, u_frame + float(u_delta) + u_click.x)", false, false}),
    TitleName());

// ---- the clock and the pointer, pure arithmetic ----

TEST(LiveClock, RunsFromItsStartAndStandsStillWhilePaused) {
    // The clock reads no time itself; each call is told what time it is, so the test needs no
    // waiting. The first pause, 103 to 110, takes out 7 seconds: 111 - 100 - 7 = 4. The second,
    // 111 to 115, takes out 4 more: 116 - 100 - 11 = 5, which shows that pauses add up.
    LiveClock clock(100.0);
    EXPECT_FALSE(clock.paused());
    EXPECT_DOUBLE_EQ(clock.seconds(102.5), 2.5);
    clock.toggle_pause(103.0);
    EXPECT_TRUE(clock.paused());
    EXPECT_DOUBLE_EQ(clock.seconds(110.0), 3.0);
    clock.toggle_pause(110.0);
    EXPECT_FALSE(clock.paused());
    EXPECT_DOUBLE_EQ(clock.seconds(111.0), 4.0);
    clock.toggle_pause(111.0);
    clock.toggle_pause(115.0);
    EXPECT_DOUBLE_EQ(clock.seconds(116.0), 5.0);
}

// u_click in the common convention: xy follow the pointer while the button
// is held and stay where they were after; zw hold the press, their sign
// whether it is still held.
TEST(LiveClick, HoldsWherePressedAndNegatesOnRelease) {
    LiveClick click;
    // Filled with -1, so that the zeros expected before any press must really have been written.
    float value[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Fetches the click's value afresh at every call, so each check sees the state after the step
    // just above it.
    const auto is = [&](float x, float y, float z, float w) {
        click.value(value);
        return value[0] == x && value[1] == y && value[2] == z && value[3] == w;
    };
    const float a[2] = {10.0f, 20.0f}, b[2] = {30.0f, 5.0f}, c[2] = {7.0f, 8.0f};
    EXPECT_TRUE(is(0.0f, 0.0f, 0.0f, 0.0f)) << "before any press";
    click.move(a);
    EXPECT_TRUE(is(0.0f, 0.0f, 0.0f, 0.0f)) << "moves without the button count for nothing";
    click.press(a);
    EXPECT_TRUE(click.held());
    EXPECT_TRUE(is(10.0f, 20.0f, 10.0f, 20.0f));
    click.move(b);
    EXPECT_TRUE(is(30.0f, 5.0f, 10.0f, 20.0f)) << "dragged";
    click.release();
    EXPECT_FALSE(click.held());
    EXPECT_TRUE(is(30.0f, 5.0f, -10.0f, -20.0f)) << "released";
    click.move(c);
    EXPECT_TRUE(is(30.0f, 5.0f, -10.0f, -20.0f)) << "moved after the release";
    // A new press replaces all four parts, and zw turn positive again.
    click.press(c);
    EXPECT_TRUE(is(7.0f, 8.0f, 7.0f, 8.0f)) << "pressed again";
}

// The local time zone, for the life of one test.
class LocalZone {
  public:
    // The old value is copied into a string before the variable is changed, since the pointer
    // getenv returns need not stay valid after that. The change holds for the whole process, not
    // just for this object's user.
    explicit LocalZone(const char* zone) {
        const char* was = std::getenv("TZ");
        had_ = was != nullptr;
        if (had_)
            old_ = was;
        set(zone);
    }
    ~LocalZone() {
        // A variable that was not set is removed again and not left empty, which is why had_ is
        // kept beside old_.
        if (had_)
            set(old_.c_str());
        else
            set(nullptr);
    }

  private:
    // A null `zone` removes the variable.
    static void set(const char* zone) {
#ifdef _WIN32
        // On Windows an empty value is how _putenv_s removes a variable.
        _putenv_s("TZ", zone != nullptr ? zone : "");
        _tzset();
#else
        if (zone != nullptr)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        // Makes the C library take up the new zone; not every conversion to local time reads TZ
        // again by itself.
        tzset();
#endif
    }
    bool had_ = false;
    std::string old_;
};

struct DateCase {
    const char* title;
    // In the POSIX form, where the number is what is added to local time to get UTC, so west is
    // positive. EST5 gives 49530 - 5 * 3600 = 31530 on the same day; ZZZ-11 gives 49530 + 11 *
    // 3600 = 89130, which is 2730 seconds into the next day, March 1.
    const char* zone;
    std::time_t seconds;
    // The part of a second past `seconds`, which comes back in secondsOfDay.
    double fraction;
    float year, month, day, secondsOfDay;
};

class LiveDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(LiveDate, IsTheLocalDateAndTheSecondsSinceMidnight) {
    const DateCase& c = GetParam();
    // Must be in place before live_date is called, and lasts to the end of the test, when the old
    // zone returns.
    LocalZone zone(c.zone);
    float date[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    live_date(c.seconds, c.fraction, date);
    EXPECT_EQ(date[0], c.year);
    EXPECT_EQ(date[1], c.month);
    EXPECT_EQ(date[2], c.day);
    EXPECT_FLOAT_EQ(date[3], c.secondsOfDay);
}

// 1709214330 is 2024-02-29 13:45:30 UTC.
INSTANTIATE_TEST_SUITE_P(
    Moments, LiveDate,
    ::testing::Values(
        DateCase{"a leap day", "UTC0", 1709214330, 0.25, 2024, 2, 29, 49530.25f},
        DateCase{"five hours west", "EST5", 1709214330, 0.0, 2024, 2, 29, 31530.0f},
        DateCase{"past midnight to the east", "ZZZ-11", 1709214330, 0.5, 2024, 3, 1, 2730.5f},
        DateCase{"the last second of a year", "UTC0", 1735689599, 0.0, 2024, 12, 31, 86399.0f},
        DateCase{"the first of a year", "UTC0", 1735689600, 0.0, 2025, 1, 1, 0.0f}),
    TitleName());

// ---- when a frame is drawn ----

struct PlanCase {
    const char* title;
    // All in seconds; `interval` is the shortest time from one frame to the next.
    double now, lastFrame, interval;
    bool wanted, shown;
    bool draw;
    // Compared only where no frame is drawn.
    double wait;
};

class FramePlanning : public ::testing::TestWithParam<PlanCase> {};

TEST_P(FramePlanning, DrawsOnlyWhatCanBeSeenAndNoSoonerThanTheDisplayRate) {
    const PlanCase& c = GetParam();
    const FramePlan plan = plan_frame(c.now, c.lastFrame, c.interval, c.wanted, c.shown);
    EXPECT_EQ(plan.draw, c.draw);
    if (!c.draw) {
        EXPECT_NEAR(plan.wait, c.wait, 1e-9);
    }
}

// A change too early waits for the rest of the interval: 9.995 + 0.02 - 10 = 0.015. The case
// exactly one interval on uses 9.75 and 0.25, which binary holds exactly, so it tests the boundary
// and not the rounding. A hidden window waits for events even with a change pending. The first
// frame has a last frame far in the past, so it is never held back.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramePlanning,
    ::testing::Values(
        PlanCase{"nothing changed", 10.0, 5.0, 0.02, false, true, false, kWaitForEvents},
        PlanCase{"a change long after the last frame", 10.0, 5.0, 0.02, true, true, true, 0.0},
        PlanCase{"the first frame", 0.0, -1.0e9, 0.02, true, true, true, 0.0},
        PlanCase{"a change sooner than the rate", 10.0, 9.995, 0.02, true, true, false, 0.015},
        PlanCase{"exactly one interval on", 10.0, 9.75, 0.25, true, true, true, 0.0},
        PlanCase{"hidden, with a change", 10.0, 5.0, 0.02, true, false, false, kWaitForEvents},
        PlanCase{"hidden and unchanged", 10.0, 9.999, 0.02, false, false, false, kWaitForEvents}),
    TitleName());

struct PointerCase {
    const char* title;
    double x, y;
    // The pointer comes in window units, which differ from framebuffer pixels on a dense display.
    int windowWidth, windowHeight, framebufferWidth, framebufferHeight;
    float pixelX, pixelY;
};

class Pointer : public ::testing::TestWithParam<PointerCase> {};

TEST_P(Pointer, CountsPixelsFromTheBottomLeft) {
    const PointerCase& c = GetParam();
    float pixels[2] = {-1.0f, -1.0f};
    pointer_in_pixels(c.x, c.y, c.windowWidth, c.windowHeight, c.framebufferWidth,
                      c.framebufferHeight, pixels);
    EXPECT_FLOAT_EQ(pixels[0], c.pixelX);
    EXPECT_FLOAT_EQ(pixels[1], c.pixelY);
}

// y is turned over, since the window counts it from the top. Twice as dense: x is 150 * 2 = 300
// and y is 900 - 200 * 2 = 500. A window of no size would mean a division by zero; there the
// pointer is expected unscaled, 5 and 0 - 5 = -5.
INSTANTIATE_TEST_SUITE_P(
    Windows, Pointer,
    ::testing::Values(PointerCase{"top left", 0, 0, 600, 900, 600, 900, 0, 900},
                      PointerCase{"bottom right", 600, 900, 600, 900, 600, 900, 600, 0},
                      PointerCase{"inside", 150, 200, 600, 900, 600, 900, 150, 700},
                      PointerCase{"twice as dense", 150, 200, 300, 450, 600, 900, 300, 500},
                      PointerCase{"a window of no size", 5, 5, 0, 0, 0, 0, 5, -5}),
    TitleName());

// ---- pictures saved under the next free name ----

std::string file_bytes(const std::filesystem::path& path) {
    // Binary, so no line ending is translated. A file that cannot be opened gives the same empty
    // string as an empty one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Each byte is its index times 7, cut to 8 bits: index 36 gives 252 and index 37 gives 259 - 256 =
// 3. Neighbouring channels, pixels and rows differ, so any mix-up on the way through the file
// would show.
RgbImage gradient(int width, int height) {
    RgbImage image(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i * 7);
    return image;
}

// Each save takes the smallest number no file has, writes nothing over
// another file, and holds the picture exactly.
TEST(NumberedPictures, TakeTheNextFreeNameAndNeverOverwrite) {
    TempDir folder;
    // 1 and 3 are taken with a gap between them: the first save must fill the gap with 2, the
    // second must step over 3 to 4. The file for 3 is empty, so even an empty file holds its name.
    folder.write("vantorel-live-1.png", "not mine");
    folder.write("vantorel-live-3.png", "");
    // Different sizes as well as contents, so one picture cannot pass for the other.
    const RgbImage first = gradient(30, 20), second = gradient(7, 3);
    std::string error;
    EXPECT_EQ(save_numbered_png(folder.path().string(), "vantorel-live", first, error),
              "vantorel-live-2.png")
        << error;
    EXPECT_EQ(save_numbered_png(folder.path().string(), "vantorel-live", second, error),
              "vantorel-live-4.png")
        << error;
    EXPECT_EQ(file_bytes(folder.path() / "vantorel-live-1.png"), "not mine");
    EXPECT_EQ(file_bytes(folder.path() / "vantorel-live-3.png"), "");
    RgbImage read;
    ASSERT_TRUE(read_png((folder.path() / "vantorel-live-2.png").string(), read, error)) << error;
    EXPECT_EQ(read.width, 30);
    EXPECT_TRUE(read.pixels == first.pixels);
    ASSERT_TRUE(read_png((folder.path() / "vantorel-live-4.png").string(), read, error)) << error;
    EXPECT_TRUE(read.pixels == second.pixels);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        files += entry.is_regular_file() ? 1 : 0;
    // The two files written by hand and the two pictures. As a missing file also reads as empty
    // above, this count is what shows that the empty one is still there.
    EXPECT_EQ(files, 4u) << "no temporary file is left";
}

// A picture that cannot be written leaves no file behind: the empty file
// that held its name goes too, and the name is free for the next picture.
TEST(NumberedPictures, AFailedWriteRemovesItsPlaceholder) {
    TempDir folder;
    std::string error;
    // A picture of no size is one that cannot be written, a failure that comes about in any
    // folder. An empty name is how it is reported.
    EXPECT_EQ(save_numbered_png(folder.path().string(), "vantorel-live", RgbImage(0, 0), error),
              "");
    EXPECT_NE(error, "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "something was left behind";
    // Number 1 again and not 2, so the failed save used up no number.
    EXPECT_EQ(save_numbered_png(folder.path().string(), "vantorel-live", gradient(2, 2), error),
              "vantorel-live-1.png")
        << error;
}

TEST(NumberedPictures, AFolderThatIsNotThereIsNamedInTheError) {
    TempDir folder;
    const std::string missing = (folder.path() / "gone").string();
    std::string error;
    EXPECT_EQ(save_numbered_png(missing, "vantorel-live", gradient(2, 2), error), "");
    // The error names the full path of the first number tried and gives the system's own reason.
    EXPECT_EQ(error, "cannot write " + missing + "/vantorel-live-1.png: No such file or directory");
}

} // namespace
