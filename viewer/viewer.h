// The Vantorel viewer: ten pictures of the OpenGL drawing primitives.
//
// Everything the program does except `main` itself lives here, so that the
// tests and tools drive the very code the program runs. All of it runs on the
// one thread that owns the window's OpenGL context.

#ifndef VANTOREL_VIEWER_H
#define VANTOREL_VIEWER_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <vector>

// The window the program opens, and the shader file it reads from the
// working directory.
const int kWindowWidth = 600;
const int kWindowHeight = 900;
// The multisampling the window asks for; the driver gives what it has nearest.
const int kWindowSamples = 9;
const char* const kWindowTitle = "Vantorel";
const char* const kShaderFileName = "Vantorel.glsl";
const int kImageCount = 10;

#include "console.h"

// ---- start-up (startup.cpp) ----

// Programs built at start-up; 0 when a program could not be built.
extern GLuint shaderProgram;
extern GLuint shaderProgramBright;

// Passes the window library's error texts to standard error as they are.
void error_callback(int error, const char* description);

// Keeps the viewport equal to the window's framebuffer.
void framebuffer_size_callback(GLFWwindow* window, int width, int height);

// The name of the first OpenGL function beyond 1.1 that the program calls
// and the loaded context lacks, or nullptr when all of them are there.
const char* missing_gl_entry_point();

// Checks that every OpenGL function the program needs is loaded; when one is
// missing, prints one line saying which OpenGL version was found and what is
// needed, and returns false.
bool check_gl_entry_points();

// The sample count a window that asks for `wanted` samples gets, as the
// window library chooses among the counts the driver offers (`offered`, in
// any order): the nearest, and of two as near the smaller. Where the driver
// lists none, `wanted` or, when it has fewer, its most (`maxSamples`). The
// tools' frame takes the viewer's count by it.
int nearest_sample_count(int wanted, int maxSamples, const std::vector<int>& offered);

// The renderer, version and usage lines.
void print_banner();

// The render state that every image relies on.
void set_render_state();

// Sets error_callback (first, so that every failure is told), opens the
// window (kWindowWidth x kWindowHeight, 9 samples asked for) with `title`,
// makes its context current and loads OpenGL. On failure it has said why and
// ended GLFW, and returns nullptr.
GLFWwindow* open_window(const char* title);

// What comes between the window and the shader programs: the banner, the
// resize and key callbacks, the render state and the geometry.
void prepare_window(GLFWwindow* window);

// The two blocks a program is linked from, and what the program is called
// in messages.
struct ProgramBlocks {
    const char* vertexBlock;
    const char* fragmentBlock;
    const char* name; // "default", "flat", "bright"
};

// The viewer's three programs, in the order it builds them: the default
// (images 0 to 8), the flat (built, drawn by no image) and the bright
// (image 9).
const int kDefaultProgram = 0;
const int kFlatProgram = 1;
const int kBrightProgram = 2;
const int kProgramCount = 3;
extern const ProgramBlocks kProgramBlocks[kProgramCount];

// Builds one program from two blocks of the loaded shader file: compiles the
// vertex block, then the fragment block, and links the two when both
// compiled. Returns the program, or 0 after the manager has said why.
GLuint build_shader_program(const ProgramBlocks& blocks);

// Builds the default, flat and bright programs from the shader file's blocks
// (already loaded) and sets shaderProgram and shaderProgramBright.
void build_shader_programs();

// ---- the error report (gl_errors.cpp) ----

// The name printed for an OpenGL error code.
const char* gl_error_name(GLenum error);

// Drains the OpenGL error queue, printing one line per error. Returns whether
// there was any.
bool check_for_opengl_errors();

// ---- geometry (geometry.cpp) ----

// [0]: six points; [1]: seven triangle vertices with the index buffer;
// [2]: the triangle with a colour per corner.
extern GLuint vertexArrayObjects[3];
extern GLuint vertexBufferObjects[3];

// Uploads all vertex data once, behind the three vertex arrays.
void setup_geometry();

// ---- drawing and keys (render.cpp) ----

// The image shown, 0 to 9.
extern int currentImage;

// Draws the current image into the back buffer.
void render_scene();

// The name of the primitive that `image` (0 to 9) draws: "GL_POINTS" and so on.
const char* image_primitive_name(int image);

// Space steps to the next image; Escape and X close the window.
void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods);

#endif // VANTOREL_VIEWER_H
