// Start-up pieces of the viewer: the window callbacks, the check of the
// loaded OpenGL functions, the banner, the fixed render state and the three
// shader programs.

#include "viewer.h"

#include "GlShaderMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

GLuint shaderProgram = 0;
GLuint shaderProgramBright = 0;

void error_callback(int /*error*/, const char* description) {
    // The text goes out as it is: a percent sign in it is no format.
    std::fputs(description, stderr);
}

void framebuffer_size_callback(GLFWwindow* /*window*/, int width, int height) {
    glViewport(0, 0, width, height);
}

// Each entry is a function pointer that glewInit fills when the context
// offers the function; it stays null when it does not.
#define VANTOREL_ENTRY_POINT(function)                                                             \
    { #function, function != nullptr }

const char* missing_gl_entry_point() {
    struct EntryPoint {
        const char* name;
        bool loaded;
    };
    const EntryPoint entryPoints[] = {
        VANTOREL_ENTRY_POINT(glCreateShader),
        VANTOREL_ENTRY_POINT(glShaderSource),
        VANTOREL_ENTRY_POINT(glCompileShader),
        VANTOREL_ENTRY_POINT(glIsShader),
        VANTOREL_ENTRY_POINT(glGetShaderiv),
        VANTOREL_ENTRY_POINT(glGetShaderInfoLog),
        VANTOREL_ENTRY_POINT(glDeleteShader),
        VANTOREL_ENTRY_POINT(glCreateProgram),
        VANTOREL_ENTRY_POINT(glAttachShader),
        VANTOREL_ENTRY_POINT(glLinkProgram),
        VANTOREL_ENTRY_POINT(glIsProgram),
        VANTOREL_ENTRY_POINT(glGetProgramiv),
        VANTOREL_ENTRY_POINT(glGetProgramInfoLog),
        VANTOREL_ENTRY_POINT(glUseProgram),
        VANTOREL_ENTRY_POINT(glGenVertexArrays),
        VANTOREL_ENTRY_POINT(glBindVertexArray),
        VANTOREL_ENTRY_POINT(glGenBuffers),
        VANTOREL_ENTRY_POINT(glBindBuffer),
        VANTOREL_ENTRY_POINT(glBufferData),
        VANTOREL_ENTRY_POINT(glVertexAttribPointer),
        VANTOREL_ENTRY_POINT(glEnableVertexAttribArray),
        VANTOREL_ENTRY_POINT(glVertexAttrib3f),
        VANTOREL_ENTRY_POINT(glClearBufferfv),
    };
    for (const EntryPoint& entryPoint : entryPoints) {
        if (!entryPoint.loaded)
            return entryPoint.name;
    }
    return nullptr;
}

#undef VANTOREL_ENTRY_POINT

bool check_gl_entry_points() {
    // glewInit's own result is no guide: it reports failure on some systems
    // (a Wayland session without GLX) where every function did load.
    const char* missing = missing_gl_entry_point();
    if (missing == nullptr)
        return true;
    std::printf("OpenGL 3.0 or newer is needed, but this context offers OpenGL %s (%s is "
                "missing).\n",
                reinterpret_cast<const char*>(glGetString(GL_VERSION)), missing);
    return false;
}

static const char* gl_string(GLenum name) {
    return reinterpret_cast<const char*>(glGetString(name));
}

void print_banner() {
    std::printf("Renderer: %s\n", gl_string(GL_RENDERER));
    std::printf("OpenGL version supported %s\n", gl_string(GL_VERSION));
    std::printf("Supported GLSL version is %s.\n", gl_string(GL_SHADING_LANGUAGE_VERSION));
    std::printf("Using GLEW version %s.\n",
                reinterpret_cast<const char*>(glewGetString(GLEW_VERSION)));
    std::printf("------------------------------\n");
    std::printf("Press space bar to cycle thru images.\n");
    std::printf("Press ESCAPE or 'X' or 'x' to exit.\n");
}

void set_render_state() {
    glEnable(GL_MULTISAMPLE);
    glViewport(0, 0, kWindowWidth, kWindowHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL); // each image is drawn at one depth over a cleared depth buffer
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Smooth, blended points and lines, so the primitive images look clean.
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPointSize(8.0f);
    glLineWidth(5.0f);
}

int nearest_sample_count(int wanted, int maxSamples, const std::vector<int>& offered) {
    if (offered.empty())
        return std::min(wanted, maxSamples);
    int best = offered.front();
    for (int count : offered) {
        const int distance = std::abs(count - wanted);
        const int bestDistance = std::abs(best - wanted);
        if (distance < bestDistance || (distance == bestDistance && count < best))
            best = count;
    }
    return best;
}

GLFWwindow* open_window(const char* title) {
    glfwSetErrorCallback(error_callback); // first, so that every later failure is told
    glfwInit(); // a failure here shows up as a window that cannot be created
    glfwWindowHint(GLFW_SAMPLES, kWindowSamples);

    GLFWwindow* window = glfwCreateWindow(kWindowWidth, kWindowHeight, title, nullptr, nullptr);
    if (window == nullptr) {
        std::printf("Failed to create GLFW window!\n");
        glfwTerminate();
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    glewInit();
    if (!check_gl_entry_points()) {
        glfwTerminate();
        return nullptr;
    }
    return window;
}

void prepare_window(GLFWwindow* window) {
    print_banner();
    glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);
    glfwSetKeyCallback(window, key_callback);
    set_render_state();
    setup_geometry();
}

const ProgramBlocks kProgramBlocks[kProgramCount] = {
    {"vertexShader_Vantorel", "fragmentShader_Vantorel", "default"},
    {"vertexShader_FlatVantorel", "fragmentShader_FlatVantorel", "flat"},
    // The default vertex shader again: the manager hands out the same object.
    {"vertexShader_Vantorel", "fragmentShader_BrightColor", "bright"},
};

static GLuint compile_block(const char* blockName) {
    return GlShaderMgr::CompileShader(1, &blockName);
}

// The vertex shader is compiled before the fragment shader, and the two are
// linked only when both compiled.
GLuint build_shader_program(const ProgramBlocks& blocks) {
    const GLuint shaders[2] = {compile_block(blocks.vertexBlock),
                               compile_block(blocks.fragmentBlock)};
    if (shaders[0] == 0 || shaders[1] == 0)
        return 0;
    return GlShaderMgr::LinkShaderProgram(2, shaders);
}

void build_shader_programs() {
    shaderProgram = build_shader_program(kProgramBlocks[kDefaultProgram]);
    // The flat program is built to show the flat shaders compile and link;
    // no image draws with it, so only the manager's programList keeps it.
    build_shader_program(kProgramBlocks[kFlatProgram]);
    shaderProgramBright = build_shader_program(kProgramBlocks[kBrightProgram]);
}
