// Tests that need a real OpenGL context derive their fixture from
// GlContextTest: a hidden 600x900 window on the display, with its context
// current and GLEW loaded, made once per test program and kept.
//
// Without a display the tests are skipped, except when the CI environment
// variable is set: there a missing context is a failure.

#ifndef VANTOREL_TESTS_GL_CONTEXT_H
#define VANTOREL_TESTS_GL_CONTEXT_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class GlContextTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The hidden window whose context is current.
    static GLFWwindow* window();
};

// An RGBA pixel read back from the framebuffer.
struct Pixel {
    std::uint8_t r, g, b, a;
};

// The whole 600x900 framebuffer, row 0 at the top (OpenGL reads bottom up).
class Framebuffer {
  public:
    static Framebuffer read();
    // Column x from the left, row y from the top.
    Pixel at(int x, int y) const;
    bool operator==(const Framebuffer& other) const { return bytes_ == other.bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// "(r, g, b)", for messages about a pixel.
std::string describe(const Pixel& p);

// A program of the test's own, built with OpenGL alone from its shaders'
// texts, each with its type (GL_VERTEX_SHADER and so on). A shader that does
// not compile or a program that does not link fails the test, with the
// driver's log.
GLuint build_test_program(const std::vector<std::pair<GLenum, std::string>>& shaders);

// Drains the OpenGL error queue without printing it.
void discard_gl_errors();

// Puts the shader manager back to its start: no blocks, no programs.
void reset_shader_manager();

#endif
