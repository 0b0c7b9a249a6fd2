// Start-up pieces: the window callbacks, the check of the loaded OpenGL
// functions, and the fixed render state, in a real context.

#include "capture.h"
#include "gl_context.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class StartupTest : public GlContextTest {};

TEST(ErrorCallback, WritesTheLibrarysTextAsItIs) {
    const CapturedOutput output = capture_output([] {
        error_callback(GLFW_PLATFORM_ERROR, "X11: 100% %s %n broken");
        error_callback(GLFW_NOT_INITIALIZED, "The GLFW library is not initialized");
    });
    EXPECT_EQ(output.err, "X11: 100% %s %n brokenThe GLFW library is not initialized");
    EXPECT_EQ(output.out, "");
}

TEST_F(StartupTest, ViewportFollowsTheFramebufferSize) {
    for (const auto& size : {std::pair<int, int>{300, 450}, {0, 0}, {1200, 1800}}) {
        framebuffer_size_callback(window(), size.first, size.second);
        GLint viewport[4] = {-1, -1, -1, -1};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], size.first);
        EXPECT_EQ(viewport[3], size.second);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(StartupTest, AllEntryPointsPresentOnThisContext) {
    EXPECT_EQ(missing_gl_entry_point(), nullptr);
    bool ok = false;
    const CapturedOutput output = capture_output([&] { ok = check_gl_entry_points(); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
}

// Empties one of GLEW's function pointers for the length of a check, as a
// context without that function would leave it.
template <typename Function>
void expect_missing_reported(Function& entryPoint, const std::string& name) {
    const Function saved = entryPoint;
    entryPoint = nullptr;
    const char* missing = missing_gl_entry_point();
    bool ok = true;
    const CapturedOutput output = capture_output([&] { ok = check_gl_entry_points(); });
    entryPoint = saved;

    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing, name);
    EXPECT_FALSE(ok);
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_EQ(output.out, "OpenGL 3.0 or newer is needed, but this context offers OpenGL " +
                              version + " (" + name + " is missing).\n");
    EXPECT_EQ(output.err, "");
}

TEST_F(StartupTest, MissingEntryPointIsNamedWithTheVersionFound) {
    expect_missing_reported(glCreateShader, "glCreateShader");
    expect_missing_reported(glGetProgramInfoLog, "glGetProgramInfoLog");
    expect_missing_reported(glGenVertexArrays, "glGenVertexArrays");
    expect_missing_reported(glBufferData, "glBufferData");
    expect_missing_reported(glVertexAttrib3f, "glVertexAttrib3f");
    expect_missing_reported(glClearBufferfv, "glClearBufferfv");
    EXPECT_EQ(missing_gl_entry_point(), nullptr);
}

// A program of the test's own, drawn under the viewer's render state: the
// positions are clip coordinates (location 0), one colour with its alpha for
// the whole draw (location 1).
const char* const kVertexShader = R"(#version 330 core
layout (location = 0) in vec3 position;
layout (location = 1) in vec4 color;
out vec4 vertexColor;
void main()
{
    gl_Position = vec4(position, 1.0);
    vertexColor = color;
}
)";

const char* const kFragmentShader = R"(#version 330 core
in vec4 vertexColor;
out vec4 fragColor;
void main()
{
    fragColor = vertexColor;
}
)";

struct Rgba {
    float r, g, b, a;
};
const Rgba kRed = {1.0f, 0.0f, 0.0f, 1.0f};
const Rgba kGreen = {0.0f, 1.0f, 0.0f, 1.0f};
const Rgba kBlue = {0.0f, 0.0f, 1.0f, 1.0f};
const Rgba kYellow = {1.0f, 1.0f, 0.0f, 1.0f};

struct Point3 {
    float x, y, z;
};

// Two triangles over the whole of clip space, at depth `z`.
std::vector<Point3> everywhere(float z) {
    return {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, -1, z}, {1, 1, z}, {-1, 1, z}};
}

class RenderStateTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        program_ = build_test_program(
            {{GL_VERTEX_SHADER, kVertexShader}, {GL_FRAGMENT_SHADER, kFragmentShader}});
        glGenVertexArrays(1, &vertexArray_);
        glGenBuffers(1, &buffer_);
        spoil_render_state();
        set_render_state();
        clear({0, 0, 0, 0});
    }
    void TearDown() override {
        if (window() != nullptr) { // a skipped test has no context to clean up
            glUseProgram(0);
            glBindVertexArray(0);
            glDeleteBuffers(1, &buffer_);
            glDeleteVertexArrays(1, &vertexArray_);
            glDeleteProgram(program_);
        }
        GlContextTest::TearDown();
    }

    // Everything set_render_state sets, set otherwise, so that what the
    // pictures show comes from set_render_state alone.
    static void spoil_render_state() {
        glDisable(GL_MULTISAMPLE);
        glViewport(0, 0, 10, 10);
        glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glPointSize(1.0f);
        glLineWidth(1.0f);
    }

    static void clear(const Rgba& color) {
        const GLfloat depth = 1.0f;
        glClearBufferfv(GL_COLOR, 0, &color.r);
        glClearBufferfv(GL_DEPTH, 0, &depth);
    }

    void draw(GLenum mode, const std::vector<Point3>& points, const Rgba& color) {
        glUseProgram(program_);
        glBindVertexArray(vertexArray_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(Point3)),
                     points.data(), GL_STREAM_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        glVertexAttrib4f(1, color.r, color.g, color.b, color.a);
        glDrawArrays(mode, 0, static_cast<GLsizei>(points.size()));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    GLuint program_ = 0;
    GLuint vertexArray_ = 0;
    GLuint buffer_ = 0;
};

bool near(const Pixel& p, int r, int g, int b, int tolerance = 2) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.b - b) <= tolerance;
}

TEST_F(RenderStateTest, PicturesFillTheWholeWindow) {
    draw(GL_TRIANGLES, everywhere(0.0f), kRed);
    const Framebuffer frame = Framebuffer::read();
    for (const auto& corner : {std::pair<int, int>{0, 0}, {599, 0}, {0, 899}, {599, 899}})
        EXPECT_TRUE(near(frame.at(corner.first, corner.second), 255, 0, 0))
            << corner.first << ", " << corner.second << ": "
            << describe(frame.at(corner.first, corner.second));
}

TEST_F(RenderStateTest, WhatIsDrawnAtTheSameDepthOrNearerCoversWhatIsThere) {
    const struct {
        float z;
        Rgba color;
        int r, g, b; // seen afterwards
    } draws[] = {
        {0.0f, kRed, 255, 0, 0},
        {0.0f, kGreen, 0, 255, 0},     // the same depth: drawn
        {0.5f, kBlue, 0, 255, 0},      // farther: hidden
        {-0.5f, kYellow, 255, 255, 0}, // nearer: drawn
    };
    for (const auto& d : draws) {
        draw(GL_TRIANGLES, everywhere(d.z), d.color);
        const Pixel middle = Framebuffer::read().at(300, 450);
        EXPECT_TRUE(near(middle, d.r, d.g, d.b)) << "at depth " << d.z << ": " << describe(middle);
    }
}

TEST_F(RenderStateTest, TrianglesAreFilledWhicheverWayTheyFace) {
    const std::vector<Point3> counterClockwise = {
        {-0.9f, -0.5f, 0}, {-0.1f, -0.5f, 0}, {-0.5f, 0.5f, 0}};
    const std::vector<Point3> clockwise = {{0.1f, -0.5f, 0}, {0.5f, 0.5f, 0}, {0.9f, -0.5f, 0}};
    draw(GL_TRIANGLES, counterClockwise, kRed);
    draw(GL_TRIANGLES, clockwise, kGreen);
    const Framebuffer frame = Framebuffer::read();
    EXPECT_TRUE(near(frame.at(150, 450), 255, 0, 0))
        << "front face: " << describe(frame.at(150, 450));
    EXPECT_TRUE(near(frame.at(450, 450), 0, 255, 0))
        << "back face: " << describe(frame.at(450, 450));
}

TEST_F(RenderStateTest, TranslucentColoursBlendWithWhatIsThere) {
    clear({1, 1, 1, 1});
    draw(GL_TRIANGLES, everywhere(0.0f), {1.0f, 0.0f, 0.0f, 0.25f});
    const Pixel blended = Framebuffer::read().at(300, 450);
    EXPECT_TRUE(near(blended, 255, 191, 191)) << "a quarter red over white: " << describe(blended);
}

// How many pixels' worth of red a run of pixels holds: the width of what was
// drawn across it, a soft rim (where the driver smooths) counted by its share.
double red_width(const Framebuffer& frame, bool alongRow, int fixed, int from, int to) {
    double width = 0.0;
    for (int i = from; i < to; ++i)
        width += (alongRow ? frame.at(i, fixed) : frame.at(fixed, i)).r / 255.0;
    return width;
}

TEST_F(RenderStateTest, PointsAreEightPixelsAcrossAndLinesFive) {
    draw(GL_POINTS, {{0.0f, 0.0f, 0.0f}}, kRed); // about the corner of four pixels, (300, 450)
    Framebuffer frame = Framebuffer::read();
    EXPECT_NEAR(red_width(frame, true, 449, 280, 320), 8.0, 0.5) << "across the point";
    EXPECT_NEAR(red_width(frame, false, 300, 430, 470), 8.0, 0.5) << "down the point";

    clear({0, 0, 0, 0});
    draw(GL_LINES, {{-0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}}, kRed);
    frame = Framebuffer::read();
    EXPECT_NEAR(red_width(frame, false, 300, 430, 470), 5.0, 0.5) << "across the line";
}

// A framebuffer of the window's size with one sample per pixel, where
// multisampling cannot apply: drawn into while it lives, then copied to the
// window's back buffer to be read.
class SingleSampleFramebuffer {
  public:
    SingleSampleFramebuffer() {
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glGenRenderbuffers(2, renderbuffers_);
        const GLenum formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
        const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
        for (int i = 0; i < 2; ++i) {
            glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[i]);
            glRenderbufferStorage(GL_RENDERBUFFER, formats[i], kWindowWidth, kWindowHeight);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachments[i], GL_RENDERBUFFER,
                                      renderbuffers_[i]);
        }
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }
    ~SingleSampleFramebuffer() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(2, renderbuffers_);
        glDeleteFramebuffers(1, &framebuffer_);
    }
    SingleSampleFramebuffer(const SingleSampleFramebuffer&) = delete;
    SingleSampleFramebuffer& operator=(const SingleSampleFramebuffer&) = delete;

    Framebuffer read() const {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, kWindowWidth, kWindowHeight, 0, 0, kWindowWidth, kWindowHeight,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const Framebuffer frame = Framebuffer::read();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        return frame;
    }

  private:
    GLuint framebuffer_ = 0;
    GLuint renderbuffers_[2] = {0, 0};
};

bool partly_red(const Pixel& p) {
    return p.r > 16 && p.r < 240;
}

// Where no multisampling applies, smoothing shapes points and lines: a point
// is round and a line's edges are soft.
TEST_F(RenderStateTest, PointsAreRoundAndLinesSoftEdgedWithoutMultisampling) {
    const SingleSampleFramebuffer target;
    clear({0, 0, 0, 0});
    draw(GL_POINTS, {{0.0f, 0.0f, 0.0f}}, kRed); // the 8x8 square of columns 296-303, rows 446-453
    draw(GL_LINES, {{-0.9f, 0.2f, 0.0f}, {0.9f, 0.8f, 0.0f}}, kRed);
    const Framebuffer frame = target.read();
    EXPECT_EQ(frame.at(300, 449).r, 255) << "the middle of the point";
    for (const auto& corner : {std::pair<int, int>{296, 446}, {303, 446}, {296, 453}, {303, 453}})
        EXPECT_LT(frame.at(corner.first, corner.second).r, 128)
            << "corner " << corner.first << ", " << corner.second << " of the point's square";
    int softPixels = 0;
    for (int row = 200; row < 250; ++row) // across the line at column 300
        softPixels += partly_red(frame.at(300, row)) ? 1 : 0;
    EXPECT_GE(softPixels, 2) << "a soft edge on either side of the line";
}

// What multisampling and the nicest smoothing change is the driver's to
// choose, and the pictures this driver gives back do not show it; for these,
// what is asked of the driver is checked.
TEST_F(RenderStateTest, MultisamplingAndTheNicestSmoothingAreAskedFor) {
    EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
    for (GLenum hint : {GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT}) {
        GLint value = 0;
        glGetIntegerv(hint, &value);
        EXPECT_EQ(value, GL_NICEST);
    }
}

} // namespace
