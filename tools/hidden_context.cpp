/*
 * Opens an invisible window and hands its OpenGL context over ready for use. The error callback is
 * set before the library starts, so that a failure to start it or to make the window can be quoted
 * in the reason given back.
 */
#include "hidden_context.h"

#include "viewer.h"

namespace {

// The first thing the window library reported during the attempt.
std::string libraryError;

void remember_library_error(int /*error*/, const char* description) {
    if (libraryError.empty())
        libraryError = description;
}

} // namespace

GLFWwindow* open_hidden_context(std::string& error) {
    libraryError.clear();
    glfwSetErrorCallback(remember_library_error);
    GLFWwindow* window = nullptr;
    if (glfwInit()) {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_SAMPLES, 9); // as the viewer asks
        window = glfwCreateWindow(kWindowWidth, kWindowHeight, kWindowTitle, nullptr, nullptr);
    }
    if (window == nullptr) {
        error = "no OpenGL window could be made";
        if (!libraryError.empty())
            error += ": " + libraryError;
        return nullptr;
    }
    // The context has to be current first: glewInit looks the functions up through it, and
    // glGetString below asks it for its version.
    glfwMakeContextCurrent(window);
    glewInit();
    if (missing_gl_entry_point() != nullptr) {
        error = "OpenGL 3.0 or newer is needed, but this context offers OpenGL " +
                std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        glfwDestroyWindow(window);
        return nullptr;
    }
    return window;
}
