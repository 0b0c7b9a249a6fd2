// Drawing the current image, and the keys that choose it.

#include "viewer.h"

#include <cstdint>

int currentImage = 0;

namespace {

const GLuint kColorLocation = 1;

struct Color {
    float red, green, blue;
};
const Color kPointColor = {1.0f, 0.5f, 0.2f};
const Color kTriangleColor = {0.7f, 0.7f, 0.7f};
const GLfloat whiteClearColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Images 8 and 9 give every corner its own colour; the others draw in one.
const int kPerVertexColorImage = 8;
const GLenum kColorTriangleMode = GL_TRIANGLES;

// One draw of images 0 to 7.
struct ImageDraw {
    int vertexArray; // entry of vertexArrayObjects
    Color color;     // current value of attribute 1, for every vertex
    GLenum mode;     // the primitive
    GLsizei count;   // vertices drawn
    bool indexed;    // drawn through the index buffer
    std::size_t indexByteOffset;
};

const ImageDraw kImageDraws[kPerVertexColorImage] = {
    {0, kPointColor, GL_POINTS, 6, false, 0},
    {0, kPointColor, GL_LINES, 6, false, 0},
    {0, kPointColor, GL_LINE_STRIP, 6, false, 0},
    {0, kPointColor, GL_LINE_LOOP, 6, false, 0},
    {1, kTriangleColor, GL_TRIANGLES, 6, false, 0},
    {1, kTriangleColor, GL_TRIANGLES, 6, true, 0},
    {1, kTriangleColor, GL_TRIANGLE_FAN, 6, true, 6 * sizeof(std::uint32_t)},
    {1, kTriangleColor, GL_TRIANGLE_STRIP, 6, true, 12 * sizeof(std::uint32_t)},
};

// Image 6 turns front faces to outlines, and they stay so until image 8
// fills them again: images 6 and 7 show the fan and the strip as outlines.
const int kOutlineImage = 6;

void draw_single_color_image(const ImageDraw& draw, bool outlineFrontFaces) {
    if (outlineFrontFaces)
        glPolygonMode(GL_FRONT, GL_LINE);
    glBindVertexArray(vertexArrayObjects[draw.vertexArray]);
    glVertexAttrib3f(kColorLocation, draw.color.red, draw.color.green, draw.color.blue);
    if (draw.indexed)
        glDrawElements(draw.mode, draw.count, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(draw.indexByteOffset));
    else
        glDrawArrays(draw.mode, 0, draw.count);
}

void draw_color_triangle_on_white(bool bright) {
    // Draw buffer 0's colour only: the depth buffer keeps the frame's clear.
    glClearBufferfv(GL_COLOR, 0, whiteClearColor);
    if (bright)
        glUseProgram(shaderProgramBright);
    else
        glPolygonMode(GL_FRONT, GL_FILL);
    glBindVertexArray(vertexArrayObjects[2]);
    glDrawArrays(kColorTriangleMode, 0, 3);
}

const char* primitive_name(GLenum mode) {
    switch (mode) {
    case GL_POINTS:
        return "GL_POINTS";
    case GL_LINES:
        return "GL_LINES";
    case GL_LINE_STRIP:
        return "GL_LINE_STRIP";
    case GL_LINE_LOOP:
        return "GL_LINE_LOOP";
    case GL_TRIANGLES:
        return "GL_TRIANGLES";
    case GL_TRIANGLE_FAN:
        return "GL_TRIANGLE_FAN";
    case GL_TRIANGLE_STRIP:
        return "GL_TRIANGLE_STRIP";
    default:
        return "an unknown primitive"; // no image draws one
    }
}

} // namespace

void render_scene() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(shaderProgram);
    if (currentImage < kPerVertexColorImage)
        draw_single_color_image(kImageDraws[currentImage], currentImage == kOutlineImage);
    else
        draw_color_triangle_on_white(currentImage == kPerVertexColorImage + 1);
    check_for_opengl_errors();
}

const char* image_primitive_name(int image) {
    if (image < kPerVertexColorImage)
        return primitive_name(kImageDraws[image].mode);
    return primitive_name(kColorTriangleMode);
}

void key_callback(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
    // A held key acts once per repeat; only the release is ignored.
    if (action == GLFW_RELEASE)
        return;
    if (key == GLFW_KEY_ESCAPE || key == GLFW_KEY_X)
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    else if (key == GLFW_KEY_SPACE)
        currentImage = (currentImage + 1) % kImageCount;
}
