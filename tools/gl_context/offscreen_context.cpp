#include "offscreen_context.h"

#include "GlShaderBuild.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef VANTOREL_HAVE_EGL
#define EGL_NO_X11 // the native types are not needed, nor the X11 headers' macros
#include <EGL/egl.h>
#include <EGL/eglext.h>
#endif

#ifdef VANTOREL_GLFW_AT_RUN_TIME
#include <dlfcn.h>
#endif

namespace {

const char* const kChoiceVariable = "VANTOREL_GL_CONTEXT";

// The profile and the check open_offscreen_context was given, for the ways
// to try.
GlProfile requestedProfile = GlProfile::Compatibility;
GlContextCheck requestedCheck = nullptr;
// Set by load_gl when the way's context was made and had what it needs, but
// the caller's check refused it: then the context is not what failed.
bool checkRefused = false;

// The core versions asked for, in turn: 4.5, else the newest the driver has.
const int kCoreVersions[][2] = {{4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 3}, {3, 2}};

// What every way's context must have.
const int kLeastMajor = 3;
const int kLeastMinor = 0;

// ---- loading OpenGL in whatever context is current ----

// The version the context reports, as "4.5 (Compatibility Profile) Mesa ...".
std::string version_text() {
    const GLubyte* version = glGetString(GL_VERSION);
    return version != nullptr ? reinterpret_cast<const char*>(version) : "?";
}

bool new_enough(const std::string& version) {
    int major = 0, minor = 0;
    if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) != 2)
        return false;
    return major > kLeastMajor || (major == kLeastMajor && minor >= kLeastMinor);
}

// Loads the functions the use needs and checks them. Building needs the
// build core's few (GlShaderBuild::LoadFunctions): looking up every
// function there is, as glewInit does, costs more than a small check.
bool load_gl(GlUse use, GlShaderBuild::GlProcLookup lookup, std::string& why) {
    const std::string version = version_text();
    const char* missing = nullptr;
    if (use == GlUse::Compile) {
        missing = GlShaderBuild::LoadFunctions(lookup);
    } else {
        // glewInit's result says nothing here: under EGL it fails for want
        // of a GLX display after loading every function. What was loaded
        // counts.
        glewInit();
    }
    if (missing != nullptr || !new_enough(version)) {
        why = "OpenGL " + std::to_string(kLeastMajor) + "." + std::to_string(kLeastMinor) +
              " or newer is needed, but it offers OpenGL " + version +
              (missing != nullptr ? " (" + std::string(missing) + " is missing)" : "");
        return false;
    }
    if (requestedCheck == nullptr || requestedCheck(why))
        return true;
    checkRefused = true;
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
    const GlShaderBuild::GlProcLookup lookup = [](const char* name) {
        return reinterpret_cast<GlShaderBuild::GlProc>(eglGetProcAddress(name));
    };
    if (!load_gl(use, lookup, why)) {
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

// The window library's functions the hidden window needs. Where the program
// does not link the library (the checker, the server: EGL serves them), it
// is loaded when the window is first tried, so that starting costs nothing
// for it.
struct WindowLibrary {
    decltype(&glfwSetErrorCallback) setErrorCallback;
    decltype(&glfwInit) init;
    decltype(&glfwWindowHint) windowHint;
    decltype(&glfwCreateWindow) createWindow;
    decltype(&glfwMakeContextCurrent) makeContextCurrent;
    decltype(&glfwGetProcAddress) getProcAddress;
    decltype(&glfwTerminate) terminate;
};

WindowLibrary windowLibrary{};
GLFWwindow* glfwWindow = nullptr;

#ifdef VANTOREL_GLFW_AT_RUN_TIME
const char* const kWindowLibraryFile = "libglfw.so.3";

template <typename Function> bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool load_window_library(std::string& why) {
    if (windowLibrary.init != nullptr)
        return true;
    void* library = dlopen(kWindowLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        why = reason != nullptr ? reason : std::string("cannot load ") + kWindowLibraryFile;
        return false;
    }
    WindowLibrary found{};
    if (!find(library, "glfwSetErrorCallback", found.setErrorCallback) ||
        !find(library, "glfwInit", found.init) ||
        !find(library, "glfwWindowHint", found.windowHint) ||
        !find(library, "glfwCreateWindow", found.createWindow) ||
        !find(library, "glfwMakeContextCurrent", found.makeContextCurrent) ||
        !find(library, "glfwGetProcAddress", found.getProcAddress) ||
        !find(library, "glfwTerminate", found.terminate)) {
        why = std::string(kWindowLibraryFile) + " lacks a function of GLFW 3";
        dlclose(library);
        return false;
    }
    windowLibrary = found; // the library stays loaded for the process
    return true;
}
#else
bool load_window_library(std::string&) {
    windowLibrary = {glfwSetErrorCallback,   glfwInit,           glfwWindowHint, glfwCreateWindow,
                     glfwMakeContextCurrent, glfwGetProcAddress, glfwTerminate};
    return true;
}
#endif

// The first thing the window library reported during the attempt.
std::string libraryError;

void remember_library_error(int /*error*/, const char* description) {
    if (libraryError.empty())
        libraryError = description;
}

// Starts the window library and makes a hidden window with its context
// current; nullptr with the library's reason in `why`.
GLFWwindow* make_hidden_window(std::string& why, GlProfile profile) {
    if (!load_window_library(why))
        return nullptr;
    const WindowLibrary& glfw = windowLibrary;
    libraryError.clear();
    glfw.setErrorCallback(remember_library_error);
    GLFWwindow* window = nullptr;
    if (glfw.init()) {
        glfw.windowHint(GLFW_VISIBLE, GLFW_FALSE);
        if (profile == GlProfile::Core) {
            glfw.windowHint(GLFW_CONTEXT_VERSION_MAJOR, kCoreVersions[0][0]);
            glfw.windowHint(GLFW_CONTEXT_VERSION_MINOR, kCoreVersions[0][1]);
            glfw.windowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
            glfw.windowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        }
        // The window is only there for its context: drawing goes into
        // framebuffer objects.
        window = glfw.createWindow(1, 1, "Vantorel", nullptr, nullptr);
    }
    if (window == nullptr) {
        why = libraryError.empty() ? "no window" : libraryError;
        glfw.terminate();
        return nullptr;
    }
    glfw.makeContextCurrent(window);
    return window;
}

bool open_glfw(GlUse use, std::string& why) {
    glfwWindow = make_hidden_window(why, requestedProfile);
    if (glfwWindow == nullptr)
        return false;
    const GlShaderBuild::GlProcLookup lookup = [](const char* name) {
        return reinterpret_cast<GlShaderBuild::GlProc>(windowLibrary.getProcAddress(name));
    };
    if (!load_gl(use, lookup, why)) {
        windowLibrary.terminate();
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

bool open_offscreen_context(GlUse use, std::string& error, GlProfile profile, GlContextCheck check,
                            bool* contextMade) {
    requestedProfile = profile;
    requestedCheck = check;
    if (contextMade != nullptr)
        *contextMade = false;
    const char* choice = std::getenv(kChoiceVariable);
    const std::string chosen = choice != nullptr ? choice : "";
    if (!chosen.empty() && chosen != "egl" && chosen != "glfw") {
        error = std::string("no OpenGL context: ") + kChoiceVariable + " is \"" + chosen +
                "\", which is neither egl nor glfw";
        return false;
    }
    std::string tried, refused;
    for (const Way& way : kWays) {
        if (!chosen.empty() && way.egl != (chosen == "egl"))
            continue;
        std::string why;
        checkRefused = false;
        if (way.open(use, why))
            return true;
        std::string& list = checkRefused ? refused : tried;
        list += std::string(list.empty() ? "" : "; ") + way.name + ": " + why;
    }
    // A context that was made but that the check refused says so: what the
    // caller asked of it is what to change, not the way to a context.
    if (!refused.empty()) {
        error = refused;
        if (contextMade != nullptr)
            *contextMade = true;
        return false;
    }
    error = "no OpenGL context could be made";
    if (!chosen.empty())
        error += std::string(" (") + kChoiceVariable + "=" + chosen + ")";
    error += ": " + (tried.empty() ? std::string("EGL is not in this build") : tried);
    return false;
}

void close_offscreen_context() {
#ifdef VANTOREL_HAVE_EGL
    close_egl();
#endif
    close_offscreen_window();
}

void close_offscreen_window() {
    if (glfwWindow != nullptr) {
        windowLibrary.terminate();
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
