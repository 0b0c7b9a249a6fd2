#include "offscreen_context.h"

#include "viewer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef VANTOREL_HAVE_EGL
#define EGL_NO_X11 // the native types are not needed, nor the X11 headers' macros
#include <EGL/egl.h>
#include <EGL/eglext.h>
#endif

namespace {

const char* const kChoiceVariable = "VANTOREL_GL_CONTEXT";

// The profile open_offscreen_context was asked for, for the ways to try.
GlProfile requestedProfile = GlProfile::Compatibility;

// The core versions asked for, in turn: 4.5, else the newest the driver has.
const int kCoreVersions[][2] = {{4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 3}, {3, 2}};

// ---- what is current ----

GLFWwindow* glfwWindow = nullptr;

// GlUse::Draw: the multisampled framebuffer drawn into, the single-sample
// one it is resolved into for reading, and their renderbuffers.
GLuint drawFramebuffer = 0;
GLuint readFramebuffer = 0;
GLuint renderbuffers[3] = {0, 0, 0}; // colour and depth with samples, resolved colour
bool rowsTopDown = false;
// Its size: the viewer's window unless open_offscreen_frame chose another.
int frameWidth = kWindowWidth;
int frameHeight = kWindowHeight;

// ---- the frame of GlUse::Draw ----

// The sample count the viewer gets from the counts this driver offers.
GLsizei viewer_sample_count() {
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    std::vector<GLint> counts;
    if (glGetInternalformativ != nullptr) {
        GLint countOfCounts = 0;
        glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 1, &countOfCounts);
        counts.resize(static_cast<std::size_t>(std::max(countOfCounts, 0)));
        if (!counts.empty())
            glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES,
                                  static_cast<GLsizei>(counts.size()), counts.data());
    }
    return nearest_sample_count(kWindowSamples, maxSamples,
                                std::vector<int>(counts.begin(), counts.end()));
}

void attach_renderbuffer(GLuint renderbuffer, GLsizei samples, GLenum format, GLenum attachment) {
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, frameWidth, frameHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
}

void delete_frame() {
    if (drawFramebuffer == 0)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &drawFramebuffer);
    glDeleteFramebuffers(1, &readFramebuffer);
    glDeleteRenderbuffers(3, renderbuffers);
    drawFramebuffer = readFramebuffer = 0;
}

// Makes and binds the framebuffer the viewer's frame is drawn into: 600x900
// or the size chosen, colour and a depth and stencil buffer as the window
// has them, with the viewer's samples.
bool make_frame(std::string& why) {
    if (glGenFramebuffers == nullptr || glRenderbufferStorageMultisample == nullptr ||
        glBlitFramebuffer == nullptr) {
        why = "no framebuffer objects";
        return false;
    }
    while (glGetError() != GL_NO_ERROR) {
        // what loading the functions may have left is no concern of the frame's
    }
    const GLsizei samples = viewer_sample_count();
    glGenFramebuffers(1, &drawFramebuffer);
    glGenFramebuffers(1, &readFramebuffer);
    glGenRenderbuffers(3, renderbuffers);
    glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer);
    attach_renderbuffer(renderbuffers[2], 0, GL_RGBA8, GL_COLOR_ATTACHMENT0);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    attach_renderbuffer(renderbuffers[0], samples, GL_RGBA8, GL_COLOR_ATTACHMENT0);
    attach_renderbuffer(renderbuffers[1], samples, GL_DEPTH24_STENCIL8,
                        GL_DEPTH_STENCIL_ATTACHMENT);
    complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete || glGetError() != GL_NO_ERROR) {
        delete_frame();
        why = "no complete " + std::to_string(samples) + "-sample framebuffer of " +
              std::to_string(frameWidth) + "x" + std::to_string(frameHeight);
        return false;
    }
    // The driver keeps a window's framebuffer with its first row at the top,
    // as the window system shows it, and a framebuffer object with its first
    // row at the bottom; the samples of a pixel then lie mirrored between
    // the two, and antialiased edges come out differently. With the origin
    // at the upper left, the framebuffer object is drawn as the window is,
    // and its rows are read from the top down. Without clip control (before
    // OpenGL 4.5) the rows are turned over after reading, and edges may
    // differ from the window's by a sample.
    rowsTopDown = glClipControl != nullptr;
    if (rowsTopDown)
        glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    return true;
}

// ---- loading OpenGL in whatever context is current ----

// Set by load_gl when it had a context but could not make the frame in it:
// then the context is not what failed.
bool frameFailed = false;

// Loads the functions and checks them; for GlUse::Draw makes the frame.
bool load_gl(GlUse use, std::string& why) {
    // glewInit's result says nothing here: under EGL it fails for want of
    // a GLX display after loading every function. What was loaded counts.
    glewInit();
    if (const char* missing = missing_gl_entry_point()) {
        const GLubyte* version = glGetString(GL_VERSION);
        why = "OpenGL 3.0 or newer is needed, but it offers OpenGL " +
              std::string(version != nullptr ? reinterpret_cast<const char*>(version) : "?") +
              " (" + missing + " is missing)";
        return false;
    }
    if (use != GlUse::Draw || make_frame(why))
        return true;
    frameFailed = true;
    return false;
}

// ---- EGL ----

#ifdef VANTOREL_HAVE_EGL

EGLDisplay eglDisplay = EGL_NO_DISPLAY;
EGLContext eglContext = EGL_NO_CONTEXT;
EGLConfig eglConfig = nullptr;
thread_local EGLContext threadContext = EGL_NO_CONTEXT;

const char* const kEglErrors[] = {
    "EGL_SUCCESS",       "EGL_NOT_INITIALIZED", "EGL_BAD_ACCESS",        "EGL_BAD_ALLOC",
    "EGL_BAD_ATTRIBUTE", "EGL_BAD_CONFIG",      "EGL_BAD_CONTEXT",       "EGL_BAD_CURRENT_SURFACE",
    "EGL_BAD_DISPLAY",   "EGL_BAD_MATCH",       "EGL_BAD_NATIVE_PIXMAP", "EGL_BAD_NATIVE_WINDOW",
    "EGL_BAD_PARAMETER", "EGL_BAD_SURFACE",     "EGL_CONTEXT_LOST",
};

// `what` failed, with EGL's error code by name.
std::string egl_failure(const char* what) {
    const EGLint code = eglGetError();
    const EGLint index = code - EGL_SUCCESS;
    const std::string name = index >= 0 && index < EGLint(sizeof kEglErrors / sizeof *kEglErrors)
                                 ? kEglErrors[index]
                                 : "EGL error " + std::to_string(code);
    return std::string(what) + " failed (" + name + ")";
}

// Whether the space-separated list names `extension`.
bool has_extension(const char* list, const char* extension) {
    const std::size_t length = std::strlen(extension);
    for (const char* at = list; at != nullptr && (at = std::strstr(at, extension)) != nullptr;
         at += length) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

void close_egl() {
    if (eglDisplay == EGL_NO_DISPLAY)
        return;
    eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (eglContext != EGL_NO_CONTEXT)
        eglDestroyContext(eglDisplay, eglContext);
    eglTerminate(eglDisplay);
    eglReleaseThread();
    eglDisplay = EGL_NO_DISPLAY;
    eglContext = EGL_NO_CONTEXT;
}

// A context of the profile on eglDisplay with eglConfig; EGL_NO_CONTEXT,
// with why, when there is none.
EGLContext create_egl_context(GlProfile profile, std::string& why) {
    if (profile == GlProfile::Compatibility) {
        const EGLContext context = eglCreateContext(eglDisplay, eglConfig, EGL_NO_CONTEXT, nullptr);
        if (context == EGL_NO_CONTEXT)
            why = egl_failure("eglCreateContext");
        return context;
    }
    for (const auto& version : kCoreVersions) {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     version[0],
                                     EGL_CONTEXT_MINOR_VERSION,
                                     version[1],
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        const EGLContext context =
            eglCreateContext(eglDisplay, eglConfig, EGL_NO_CONTEXT, attributes);
        if (context != EGL_NO_CONTEXT)
            return context;
    }
    why = "no core profile context from 3.2 to 4.5 (" + egl_failure("eglCreateContext") + ")";
    return EGL_NO_CONTEXT;
}

// A desktop OpenGL context on `display`, current without any surface.
bool open_egl_context(EGLDisplay display, GlUse use, std::string& why) {
    if (display == EGL_NO_DISPLAY) {
        why = egl_failure("eglGetPlatformDisplayEXT");
        return false;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        why = egl_failure("eglInitialize");
        return false;
    }
    eglDisplay = display;
    if (!has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
        why = "no context without a surface (EGL_KHR_surfaceless_context)";
        close_egl();
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        why = "no desktop OpenGL (" + egl_failure("eglBindAPI") + ")";
        close_egl();
        return false;
    }
    // Any configuration that renders desktop OpenGL: the context draws into
    // framebuffer objects only, never into a surface.
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                                 EGL_DONT_CARE, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &configs) || configs == 0) {
        why = "no configuration for desktop OpenGL";
        close_egl();
        return false;
    }
    eglConfig = config;
    eglContext = create_egl_context(requestedProfile, why);
    if (eglContext == EGL_NO_CONTEXT) {
        close_egl();
        return false;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext)) {
        why = egl_failure("eglMakeCurrent");
        close_egl();
        return false;
    }
    if (!load_gl(use, why)) {
        close_egl();
        return false;
    }
    return true;
}

PFNEGLGETPLATFORMDISPLAYEXTPROC platform_display_function(std::string& why) {
    auto function = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (function == nullptr)
        why = "no eglGetPlatformDisplayEXT";
    return function;
}

bool open_surfaceless(GlUse use, std::string& why) {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        why = "this EGL has no EGL_MESA_platform_surfaceless";
        return false;
    }
    const auto getPlatformDisplay = platform_display_function(why);
    return getPlatformDisplay != nullptr &&
           open_egl_context(
               getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr), use,
               why);
}

bool open_device(GlUse use, std::string& why) {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(clientExtensions, "EGL_EXT_device_enumeration") ||
        !has_extension(clientExtensions, "EGL_EXT_platform_device")) {
        why = "this EGL has no EGL_EXT_device_enumeration and EGL_EXT_platform_device";
        return false;
    }
    const auto getPlatformDisplay = platform_display_function(why);
    if (getPlatformDisplay == nullptr)
        return false;
    const auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    if (queryDevices == nullptr) {
        why = "no eglQueryDevicesEXT";
        return false;
    }
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!queryDevices(16, devices, &count) || count == 0) {
        why = "no device";
        return false;
    }
    // The first device that gives a context; else why the first did not.
    std::string first;
    for (EGLint i = 0; i < count; ++i) {
        std::string failed;
        if (open_egl_context(getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr), use,
                             failed))
            return true;
        if (first.empty())
            first = failed;
    }
    why = count == 1 ? first : "none of " + std::to_string(count) + " devices: " + first;
    return false;
}

#endif // VANTOREL_HAVE_EGL

// ---- the hidden window ----

// The first thing the window library reported during the attempt.
std::string libraryError;

void remember_library_error(int /*error*/, const char* description) {
    if (libraryError.empty())
        libraryError = description;
}

// Starts the window library and makes a hidden window with its context
// current; nullptr with the library's reason in `why`.
GLFWwindow* make_hidden_window(int width, int height, int samples, std::string& why,
                               GlProfile profile = GlProfile::Compatibility) {
    libraryError.clear();
    glfwSetErrorCallback(remember_library_error);
    GLFWwindow* window = nullptr;
    if (glfwInit()) {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_SAMPLES, samples);
        if (profile == GlProfile::Core) {
            glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, kCoreVersions[0][0]);
            glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, kCoreVersions[0][1]);
            glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
            glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        }
        window = glfwCreateWindow(width, height, kWindowTitle, nullptr, nullptr);
    }
    if (window == nullptr) {
        why = libraryError.empty() ? "no window" : libraryError;
        glfwTerminate();
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    return window;
}

bool open_glfw(GlUse use, std::string& why) {
    // The window is only there for its context: drawing goes into the
    // framebuffer object.
    glfwWindow = make_hidden_window(1, 1, 0, why, requestedProfile);
    if (glfwWindow == nullptr)
        return false;
    if (!load_gl(use, why)) {
        glfwTerminate();
        glfwWindow = nullptr;
        return false;
    }
    return true;
}

struct Way {
    const char* name;
    bool egl; // chosen by VANTOREL_GL_CONTEXT=egl, else by =glfw
    bool (*open)(GlUse use, std::string& why);
};

const Way kWays[] = {
#ifdef VANTOREL_HAVE_EGL
    {"EGL surfaceless", true, open_surfaceless},
    {"EGL device", true, open_device},
#endif
    {"hidden GLFW window", false, open_glfw},
};

} // namespace

bool open_offscreen_context(GlUse use, std::string& error, GlProfile profile) {
    requestedProfile = profile;
    const char* choice = std::getenv(kChoiceVariable);
    const std::string chosen = choice != nullptr ? choice : "";
    if (!chosen.empty() && chosen != "egl" && chosen != "glfw") {
        error = std::string("no OpenGL context: ") + kChoiceVariable + " is \"" + chosen +
                "\", which is neither egl nor glfw";
        return false;
    }
    std::string tried, framesTried;
    for (const Way& way : kWays) {
        if (!chosen.empty() && way.egl != (chosen == "egl"))
            continue;
        std::string why;
        frameFailed = false;
        if (way.open(use, why))
            return true;
        std::string& list = frameFailed ? framesTried : tried;
        list += std::string(list.empty() ? "" : "; ") + way.name + ": " + why;
    }
    // A context that was made but could not hold the frame says so: the
    // frame's size is what to change, not the way to a context.
    if (!framesTried.empty()) {
        error = "no frame of " + std::to_string(frameWidth) + "x" + std::to_string(frameHeight) +
                " could be made (an OpenGL context was): " + framesTried;
        return false;
    }
    error = "no OpenGL context could be made";
    if (!chosen.empty())
        error += std::string(" (") + kChoiceVariable + "=" + chosen + ")";
    error += ": " + (tried.empty() ? std::string("EGL is not in this build") : tried);
    return false;
}

bool open_offscreen_frame(int width, int height, std::string& error) {
    frameWidth = width;
    frameHeight = height;
    return open_offscreen_context(GlUse::Draw, error);
}

void read_offscreen_frame(std::uint8_t* rgb) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, readFramebuffer);
    glBlitFramebuffer(0, 0, frameWidth, frameHeight, 0, 0, frameWidth, frameHeight,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, frameWidth, frameHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    if (rowsTopDown)
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(frameWidth) * 3;
    for (int top = 0, bottom = frameHeight - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(rgb + top * rowBytes, rgb + (top + 1) * rowBytes, rgb + bottom * rowBytes);
}

void close_offscreen_context() {
    delete_frame();
#ifdef VANTOREL_HAVE_EGL
    close_egl();
#endif
    if (glfwWindow != nullptr) {
        glfwTerminate();
        glfwWindow = nullptr;
    }
}

bool open_thread_context(GlProfile profile, std::string& error) {
#ifdef VANTOREL_HAVE_EGL
    if (eglDisplay == EGL_NO_DISPLAY) {
        error = "no EGL display to make another context on";
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = egl_failure("eglBindAPI");
        return false;
    }
    threadContext = create_egl_context(profile, error);
    if (threadContext == EGL_NO_CONTEXT)
        return false;
    if (!eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, threadContext)) {
        error = egl_failure("eglMakeCurrent");
        eglDestroyContext(eglDisplay, threadContext);
        threadContext = EGL_NO_CONTEXT;
        return false;
    }
    // The functions GLEW loaded for the first context serve this one: on one
    // display, EGL's entry points do not depend on the context.
    return true;
#else
    (void)profile;
    error = "EGL is not in this build";
    return false;
#endif
}

void close_thread_context() {
#ifdef VANTOREL_HAVE_EGL
    if (threadContext == EGL_NO_CONTEXT)
        return;
    eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(eglDisplay, threadContext);
    threadContext = EGL_NO_CONTEXT;
    eglReleaseThread();
#endif
}
