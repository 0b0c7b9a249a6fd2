// The least a GLFW and GLEW program does to show a 600x900 frame and wait:
// the floor that the viewer's start-up, idle cost and memory are measured
// against. It clears to the viewer's first-image orange so that the same
// watcher sees its first frame; Escape quits.

#include <GL/glew.h>
#include <GLFW/glfw3.h>

static void key_callback(GLFWwindow* window, int key, int, int action, int) {
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS)
        glfwSetWindowShouldClose(window, GLFW_TRUE);
}

int main() {
    if (!glfwInit())
        return 1;
    glfwWindowHint(GLFW_SAMPLES, 9);
    GLFWwindow* window = glfwCreateWindow(600, 900, "Bare", nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glewInit();
    glfwSetKeyCallback(window, key_callback);
    glClearColor(1.0f, 0.5f, 0.2f, 1.0f);
    while (!glfwWindowShouldClose(window)) {
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(window);
        glfwWaitEvents();
    }
    glfwTerminate();
    return 0;
}
