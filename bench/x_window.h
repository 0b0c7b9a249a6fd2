// The benches' way to a program's window on an X server: found by its
// name from the root down, while windows come and go.
//
//     XSetErrorHandler(bench::ignore_x_error);
//     Window window = bench::find_window(display, DefaultRootWindow(display), "Vantorel",
//                                        bench::NameMatch::Whole);
//
// Header only, beside bench_support.h.

#ifndef VANTOREL_BENCH_X_WINDOW_H
#define VANTOREL_BENCH_X_WINDOW_H

#include <X11/Xlib.h>

#include <cstring>

namespace bench {

// Windows come and go while the tree is walked; their errors mean nothing.
inline int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

enum class NameMatch { Whole, Prefix };

// The first window under `top` (itself included) whose name is `name`, or
// begins with it; 0 for none.
inline Window find_window(Display* display, Window top, const char* name, NameMatch match) {
    char* windowName = nullptr;
    if (XFetchName(display, top, &windowName) && windowName != nullptr) {
        const bool matches = match == NameMatch::Whole
                                 ? std::strcmp(windowName, name) == 0
                                 : std::strncmp(windowName, name, std::strlen(name)) == 0;
        XFree(windowName);
        if (matches)
            return top;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, top, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = find_window(display, children[i], name, match);
    if (children != nullptr)
        XFree(children);
    return found;
}

} // namespace bench

#endif
