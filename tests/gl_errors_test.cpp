// The OpenGL error report, on real errors raised in a real context.

#include "capture.h"
#include "gl_context.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

class ErrorReportTest : public GlContextTest {
  protected:
    // Runs the report and returns what it printed; `found` gets its result.
    std::string report(bool& found) {
        const CapturedOutput output = capture_output([&] { found = check_for_opengl_errors(); });
        EXPECT_EQ(output.err, "");
        return output.out;
    }
};

TEST_F(ErrorReportTest, EmptyQueuePrintsNothing) {
    bool found = true;
    EXPECT_EQ(report(found), "");
    EXPECT_FALSE(found);
}

struct RaisedError {
    const char* kind;
    const char* line;
    std::function<void()> raise;
};

void raise_invalid_framebuffer_operation() {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer); // no attachment: incomplete
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
}

void raise_stack_overflow() {
    GLint depth = 0;
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &depth);
    glMatrixMode(GL_MODELVIEW);
    for (GLint i = 0; i < depth; ++i)
        glPushMatrix();
    for (GLint i = 1; i < depth; ++i)
        glPopMatrix();
}

void raise_out_of_memory() {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(INTPTR_MAX / 2), nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
}

class EachError : public ErrorReportTest, public ::testing::WithParamInterface<RaisedError> {};

TEST_P(EachError, PrintsItsNameOnceThenTheQueueIsEmpty) {
    GetParam().raise();
    bool found = false;
    EXPECT_EQ(report(found), GetParam().line);
    EXPECT_TRUE(found);
    EXPECT_EQ(report(found), "");
    EXPECT_FALSE(found);
}

INSTANTIATE_TEST_SUITE_P(
    RealErrors, EachError,
    ::testing::Values(
        RaisedError{"INVALID_ENUM", "OpenGL ERROR: GL_INVALID_ENUM.\n", [] { glEnable(0x1234); }},
        RaisedError{"INVALID_VALUE", "OpenGL ERROR: GL_INVALID_VALUE.\n",
                    [] { glLineWidth(-1.0f); }},
        RaisedError{"INVALID_OPERATION", "OpenGL ERROR: GL_INVALID_OPERATION.\n",
                    [] { glBindVertexArray(0xBAD); }},
        RaisedError{"INVALID_FRAMEBUFFER_OPERATION",
                    "OpenGL ERROR: GL_INVALID_FRAMEBUFFER_OPERATION.\n",
                    raise_invalid_framebuffer_operation},
        RaisedError{"OUT_OF_MEMORY", "OpenGL ERROR: GL_OUT_OF_MEMORY.\n", raise_out_of_memory},
        RaisedError{"STACK_UNDERFLOW", "OpenGL ERROR: GL_STACK_UNDERFLOW.\n",
                    [] { glPopMatrix(); }},
        RaisedError{"STACK_OVERFLOW", "OpenGL ERROR: GL_STACK_OVERFLOW.\n", raise_stack_overflow}),
    [](const ::testing::TestParamInfo<RaisedError>& info) { return info.param.kind; });

TEST_F(ErrorReportTest, SeveralErrorsPrintALineEachInTheOrderOpenGLGivesThem) {
    // A context may keep one flag per kind of error, or (like Mesa) only the
    // first: either way the first comes first and nothing is printed twice.
    glEnable(0x1234);
    glLineWidth(-1.0f);
    glBindVertexArray(0xBAD);
    bool found = false;
    const std::string printed = report(found);
    EXPECT_TRUE(found);
    const std::string all = "OpenGL ERROR: GL_INVALID_ENUM.\n"
                            "OpenGL ERROR: GL_INVALID_VALUE.\n"
                            "OpenGL ERROR: GL_INVALID_OPERATION.\n";
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(all.compare(0, printed.size(), printed), 0) << printed;
    EXPECT_EQ(printed.back(), '\n');
    EXPECT_EQ(report(found), "");
    EXPECT_FALSE(found);
}

TEST(ErrorNames, EveryCodeHasItsNameAndTheRestAreUnknown) {
    const struct {
        GLenum code;
        const char* name;
    } cases[] = {
        {GL_INVALID_ENUM, "GL_INVALID_ENUM"},
        {GL_INVALID_VALUE, "GL_INVALID_VALUE"},
        {GL_INVALID_OPERATION, "GL_INVALID_OPERATION"},
        {GL_STACK_OVERFLOW, "GL_STACK_OVERFLOW"},
        {GL_STACK_UNDERFLOW, "GL_STACK_UNDERFLOW"},
        {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"},
        {GL_INVALID_FRAMEBUFFER_OPERATION, "GL_INVALID_FRAMEBUFFER_OPERATION"},
        {0x0507, "Unknown OpenGL error"}, // GL_CONTEXT_LOST
        {0x04FF, "Unknown OpenGL error"},
        {0x8031, "Unknown OpenGL error"}, // GL_TABLE_TOO_LARGE
        {0xFFFFFFFFu, "Unknown OpenGL error"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(gl_error_name(c.code), c.name) << std::hex << c.code;
}

} // namespace
