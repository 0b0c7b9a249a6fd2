// first_frame NAME X Y R,G,B IDLE_SECONDS PROGRAM [ARGUMENT ...]
//
// Starts PROGRAM and measures, on the X server of DISPLAY:
//   first_frame_ms  from just before the program starts until the pixel (X, Y)
//                   of its window called NAME has the colour R,G,B: the first
//                   frame is on the screen;
//   idle_cpu_ms     the processor time the program then uses (a second on)
//                   in IDLE_SECONDS while no event reaches it;
//   peak_rss_kb     its peak resident memory (VmHWM) at the end.
// Then it ends the program. One line of "name=value" pairs on standard output.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

namespace {

// Windows come and go while the tree is walked; their errors mean nothing.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

Window find_window(Display* display, Window top, const char* name) {
    char* windowName = nullptr;
    if (XFetchName(display, top, &windowName) && windowName != nullptr) {
        const bool match = std::strcmp(windowName, name) == 0;
        XFree(windowName);
        if (match)
            return top;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, top, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = find_window(display, children[i], name);
    if (children != nullptr)
        XFree(children);
    return found;
}

bool pixel_is(Display* display, Window window, int x, int y, unsigned long rgb) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel == rgb;
}

long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which may hold spaces but ends at the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

long peak_rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: first_frame NAME X Y R,G,B IDLE_SECONDS PROGRAM [ARGUMENT ...]\n");
        return 2;
    }
    const char* name = argv[1];
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(argv[4], "%u,%u,%u", &r, &g, &b) != 3)
        return 2;
    const unsigned long rgb = (r << 16) | (g << 8) | b;
    const int idleSeconds = std::atoi(argv[5]);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "first_frame: no X display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_error);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execvp(argv[6], argv + 6);
        _exit(127);
    }

    double firstFrameMs = -1;
    const auto deadline = start + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const Window window = find_window(display, DefaultRootWindow(display), name);
        if (window != 0 && pixel_is(display, window, x, y, rgb)) {
            firstFrameMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // A moment for the frame's own work to end before the idle time counts.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long ticksBefore = cpu_ticks(child);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const long idleTicks = cpu_ticks(child) - ticksBefore;
    const long peak = peak_rss_kb(child);

    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);

    std::printf("first_frame_ms=%.1f idle_cpu_ms=%ld peak_rss_kb=%ld\n", firstFrameMs,
                idleTicks * 1000 / sysconf(_SC_CLK_TCK), peak);
    return firstFrameMs < 0 ? 1 : 0;
}
