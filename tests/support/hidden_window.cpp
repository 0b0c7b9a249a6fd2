/*
 * Starts GLFW, makes the window and its context, loads GLEW and checks the functions needed, in
 * that order. Each failure ends in fail(), which shuts GLFW down, so the caller has nothing to
 * release.
 */
#include "hidden_window.h"

#include "viewer.h"

namespace {

// The first thing the window library reported.
std::string libraryError;

void remember_library_error(int /*error*/, const char* description) {
    if (libraryError.empty())
        libraryError = description;
}

GLFWwindow* fail(std::string& error, const std::string& why) {
    error = "no hidden window with OpenGL: " + why;
    glfwTerminate();
    return nullptr;
}

} // namespace

GLFWwindow* open_hidden_window(std::string& error) {
    libraryError.clear();
    // Set before glfwInit so that its own errors are remembered too.
    glfwSetErrorCallback(remember_library_error);
    if (!glfwInit())
        return fail(error, libraryError.empty() ? "no window library" : libraryError);
    // Hints affect only windows created after them.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_SAMPLES, kWindowSamples);
    GLFWwindow* window =
        glfwCreateWindow(kWindowWidth, kWindowHeight, kWindowTitle, nullptr, nullptr);
    if (window == nullptr)
        return fail(error, libraryError.empty() ? "no window" : libraryError);
    glfwMakeContextCurrent(window);
    // GLEW looks functions up through the current context, so one must be current by now.
    glewInit();
    if (const char* missing = missing_gl_entry_point())
        return fail(error,
                    std::string("OpenGL 3.0 or newer is needed (") + missing + " is missing)");
    return window;
}
