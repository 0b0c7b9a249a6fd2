// Vantorel: shows ten pictures of the basic OpenGL drawing primitives, one at
// a time. Space steps through them; Escape or X quits.

#include "viewer.h"

#include "GlShaderMgr.h"

#include <cstdio>

int main() {
    prepare_standard_streams();
    glfwSetErrorCallback(error_callback); // first, so that every later failure is told
    glfwInit(); // a failure here shows up as a window that cannot be created
    glfwWindowHint(GLFW_SAMPLES, 9);

    GLFWwindow* window =
        glfwCreateWindow(kWindowWidth, kWindowHeight, kWindowTitle, nullptr, nullptr);
    if (window == nullptr) {
        std::printf("Failed to create GLFW window!\n");
        glfwTerminate();
        return -1;
    }
    glfwMakeContextCurrent(window);
    glewInit();
    if (!check_gl_entry_points()) {
        glfwTerminate();
        return -1;
    }

    print_banner();
    glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);
    glfwSetKeyCallback(window, key_callback);
    set_render_state();
    setup_geometry();

    GlShaderMgr::LoadShaderSource(kShaderFileName);
    build_shader_programs();
    GlShaderMgr::FinishLoadShaders();
    check_for_opengl_errors();

    // Draw only when something happened: the wait blocks until the window
    // system has events, and the callbacks run inside it.
    while (!glfwWindowShouldClose(window)) {
        render_scene();
        glfwSwapBuffers(window);
        glfwWaitEvents();
    }

    glfwTerminate();
    return 0;
}
