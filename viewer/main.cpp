// Vantorel: shows ten pictures of the basic OpenGL drawing primitives, one at
// a time. Space steps through them; Escape or X quits.

#include "viewer.h"

#include "GlShaderMgr.h"

int main() {
    prepare_standard_streams();
    GLFWwindow* window = open_window(kWindowTitle);
    if (window == nullptr)
        return -1;
    prepare_window(window);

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
