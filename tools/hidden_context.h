// An OpenGL context without a visible window, for programs that draw or
// compile off screen: a hidden 600x900 window, like the viewer's in every
// other respect.

#ifndef VANTOREL_HIDDEN_CONTEXT_H
#define VANTOREL_HIDDEN_CONTEXT_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <string>

// Starts the window library, makes the hidden window, makes its context
// current and loads the OpenGL functions. Returns the window, or nullptr with
// the reason in `error` (the window library's own words where it gave any).
// glfwTerminate() ends it.
GLFWwindow* open_hidden_context(std::string& error);

#endif
