/*
 * Gives tests one shared window and the means to draw in it and look at the result. SetUp makes
 * the window on first use and drops stale OpenGL errors, so each test starts with an empty error
 * queue. Framebuffer copies the back buffer into memory, where pixels are looked up without
 * further OpenGL calls.
 */
#include "gl_context.h"

#include "GlShaderMgr.h"
#include "hidden_window.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

const int kWidth = 600;
const int kHeight = 900;

GLFWwindow* sharedWindow = nullptr;
std::string failure;

void create_shared_window() {
    static bool tried = false;
    if (tried)
        return;
    // Set before the attempt, so a failed one is not repeated and later tests report the same
    // reason.
    tried = true;
    sharedWindow = open_hidden_window(failure);
}

} // namespace

void GlContextTest::SetUp() {
    create_shared_window();
    if (sharedWindow == nullptr) {
        // Both macros return from SetUp, so no OpenGL call is made without a context.
        if (std::getenv("CI") != nullptr)
            FAIL() << "No OpenGL context: " << failure;
        GTEST_SKIP() << "No OpenGL context: " << failure;
    }
    discard_gl_errors();
}

void GlContextTest::TearDown() {
    if (sharedWindow != nullptr)
        discard_gl_errors();
}

GLFWwindow* GlContextTest::window() {
    return sharedWindow;
}

Framebuffer Framebuffer::read() {
    Framebuffer framebuffer;
    framebuffer.bytes_.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // at() counts on rows without padding, 600 * 4 = 2400 bytes each.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, framebuffer.bytes_.data());
    return framebuffer;
}

Pixel Framebuffer::at(int x, int y) const {
    // Turns the top-down row into OpenGL's bottom-up one: (0, 0) is at (899 * 600 + 0) * 4 =
    // 2157600, and (599, 899) at 2396. Nothing checks the range, so x must stay within 0-599 and y
    // within 0-899.
    const std::size_t offset = (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 4;
    return Pixel{bytes_[offset], bytes_[offset + 1], bytes_[offset + 2], bytes_[offset + 3]};
}

std::string describe(const Pixel& p) {
    std::ostringstream text;
    // As 8-bit values the channels would print as characters.
    text << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ")";
    return text.str();
}

namespace {

std::string shader_log(GLuint shader) {
    char log[4096] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    return log;
}

std::string program_log(GLuint program) {
    char log[4096] = "";
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    return log;
}

} // namespace

// Failures are recorded without stopping, so a program is returned even then; the caller deletes
// it.
GLuint build_test_program(const std::vector<std::pair<GLenum, std::string>>& shaders) {
    const GLuint program = glCreateProgram();
    for (const auto& typeAndText : shaders) {
        const GLuint shader = glCreateShader(typeAndText.first);
        const char* text = typeAndText.second.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        EXPECT_EQ(compiled, GL_TRUE) << shader_log(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader); // kept while attached
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE) << program_log(program);
    return program;
}

void discard_gl_errors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

void reset_shader_manager() {
    GlShaderMgr::FinishLoadShaders();
    GlShaderMgr::shaderInfoList.clear();
    GlShaderMgr::programList.clear();
}
