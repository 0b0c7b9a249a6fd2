// vantorel-live [FILE]: the viewer's ten images, drawn again from the shader
// file every time it is saved. The window, the banner, the images and the
// keys are the viewer's: space steps to the next image; Escape or X quits.
// FILE is Vantorel.glsl in the working folder unless one is given.
//
// A program that does not build keeps its last good version on screen. The
// manager's messages come out as in the viewer, then the compiler's
// diagnostics as "FILE:LINE: message" and one line on how the save went. The
// window's title shows the image, its primitive and, when the last save did
// not build, why:
//
//     Vantorel live: 3 GL_LINE_LOOP
//     Vantorel live: 3 GL_LINE_LOOP: Vantorel.glsl:45: error
//
// Nothing is polled: a thread waits for saves and wakes the main loop, which
// blocks in glfwWaitEvents as the viewer's does.

#include "command_line.h"
#include "file_watch.h"
#include "live_reload.h"
#include "viewer.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

const ToolCommand kCommand = {
    "vantorel-live",
    "usage: vantorel-live [FILE]\n"
    "Shows the ten Vantorel images and draws them again from the shader file\n"
    "FILE (default: Vantorel.glsl in the working folder) whenever it is saved.\n"
    "A program that does not build keeps its last good version on screen.\n"
    "Space steps to the next image; Escape or X quits.\n"
    "  --help     this text\n"
    "  --version  the version\n",
    {},
    {},
};

const char* const kTitle = "Vantorel live";

// The first save after a quiet time is taken at once: the events that end a
// save (the file closed after writing, a file renamed over it) come when it
// is whole, and waiting for quiet would hold back every picture. Saves that
// follow it closely are taken together once they are quiet.
const FileWatch::Settle kSettle = FileWatch::Settle::FirstAtOnce;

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

// Reads the file again and builds the programs, then tells how it went: the
// diagnostics, then "FILE: built", or a line for each program that did not
// build, or one saying the file was not read. Returns what went wrong, for
// the title.
std::string reload(const std::string& file, LivePrograms& programs) {
    const LiveReload reload = reload_live_programs(file, programs);
    for (const std::string& line : reload.diagnostics)
        std::printf("%s\n", line.c_str());
    if (!reload.refused.empty())
        std::fprintf(stderr, "vantorel-live: %s; it is not read\n", reload.refused.c_str());
    if (!reload.read) {
        std::printf("%s: not read; the programs stay as they were\n", file.c_str());
    } else if (reload.problem.empty()) {
        std::printf("%s: built\n", file.c_str());
    } else {
        for (int i = 0; i < kProgramCount; ++i) {
            if (!reload.built[i])
                std::printf("%s: the %s program did not build; it stays as it was\n", file.c_str(),
                            kProgramBlocks[i].name);
        }
    }
    shaderProgram = programs.names[kDefaultProgram];
    shaderProgramBright = programs.names[kBrightProgram];
    check_for_opengl_errors();
    return reload.problem;
}

std::string window_title(const std::string& problem, bool watched) {
    std::string title = std::string(kTitle) + ": " + std::to_string(currentImage) + " " +
                        image_primitive_name(currentImage);
    if (!problem.empty())
        title += ": " + problem;
    if (!watched)
        title += ": not watched";
    return title;
}

} // namespace

int main(int argc, char** argv) {
    prepare_standard_streams();
    CommandLine line;
    const int handled = parse_command_line(argc, argv, kCommand, line);
    if (handled != kContinue)
        return handled;
    if (line.operands.size() > 1)
        return usage_error(kCommand);
    const std::string file = line.operands.empty() ? kShaderFileName : line.operands.front();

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
        std::fprintf(stderr, "vantorel-live: %s; %s is read only once\n", watch.error().c_str(),
                     file.c_str());
    }

    LivePrograms programs;
    std::string problem = reload(file, programs);
    std::string title;
    while (!glfwWindowShouldClose(window)) {
        if (fileSaved.exchange(false))
            problem = reload(file, programs);
        if (watched && watchLost) {
            watched = false;
            std::fprintf(stderr, "vantorel-live: the watch of %s failed: %s\n", file.c_str(),
                         watch.error().c_str());
        }
        const std::string shown = window_title(problem, watched);
        if (shown != title) {
            title = shown;
            glfwSetWindowTitle(window, title.c_str());
        }
        render_scene();
        glfwSwapBuffers(window);
        glfwWaitEvents();
    }

    watch.stop();
    if (watcher.joinable())
        watcher.join();
    glfwTerminate();
    return 0;
}
