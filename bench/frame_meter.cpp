// frame_meter [--keys COUNT] [--pointer HZ] [--hidden unmap|iconify] NAME
//             WARMUP SECONDS PROGRAM [ARGUMENT ...]
//
// Starts PROGRAM and, on the X server of DISPLAY, finds its window whose
// name begins with NAME, presses the space bar COUNT times in it (XTEST),
// lets it run for WARMUP seconds, then counts for SECONDS what it does:
//   frames          the frames it put on the screen, counted from outside by
//                   the X server's DAMAGE extension: the area its window had
//                   drawn over, in whole windows (a frame redraws the window);
//   cpu_ms          the processor time it used, its own and its threads';
//   cpu_ms_per_frame  the two divided;
// while, with --pointer, the pointer is moved over the window HZ times a
// second (XTEST, as a real pointer moves it), or, with --hidden, the window
// is unmapped (as a window manager does to an iconified window, or with
// XUnmapWindow when there is none) or iconified (XIconifyWindow: needs a
// window manager) before the count. One line of "name=value" pairs on
// standard output; then the program is ended.

#include "bench_support.h"
#include "x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>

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

using bench::Clock;
using bench::cpu_ticks;
using bench::find_window;
using bench::NameMatch;

// Takes the damage events queued; returns the area they report.
double take_damage(Display* display, int damageEvent) {
    double area = 0.0;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == damageEvent + XDamageNotify) {
            const XDamageNotifyEvent& damage = reinterpret_cast<XDamageNotifyEvent&>(event);
            area += double(damage.area.width) * damage.area.height;
        }
    }
    return area;
}

} // namespace

int main(int argc, char** argv) {
    int pointerHz = 0, keys = 0;
    std::string hidden;
    int first = 1;
    while (first + 1 < argc && argv[first][0] == '-') {
        if (std::strcmp(argv[first], "--pointer") == 0)
            pointerHz = std::atoi(argv[first + 1]);
        else if (std::strcmp(argv[first], "--keys") == 0)
            keys = std::atoi(argv[first + 1]);
        else if (std::strcmp(argv[first], "--hidden") == 0)
            hidden = argv[first + 1];
        else
            break;
        first += 2;
    }
    if (argc - first < 4 || (hidden != "" && hidden != "unmap" && hidden != "iconify")) {
        std::fprintf(stderr, "usage: frame_meter [--keys COUNT] [--pointer HZ] [--hidden "
                             "unmap|iconify] NAME WARMUP SECONDS PROGRAM [ARGUMENT ...]\n");
        return 2;
    }
    const char* name = argv[first];
    const double warmup = std::atof(argv[first + 1]);
    const double seconds = std::atof(argv[first + 2]);
    char** command = argv + first + 3;

    Display* display = XOpenDisplay(nullptr);
    int damageEvent = 0, damageError = 0, xtest[4];
    if (display == nullptr || !XDamageQueryExtension(display, &damageEvent, &damageError) ||
        !XTestQueryExtension(display, &xtest[0], &xtest[1], &xtest[2], &xtest[3])) {
        std::fprintf(stderr, "frame_meter: no X display with DAMAGE and XTEST\n");
        return 2;
    }
    XSetErrorHandler(bench::ignore_x_error);

    const pid_t child = bench::start_quietly(command);
    Window window = 0;
    for (const auto deadline = Clock::now() + std::chrono::seconds(30);
         window == 0 && Clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        window = find_window(display, DefaultRootWindow(display), name, NameMatch::Prefix);
    if (window == 0) {
        std::fprintf(stderr, "frame_meter: no window called %s...\n", name);
        kill(child, SIGTERM);
        return 1;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    const double windowArea = double(attributes.width) * attributes.height;
    // The pointer starts over the window, as it ends after each move.
    int x = 0, y = 0;
    Window ignored;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2,
                          attributes.height / 2, &x, &y, &ignored);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    if (keys > 0) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        const KeyCode space = XKeysymToKeycode(display, XK_space);
        for (int key = 0; key < keys; ++key) {
            XTestFakeKeyEvent(display, space, True, CurrentTime);
            XTestFakeKeyEvent(display, space, False, CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(warmup));

    if (hidden == "unmap")
        XUnmapWindow(display, window);
    else if (hidden == "iconify")
        XIconifyWindow(display, window, DefaultScreen(display));
    const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
    if (!hidden.empty()) // what the program drew before it knew is not counted
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    take_damage(display, damageEvent);

    const long ticksBefore = cpu_ticks(child);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    double area = 0.0;
    for (long move = 0; Clock::now() < end; ++move) {
        if (pointerHz > 0) {
            // Back and forth over 100 pixels in the middle of the window.
            const int step = static_cast<int>(move % 100);
            XTestFakeMotionEvent(display, -1, x - 50 + (move / 100 % 2 ? 100 - step : step), y,
                                 CurrentTime);
            XFlush(display);
            std::this_thread::sleep_until(
                start + std::chrono::duration<double>(double(move + 1) / pointerHz));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        area += take_damage(display, damageEvent);
    }
    const long ticks = cpu_ticks(child) - ticksBefore;
    XSync(display, False);
    area += take_damage(display, damageEvent);
    XDamageDestroy(display, damage);

    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);

    const double frames = area / windowArea;
    const double cpuMs = double(ticks) * 1000.0 / sysconf(_SC_CLK_TCK);
    std::printf("frames=%.0f fps=%.1f cpu_ms=%.0f cpu_percent=%.1f cpu_ms_per_frame=%.2f\n", frames,
                frames / seconds, cpuMs, cpuMs / seconds / 10.0,
                frames >= 1.0 ? cpuMs / frames : 0.0);
    return 0;
}
