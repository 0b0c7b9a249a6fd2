// first_frame [--saves COUNT FILE OTHER R2,G2,B2] NAME X Y R,G,B IDLE_SECONDS
//             PROGRAM [ARGUMENT ...]
//
// Starts PROGRAM and measures, on the X server of DISPLAY:
//   first_frame_ms  from just before the program starts until the pixel (X, Y)
//                   of its window called NAME has the colour R,G,B: the first
//                   frame is on the screen;
//   reload_ms       with --saves, for a program that draws again whenever
//                   FILE is saved: COUNT times, FILE is written in place
//                   with the text of the file OTHER (whose pixel is
//                   R2,G2,B2) and its own first text by turns, each "@SAVE@"
//                   in them replaced by the number of the save (so that a
//                   comment can make every save a text the driver has not
//                   compiled before), and each time the time from the end of
//                   the write until the pixel shows the text's colour is
//                   taken; the median, with reload_min_ms and reload_max_ms;
//   idle_cpu_ms     the processor time the program then uses (a second on)
//                   in IDLE_SECONDS while no event reaches it;
//   peak_rss_kb     its peak resident memory (VmHWM) at the end.
// Then it ends the program and puts FILE's first text back. One line of
// "name=value" pairs on standard output.

#include "bench_support.h"
#include "x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::Clock;
using bench::cpu_ticks;
using bench::find_window;
using bench::ms_since;
using bench::NameMatch;
using bench::read_file;

bool read_rgb(const char* text, unsigned long& rgb) {
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(text, "%u,%u,%u", &r, &g, &b) != 3)
        return false;
    rgb = (r << 16) | (g << 8) | b;
    return true;
}

// Written in place, as an editor that writes over the file saves it.
bool write_file(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

bool pixel_is(Display* display, Window window, int x, int y, unsigned long rgb) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel == rgb;
}

long peak_rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Polls the pixel every millisecond, for up to 30 s; true once it has the
// colour.
bool wait_for_pixel(Display* display, const char* name, Window& window, int x, int y,
                    unsigned long rgb) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        if (window == 0)
            window = find_window(display, DefaultRootWindow(display), name, NameMatch::Whole);
        if (window != 0 && pixel_is(display, window, x, y, rgb))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::string numbered(std::string text, int number) {
    const std::string marker = "@SAVE@";
    const std::string value = std::to_string(number);
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

struct Saves {
    int count = 0;
    const char* file = nullptr;
    std::string texts[2]; // the other text, then the first
    unsigned long colors[2] = {0, 0};
};

// The times from each save to its picture, in milliseconds; empty when a
// picture did not come.
std::vector<double> time_saves(Display* display, const char* name, Window window, int x, int y,
                               const Saves& saves) {
    std::vector<double> times;
    for (int i = 0; i < saves.count; ++i) {
        // Apart enough that a program which merges saves close together
        // sees each one alone.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!write_file(saves.file, numbered(saves.texts[i % 2], i)))
            return {};
        const auto saved = Clock::now();
        if (!wait_for_pixel(display, name, window, x, y, saves.colors[i % 2]))
            return {};
        times.push_back(ms_since(saved));
    }
    return times;
}

} // namespace

int main(int argc, char** argv) {
    Saves saves;
    int first = 1; // the first argument after the options
    if (argc > 1 && std::strcmp(argv[1], "--saves") == 0) {
        if (argc < 6 || !read_rgb(argv[5], saves.colors[0]))
            return 2;
        saves.count = std::atoi(argv[2]);
        saves.file = argv[3];
        saves.texts[0] = read_file(argv[4]);
        saves.texts[1] = read_file(saves.file);
        first = 6;
    }
    if (argc - first < 6 || !read_rgb(argv[first + 3], saves.colors[1])) {
        std::fprintf(stderr,
                     "usage: first_frame [--saves COUNT FILE OTHER R2,G2,B2] NAME X Y R,G,B "
                     "IDLE_SECONDS PROGRAM [ARGUMENT ...]\n");
        return 2;
    }
    const char* name = argv[first];
    const int x = std::atoi(argv[first + 1]);
    const int y = std::atoi(argv[first + 2]);
    const unsigned long rgb = saves.colors[1];
    const int idleSeconds = std::atoi(argv[first + 4]);
    char** command = argv + first + 5;

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "first_frame: no X display\n");
        return 2;
    }
    XSetErrorHandler(bench::ignore_x_error);

    const auto start = Clock::now();
    const pid_t child = bench::start_quietly(command);

    Window window = 0;
    const double firstFrameMs =
        wait_for_pixel(display, name, window, x, y, rgb) ? ms_since(start) : -1;
    std::vector<double> reloads;
    if (firstFrameMs >= 0 && saves.count > 0)
        reloads = time_saves(display, name, window, x, y, saves);

    // A moment for the frame's own work to end before the idle time counts.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long ticksBefore = cpu_ticks(child);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const long idleTicks = cpu_ticks(child) - ticksBefore;
    const long peak = peak_rss_kb(child);

    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (saves.count > 0)
        write_file(saves.file, saves.texts[1]);

    std::printf("first_frame_ms=%.1f", firstFrameMs);
    if (!reloads.empty())
        std::printf(" reload_ms=%.1f reload_min_ms=%.1f reload_max_ms=%.1f",
                    bench::quantile(reloads, 0.5),
                    *std::min_element(reloads.begin(), reloads.end()),
                    *std::max_element(reloads.begin(), reloads.end()));
    std::printf(" idle_cpu_ms=%ld peak_rss_kb=%ld\n", idleTicks * 1000 / sysconf(_SC_CLK_TCK),
                peak);
    const bool savesShown = saves.count == 0 || !reloads.empty();
    return firstFrameMs >= 0 && savesShown ? 0 : 1;
}
