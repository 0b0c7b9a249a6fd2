// bare_frames FILE [IMAGE]: the floor for a moving picture. The least a GLFW
// and GLEW program does to draw one of the viewer's images (IMAGE, 0 by
// default) from the shader file FILE again and again, with u_time set, in a
// 600x900 window with the viewer's samples, paced as vantorel-live paces
// its frames: one per refresh of the display (60 a second where it does not
// tell). The frame cost of vantorel-live is measured against it
// (bench/live_frames.sh). Escape quits.

#include "GlShaderMgr.h"
#include "viewer.h"

#include <algorithm>
#include <cstdlib>

namespace {

const int kFallbackRefreshRate = 60;

void quit_on_escape(GLFWwindow* window, int key, int, int action, int) {
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS)
        glfwSetWindowShouldClose(window, GLFW_TRUE);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !glfwInit())
        return 1;
    glfwWindowHint(GLFW_SAMPLES, kWindowSamples);
    GLFWwindow* window =
        glfwCreateWindow(kWindowWidth, kWindowHeight, "Bare frames", nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glewInit();
    glfwSetKeyCallback(window, quit_on_escape);
    set_render_state();
    setup_geometry();
    GlShaderMgr::LoadShaderSource(argv[1]);
    build_shader_programs();
    GlShaderMgr::FinishLoadShaders();
    currentImage = argc > 2 ? std::atoi(argv[2]) % kImageCount : 0;
    const GLuint program = currentImage == kImageCount - 1 ? shaderProgramBright : shaderProgram;
    const GLint time = glGetUniformLocation(program, "u_time");

    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    const int rate =
        mode != nullptr && mode->refreshRate > 0 ? mode->refreshRate : kFallbackRefreshRate;
    glfwSwapInterval(1);
    while (!glfwWindowShouldClose(window)) {
        const double start = glfwGetTime();
        glUseProgram(program);
        glUniform1f(time, static_cast<float>(start));
        render_scene();
        glfwSwapBuffers(window);
        glfwWaitEventsTimeout(std::max(0.0, start + 1.0 / rate - glfwGetTime()));
    }
    glfwTerminate();
    return 0;
}
