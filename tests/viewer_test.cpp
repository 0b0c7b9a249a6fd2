// The vertex data, the ten images and the keys, drawn by the viewer's own code
// with the shipped shader file into a real 600x900 framebuffer and read back.
//
// What each image draws is first captured as OpenGL assembles it: the
// pictures are then looked at where that data says, and the data itself is
// checked for what the images need of it.
//
// The shaders put the data point (x, y) at column 300x and row 900 - 300y,
// counted from the top left; places below are named in data units.

#include "GlShaderMgr.h"
#include "allocation_count.h"
#include "capture.h"
#include "gl_context.h"
#include "image_expectations.h"
#include "test_names.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Color {
    int r, g, b;
};
const Color kBlack = {0, 0, 0};
const Color kWhite = {255, 255, 255};
const Color kOrange = {255, 128, 51}; // (1.0, 0.5, 0.2)
const Color kGrey = {179, 179, 179};  // (0.7, 0.7, 0.7)

GLint get_integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// ---- what the images draw ----

// One vertex as a draw hands it to the vertex shader: its inputs at location
// 0 (the position; a missing z arrives as 0) and location 1 (the colour).
struct Vertex {
    float x, y, z;
    float r, g, b;
};

bool same_place(const Vertex& a, const Vertex& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool same_vertex(const Vertex& a, const Vertex& b) {
    return same_place(a, b) && a.r == b.r && a.g == b.g && a.b == b.b;
}

// One primitive as OpenGL assembles it: 1, 2 or 3 vertices; strips, loops and
// fans come apart into their points, segments and triangles.
using Primitive = std::vector<Vertex>;

std::string describe(const Vertex& v) {
    std::ostringstream text;
    text << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return text.str();
}

// Twice the signed area of a triangle, with x to the right and y up: above
// zero when its corners go round counter-clockwise.
float twice_signed_area(const Primitive& t) {
    return (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
}

// How many of the corners of `a` are also corners of `b`.
int shared_corners(const Primitive& a, const Primitive& b) {
    int shared = 0;
    for (const Vertex& corner : a)
        for (const Vertex& other : b)
            shared += same_place(corner, other) ? 1 : 0;
    return shared;
}

// Every distinct position that `primitives` use.
std::vector<Vertex> places_of(const std::vector<Primitive>& primitives) {
    std::vector<Vertex> places;
    for (const Primitive& primitive : primitives)
        for (const Vertex& v : primitive)
            if (std::none_of(places.begin(), places.end(),
                             [&](const Vertex& p) { return same_place(p, v); }))
                places.push_back(v);
    return places;
}

bool uses_place(const std::vector<Primitive>& primitives, const Vertex& place) {
    const std::vector<Vertex> places = places_of(primitives);
    return std::any_of(places.begin(), places.end(),
                       [&](const Vertex& p) { return same_place(p, place); });
}

// A geometry shader sees every primitive a draw makes, in the order of the
// draw (gl_PrimitiveIDIn), with the inputs its vertices were given: it writes
// them to a storage buffer and draws nothing. Its input must be the family of
// the draw's primitive, so there is one program per family.
const char* const kCaptureVertexShader = R"(#version 430 core
layout (location = 0) in vec3 vertPos;
layout (location = 1) in vec3 vertColor;
out vec3 position;
out vec3 color;
void main()
{
    position = vertPos;
    color = vertColor;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
)";

const char* const kCaptureGeometryShader = R"(
layout (points, max_vertices = 1) out;
in vec3 position[];
in vec3 color[];
layout (std430, binding = 0) buffer Captured
{
    uint primitives;
    float vertices[];
};
void main()
{
    atomicAdd(primitives, 1u);
    for (int i = 0; i < position.length(); ++i) {
        int at = (gl_PrimitiveIDIn * 3 + i) * 6;
        vertices[at + 0] = position[i].x;
        vertices[at + 1] = position[i].y;
        vertices[at + 2] = position[i].z;
        vertices[at + 3] = color[i].r;
        vertices[at + 4] = color[i].g;
        vertices[at + 5] = color[i].b;
    }
}
)";

const int kCapturedFloats = 6;      // per vertex
const int kMostPrimitives = 64;     // far more than any image draws
const int kCaptureSlotVertices = 3; // room per primitive

struct PrimitiveFamily {
    const char* input; // the geometry shader's input layout
    int vertices;
};

// The family of the primitive an image draws, from the name the tools show.
PrimitiveFamily family_of(const std::string& primitive) {
    if (primitive == "GL_POINTS")
        return {"points", 1};
    if (primitive.compare(0, 7, "GL_LINE") == 0) // lines, strips and loops
        return {"lines", 2};
    return {"triangles", 3};
}

GLuint capture_program(const PrimitiveFamily& family) {
    return build_test_program(
        {{GL_VERTEX_SHADER, kCaptureVertexShader},
         {GL_GEOMETRY_SHADER, std::string("#version 430 core\nlayout (") + family.input +
                                  ") in;\n" + kCaptureGeometryShader}});
}

// The primitives `image` draws, drawn by render_scene itself with a
// capturing program standing in for both of the viewer's programs.
std::vector<Primitive> capture(int image) {
    const PrimitiveFamily family = family_of(image_primitive_name(image));
    const GLuint program = capture_program(family);
    GLuint captured = 0;
    glGenBuffers(1, &captured);
    std::vector<float> zeros(1 + kMostPrimitives * kCaptureSlotVertices * kCapturedFloats);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, captured);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(zeros.size() * 4), zeros.data(),
                 GL_DYNAMIC_READ);

    const GLuint programs[2] = {shaderProgram, shaderProgramBright};
    shaderProgram = shaderProgramBright = program;
    glEnable(GL_RASTERIZER_DISCARD);
    currentImage = image;
    const CapturedOutput output = capture_output(render_scene);
    glDisable(GL_RASTERIZER_DISCARD);
    shaderProgram = programs[0];
    shaderProgramBright = programs[1];
    EXPECT_EQ(output.out, "") << "image " << image << " drawn as " << family.input;

    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    std::uint32_t count = 0;
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, 4, &count);
    EXPECT_LE(count, static_cast<std::uint32_t>(kMostPrimitives));
    std::vector<float> values(zeros.size() - 1);
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 4, static_cast<GLsizeiptr>(values.size() * 4),
                       values.data());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
    glDeleteBuffers(1, &captured);
    glUseProgram(0);
    glDeleteProgram(program);

    std::vector<Primitive> primitives;
    for (std::uint32_t p = 0; p < count && p < kMostPrimitives; ++p) {
        Primitive primitive;
        for (int i = 0; i < family.vertices; ++i) {
            const float* v = &values[(p * kCaptureSlotVertices + i) * kCapturedFloats];
            primitive.push_back(Vertex{v[0], v[1], v[2], v[3], v[4], v[5]});
        }
        primitives.push_back(primitive);
    }
    return primitives;
}

// ---- places in the pictures ----

// A place in data units.
struct Spot {
    float x, y;
    std::string what;
};

int column(float x) {
    return x >= 2.0f ? 597 : static_cast<int>(300.0f * x); // 2.0 is the right edge
}
int row(float y) {
    return y >= 3.0f ? 2 : 900 - static_cast<int>(300.0f * y); // 3.0 is the top edge
}

// The place `share` of the way from `a` to `b`.
Spot between(const Spot& a, const Spot& b, float share, const std::string& what) {
    return {a.x + share * (b.x - a.x), a.y + share * (b.y - a.y), what};
}

Spot spot_of(const Vertex& v) {
    return {v.x, v.y, describe(v)};
}

Spot between(const Vertex& a, const Vertex& b, float share, const std::string& what) {
    return between(spot_of(a), spot_of(b), share, what);
}

Spot middle_of(const Primitive& p, const std::string& what) {
    Spot middle = {0.0f, 0.0f, what};
    for (const Vertex& v : p) {
        middle.x += v.x / static_cast<float>(p.size());
        middle.y += v.y / static_cast<float>(p.size());
    }
    return middle;
}

// The middles of the three edges of a triangle.
std::vector<Spot> edge_middles(const Primitive& t, const std::string& what) {
    std::vector<Spot> middles;
    for (std::size_t i = 0; i < 3; ++i)
        middles.push_back(
            between(t[i], t[(i + 1) % 3], 0.5f, what + ", edge " + std::to_string(i)));
    return middles;
}

bool near(const Pixel& p, const Color& c, int tolerance = 4) {
    return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
           std::abs(p.b - c.b) <= tolerance;
}

Pixel pixel_at(const Framebuffer& frame, const Spot& spot) {
    return frame.at(column(spot.x), row(spot.y));
}

void expect_at(const Framebuffer& frame, const Spot& spot, const Color& color) {
    const Pixel p = pixel_at(frame, spot);
    EXPECT_TRUE(near(p, color)) << spot.what << " at (" << spot.x << ", " << spot.y << ") is "
                                << describe(p);
}

const Spot kEmptyCorners[] = {
    {0.05f, 0.05f, "bottom left"}, {1.95f, 0.05f, "bottom right"}, {0.05f, 2.95f, "top left"}};

void expect_background(const Framebuffer& frame, const Color& color) {
    for (const Spot& spot : kEmptyCorners)
        expect_at(frame, spot, color);
}

class ViewerTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        static bool built = false;
        if (!built) {
            built = true;
            const CapturedOutput output = capture_output([] {
                setup_geometry();
                GlShaderMgr::LoadShaderSource(VANTOREL_SHADER_FILE);
                build_shader_programs();
                GlShaderMgr::FinishLoadShaders();
                check_for_opengl_errors();
            });
            ASSERT_EQ(output.out, "");
            ASSERT_EQ(output.err, "");
        }
        ASSERT_NE(shaderProgram, 0u);
        ASSERT_NE(shaderProgramBright, 0u);
        // Each test starts as the program does after start-up.
        set_render_state();
        currentImage = 0;
        glfwSetWindowShouldClose(window(), GLFW_FALSE);
    }

    // Draws the current image as the main loop does and reads it back; the
    // frame must raise no OpenGL error.
    Framebuffer frame() {
        const CapturedOutput output = capture_output(render_scene);
        EXPECT_EQ(output.out, "") << "image " << currentImage;
        EXPECT_EQ(output.err, "");
        return Framebuffer::read();
    }

    Framebuffer draw(int image) {
        currentImage = image;
        return frame();
    }

    void press(int key, int action = GLFW_PRESS, int mods = 0) {
        key_callback(window(), key, 0, action, mods);
    }
};

// The viewer with what each image draws captured as OpenGL assembles it, once
// per test program (the data never changes), before the test begins.
class CapturedImagesTest : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!GLEW_VERSION_4_3) {
            const std::string why = "capturing what the images draw needs OpenGL 4.3";
            if (std::getenv("CI") != nullptr)
                FAIL() << why;
            GTEST_SKIP() << why;
        }
        if (drawn_images().empty()) {
            for (int image = 0; image < kImageCount; ++image)
                drawn_images().push_back(capture(image));
        }
        set_render_state(); // as it was before the capture
        currentImage = 0;
    }

    static const std::vector<Primitive>& drawn(int image) { return drawn_images()[image]; }

  private:
    static std::vector<std::vector<Primitive>>& drawn_images() {
        static std::vector<std::vector<Primitive>> images;
        return images;
    }
};

// ---- the pictures ----

TEST_F(CapturedImagesTest, PointsImage) {
    const Framebuffer image = draw(0);
    const std::vector<Primitive>& points = drawn(0);
    ASSERT_EQ(points.size(), 6u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vertex& next = points[(i + 1) % points.size()][0];
        expect_at(image, between(points[i][0], next, 0.0f, "point " + std::to_string(i)), kOrange);
        expect_at(image, between(points[i][0], next, 0.5f, "after point " + std::to_string(i)),
                  kBlack);
    }
    expect_background(image, kBlack);
}

bool same_segment(const Primitive& a, const Primitive& b) {
    return (same_place(a[0], b[0]) && same_place(a[1], b[1])) ||
           (same_place(a[0], b[1]) && same_place(a[1], b[0]));
}

TEST_F(CapturedImagesTest, LineImagesShowTheirSegmentsAndNoOthers) {
    // The loop joins every point to the next: each line image draws some of
    // its segments and leaves the others out.
    const std::vector<Primitive>& loop = drawn(3);
    for (int image = 1; image <= 3; ++image) {
        SCOPED_TRACE("image " + std::to_string(image));
        const Framebuffer shown = draw(image);
        const std::vector<Primitive>& segments = drawn(image);
        for (std::size_t s = 0; s < loop.size(); ++s) {
            const bool isDrawn =
                std::any_of(segments.begin(), segments.end(), [&](const Primitive& segment) {
                    return same_segment(segment, loop[s]);
                });
            expect_at(shown, between(loop[s][0], loop[s][1], 0.5f, "segment " + std::to_string(s)),
                      isDrawn ? kOrange : kBlack);
        }
        expect_background(shown, kBlack);
    }
}

// Filled: the middle of every triangle is grey.
void expect_filled(const Framebuffer& frame, const std::vector<Primitive>& triangles) {
    for (std::size_t t = 0; t < triangles.size(); ++t)
        expect_at(frame, middle_of(triangles[t], "inside triangle " + std::to_string(t)), kGrey);
}

// Outlined: the edges of every triangle are grey and its middle black.
void expect_outlined(const Framebuffer& frame, const std::vector<Primitive>& triangles) {
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const std::string what = "triangle " + std::to_string(t);
        expect_at(frame, middle_of(triangles[t], "inside " + what), kBlack);
        for (const Spot& edge : edge_middles(triangles[t], what))
            expect_at(frame, edge, kGrey);
    }
}

TEST_F(CapturedImagesTest, TriangleImagesInOrderFilledThenOutlined) {
    const Framebuffer separate = draw(4);
    const Framebuffer indexed = draw(5);
    const Framebuffer fan = draw(6);
    const Framebuffer strip = draw(7);

    expect_filled(separate, drawn(4));
    expect_filled(indexed, drawn(5));
    EXPECT_TRUE(separate == indexed) << "the index buffer draws the same two triangles";
    expect_outlined(fan, drawn(6));
    expect_outlined(strip, drawn(7));
    for (const Framebuffer* image : {&separate, &indexed, &fan, &strip})
        expect_background(*image, kBlack);
}

TEST_F(CapturedImagesTest, ColouredTriangleOnWhiteAndItsBrighterTwin) {
    draw(6); // outlines, which image 8 must fill again
    const Framebuffer plain = draw(8);
    const Framebuffer bright = draw(9);
    ASSERT_EQ(drawn(8).size(), 1u);
    const Primitive& triangle = drawn(8)[0];
    const Spot middle = middle_of(triangle, "middle of the coloured triangle");

    for (const Framebuffer* image : {&plain, &bright}) {
        expect_background(*image, kWhite);
        for (const Vertex& corner : triangle) {
            // Near a corner, its own colour.
            const Pixel seen = pixel_at(*image, between(spot_of(corner), middle, 0.1f, ""));
            const Color own = {static_cast<int>(255 * corner.r), static_cast<int>(255 * corner.g),
                               static_cast<int>(255 * corner.b)};
            EXPECT_TRUE(near(seen, own, 55))
                << "near the corner " << describe(corner) << ": " << describe(seen);
        }
    }
    // Filled: the middle is a dull mixture of the three, about a third each.
    const Pixel mixed = pixel_at(plain, middle);
    EXPECT_TRUE(near(mixed, {85, 85, 85}, 12)) << describe(mixed);

    std::vector<Spot> inside = {middle};
    for (const Vertex& corner : triangle)
        inside.push_back(between(middle, spot_of(corner), 0.5f, "halfway to " + describe(corner)));
    for (const Spot& spot : inside) {
        const Pixel before = pixel_at(plain, spot);
        const Pixel after = pixel_at(bright, spot);
        EXPECT_GT(after.r + after.g + after.b, before.r + before.g + before.b + 100)
            << spot.what << ": " << describe(before) << " then " << describe(after);
    }
}

TEST_F(ViewerTest, ImagesInOrderShowWhatTheGalleryAndScreenshotsExpect) {
    for (int image = 0; image < kImageCount; ++image) {
        const Framebuffer shown = draw(image);
        for (const ExpectedPixel& p : expected_pixels(image)) {
            const Pixel seen = shown.at(p.column, p.row);
            EXPECT_TRUE(near(seen, {p.r, p.g, p.b}, p.tolerance))
                << "image " << image << ", " << p.what << ": " << describe(seen);
        }
    }
}

TEST_F(CapturedImagesTest, SevenSpacesInOneWaitAfterStartUpShowImageSevenFilled) {
    frame(); // image 0, the first frame
    for (int i = 0; i < 7; ++i)
        press(GLFW_KEY_SPACE);
    ASSERT_EQ(currentImage, 7);
    expect_filled(frame(), drawn(7));
}

TEST_F(CapturedImagesTest, OutlinesLastFromImageSixUntilImageEightIsDrawn) {
    draw(6);
    for (int i = 0; i < 3; ++i)
        press(GLFW_KEY_SPACE);
    ASSERT_EQ(currentImage, 9);
    const Framebuffer bright = frame();
    ASSERT_EQ(drawn(9).size(), 1u);
    // Only the outline of the triangle.
    expect_at(bright, middle_of(drawn(9)[0], "middle of the coloured triangle"), kWhite);
    for (const Spot& edge : edge_middles(drawn(9)[0], "the coloured triangle"))
        EXPECT_FALSE(near(pixel_at(bright, edge), kWhite))
            << edge.what << " is drawn: " << describe(pixel_at(bright, edge));

    for (int image = 0; image <= 5; ++image) {
        press(GLFW_KEY_SPACE);
        ASSERT_EQ(currentImage, image);
        const Framebuffer shown = frame();
        if (image < 4)
            continue;
        for (const Primitive& triangle : drawn(image))
            expect_at(shown, middle_of(triangle, "inside a triangle"), kBlack);
    }
    draw(8);
    expect_filled(draw(4), drawn(4));
}

TEST_F(ViewerTest, AFrameAllocatesNothing) {
    // The driver (written in C++ too) builds code for each new state the
    // first time it draws with it; once every image has been drawn, what is
    // left to count is the frame's own.
    for (int image = 0; image < kImageCount; ++image)
        draw(image);
    for (int image = 0; image < kImageCount; ++image) {
        currentImage = image;
        const unsigned long before = allocation_count();
        render_scene();
        EXPECT_EQ(allocation_count(), before) << "image " << image;
    }
    discard_gl_errors();
}

TEST_F(ViewerTest, DepthBufferKeepsTheFrameClearUnderTheWhiteClear) {
    draw(8);
    float depth = 0.0f;
    glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f);
}

TEST_F(CapturedImagesTest, FramesFollowTheViewport) {
    framebuffer_size_callback(window(), 300, 450); // a window made half as large
    const Framebuffer image = draw(0);
    framebuffer_size_callback(window(), 600, 900);
    // The first point at half the scale, from the bottom left.
    const Vertex& point = drawn(0).at(0)[0];
    const Pixel p = image.at(column(point.x) / 2, 900 - (900 - row(point.y)) / 2);
    EXPECT_TRUE(near(p, kOrange)) << describe(point) << ": " << describe(p);
}

struct KeyCase {
    const char* title;
    int startImage;
    int key;
    int action;
    int mods;
    int image; // afterwards
    bool close;
};

const KeyCase kKeyCases[] = {
    {"space press", 0, GLFW_KEY_SPACE, GLFW_PRESS, 0, 1, false},
    {"space repeat", 4, GLFW_KEY_SPACE, GLFW_REPEAT, 0, 5, false},
    {"space release", 4, GLFW_KEY_SPACE, GLFW_RELEASE, 0, 4, false},
    {"space with shift and control", 2, GLFW_KEY_SPACE, GLFW_PRESS,
     GLFW_MOD_SHIFT | GLFW_MOD_CONTROL, 3, false},
    {"space after nine", 9, GLFW_KEY_SPACE, GLFW_PRESS, 0, 0, false},
    {"escape press", 3, GLFW_KEY_ESCAPE, GLFW_PRESS, 0, 3, true},
    {"escape repeat", 3, GLFW_KEY_ESCAPE, GLFW_REPEAT, 0, 3, true},
    {"escape release", 3, GLFW_KEY_ESCAPE, GLFW_RELEASE, 0, 3, false},
    {"x press", 5, GLFW_KEY_X, GLFW_PRESS, 0, 5, true},
    {"shift x press", 5, GLFW_KEY_X, GLFW_PRESS, GLFW_MOD_SHIFT, 5, true},
    {"x repeat", 5, GLFW_KEY_X, GLFW_REPEAT, 0, 5, true},
    {"x release", 5, GLFW_KEY_X, GLFW_RELEASE, 0, 5, false},
    {"other letter", 6, GLFW_KEY_A, GLFW_PRESS, 0, 6, false},
    {"enter", 6, GLFW_KEY_ENTER, GLFW_PRESS, 0, 6, false},
    {"unknown key", 6, GLFW_KEY_UNKNOWN, GLFW_PRESS, 0, 6, false},
};

class Keys : public ViewerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, ImageAndCloseFlagAfterwards) {
    const KeyCase& c = GetParam();
    currentImage = c.startImage;
    press(c.key, c.action, c.mods);
    EXPECT_EQ(currentImage, c.image);
    EXPECT_EQ(glfwWindowShouldClose(window()) == GLFW_TRUE, c.close);
    glfwSetWindowShouldClose(window(), GLFW_FALSE);
}

INSTANTIATE_TEST_SUITE_P(Table, Keys, ::testing::ValuesIn(kKeyCases), TitleName());

TEST_F(ViewerTest, TenSpacesComeBackToTheSameImage) {
    for (int start = 0; start < kImageCount; ++start) {
        currentImage = start;
        for (int i = 0; i < 10; ++i)
            press(GLFW_KEY_SPACE);
        EXPECT_EQ(currentImage, start);
    }
}

// ---- the vertex data ----

TEST_F(CapturedImagesTest, EveryVertexOfEveryImageLiesInTheDataRectangle) {
    for (int image = 0; image < kImageCount; ++image) {
        const std::vector<Primitive>& primitives = drawn(image);
        ASSERT_FALSE(primitives.empty()) << "image " << image;
        for (const Primitive& primitive : primitives) {
            for (const Vertex& v : primitive) {
                EXPECT_TRUE(v.x >= 0.0f && v.x <= 2.0f && v.y >= 0.0f && v.y <= 3.0f && v.z == 0.0f)
                    << "image " << image << ": " << describe(v);
            }
        }
    }
}

// What the user is told each image shows, in primitives.
struct ShapeCase {
    const char* title;
    int image;
    int primitives;
};

const ShapeCase kShapeCases[] = {
    {"six points", 0, 6},
    {"three separate segments", 1, 3},
    {"five segments of a strip", 2, 5},
    {"six segments of a loop", 3, 6},
    {"two triangles", 4, 2},
    {"two triangles through indices", 5, 2},
    {"a fan of four", 6, 4},
    {"a strip of four", 7, 4},
    {"one triangle", 8, 1},
    {"one triangle, brightened", 9, 1},
};

class ImageShapes : public CapturedImagesTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ImageShapes, DrawAsManyPrimitivesAsTheImageShows) {
    EXPECT_EQ(drawn(GetParam().image).size(), static_cast<std::size_t>(GetParam().primitives));
}

INSTANTIATE_TEST_SUITE_P(Table, ImageShapes, ::testing::ValuesIn(kShapeCases), TitleName());

TEST_F(CapturedImagesTest, LineImagesJoinTheSixPointsInTheirOrder) {
    const std::vector<Primitive>& points = drawn(0);
    ASSERT_EQ(points.size(), 6u);
    const std::vector<Vertex> places = places_of(points);
    EXPECT_EQ(places.size(), 6u) << "six different points";

    const auto expect_segment = [&](const Primitive& segment, std::size_t from, std::size_t to) {
        EXPECT_TRUE(same_place(segment[0], points[from][0]) &&
                    same_place(segment[1], points[to][0]))
            << "segment " << describe(segment[0]) << " - " << describe(segment[1])
            << " should join points " << from << " and " << to;
    };
    const std::vector<Primitive>& pairs = drawn(1);
    ASSERT_EQ(pairs.size(), 3u);
    for (std::size_t i = 0; i < pairs.size(); ++i)
        expect_segment(pairs[i], 2 * i, 2 * i + 1);
    const std::vector<Primitive>& strip = drawn(2);
    ASSERT_EQ(strip.size(), 5u);
    for (std::size_t i = 0; i < strip.size(); ++i)
        expect_segment(strip[i], i, i + 1);
    const std::vector<Primitive>& loop = drawn(3);
    ASSERT_EQ(loop.size(), 6u);
    for (std::size_t i = 0; i < loop.size(); ++i)
        expect_segment(loop[i], i, (i + 1) % 6);
}

TEST_F(CapturedImagesTest, EveryTriangleIsCounterClockwise) {
    for (int image = 4; image < kImageCount; ++image) {
        for (const Primitive& triangle : drawn(image))
            EXPECT_GT(twice_signed_area(triangle), 0.0f)
                << "image " << image << ": " << describe(triangle[0]) << " "
                << describe(triangle[1]) << " " << describe(triangle[2]);
    }
}

TEST_F(CapturedImagesTest, IndexBufferGivesTheSameTrianglesAsImageFour) {
    const std::vector<Primitive>& separate = drawn(4);
    const std::vector<Primitive>& indexed = drawn(5);
    ASSERT_EQ(indexed.size(), separate.size());
    for (std::size_t t = 0; t < separate.size(); ++t)
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(same_vertex(indexed[t][i], separate[t][i]))
                << "triangle " << t << " corner " << i << ": " << describe(indexed[t][i]) << " and "
                << describe(separate[t][i]);
}

TEST_F(CapturedImagesTest, FanTurnsRoundOneCornerAndTheStripShares) {
    const std::vector<Primitive>& fan = drawn(6);
    const std::vector<Primitive>& strip = drawn(7);
    ASSERT_EQ(fan.size(), 4u);
    ASSERT_EQ(strip.size(), 4u);
    for (const Primitive& triangle : fan)
        EXPECT_TRUE(same_place(triangle[0], fan[0][0])) << "the fan's middle is in every triangle";
    for (std::size_t t = 1; t < fan.size(); ++t)
        EXPECT_EQ(shared_corners(fan[t - 1], fan[t]), 2) << "fan triangles " << t - 1 << ", " << t;
    for (std::size_t t = 1; t < strip.size(); ++t)
        EXPECT_EQ(shared_corners(strip[t - 1], strip[t]), 2)
            << "strip triangles " << t - 1 << ", " << t;

    // The three triangle images draw from one set of seven vertices; one of
    // them, seen only in the fan, is none of the two separate triangles'.
    const std::vector<Primitive>& separate = drawn(4);
    for (const Vertex& place : places_of(strip))
        EXPECT_TRUE(uses_place(separate, place)) << describe(place);
    int fanOnly = 0;
    for (const Vertex& place : places_of(fan))
        fanOnly += uses_place(separate, place) ? 0 : 1;
    EXPECT_EQ(fanOnly, 1);
}

TEST_F(CapturedImagesTest, OneColourPerDrawUpToImageSevenAndOnePerCornerAfter) {
    for (int image = 0; image < 8; ++image) {
        const std::vector<Primitive>& primitives = drawn(image);
        ASSERT_FALSE(primitives.empty());
        const Vertex& first = primitives[0][0];
        for (const Primitive& primitive : primitives)
            for (const Vertex& v : primitive)
                EXPECT_TRUE(v.r == first.r && v.g == first.g && v.b == first.b)
                    << "image " << image;
    }
    for (int image : {8, 9}) {
        const std::vector<Primitive>& triangle = drawn(image);
        ASSERT_EQ(triangle.size(), 1u);
        float red = 0, green = 0, blue = 0;
        for (const Vertex& corner : triangle[0]) {
            EXPECT_EQ(corner.r + corner.g + corner.b, 1.0f) << "a pure colour at each corner";
            red += corner.r;
            green += corner.g;
            blue += corner.b;
        }
        EXPECT_TRUE(red == 1.0f && green == 1.0f && blue == 1.0f) << "red, green and blue corners";
    }
    EXPECT_TRUE(same_vertex(drawn(8)[0][0], drawn(9)[0][0]));
}

TEST_F(ViewerTest, IndicesNameVerticesOfTheirBuffer) {
    glBindVertexArray(vertexArrayObjects[1]);
    const GLuint elementBuffer = static_cast<GLuint>(get_integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    ASSERT_NE(elementBuffer, 0u) << "the second vertex array carries the index buffer";
    GLint vertexBuffer = 0, components = 0, stride = 0;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &vertexBuffer);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &components);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(vertexBuffer));
    GLint vertexBytes = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &vertexBytes);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const GLint vertexCount =
        vertexBytes / (stride != 0 ? stride : components * static_cast<GLint>(sizeof(float)));

    GLint indexBytes = 0;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &indexBytes);
    std::vector<std::uint32_t> indices(static_cast<std::size_t>(indexBytes) / 4);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indexBytes, indices.data());
    glBindVertexArray(0);
    ASSERT_FALSE(indices.empty());
    std::vector<bool> used(static_cast<std::size_t>(vertexCount), false);
    for (std::uint32_t index : indices) {
        EXPECT_LT(index, static_cast<std::uint32_t>(vertexCount));
        if (index < used.size())
            used[index] = true;
    }
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << "every vertex is drawn";
}

TEST_F(ViewerTest, GeometryIsUploadedOnceAndNothingIsLeftBound) {
    const CapturedOutput output = capture_output(setup_geometry);
    EXPECT_EQ(output.out, "") << "no OpenGL error";
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(get_integer(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(get_integer(GL_ARRAY_BUFFER_BINDING), 0);
    // The data never changes: every buffer is filled for static drawing.
    for (GLuint buffer : vertexBufferObjects) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        GLint usage = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
        EXPECT_EQ(usage, GL_STATIC_DRAW) << "buffer " << buffer;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(vertexArrayObjects[1]);
    GLint usage = 0;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(usage, GL_STATIC_DRAW) << "the index buffer";
    glBindVertexArray(0);
}

} // namespace
