// The program's one reader of OpenGL errors: called after the geometry is
// uploaded, after the programs are built, and at the end of every frame.

#include "viewer.h"

#include <cstdio>

namespace {

// Row 0 names every code that OpenGL does not define as an error.
const char glErrorNames[8][36] = {
    "Unknown OpenGL error",
    "GL_INVALID_ENUM",
    "GL_INVALID_VALUE",
    "GL_INVALID_OPERATION",
    "GL_INVALID_FRAMEBUFFER_OPERATION",
    "GL_OUT_OF_MEMORY",
    "GL_STACK_UNDERFLOW",
    "GL_STACK_OVERFLOW",
};

} // namespace

const char* gl_error_name(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM:
        return glErrorNames[1];
    case GL_INVALID_VALUE:
        return glErrorNames[2];
    case GL_INVALID_OPERATION:
        return glErrorNames[3];
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return glErrorNames[4];
    case GL_OUT_OF_MEMORY:
        return glErrorNames[5];
    case GL_STACK_UNDERFLOW:
        return glErrorNames[6];
    case GL_STACK_OVERFLOW:
        return glErrorNames[7];
    default:
        return glErrorNames[0];
    }
}

bool check_for_opengl_errors() {
    int errorCount = 0;
    // glGetError clears each flag as it reports it, so this ends once every
    // recorded error has been printed.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        ++errorCount;
        std::printf("OpenGL ERROR: %s.\n", gl_error_name(error));
    }
    return errorCount > 0;
}
