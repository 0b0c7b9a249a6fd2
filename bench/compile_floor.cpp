// The driver's floor for checking one shader: what any program must do to
// have Mesa compile a shader without a display, and nothing more. It makes a
// desktop OpenGL context through EGL on Mesa's surfaceless platform (the
// checker's first way), loads the four functions it calls, compiles the
// text of a file as one shader of the given type, and prints its status:
//
//     compile_floor fragment FILE
//
// Set up as the checker sets up the driver (shader cache off, no
// rasterizing threads), so that the two do the same work. Built with
// FLOOR_WITH_GLEW, it is linked with GLEW too and names one of its
// functions, without initialising it: the cost of having the library.

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#ifndef FLOOR_WITH_GLEW
#include <GL/gl.h>
#include <GL/glext.h>
#endif

#ifdef FLOOR_WITH_GLEW
#include <GL/glew.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compile_floor vertex|fragment|geometry FILE\n");
        return 2;
    }
    const GLenum type = std::strcmp(argv[1], "vertex") == 0     ? GL_VERTEX_SHADER
                        : std::strcmp(argv[1], "geometry") == 0 ? GL_GEOMETRY_SHADER
                                                                : GL_FRAGMENT_SHADER;
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string source = text.str();

    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (!eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) {
        std::fprintf(stderr, "compile_floor: no EGL\n");
        return 2;
    }
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                                 EGL_DONT_CARE, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    eglChooseConfig(display, attributes, &config, 1, &configs);
    const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        std::fprintf(stderr, "compile_floor: no context\n");
        return 2;
    }

    const auto createShader =
        reinterpret_cast<PFNGLCREATESHADERPROC>(eglGetProcAddress("glCreateShader"));
    const auto shaderSource =
        reinterpret_cast<PFNGLSHADERSOURCEPROC>(eglGetProcAddress("glShaderSource"));
    const auto compileShader =
        reinterpret_cast<PFNGLCOMPILESHADERPROC>(eglGetProcAddress("glCompileShader"));
    const auto getShaderiv =
        reinterpret_cast<PFNGLGETSHADERIVPROC>(eglGetProcAddress("glGetShaderiv"));
    const GLuint shader = createShader(type);
    const GLchar* texts[] = {source.c_str()};
    shaderSource(shader, 1, texts, nullptr);
    compileShader(shader);
    GLint compiled = 0;
    getShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    std::printf("%s\n", compiled ? "compiles" : "does not compile");
#ifdef FLOOR_WITH_GLEW
    std::printf("GLEW %s\n", reinterpret_cast<const char*>(glewGetString(GLEW_VERSION)));
#endif

    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    return compiled ? 0 : 1;
}
