// The vertex data, the ten images and the keys, drawn by the viewer's own code
// with the shipped shader file into a real 600x900 framebuffer and read back.
//
// The shaders put the data point (x, y) at column 300x and row 900 - 300y,
// counted from the top left; the points below are named in data units.

#include "GlShaderMgr.h"
#include "allocation_count.h"
#include "capture.h"
#include "gl_context.h"
#include "image_expectations.h"
#include "test_names.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// A place in data units.
struct Spot {
    float x, y;
    const char* what;
};

int column(float x) {
    return x >= 2.0f ? 597 : static_cast<int>(300.0f * x); // 2.0 is the right edge
}
int row(float y) {
    return y >= 3.0f ? 2 : 900 - static_cast<int>(300.0f * y); // 3.0 is the top edge
}

std::string describe(const Pixel& p) {
    std::ostringstream text;
    text << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ")";
    return text.str();
}

bool near(const Pixel& p, const Color& c, int tolerance = 4) {
    return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
           std::abs(p.b - c.b) <= tolerance;
}

void expect_at(const Framebuffer& frame, const Spot& spot, const Color& color) {
    const Pixel p = frame.at(column(spot.x), row(spot.y));
    EXPECT_TRUE(near(p, color)) << spot.what << " at (" << spot.x << ", " << spot.y << ") is "
                                << describe(p);
}

// The six points, and the midpoints of the segments between them.
const Spot kPoints[] = {{0.5f, 1.0f, "point 0"}, {2.0f, 2.0f, "point 1"}, {1.8f, 2.6f, "point 2"},
                        {0.7f, 2.2f, "point 3"}, {1.6f, 1.2f, "point 4"}, {1.0f, 0.5f, "point 5"}};
const Spot kSegment01 = {1.25f, 1.5f, "middle of 0-1"};
const Spot kSegment12 = {1.9f, 2.3f, "middle of 1-2"};
const Spot kSegment23 = {1.25f, 2.4f, "middle of 2-3"};
const Spot kSegment34 = {1.15f, 1.7f, "middle of 3-4"};
const Spot kSegment45 = {1.3f, 0.85f, "middle of 4-5"};
const Spot kSegment50 = {0.75f, 0.75f, "middle of 5-0"};

// Places in the triangle images.
const Spot kInsideLowTriangle = {0.75f, 1.0f, "inside triangle 0-1-2"};
const Spot kInsideHighTriangle = {1.6f, 2.43f, "inside triangle 3-4-5"};
const Spot kEdge01 = {0.75f, 0.75f, "edge 0-1 of the triangles"};
const Spot kInsideFan213 = {1.25f, 1.43f, "inside fan triangle 2-1-3"};
const Spot kEmptyCorners[] = {
    {0.05f, 0.05f, "bottom left"}, {1.95f, 0.05f, "bottom right"}, {0.05f, 2.95f, "top left"}};

// The triangle with a colour per corner: corners red (0.1, 1), green (1.9, 1),
// blue (1, 2.5).
const Spot kNearRed = {0.2f, 1.03f, "near the red corner"};
const Spot kNearGreen = {1.8f, 1.03f, "near the green corner"};
const Spot kNearBlue = {1.0f, 2.4f, "near the blue corner"};
const Spot kTriangleMiddle = {1.0f, 1.5f, "middle of the coloured triangle"};
const Spot kInsideColorTriangle[] = {kTriangleMiddle,
                                     {0.7f, 1.2f, "lower left inside"},
                                     {1.3f, 1.2f, "lower right inside"},
                                     {1.0f, 2.0f, "upper inside"}};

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

void expect_black_background(const Framebuffer& frame) {
    for (const Spot& spot : kEmptyCorners)
        expect_at(frame, spot, kBlack);
}

TEST_F(ViewerTest, PointsImage) {
    const Framebuffer image = draw(0);
    for (const Spot& point : kPoints)
        expect_at(image, point, kOrange);
    for (const Spot& middle : {kSegment01, kSegment23, kSegment45, kSegment50})
        expect_at(image, middle, kBlack);
    expect_black_background(image);
}

TEST_F(ViewerTest, LineImages) {
    const struct {
        int image;
        std::vector<Spot> drawn, notDrawn;
    } cases[] = {
        {1, {kSegment01, kSegment23, kSegment45}, {kSegment12, kSegment34, kSegment50}},
        {2, {kSegment01, kSegment12, kSegment23, kSegment34, kSegment45}, {kSegment50}},
        {3, {kSegment01, kSegment12, kSegment23, kSegment34, kSegment45, kSegment50}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("image " + std::to_string(c.image));
        const Framebuffer image = draw(c.image);
        for (const Spot& spot : c.drawn)
            expect_at(image, spot, kOrange);
        for (const Spot& spot : c.notDrawn)
            expect_at(image, spot, kBlack);
        expect_black_background(image);
    }
}

TEST_F(ViewerTest, TriangleImagesInOrderFilledThenOutlined) {
    const Framebuffer separate = draw(4);
    const Framebuffer indexed = draw(5);
    const Framebuffer fan = draw(6);
    const Framebuffer strip = draw(7);

    for (const Framebuffer* image : {&separate, &indexed}) {
        expect_at(*image, kInsideLowTriangle, kGrey);
        expect_at(*image, kInsideHighTriangle, kGrey);
        expect_black_background(*image);
    }
    EXPECT_TRUE(separate == indexed) << "the index buffer draws the same two triangles";

    for (const Framebuffer* image : {&fan, &strip}) {
        expect_at(*image, kInsideLowTriangle, kBlack);
        expect_at(*image, kEdge01, kGrey);
        expect_black_background(*image);
    }
    expect_at(fan, kInsideFan213, kBlack);
}

TEST_F(ViewerTest, ColouredTriangleOnWhiteAndItsBrighterTwin) {
    draw(6); // outlines, which image 8 must fill again
    const Framebuffer plain = draw(8);
    const Framebuffer bright = draw(9);

    for (const Framebuffer* image : {&plain, &bright}) {
        for (const Spot& spot : kEmptyCorners)
            expect_at(*image, spot, kWhite);
        const Pixel red = image->at(column(kNearRed.x), row(kNearRed.y));
        const Pixel green = image->at(column(kNearGreen.x), row(kNearGreen.y));
        const Pixel blue = image->at(column(kNearBlue.x), row(kNearBlue.y));
        EXPECT_TRUE(red.r > 200 && red.g < 60 && red.b < 60) << describe(red);
        EXPECT_TRUE(green.g > 200 && green.r < 60 && green.b < 60) << describe(green);
        EXPECT_TRUE(blue.b > 200 && blue.r < 60 && blue.g < 60) << describe(blue);
    }
    // Filled: the middle is a dull mixture of the three, about a third each.
    const Pixel middle = plain.at(column(kTriangleMiddle.x), row(kTriangleMiddle.y));
    EXPECT_TRUE(near(middle, {85, 85, 85}, 12)) << describe(middle);

    for (const Spot& spot : kInsideColorTriangle) {
        const Pixel before = plain.at(column(spot.x), row(spot.y));
        const Pixel after = bright.at(column(spot.x), row(spot.y));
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

TEST_F(ViewerTest, SevenSpacesInOneWaitAfterStartUpShowImageSevenFilled) {
    frame(); // image 0, the first frame
    for (int i = 0; i < 7; ++i)
        press(GLFW_KEY_SPACE);
    ASSERT_EQ(currentImage, 7);
    const Framebuffer strip = frame();
    expect_at(strip, kInsideLowTriangle, kGrey);
}

TEST_F(ViewerTest, OutlinesLastFromImageSixUntilImageEightIsDrawn) {
    draw(6);
    for (int i = 0; i < 3; ++i)
        press(GLFW_KEY_SPACE);
    ASSERT_EQ(currentImage, 9);
    const Framebuffer bright = frame();
    expect_at(bright, kTriangleMiddle, kWhite); // only the outline of the triangle
    const Pixel edge = bright.at(column(1.0f), row(1.0f));
    EXPECT_FALSE(near(edge, kWhite)) << "the lower edge is drawn: " << describe(edge);

    for (int image = 0; image <= 5; ++image) {
        press(GLFW_KEY_SPACE);
        ASSERT_EQ(currentImage, image);
        const Framebuffer shown = frame();
        if (image >= 4)
            expect_at(shown, kInsideLowTriangle, kBlack);
    }
    draw(8);
    expect_at(draw(4), kInsideLowTriangle, kGrey);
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

TEST_F(ViewerTest, FramesFollowTheViewport) {
    framebuffer_size_callback(window(), 300, 450); // a window made half as large
    const Framebuffer image = draw(0);
    const Pixel p = image.at(75, 900 - 150); // point 0 at half the scale, from the bottom
    EXPECT_TRUE(near(p, kOrange)) << describe(p);
    framebuffer_size_callback(window(), 600, 900);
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

GLint get_integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

template <typename T> std::vector<T> buffer_contents(GLenum target, GLuint buffer) {
    glBindBuffer(target, buffer);
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    GLint usage = 0;
    glGetBufferParameteriv(target, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(usage, GL_STATIC_DRAW);
    std::vector<T> contents(static_cast<std::size_t>(size) / sizeof(T));
    glGetBufferSubData(target, 0, size, contents.data());
    return contents;
}

struct AttributeLayout {
    GLuint location;
    GLint components;
    GLint stride;
    std::uintptr_t offset;
    GLuint buffer;
};

void expect_layout(GLuint vertexArray, const std::vector<AttributeLayout>& enabled,
                   GLuint disabled) {
    glBindVertexArray(vertexArray);
    for (const AttributeLayout& a : enabled) {
        SCOPED_TRACE("location " + std::to_string(a.location));
        GLint value = 0;
        glGetVertexAttribiv(a.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
        EXPECT_EQ(value, GL_TRUE);
        glGetVertexAttribiv(a.location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &value);
        EXPECT_EQ(value, a.components);
        glGetVertexAttribiv(a.location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &value);
        EXPECT_EQ(value, a.stride);
        glGetVertexAttribiv(a.location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &value);
        EXPECT_EQ(value, GL_FLOAT);
        glGetVertexAttribiv(a.location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
        EXPECT_EQ(value, GL_FALSE);
        glGetVertexAttribiv(a.location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &value);
        EXPECT_EQ(static_cast<GLuint>(value), a.buffer);
        void* pointer = nullptr;
        glGetVertexAttribPointerv(a.location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pointer), a.offset);
    }
    GLint value = GL_TRUE;
    glGetVertexAttribiv(disabled, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, GL_FALSE) << "location " << disabled;
    glBindVertexArray(0);
}

TEST_F(ViewerTest, GeometryIsUploadedAsGivenAndNothingIsLeftBound) {
    const CapturedOutput output = capture_output(setup_geometry);
    EXPECT_EQ(output.out, "") << "no OpenGL error";
    EXPECT_EQ(get_integer(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(get_integer(GL_ARRAY_BUFFER_BINDING), 0);

    EXPECT_EQ(buffer_contents<float>(GL_ARRAY_BUFFER, vertexBufferObjects[0]),
              (std::vector<float>{0.5f, 1.0f, 2.0f, 2.0f, 1.8f, 2.6f, 0.7f, 2.2f, 1.6f, 1.2f, 1.0f,
                                  0.5f}));
    EXPECT_EQ(
        buffer_contents<float>(GL_ARRAY_BUFFER, vertexBufferObjects[1]),
        (std::vector<float>{0.25f, 0.5f, 0.0f, 1.25f, 1.0f,  0.0f, 0.75f, 1.5f, 0.0f, 1.75f, 1.8f,
                            0.0f,  2.0f, 3.0f, 0.0f,  1.05f, 2.5f, 0.0f,  0.4f, 2.4f, 0.0f}));
    EXPECT_EQ(buffer_contents<float>(GL_ARRAY_BUFFER, vertexBufferObjects[2]),
              (std::vector<float>{0.1f, 1.0f, 1.0f, 0.0f, 0.0f, 1.9f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f,
                                  2.5f, 0.0f, 0.0f, 1.0f}));
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    // The index buffer is reached only through the second vertex array.
    glBindVertexArray(vertexArrayObjects[1]);
    const GLuint elementBuffer = static_cast<GLuint>(get_integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    ASSERT_NE(elementBuffer, 0u);
    EXPECT_EQ(buffer_contents<std::uint32_t>(GL_ELEMENT_ARRAY_BUFFER, elementBuffer),
              (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 2, 0, 1, 3, 5, 6, 0, 1, 2, 3, 5, 4}));
    glBindVertexArray(0);
    for (int i : {0, 2}) {
        glBindVertexArray(vertexArrayObjects[i]);
        EXPECT_EQ(get_integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0) << "array " << i;
    }
    glBindVertexArray(0);

    expect_layout(vertexArrayObjects[0], {{0, 2, 0, 0, vertexBufferObjects[0]}}, 1);
    expect_layout(vertexArrayObjects[1], {{0, 3, 12, 0, vertexBufferObjects[1]}}, 1);
    expect_layout(vertexArrayObjects[2],
                  {{0, 2, 20, 0, vertexBufferObjects[2]}, {1, 3, 20, 8, vertexBufferObjects[2]}},
                  2);
}

} // namespace
