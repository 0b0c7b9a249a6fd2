// vantorel-live [FILE]: the viewer's ten images, drawn again from the shader
// file every time it is saved. The window, the banner, the images and the
// keys are the viewer's: space steps to the next image; Escape or X quits.
// FILE is Vantorel.glsl in the working folder unless one is given. Its own
// keys: Tab hides and shows the error panel, P pauses time, S saves the
// window's picture as vantorel-live-N.png in the working folder, a picture
// for every press.
//
// A program that does not build keeps its last good version on screen. Its
// report comes out in the manager's words, the compiler's diagnostics as
// "FILE:LINE: message", then one line on how the save went; control
// characters that come from the file are printed escaped ("\x1b"). While
// the newest save does not build, a panel over the picture (live_overlay.h)
// shows the diagnostics as vantorel-check prints them
// ("FILE:LINE:COLUMN: error: ...") and that line. The window's title shows
// the image, its primitive and, when the last save did not build, why:
//
//     Vantorel live: 3 GL_LINE_LOOP
//     Vantorel live: 3 GL_LINE_LOOP: Vantorel.glsl:45: error
//
// The shaders may read the uniforms of live_uniforms.h. A frame is drawn
// only when the picture can have changed (frame_plan.h): continuously while
// the program shown reads a uniform that moves with time and time runs, at
// pointer moves and clicks only while it reads u_mouse or u_click, and at a
// save, a key that changes what is shown, a new size or an exposure; never
// more often than the display's rate, and never while the window is
// iconified or unmapped. Otherwise nothing is polled: a thread waits for
// saves and wakes the main loop, which blocks in glfwWaitEvents as the
// viewer's does. Every image stepped over between two frames is drawn, in
// order, before the one shown, so that what an image leaves for the next
// (image 6's outlines, which image 8 ends) is as the viewer steps through
// them.
// Standard output goes through threads of its own, so that the window answers its keys whatever
// becomes of it: when nobody reads it, lines beyond 256 KB are dropped, and a line says how many
// once it is read again. When it cannot be written (a full disk), the program says so at the
// end and fails.

#include "command_line.h"
#include "compiler_log.h"
#include "defines.h"
#include "file_watch.h"
#include "frame_plan.h"
#include "live_overlay.h"
#include "live_reload.h"
#include "live_snapshot.h"
#include "live_uniforms.h"
#include "viewer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

namespace {

// The exit status of a run that failed, standard output that could not be
// written too.
const int kFailure = 1;

const ToolCommand kCommand = {
    "vantorel-live",
    "usage: vantorel-live [-D NAME[=VALUE]]... [-U NAME]... [FILE]\n"
    "Shows the ten Vantorel images and draws them again from the shader file\n"
    "FILE (default: Vantorel.glsl in the working folder) whenever it is saved.\n"
    "A program that does not build keeps its last good version on screen, and\n"
    "its errors are shown over it. The shaders may read u_time, u_resolution,\n"
    "u_mouse, u_frame, u_delta, u_date and u_click.\n"
    "Space steps to the next image; Tab hides and shows the errors; P pauses\n"
    "time; S saves the picture as vantorel-live-N.png; Escape or X quits.\n"
    "  -D NAME[=VALUE]  defines NAME (as VALUE, else 1) in every shader, after its\n"
    "                   #version line; -U NAME undefines it; in the order given\n"
    "  --help, -h       this text\n"
    "  --version        the version\n",
    {},
    {"-D", "-U"},
    1,
    kFailure,
};

const char* const kTitle = "Vantorel live";
const char* const kPictureName = "vantorel-live"; // vantorel-live-N.png
// The first save after a quiet time is taken at once: the events that end a
// save (the file closed after writing, a file renamed over it) come when it
// is whole, and waiting for quiet would hold back every picture. Saves that
// follow it closely are taken together once they are quiet.
const FileWatch::Settle kSettle = FileWatch::Settle::FirstAtOnce;

// ---- Standard output, through threads of its own ----

#ifndef _WIN32

// Output held back while standard output is not read, at most; the lines
// beyond it are dropped.
const std::size_t kHeldOutput = 256 * 1024;
// At the end, how long what is held back may take to go out.
const auto kLastOutputWait = std::chrono::seconds(2);

// Descriptor 1 becomes a pipe that a thread empties into `held` at once;
// another thread writes what is held to the real standard output, and is the
// only one that waits on it.
struct OutputRelay {
    int realOut = -1;
    int pipeIn = -1;
    std::mutex mutex;
    std::condition_variable changed;
    std::string held;
    bool lineStarted = false; // the last byte taken was not a line's end
    bool keepingLine = true;  // the line being taken is kept
    unsigned long long dropped = 0;
    bool ended = false;   // the pipe has been emptied for the last time
    bool written = false; // and everything held has gone out
    int failure = 0;      // why standard output could not be written (errno), or 0
    std::thread reader, writer;
};

OutputRelay relay;

// Takes `count` bytes, keeping or dropping whole lines; held under the lock.
void hold(const char* bytes, std::size_t count) {
    for (std::size_t at = 0; at < count;) {
        if (!relay.lineStarted) {
            relay.keepingLine = relay.held.size() < kHeldOutput;
            if (!relay.keepingLine)
                ++relay.dropped;
            else if (relay.dropped != 0) {
                relay.held += "vantorel-live: " + std::to_string(relay.dropped) +
                              " lines of standard output dropped: it was not read\n";
                relay.dropped = 0;
            }
        }
        const char* end = static_cast<const char*>(std::memchr(bytes + at, '\n', count - at));
        const std::size_t next = end == nullptr ? count : static_cast<std::size_t>(end - bytes) + 1;
        if (relay.keepingLine)
            relay.held.append(bytes + at, next - at);
        relay.lineStarted = end == nullptr;
        at = next;
    }
}

void read_output() {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(relay.pipeIn, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        std::lock_guard<std::mutex> lock(relay.mutex);
        if (got <= 0) {
            relay.ended = true;
            relay.changed.notify_all();
            return;
        }
        hold(buffer, static_cast<std::size_t>(got));
        relay.changed.notify_all();
    }
}

// Writes `text` whole; the reason (errno) when standard output takes
// nothing more, else 0.
int write_text(const std::string& text) {
    errno = 0;
    if (write_all(relay.realOut, text))
        return 0;
    return errno != 0 ? errno : EIO;
}

void write_output() {
    bool open = true;
    std::unique_lock<std::mutex> lock(relay.mutex);
    for (;;) {
        relay.changed.wait(lock, [] { return !relay.held.empty() || relay.ended; });
        if (relay.held.empty()) {
            relay.written = true;
            relay.changed.notify_all();
            return;
        }
        std::string text;
        text.swap(relay.held);
        lock.unlock();
        const int failure = open ? write_text(text) : 0; // once closed, the rest is let go
        lock.lock();
        if (failure != 0) {
            open = false;
            // A reader that went away chose to read no more; anything else
            // is output lost.
            if (failure != EPIPE)
                relay.failure = failure;
        }
    }
}

// Puts the relay between the program and its standard output; without a
// pipe, the output goes straight out as before.
void start_output_relay() {
    // A reader that goes makes writes fail (EPIPE) instead of ending the
    // program; what is written then is let go.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (pipe(ends) != 0)
        return;
    std::fflush(stdout);
    relay.realOut = dup(STDOUT_FILENO);
    if (relay.realOut < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
        for (int fd : {ends[0], ends[1], relay.realOut})
            if (fd >= 0)
                close(fd);
        relay.realOut = -1;
        return;
    }
    close(ends[1]);
    relay.pipeIn = ends[0];
    relay.reader = std::thread(read_output);
    relay.writer = std::thread(write_output);
}

// Gives standard output back and lets what is held go out, for a while: a
// writer still waiting then is left behind as the program ends. Returns why
// standard output could not be written (errno), or 0 when it was.
int finish_output_relay() {
    if (relay.realOut < 0)
        return std::fflush(stdout) != 0 || std::ferror(stdout) ? EIO : 0;
    std::fflush(stdout);
    dup2(relay.realOut, STDOUT_FILENO); // closes the pipe: the reader ends
    relay.reader.join();
    std::unique_lock<std::mutex> lock(relay.mutex);
    const bool written =
        relay.changed.wait_for(lock, kLastOutputWait, [] { return relay.written; });
    lock.unlock();
    if (written)
        relay.writer.join();
    else
        relay.writer.detach();
    return relay.failure;
}

#else

void start_output_relay() {}
int finish_output_relay() {
    return std::fflush(stdout) != 0 || std::ferror(stdout) ? EIO : 0;
}

#endif

// ---- The watch ----

// Set by the thread that watches the file, taken by the main loop.
std::atomic<bool> fileSaved(false);
std::atomic<bool> watchLost(false);

void watch_for_saves(FileWatch* watch) {
    FileWatch::Change change;
    while ((change = watch->wait()) == FileWatch::Change::Saved) {
        fileSaved = true;
        glfwPostEmptyEvent(); // wakes glfwWaitEvents
    }
    if (change == FileWatch::Change::Lost) {
        watchLost = true;
        glfwPostEmptyEvent();
    }
}

// ---- What is printed ----

// Prints `line`, its control characters escaped, and keeps it as it is for
// the error panel, whose font shows them as "?".
void say(std::vector<std::string>& said, const std::string& line) {
    std::printf("%s\n", escape_controls(line).c_str());
    said.push_back(line);
}

// The one way vantorel-live's own errors reach standard error; the line,
// for the panel too.
std::string say_error(const std::string& text) {
    const std::string line = "vantorel-live: " + text;
    std::fprintf(stderr, "%s\n", escape_controls(line).c_str());
    return line;
}

// ---- The view ----

// What the window shows beside the images, what its keys change, and what
// the window library reported of the window.
struct LiveView {
    LivePrograms programs;
    LiveUniforms uniforms[kProgramCount];
    std::string problem; // why the newest save did not build; empty when it did
    ErrorOverlay overlay;
    bool overlayHidden = false; // by Tab
    LiveClock clock{0.0};
    std::string defineLines; // what -D and -U put into every shader
    int picturesWanted = 0;  // S presses not yet saved, each a picture of the next frame

    // Whether the picture may differ from the last frame for another reason
    // than time running.
    bool changed = true;
    int drawnImage = 0; // the image of the last frame

    // u_time of the last frame, when there was one, and the frames drawn
    // while time ran; the date P paused at.
    bool timeDrawn = false;
    float lastTime = 0.0f;
    int framesRun = 0;
    std::chrono::system_clock::time_point pausedDate;

    // As the callbacks report them, so that a frame asks the server no more
    // than whether the window is mapped.
    double cursor[2] = {0.0, 0.0}; // screen coordinates from the top left
    int windowSize[2] = {kWindowWidth, kWindowHeight};
    int framebufferSize[2] = {kWindowWidth, kWindowHeight};
    bool iconified = false;
    LiveClick click;
    double frameInterval = 0.0; // 0 until the display's rate is asked for
};
LiveView view;

// The frame rate where the display does not tell its own.
const int kFallbackRefreshRate = 60;

// The least time between two frames: the display's refresh, asked for again
// after the window moved (to another monitor, perhaps).
double frame_interval() {
    if (view.frameInterval <= 0.0) {
        const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
        const int rate =
            mode != nullptr && mode->refreshRate > 0 ? mode->refreshRate : kFallbackRefreshRate;
        view.frameInterval = 1.0 / rate;
    }
    return view.frameInterval;
}

// Reads the file again and builds the programs, then tells how it went: the
// report of what did not build, then "FILE: built", or a line for each
// program that did not build, or one saying the file was not read. A save
// that did not build shows its errors as vantorel-check says them, and those
// lines, in the panel, even where Tab hid the last one.
void reload(const std::string& file) {
    const LiveReload reload = reload_live_programs(file, view.programs, view.defineLines);
    std::vector<std::string> panel;
    for (const std::string& line : reload.errors)
        say(panel, line);
    if (!reload.unreadable.empty())
        panel.push_back(say_error(reload.unreadable));
    if (!reload.read) {
        say(panel, file + ": not read; the programs stay as they were");
    } else if (reload.problem.empty()) {
        std::printf("%s: built\n", escape_controls(file).c_str());
    } else {
        for (int i = 0; i < kProgramCount; ++i) {
            if (!reload.built[i])
                say(panel, file + ": the " + kProgramBlocks[i].name +
                               " program did not build; it stays as it was");
        }
    }
    for (int i = 0; i < kProgramCount; ++i)
        view.uniforms[i] = find_live_uniforms(view.programs.names[i]);
    shaderProgram = view.programs.names[kDefaultProgram];
    shaderProgramBright = view.programs.names[kBrightProgram];
    check_for_opengl_errors();
    view.problem = reload.problem;
    view.overlay.show(view.problem.empty() ? std::vector<std::string>() : panel);
    view.overlayHidden = false;
    view.changed = true;
}

// The program the current image is drawn with.
int shown_program() {
    return currentImage == kImageCount - 1 ? kBrightProgram : kDefaultProgram;
}

// Whether the picture changes by itself: its program reads a uniform that
// moves with time, and time runs.
bool animated() {
    return view.uniforms[shown_program()].moves_with_time() && !view.clock.paused();
}

std::string window_title(const std::string& problem, bool watched) {
    std::string title = std::string(kTitle) + ": " + std::to_string(currentImage) + " " +
                        image_primitive_name(currentImage);
    if (!problem.empty())
        title += ": " + problem;
    if (!watched)
        title += ": not watched";
    if (view.clock.paused())
        title += ": paused";
    return title;
}

// ---- The window's events ----

// Tab, P and S are the live view's own; the other keys are the viewer's.
// Each that changes what is shown asks for a frame.
void live_key_callback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    if (action == GLFW_PRESS && key == GLFW_KEY_TAB) {
        view.overlayHidden = !view.overlayHidden;
    } else if (action == GLFW_PRESS && key == GLFW_KEY_P) {
        view.clock.toggle_pause(glfwGetTime());
        view.pausedDate = std::chrono::system_clock::now();
    } else if (action == GLFW_PRESS && key == GLFW_KEY_S) {
        ++view.picturesWanted;
    } else {
        const int shown = currentImage;
        key_callback(window, key, scancode, action, mods);
        if (currentImage == shown)
            return;
    }
    view.changed = true;
}

// The pointer in framebuffer pixels from the bottom left, as u_mouse gives it.
void pointer_pixels(float pixels[2]) {
    pointer_in_pixels(view.cursor[0], view.cursor[1], view.windowSize[0], view.windowSize[1],
                      view.framebufferSize[0], view.framebufferSize[1], pixels);
}

// A move of the pointer draws only a picture that follows it.
void cursor_callback(GLFWwindow*, double x, double y) {
    view.cursor[0] = x;
    view.cursor[1] = y;
    float pixels[2];
    pointer_pixels(pixels);
    view.click.move(pixels);
    if (view.uniforms[shown_program()].follows_pointer())
        view.changed = true;
}

void button_callback(GLFWwindow*, int button, int action, int) {
    if (button != GLFW_MOUSE_BUTTON_LEFT)
        return;
    float pixels[2];
    pointer_pixels(pixels);
    if (action == GLFW_PRESS)
        view.click.press(pixels);
    else if (action == GLFW_RELEASE)
        view.click.release();
    if (view.uniforms[shown_program()].click != -1)
        view.changed = true;
}

void live_framebuffer_callback(GLFWwindow* window, int width, int height) {
    framebuffer_size_callback(window, width, height);
    view.framebufferSize[0] = width;
    view.framebufferSize[1] = height;
    view.changed = true;
}

void window_size_callback(GLFWwindow*, int width, int height) {
    view.windowSize[0] = width;
    view.windowSize[1] = height;
    view.changed = true;
}

// Uncovered, or shown again: what is on the screen may be gone.
void refresh_callback(GLFWwindow*) {
    view.changed = true;
}

void iconify_callback(GLFWwindow*, int iconified) {
    view.iconified = iconified == GLFW_TRUE;
    view.changed = true;
}

void position_callback(GLFWwindow*, int, int) {
    view.frameInterval = 0.0;
}

// Whether anyone can see the window: it is not iconified, and it is mapped
// (a window manager unmaps an iconified window; without one a window can be
// unmapped all the same).
bool window_shown(GLFWwindow* window) {
    return !view.iconified && glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_TRUE;
}

// ---- A frame ----

// The uniforms' values for the frame about to be drawn, at `now` on the
// window library's clock, the time its frame was planned for (so that no
// two frames' u_time are closer than the display's interval). It stands for
// that moment, or, while time is paused, for the moment of the pause: u_time,
// u_delta and u_date then stand still, and u_frame does not count the frames
// drawn.
LiveInputs live_inputs(double now) {
    LiveInputs inputs;
    inputs.time = static_cast<float>(view.clock.seconds(now));
    inputs.delta = view.timeDrawn && !view.clock.paused() ? inputs.time - view.lastTime : 0.0f;
    inputs.frame = view.framesRun;
    if (!view.clock.paused())
        ++view.framesRun;
    view.timeDrawn = true;
    view.lastTime = inputs.time;
    const auto moment = view.clock.paused() ? view.pausedDate : std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    const std::chrono::duration<double> fraction =
        moment - std::chrono::system_clock::from_time_t(seconds);
    live_date(seconds, fraction.count(), inputs.date);
    inputs.resolution[0] = static_cast<float>(view.framebufferSize[0]);
    inputs.resolution[1] = static_cast<float>(view.framebufferSize[1]);
    pointer_pixels(inputs.mouse);
    view.click.value(inputs.click);
    return inputs;
}

// Saves the picture about to be shown once for every S press since the
// last frame, each under a name of its own, and says under which.
void save_pictures(int width, int height) {
    const RgbImage picture = read_window_picture(width, height);
    for (; view.picturesWanted > 0; --view.picturesWanted) {
        std::string error;
        const std::string name = save_numbered_png(".", kPictureName, picture, error);
        if (name.empty())
            say_error(error);
        else
            std::printf("%s: saved\n", name.c_str());
    }
}

// Draws, in order, the images stepped over since the last frame, so that
// the one shown finds the state they leave, as when the viewer draws each.
void draw_images_stepped_over() {
    const int shown = currentImage;
    for (int image = (view.drawnImage + 1) % kImageCount;
         image != shown && view.drawnImage != shown; image = (image + 1) % kImageCount) {
        currentImage = image;
        render_scene();
    }
    currentImage = shown;
    view.drawnImage = shown;
}

// The images at `now`, with the uniforms their programs read, the error
// panel over them while it is to be seen, and the pictures S asked for.
void draw_frame(GLFWwindow* window, double now) {
    const int width = view.framebufferSize[0], height = view.framebufferSize[1];
    const LiveInputs inputs = live_inputs(now);
    for (int i = 0; i < kProgramCount; ++i)
        set_live_uniforms(view.programs.names[i], view.uniforms[i], inputs);
    draw_images_stepped_over();
    render_scene();
    if (!view.overlayHidden)
        view.overlay.draw(width, height);
    if (view.picturesWanted > 0)
        save_pictures(width, height);
    glfwSwapBuffers(window);
    view.changed = false;
}

// Draws frames, and the images again at every save, until the window is
// closed: a frame when the picture can have changed and can be seen, at the
// display's rate at most; between them, waits for events.
void show_frames(GLFWwindow* window, const std::string& file, FileWatch& watch, bool watched) {
    std::string title;
    bool swapsWait = false;
    double lastFrame = -1.0e9; // long before the first
    while (!glfwWindowShouldClose(window)) {
        if (fileSaved.exchange(false))
            reload(file);
        if (watched && watchLost) {
            watched = false;
            say_error("the watch of " + file + " failed: " + watch.error());
        }
        const std::string shown = window_title(view.problem, watched);
        if (shown != title) {
            title = shown;
            glfwSetWindowTitle(window, title.c_str());
        }
        if (animated() && !swapsWait) {
            glfwSwapInterval(1); // where the swap can wait for the display, it does
            swapsWait = true;
        }
        const bool wanted = view.changed || animated();
        const double now = glfwGetTime();
        const FramePlan plan =
            plan_frame(now, lastFrame, frame_interval(), wanted, wanted && window_shown(window));
        if (plan.draw) {
            draw_frame(window, now);
            lastFrame = now;
        } else if (plan.wait == kWaitForEvents) {
            glfwWaitEvents();
        } else {
            glfwWaitEventsTimeout(plan.wait);
        }
    }
}

// The window, the watch and the reloads, until the window is closed; the
// program's exit status.
int show(const std::string& file) {
    GLFWwindow* window = open_window(kTitle);
    if (window == nullptr)
        return -1;
    prepare_window(window);

    // The watch starts before the first read, so that no save is missed.
    FileWatch watch(file, kSettle);
    bool watched = watch.ok();
    std::thread watcher;
    if (watched) {
        watcher = std::thread(watch_for_saves, &watch);
        std::printf("Watching %s: every save draws the images again.\n",
                    escape_controls(file).c_str());
    } else {
        say_error(watch.error() + "; " + file + " is read only once");
    }

    glfwSetKeyCallback(window, live_key_callback);
    glfwSetFramebufferSizeCallback(window, live_framebuffer_callback);
    glfwSetWindowSizeCallback(window, window_size_callback);
    glfwSetCursorPosCallback(window, cursor_callback);
    glfwSetMouseButtonCallback(window, button_callback);
    glfwSetWindowRefreshCallback(window, refresh_callback);
    glfwSetWindowIconifyCallback(window, iconify_callback);
    glfwSetWindowPosCallback(window, position_callback);
    glfwGetWindowSize(window, &view.windowSize[0], &view.windowSize[1]);
    glfwGetFramebufferSize(window, &view.framebufferSize[0], &view.framebufferSize[1]);
    glfwGetCursorPos(window, &view.cursor[0], &view.cursor[1]);
    view.clock = LiveClock(glfwGetTime());
    reload(file);
    show_frames(window, file, watch, watched);

    view.overlay.release();
    delete_live_programs(view.programs);
    watch.stop();
    if (watcher.joinable())
        watcher.join();
    glfwTerminate();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    prepare_standard_streams();
    CommandLine line;
    const int handled = parse_command_line(argc, argv, kCommand, line);
    if (handled != kContinue)
        return handled;
    std::string wrong;
    if (!read_define_options(line.options, view.defineLines, wrong))
        return option_error(kCommand, wrong);
    const std::string file = line.operands.empty() ? kShaderFileName : line.operands.front();

    start_output_relay();
    const int status = show(file);
    const int failure = finish_output_relay();
    if (failure == 0)
        return status;
    say_error(std::string("cannot write standard output: ") + std::strerror(failure));
    return status == 0 ? kFailure : status;
}
