// The OpenGL error report, on real errors raised in a real context.

#include "capture.h"
#include "gl_context.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// The seven errors are printed by name above, each raised for real. A test
// cannot make a context raise any other code, but a driver may return one
// (GL_CONTEXT_LOST, GL_TABLE_TOO_LARGE, a code of its own): every such code is
// printed as an unknown error.
TEST(ErrorNames, EveryCodeOutsideTheSevenErrorsIsUnknown) {
    const GLenum firstError = GL_INVALID_ENUM; // 0x0500
    const GLenum lastError = 0x0506;           // GL_INVALID_FRAMEBUFFER_OPERATION
    std::vector<GLenum> codes = {0x7FFFFFFFu, 0xFFFFFFFFu};
    for (GLenum code = 1; code <= 0xFFFF; ++code) {
        if (code < firstError || code > lastError)
            codes.push_back(code);
    }
    int named = 0;
    for (GLenum code : codes) {
        if (std::string(gl_error_name(code)) != "Unknown OpenGL error" && ++named <= 5)
            ADD_FAILURE() << std::hex << "code 0x" << code << " is printed as "
                          << gl_error_name(code);
    }
    EXPECT_EQ(named, 0);
}

} // namespace
