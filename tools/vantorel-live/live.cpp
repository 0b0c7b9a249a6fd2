// vantorel-live [FILE]: the viewer's ten images, drawn again from the shader
// file every time it is saved. The window, the banner, the images and the
// keys are the viewer's: space steps to the next image; Escape or X quits.
// FILE is Vantorel.glsl in the working folder unless one is given. Its own
// keys: Tab hides and shows the error panel, P pauses u_time, S saves the
// window's picture as vantorel-live-N.png in the working folder.
//
// A program that does not build keeps its last good version on screen. Its
// report comes out in the manager's words, the compiler's diagnostics as
// "FILE:LINE: message", then one line on how the save went. While the newest
// save does not build, a panel over the picture (live_overlay.h) shows the
// diagnostics as vantorel-check prints them ("FILE:LINE:COLUMN: error: ...")
// and that line. The window's title shows the image, its primitive and, when
// the last save did not build, why:
//
//     Vantorel live: 3 GL_LINE_LOOP
//     Vantorel live: 3 GL_LINE_LOOP: Vantorel.glsl:45: error
//
// The shaders may read u_time, u_resolution and u_mouse (live_uniforms.h).
// While the program shown reads u_time and time runs, the window is drawn
// at the display's rate; otherwise nothing is polled: a thread waits for
// saves and wakes the main loop, which blocks in glfwWaitEvents as the
// viewer's does, and every event (a key, a pointer move) draws a frame.
// Standard output goes through threads of its own, so that the window answers its keys whatever
// becomes of it: when nobody reads it, lines beyond 256 KB are dropped, and a line says how many
// once it is read again.

#include "command_line.h"
#include "file_watch.h"
#include "live_overlay.h"
#include "live_reload.h"
#include "live_snapshot.h"
#include "live_uniforms.h"
#include "viewer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace {

const ToolCommand kCommand = {
    "vantorel-live",
    "usage: vantorel-live [FILE]\n"
    "Shows the ten Vantorel images and draws them again from the shader file\n"
    "FILE (default: Vantorel.glsl in the working folder) whenever it is saved.\n"
    "A program that does not build keeps its last good version on screen, and\n"
    "its errors are shown over it. The shaders may read u_time, u_resolution\n"
    "and u_mouse.\n"
    "Space steps to the next image; Tab hides and shows the errors; P pauses\n"
    "u_time; S saves the picture as vantorel-live-N.png; Escape or X quits.\n"
    "  --help, -h this text\n"
    "  --version  the version\n",
    {},
    {},
    1,
};

const char* const kTitle = "Vantorel live";
const char* const kPictureName = "vantorel-live"; // vantorel-live-N.png
// The frame rate while u_time runs, where the display does not tell its own.
const int kFallbackRefreshRate = 60;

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

// Writes `text` whole; false when standard output takes nothing more.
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
        open = open && write_all(relay.realOut, text); // once closed, the rest is let go
        lock.lock();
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
// writer still waiting then is left behind as the program ends.
void finish_output_relay() {
    if (relay.realOut < 0)
        return;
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
}

#else

void start_output_relay() {}
void finish_output_relay() {}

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

// What the window shows beside the images, and what its keys change.
struct LiveView {
    LivePrograms programs;
    LiveUniforms uniforms[kProgramCount];
    std::string problem; // why the newest save did not build; empty when it did
    ErrorOverlay overlay;
    bool overlayHidden = false; // by Tab
    LiveClock clock{0.0};
    bool pictureWanted = false; // by S
};
LiveView view;

// Prints `line` and keeps it for the error panel.
void say(std::vector<std::string>& said, const std::string& line) {
    std::printf("%s\n", line.c_str());
    said.push_back(line);
}

// The one way vantorel-live's own errors reach standard error; the line,
// for the panel too.
std::string say_error(const std::string& text) {
    const std::string line = "vantorel-live: " + text;
    std::fprintf(stderr, "%s\n", line.c_str());
    return line;
}

// Reads the file again and builds the programs, then tells how it went: the
// report of what did not build, then "FILE: built", or a line for each
// program that did not build, or one saying the file was not read. A save
// that did not build shows its errors as vantorel-check says them, and those
// lines, in the panel, even where Tab hid the last one.
void reload(const std::string& file) {
    const LiveReload reload = reload_live_programs(file, view.programs);
    std::vector<std::string> panel;
    for (const std::string& line : reload.errors)
        say(panel, line);
    if (!reload.unreadable.empty())
        panel.push_back(say_error(reload.unreadable));
    if (!reload.read) {
        say(panel, file + ": not read; the programs stay as they were");
    } else if (reload.problem.empty()) {
        std::printf("%s: built\n", file.c_str());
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
}

// The program the current image is drawn with.
int shown_program() {
    return currentImage == kImageCount - 1 ? kBrightProgram : kDefaultProgram;
}

// Whether the picture changes by itself: its program reads u_time, and time
// runs.
bool animated() {
    return view.uniforms[shown_program()].uses_time() && !view.clock.paused();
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

// Tab, P and S are the live view's own; the other keys are the viewer's.
void live_key_callback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    if (action == GLFW_PRESS && key == GLFW_KEY_TAB)
        view.overlayHidden = !view.overlayHidden;
    else if (action == GLFW_PRESS && key == GLFW_KEY_P)
        view.clock.toggle_pause(glfwGetTime());
    else if (action == GLFW_PRESS && key == GLFW_KEY_S)
        view.pictureWanted = true;
    else
        key_callback(window, key, scancode, action, mods);
}

// The uniforms' values for the frame about to be drawn.
LiveInputs live_inputs(GLFWwindow* window, int width, int height) {
    LiveInputs inputs;
    inputs.time = static_cast<float>(view.clock.seconds(glfwGetTime()));
    inputs.resolution[0] = static_cast<float>(width);
    inputs.resolution[1] = static_cast<float>(height);
    double x = 0.0, y = 0.0;
    int windowWidth = 0, windowHeight = 0;
    glfwGetCursorPos(window, &x, &y);
    glfwGetWindowSize(window, &windowWidth, &windowHeight);
    pointer_in_pixels(x, y, windowWidth, windowHeight, width, height, inputs.mouse);
    return inputs;
}

// Saves the picture about to be shown, and says under which name.
void save_picture(int width, int height) {
    std::string error;
    const std::string name =
        save_numbered_png(".", kPictureName, read_window_picture(width, height), error);
    if (name.empty())
        say_error(error);
    else
        std::printf("%s: saved\n", name.c_str());
}

// The images, with the uniforms their programs read, the error panel over
// them while it is to be seen, and, when S asked for it, a picture of all.
void draw_frame(GLFWwindow* window) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    const LiveInputs inputs = live_inputs(window, width, height);
    for (int i = 0; i < kProgramCount; ++i)
        set_live_uniforms(view.programs.names[i], view.uniforms[i], inputs);
    render_scene();
    if (!view.overlayHidden)
        view.overlay.draw(width, height);
    if (view.pictureWanted) {
        view.pictureWanted = false;
        save_picture(width, height);
    }
    glfwSwapBuffers(window);
}

// Waits for the next event; while the picture moves by itself, for the next
// frame at most. The swap waits for the display where it can; where it
// cannot (a virtual server), the wait keeps to the display's rate.
void wait_for_next_frame(double frameStart) {
    if (!animated()) {
        glfwWaitEvents();
        return;
    }
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    const int rate =
        mode != nullptr && mode->refreshRate > 0 ? mode->refreshRate : kFallbackRefreshRate;
    glfwWaitEventsTimeout(std::max(0.0, frameStart + 1.0 / rate - glfwGetTime()));
}

// Draws frames, and the images again at every save, until the window is
// closed.
void show_frames(GLFWwindow* window, const std::string& file, FileWatch& watch, bool watched) {
    std::string title;
    bool swapsWait = false;
    while (!glfwWindowShouldClose(window)) {
        const double frameStart = glfwGetTime();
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
            glfwSwapInterval(1); // a frame per refresh of the display, no more
            swapsWait = true;
        }
        draw_frame(window);
        wait_for_next_frame(frameStart);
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
        std::printf("Watching %s: every save draws the images again.\n", file.c_str());
    } else {
        say_error(watch.error() + "; " + file + " is read only once");
    }

    glfwSetKeyCallback(window, live_key_callback);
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
    const std::string file = line.operands.empty() ? kShaderFileName : line.operands.front();

    start_output_relay();
    const int status = show(file);
    finish_output_relay();
    return status;
}
