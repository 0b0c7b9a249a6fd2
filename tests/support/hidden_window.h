// A hidden window like the viewer's, 600x900 and asking for its 9 samples,
// with its context current and GLEW loaded, for tests and benchmarks that
// look at a window's own framebuffer (the tools draw into a framebuffer
// object instead: offscreen_context.h). Needs a display.

#ifndef VANTOREL_TESTS_HIDDEN_WINDOW_H
#define VANTOREL_TESTS_HIDDEN_WINDOW_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <string>

// The window, or nullptr with the reason in `error`. glfwTerminate() ends it.
GLFWwindow* open_hidden_window(std::string& error);

#endif
