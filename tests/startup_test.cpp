// Start-up pieces: the window callbacks, the check of the loaded OpenGL
// functions, and the fixed render state, in a real context.

#include "capture.h"
#include "gl_context.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <string>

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

GLint get_integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

GLfloat get_float(GLenum name) {
    GLfloat value = 0;
    glGetFloatv(name, &value);
    return value;
}

TEST_F(StartupTest, RenderStateIsSet) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    set_render_state();
    EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 600);
    EXPECT_EQ(viewport[3], 900);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(get_integer(GL_DEPTH_FUNC), GL_LEQUAL);
    GLint polygonMode[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_FILL);
    EXPECT_EQ(polygonMode[1], GL_FILL);
    EXPECT_TRUE(glIsEnabled(GL_POINT_SMOOTH));
    EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
    EXPECT_EQ(get_integer(GL_POINT_SMOOTH_HINT), GL_NICEST);
    EXPECT_EQ(get_integer(GL_LINE_SMOOTH_HINT), GL_NICEST);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(get_integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(get_integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(get_float(GL_POINT_SIZE), 8.0f);
    EXPECT_EQ(get_float(GL_LINE_WIDTH), 5.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
